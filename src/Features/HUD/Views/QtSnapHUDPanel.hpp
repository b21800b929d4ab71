// The snap HUD drawn with Qt: a frameless overlay over one whole screen that shows the zones of a drag
// preview, or the grid editor with its toolbar, from a SnapHUDPanelCore.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QRegion>

#include "Features/HUD/SnapHUDPanel.hpp"
#include "Features/HUD/SnapHUDPanelCore.hpp"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace quenvale {
class AppLanguageStore;
}

namespace quenvale::platform {
class Compositing;
}

namespace quenvale::hud_views {

class OverlayShape;
class SnapZoneView;
class SnapHUDRootWidget;

// The toolbar's buttons and their titles.
enum class SnapHUDEditingToolbar { presets, merge, cancel, save };
std::string_view title(SnapHUDEditingToolbar button, bool isEnglish);
// A preset's title in the presets menu, the same in both languages.
std::string_view toolbarTitle(LayoutEngine::LayoutPreset preset);

class QtSnapHUDPanel final : public SnapHUDPanel {
  public:
    using Mode = HUDRenderModel::PresentationMode;

    struct Collaborators {
        AppLanguageStore* languageStore = nullptr;
        std::function<double()> windowPadding;
        std::function<bool()> reduceMotion;
        // Null: the desktop composites.
        platform::Compositing* compositing = nullptr;
        // The shared language store, the layout engine's padding, the desktop's motion setting and
        // its compositing.
        static Collaborators current();
    };

    explicit QtSnapHUDPanel(Collaborators collaborators = Collaborators::current());
    ~QtSnapHUDPanel() override;

    void show(const HUDRenderModel& renderModel) override;
    void hide() override;
    void setSelectedZoneIDs(const std::set<std::string>& zoneIDs) override;
    bool isToolbarHit(platform::Point screenPoint) const override;
    bool isPresentingEditing() const override { return core_.isPresentingEditing(); }
    void setEditingOperationStatusText(const std::optional<std::string>& text) override;
    bool updateSharedResizeHover(platform::Point screenPoint) override;
    bool beginSharedResize(platform::Point screenPoint) override;
    bool performSharedResize(platform::Point screenPoint) override;
    bool endSharedResize() override;
    bool isSharedResizeActive() const override { return core_.isSharedResizeActive(); }

    // Replaces the zones of the current mode, each keeping its view state.
    void replaceZones(const std::vector<Zone>& zones);

    // Screen coordinates (y up) to the overlay's (origin at the screen frame's top left, y down).
    static QRect panelRect(const platform::Rect& screenRect, const platform::Screen& screen);
    QPointF panelPoint(platform::Point screenPoint) const;

    // The presets menu as the presets button pops it up, and what choosing one of its items does.
    std::unique_ptr<QMenu> makePresetsMenu() const;
    void handlePresetMenuItem(const QAction* item);

    // ---- What tests look at ----
    QWidget* window() const;
    QWidget* zoneHost(Mode mode) const;
    const std::map<std::string, SnapZoneView*>& zoneViews(Mode mode) const;
    QFrame* toolbar() const { return toolbar_; }
    QFrame* instructionView() const { return instructionView_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* instructionLabel() const { return instructionLabel_; }
    QPushButton* button(SnapHUDEditingToolbar which) const;
    double mergeButtonAlpha() const;
    // How many times the overlay was ordered out and to the front again.
    int orderFrontCount() const { return orderFrontCount_; }
    const SnapHUDPanelCore& core() const { return core_; }
    // Without a compositing manager the overlay is cut to what it draws (see OverlayShape).
    bool isShaped() const;
    // What the overlay draws, in its own coordinates: zone outlines, the instruction line, the toolbar.
    QRegion drawnRegion() const;

  private:
    void syncPresentationVisibility();
    void updateInstructionText();
    void syncZoneViews(Mode mode);
    void rebuildZones(Mode mode);
    void updateSelectionAffordances();
    void layoutControls();
    void applyCursor();
    void applyShape();
    void updatePointerGrab();
    void updateKeyboardGrab();
    void handlePresetsButton();
    std::string text(std::string_view french, std::string_view english) const;

    Collaborators collaborators_;
    SnapHUDPanelCore core_;
    std::unique_ptr<SnapHUDRootWidget> root_;
    QWidget* dragHost_ = nullptr;
    QWidget* editingHost_ = nullptr;
    QFrame* toolbar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QFrame* instructionView_ = nullptr;
    QLabel* instructionLabel_ = nullptr;
    QPushButton* presetsButton_ = nullptr;
    QPushButton* mergeButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    std::map<std::string, SnapZoneView*> dragZoneViews_;
    std::map<std::string, SnapZoneView*> editingZoneViews_;
    int orderFrontCount_ = 0;
    std::unique_ptr<OverlayShape> shape_;
    bool pointerGrabbed_ = false;
    bool keyboardGrabbed_ = false;
    std::unique_ptr<QTimer> keyboardGrabRetry_;
    int keyboardGrabAttempts_ = 0;
};

// Makes the Qt panel the current platform's shared snap HUD panel; whoever starts the UI calls it once,
// before anything asks for SnapHUDPanel::shared().
void installSnapHUDPanel();

}  // namespace quenvale::hud_views
