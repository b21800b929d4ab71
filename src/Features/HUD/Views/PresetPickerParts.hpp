// Small companions of the preset picker: the preset thumbnail, the reorder drop rule of the cards and the
// modal rename prompt.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>
#include <QWidget>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Uuid.hpp"

class QDialog;

namespace quenvale::hud_views {

// The preset's zones as small rounded rectangles, tinted with the accent colour when active.
class PresetPickerThumbnailView : public QWidget {
  public:
    PresetPickerThumbnailView(LayoutEngine::LayoutPreset preset, bool isActive, QWidget* parent = nullptr);
    // The preset's zones in unit coordinates, y from the top.
    static std::vector<QRectF> thumbnailUnitRects(LayoutEngine::LayoutPreset preset);
    // Where each zone is drawn in a canvas of this size: inside a 6 by 4 point margin, inset by 1 point.
    static std::vector<QRectF> drawnRects(LayoutEngine::LayoutPreset preset, QSizeF canvas);
    bool isActive() const { return isActive_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    LayoutEngine::LayoutPreset preset_;
    bool isActive_;
};

// The drop rule of one preset card: a drop is taken only while an entry is being dragged, and moves it to
// the card's index.
struct PresetReorderDropDelegate {
    int targetIndex = 0;
    std::optional<platform::Uuid>* draggedID = nullptr;
    std::function<void(const platform::Uuid&, int)> onMove;

    bool validateDrop() const { return draggedID && draggedID->has_value(); }
    bool performDrop();
};

struct PresetRenamePrompt {
    // The dialog: message, hint, a 260 by 24 field holding the title, "Renommer" and "Annuler".
    static std::unique_ptr<QDialog> makeDialog(const std::string& currentTitle, bool isEnglish);
    // The field's text as entered when confirmed, none when cancelled.
    static std::optional<std::string> answer(const QDialog& dialog);
    // Runs the dialog modally.
    static std::optional<std::string> run(const std::string& currentTitle, bool isEnglish);
};

}  // namespace quenvale::hud_views
