// The settings window's card, tab page and widget makers.
#include "Features/Settings/Views/SettingsViewKit.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"

namespace quenvale::settings_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;
using platform::qt::QtSymbolImage;

SettingsSectionCard::SettingsSectionCard(const Style& style, QWidget* parent) : QWidget(parent) {
    setObjectName("sectionCard");
    auto* outer = new QVBoxLayout(this);
    // The space before lies outside the card's background.
    outer->setContentsMargins(0, static_cast<int>(style.spacingBefore), 0, 0);
    frame_ = new QFrame(this);
    frame_->setObjectName("sectionCardFrame");
    frame_->setStyleSheet(
        "#sectionCardFrame { background: rgba(255,255,255,0.04); border: 1px solid "
        "rgba(255,255,255,0.09); border-radius: 9px; }");
    outer->addWidget(frame_);
    auto* column = new QVBoxLayout(frame_);
    // 10 points from the card's edge: its 1-point border lies inside that margin.
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(static_cast<int>(style.titleSpacing));
    if (style.title) column->addWidget(makeCardCaption(*style.title, frame_));
    items_ = new QVBoxLayout();
    items_->setSpacing(static_cast<int>(style.itemSpacing));
    column->addLayout(items_);
    followParent();
}

SettingsSectionCard::~SettingsSectionCard() {
    if (shadowHost_) shadowHost_->removeEventFilter(this);
}

void SettingsSectionCard::addItem(QWidget* item) {
    items_->addWidget(item);
}

namespace {

constexpr double kCardRadius = 9;
// A soft shadow: blurred over 2 points, 1 point downward.
constexpr double kShadowBlur = 2;
constexpr double kShadowOffset = 1;

}  // namespace

bool SettingsSectionCard::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            followParent();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // The parent's pixels around the card hold the shadow.
            if (shadowHost_) shadowHost_->update();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void SettingsSectionCard::followParent() {
    if (shadowHost_ == parentWidget()) return;
    if (shadowHost_) {
        shadowHost_->removeEventFilter(this);
        shadowHost_->update();
    }
    shadowHost_ = parentWidget();
    if (shadowHost_) shadowHost_->installEventFilter(this);
}

bool SettingsSectionCard::eventFilter(QObject* watched, QEvent* event) {
    // Painted before the parent's own painting (its background is already there), and the card over
    // both; the event goes on to the parent and to the other cards on it.
    if (watched == shadowHost_ && event->type() == QEvent::Paint && isVisible()) paintShadow(shadowHost_);
    return QWidget::eventFilter(watched, event);
}

void SettingsSectionCard::paintShadow(QWidget* host) const {
    const QRectF card(frame_->mapTo(host, QPoint(0, 0)), frame_->size());
    QPainterPath cardShape;
    cardShape.addRoundedRect(card, kCardRadius, kCardRadius);
    QPainterPath around;
    around.addRect(
        card.adjusted(-kShadowBlur - 1, -kShadowBlur - 1, kShadowBlur + 1, kShadowBlur + kShadowOffset + 1));
    QPainter painter(host);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only outside the card: its faint fill stays as it is.
    painter.setClipPath(around.subtracted(cardShape));
    painter.setPen(Qt::NoPen);
    // Rings that grow darker towards the card's edge.
    constexpr int rings = 4;
    painter.setBrush(QColor(0, 0, 0, 34));
    for (int ring = 0; ring < rings; ++ring) {
        const double spread = kShadowBlur * (rings - ring) / rings;
        painter.drawRoundedRect(card.translated(0, kShadowOffset).adjusted(-spread, -spread, spread, spread),
                                kCardRadius + spread, kCardRadius + spread);
    }
}

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

