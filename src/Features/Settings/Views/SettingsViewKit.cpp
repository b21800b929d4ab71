// The settings window's card, tab page and widget makers.
#include "Features/Settings/Views/SettingsViewKit.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quenvale::settings_views {

SettingsSectionCard::SettingsSectionCard(const Style& style, QWidget* parent) : QWidget(parent) {
    setObjectName("sectionCard");
    auto* outer = new QVBoxLayout(this);
    // The space before lies outside the card's background.
    outer->setContentsMargins(0, static_cast<int>(style.spacingBefore), 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName("sectionCardFrame");
    frame->setStyleSheet(
        "#sectionCardFrame { background: rgba(255,255,255,0.04); border: 1px solid "
        "rgba(255,255,255,0.09); border-radius: 9px; }");
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(static_cast<int>(style.titleSpacing));
    if (style.title) column->addWidget(makeCardCaption(*style.title, frame));
    items_ = new QVBoxLayout();
    items_->setSpacing(static_cast<int>(style.itemSpacing));
    column->addLayout(items_);
}

void SettingsSectionCard::addItem(QWidget* item) {
    items_->addWidget(item);
}

QLabel* makeCardCaption(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(qs(text).toUpper(), parent);
    label->setObjectName("cardCaption");
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.8);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* makeCaption(const std::string& text, const char* objectName, const char* colour) {
    auto* label = new QLabel(qs(text));
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    if (colour)
        label->setStyleSheet(QString("color: %1;").arg(colour));
    else
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* makeLabel(const std::string& text, const char* objectName) {
    auto* label = new QLabel(qs(text));
    label->setObjectName(objectName);
    return label;
}

QPushButton* makeButton(const std::string& text, const char* objectName) {
    auto* button = new QPushButton(qs(text));
    button->setObjectName(objectName);
    return button;
}

QWidget* makeRow(QWidget* left, QWidget* right) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (left) layout->addWidget(left);
    layout->addStretch(1);
    if (right) layout->addWidget(right);
    return row;
}

RebuiltTabPage::RebuiltTabPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(scroll_);
}

void RebuiltTabPage::setContentMargins(int vertical, int horizontal) {
    vertical_ = vertical;
    horizontal_ = horizontal;
}

void RebuiltTabPage::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) rebuildNow();
    });
}

void RebuiltTabPage::rebuildNow() {
    rebuildPending_ = false;
    auto* content = new QWidget();
    content->setObjectName("tabContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(horizontal_, vertical_, horizontal_, vertical_);
    column->setSpacing(0);
    build(column);
    column->addStretch(1);
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
}

}  // namespace quenvale::settings_views
