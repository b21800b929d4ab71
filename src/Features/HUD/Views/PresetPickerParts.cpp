// The preset thumbnail's drawing, the reorder drop and the rename prompt.
#include "Features/HUD/Views/PresetPickerParts.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenvale::hud_views {

// Draws a preset as a small picture of its zones, finishes a card's drag and asks for a new name.
// For the picture, fractions of a unit square are scaled to the widget's current size at each
// paint, so it follows a resize. The drop works on an id that its caller owns: it reads the id,
// reports the move, then clears it. The prompt builds its dialog, runs it modally and reads the
// answer from it before the dialog is destroyed.
PresetPickerThumbnailView::PresetPickerThumbnailView(LayoutEngine::LayoutPreset preset, bool isActive,
                                                     QWidget* parent)
    : QWidget(parent), preset_(preset), isActive_(isActive) {
    setObjectName(QStringLiteral("presetThumbnail"));
    setFixedHeight(72);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Each rectangle is x, y, width and height as fractions of the drawing area, with y growing
// downwards. Neighbours are 0.02 apart and each row or column fills exactly 1: four columns make 4
// × 0.235 + 3 × 0.02 = 1. A new preset should keep to this.
std::vector<QRectF> PresetPickerThumbnailView::thumbnailUnitRects(LayoutEngine::LayoutPreset preset) {
    using P = LayoutEngine::LayoutPreset;
    switch (preset) {
        case P::twoColumns:
            return {{0, 0, 0.49, 1}, {0.51, 0, 0.49, 1}};
        case P::threeColumns:
            return {{0, 0, 0.32, 1}, {0.34, 0, 0.32, 1}, {0.68, 0, 0.32, 1}};
        case P::topBottom:
            return {{0, 0, 1, 0.49}, {0, 0.51, 1, 0.49}};
        case P::mainStackRight:
            return {{0, 0, 0.61, 1}, {0.63, 0, 0.37, 0.49}, {0.63, 0.51, 0.37, 0.49}};
        case P::mainStackLeft:
            return {{0, 0, 0.37, 0.49}, {0, 0.51, 0.37, 0.49}, {0.39, 0, 0.61, 1}};
        case P::grid2x2:
            return {
                {0, 0, 0.49, 0.49}, {0.51, 0, 0.49, 0.49}, {0, 0.51, 0.49, 0.49}, {0.51, 0.51, 0.49, 0.49}};
        case P::fourColumns:
            return {{0, 0, 0.235, 1}, {0.255, 0, 0.235, 1}, {0.51, 0, 0.235, 1}, {0.765, 0, 0.235, 1}};
        case P::mainCenter:
            return {{0, 0, 0.24, 1}, {0.26, 0, 0.48, 1}, {0.76, 0, 0.24, 1}};
    }
    // A value outside the listed presets gives no rectangles, so nothing is painted.
    return {};
}

// Leaves 6 pixels free at the left and right and 4 at the top and bottom, then trims each zone by
// 1 on every side. On a canvas of 112 by 72 the area is 100 by 64, and the first of two columns
// goes from (6, 4, 49, 64) to (7, 5, 47, 62).
std::vector<QRectF> PresetPickerThumbnailView::drawnRects(LayoutEngine::LayoutPreset preset, QSizeF canvas) {
    const double w = canvas.width() - 12;
    const double h = canvas.height() - 8;
    std::vector<QRectF> out;
    for (const QRectF& u : thumbnailUnitRects(preset))
        out.push_back(
            QRectF(6 + u.x() * w, 4 + u.y() * h, u.width() * w, u.height() * h).adjusted(1, 1, -1, -1));
    return out;
}

void PresetPickerThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = isActive_ ? palette().color(QPalette::Highlight) : QColor(Qt::white);
    fill.setAlphaF(isActive_ ? 0.2f : 0.12f);
    QColor stroke = isActive_ ? palette().color(QPalette::Highlight) : QColor(Qt::white);
    stroke.setAlphaF(isActive_ ? 0.9f : 0.5f);
    for (const QRectF& r : drawnRects(preset_, size())) {
        QPainterPath path;
        path.addRoundedRect(r, 3, 3);
        painter.fillPath(path, fill);
        painter.strokePath(path, QPen(stroke, 1));
    }
}

bool PresetReorderDropDelegate::performDrop() {
    if (!validateDrop()) return false;
    // Reads through both the pointer and the optional, so the check above must come first. The
    // copy keeps the id valid whatever onMove does to the view's own value.
    const platform::Uuid id = **draggedID;
    if (onMove) onMove(id, targetIndex);
    draggedID->reset();
    return true;
}

// Builds the dialog without showing it; the caller owns it, and the layouts hand the widgets over
// to it. answer() finds the field by the name "renameField", so the two must stay in step.
std::unique_ptr<QDialog> PresetRenamePrompt::makeDialog(const std::string& currentTitle, bool isEnglish) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName(QStringLiteral("presetRenamePrompt"));
    auto* column = new QVBoxLayout(dialog.get());
    auto* message =
        new QLabel(isEnglish ? QStringLiteral("Rename layout") : QStringLiteral("Renommer la disposition"));
    message->setObjectName(QStringLiteral("renameMessage"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    auto* hint =
        new QLabel(isEnglish ? QStringLiteral("Leave blank to restore the default name.")
                             : QString::fromUtf8("Laisse vide pour revenir au nom par d\u00e9faut."));
    hint->setObjectName(QStringLiteral("renameHint"));
    column->addWidget(hint);
    auto* field = new QLineEdit(QString::fromStdString(currentTitle));
    field->setObjectName(QStringLiteral("renameField"));
    field->setFixedSize(260, 24);
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(isEnglish ? QStringLiteral("Cancel") : QStringLiteral("Annuler"));
    cancel->setObjectName(QStringLiteral("renameCancel"));
    auto* confirm = new QPushButton(isEnglish ? QStringLiteral("Rename") : QStringLiteral("Renommer"));
    confirm->setObjectName(QStringLiteral("renameConfirm"));
    // Pressing Enter in the field confirms.
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QDialog* raw = dialog.get();
    QObject::connect(confirm, &QPushButton::clicked, raw, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, raw, &QDialog::reject);
    field->setFocus();
    return dialog;
}

// Cancel, Escape and a dialog that was not confirmed all give no value. A confirmed blank field
// gives an empty string, which callers must keep apart from a cancel.
std::optional<std::string> PresetRenamePrompt::answer(const QDialog& dialog) {
    if (dialog.result() != QDialog::Accepted) return std::nullopt;
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("renameField"));
    return field ? field->text().toStdString() : std::string();
}

std::optional<std::string> PresetRenamePrompt::run(const std::string& currentTitle, bool isEnglish) {
    auto dialog = makeDialog(currentTitle, isEnglish);
    dialog->exec();
    return answer(*dialog);
}

}  // namespace quenvale::hud_views