QLabel* makeCardCaption(const std::string& text, QWidget* parent) {
    auto* label = plainLabel(qs(text).toUpper(), parent);
    label->setObjectName("cardCaption");
    // The smallest caption size, five sixths of the body text's in whole pixels, fitted to the pixel
    // grid and drawn without smoothing: smoothed at that size, the accents of capitals (FENÊTRES, ACCÈS)
    // fade to one-pixel marks on the letters. Below 9 pixels they lose their second row.
    QFont font = label->font();
    font.setPixelSize(std::max(9, static_cast<int>(std::lround(QFontInfo(font).pixelSize() * 5.0 / 6))));
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    // The accents of capitals reach above the font's ascent, where the label would cut them off.
    const QFontMetrics metrics(font);
    const int overshoot = -metrics.tightBoundingRect(QString::fromUtf8("ÊÈÉÀÂÔÎÛ")).top() - metrics.ascent();
    if (overshoot > 0) label->setContentsMargins(0, overshoot, 0, 0);
    QtDarkAppearance::setTextColour(label, QtDarkAppearance::tertiaryText());
    return label;
}

QLabel* makeCaption(const std::string& text, const char* objectName, std::optional<QColor> colour) {
    auto* label = plainLabel(qs(text));
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    QtDarkAppearance::setTextColour(label, colour.value_or(QtDarkAppearance::secondaryText()));
    return label;
}

QLabel* makeLabel(const std::string& text, const char* objectName) {
    auto* label = plainLabel(qs(text));
    label->setObjectName(objectName);
    return label;
}

QLabel* makeNameLabel(const std::string& text, const char* objectName, bool caption) {
    QLabel* label = caption ? makeCaption("", objectName) : makeLabel("", objectName);
    label->setWordWrap(false);
    label->setText(QtPlainText::singleLine(text));
    return label;
}

QPushButton* makeButton(const std::string& text, const char* objectName) {
    auto* button = new QPushButton(QtPlainText::label(text));
    button->setObjectName(objectName);
    return button;
}

QPushButton* makeSegment(const std::string& text, const char* objectName, bool checked) {
    auto* button = makeButton(text, objectName);
    button->setCheckable(true);
    const QPalette plain = button->palette();
    const auto tint = [button, plain](bool on) {
        QPalette p = plain;
        if (on) {
            // Darker than the accent itself, so that white text reads on it.
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Button, QtDarkAppearance::accent().darker(180));
                p.setColor(group, QPalette::ButtonText, Qt::white);
            }
        }
        button->setPalette(p);
    };
    QObject::connect(button, &QPushButton::toggled, button, tint);
    button->setChecked(checked);
    tint(checked);
    return button;
}

QPushButton* makeSymbolButton(const char* symbolName, const char* objectName, const std::string& toolTip) {
    auto* button = new QPushButton();
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setIcon(QtSymbolImage::icon(symbolName, QtDarkAppearance::secondaryText(), 16));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(qs(toolTip));
    button->setAccessibleName(qs(toolTip));
    button->setCursor(Qt::PointingHandCursor);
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
    if (scroll_->widget()) scrolled_ = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget();
    content->setObjectName("tabContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(horizontal_, vertical_, horizontal_, vertical_);
    column->setSpacing(0);
    build(column);
    column->addStretch(1);
    // A wheel that gave these the focus would still change them on the way past.
    for (QWidget* control : content->findChildren<QWidget*>()) {
        if (!qobject_cast<QSlider*>(control) && !qobject_cast<QAbstractSpinBox*>(control) &&
            !qobject_cast<QComboBox*>(control))
            continue;
        if (control->window() != content) continue;  // a combo box's list, in a window of its own
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(this);
    }
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    // The page goes back where it was.
    scroll_->verticalScrollBar()->setValue(scrolled_);
}

bool RebuiltTabPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->hasFocus())
        return QWidget::eventFilter(watched, event);
    QCoreApplication::sendEvent(scroll_->viewport(), event);
    event->accept();
    return true;
}

int RebuiltTabPage::scrollPosition() const {
    return scroll_->verticalScrollBar()->value();
}

void RebuiltTabPage::setScrollPosition(int position) {
    scroll_->verticalScrollBar()->setValue(position);
    scrolled_ = scroll_->verticalScrollBar()->value();
}

}  // namespace quenvale::settings_views
