// What the snap HUD panel remembers between calls (the models of both modes, the screen, the selection)
// and the grid editor's shared-edge resize; no drawing. Panels hold one and draw from it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Features/HUD/HUDRenderModel.hpp"
#include "Features/HUD/SnapHUDPanel.hpp"

namespace quenvale {

class SnapHUDPanelCore {
  public:
    using Zone = LayoutEngine::Zone;
    using Mode = HUDRenderModel::PresentationMode;
    using Axis = SnapHUDPanel::SharedResizeAxis;
    using Candidate = SnapHUDPanel::SharedResizeCandidate;
    using Session = SnapHUDPanel::SharedResizeSession;
    using Cursor = SnapHUDPanel::Cursor;

    // How far from an edge, across it and beyond the ends of the common span, the pointer catches it.
    static constexpr double edgeCatchDistance = 8;
    // How far a side may be from the moving line and still move with it.
    static constexpr double sideAlignmentTolerance = 1;
    // The least width or height a resize leaves to a zone it moves.
    static constexpr double minimumZoneLength = 120;

    // What show() found, for the panel's redraw.
    struct ShowChanges {
        bool frameChanged = false;
        bool modeChanged = false;
        bool zoneItemsChanged = false;
    };

    ShowChanges show(const HUDRenderModel& model);
    void hide();
    // Each zone keeps the view state of its id in the current mode's model, else passive.
    void replaceZones(const std::vector<Zone>& zones);
    void setSelectedZoneIDs(const std::set<std::string>& zoneIDs) { selectedZoneIDs_ = zoneIDs; }
    void setEditingOperationStatusText(const std::optional<std::string>& text) { statusText_ = text; }
    // The toolbar's frame in screen coordinates as the view lays it out; none while it has none.
    void setToolbarScreenFrame(const std::optional<platform::Rect>& frame) { toolbarFrame_ = frame; }
    bool isToolbarHit(platform::Point screenPoint) const;

    // ---- Shared-edge resize ----

    bool updateSharedResizeHover(platform::Point screenPoint);
    bool beginSharedResize(platform::Point screenPoint);
    // The zones of the applied step, now the editing zones; none when nothing was applied.
    std::optional<std::vector<Zone>> performSharedResize(platform::Point screenPoint);
    // The zones at the press and now, when a session ended.
    std::optional<std::pair<std::vector<Zone>, std::vector<Zone>>> endSharedResize();
    bool isSharedResizeActive() const { return session_.has_value(); }

    std::optional<Candidate> sharedResizeCandidate(platform::Point screenPoint) const;
    static std::optional<std::vector<Zone>> resizedZones(const Session& session, platform::Point screenPoint);
    // Lengths of the common span along y and along x; touching rectangles give 0.
    static double verticalOverlapBetween(const platform::Rect& a, const platform::Rect& b);
    static double horizontalOverlapBetween(const platform::Rect& a, const platform::Rect& b);

    // ---- What the panel draws ----

    bool isVisible() const { return visible_; }
    Mode presentationMode() const { return mode_; }
    bool isPresentingEditing() const { return mode_ == Mode::editing; }
    const std::optional<platform::Screen>& activeScreen() const { return activeScreen_; }
    const std::optional<HUDRenderModel>& renderModel(Mode mode) const {
        return mode == Mode::drag ? dragModel_ : editingModel_;
    }
    std::vector<Zone> editingZones() const;
    // Shown only in drag mode; empty otherwise.
    const std::string& instructionText() const { return instructionText_; }
    const std::set<std::string>& selectedZoneIDs() const { return selectedZoneIDs_; }
    const std::optional<std::string>& editingOperationStatusText() const { return statusText_; }
    Cursor cursor() const { return cursor_; }
    const std::optional<Session>& sharedResizeSession() const { return session_; }

  private:
    void resetTransientState(Mode newMode);
    static Cursor cursorFor(Axis axis) {
        return axis == Axis::vertical ? Cursor::resizeLeftRight : Cursor::resizeUpDown;
    }
    // Whether no other zone lies across the common span between the two zones' facing sides.
    static bool areNeighbours(const std::vector<Zone>& zones, size_t a, size_t b, Axis axis);

    bool visible_ = false;
    Mode mode_ = Mode::drag;
    std::optional<platform::Screen> activeScreen_;
    std::optional<HUDRenderModel> dragModel_;
    std::optional<HUDRenderModel> editingModel_;
    std::string instructionText_;
    std::set<std::string> selectedZoneIDs_;
    std::optional<std::string> statusText_;
    std::optional<platform::Rect> toolbarFrame_;
    std::optional<Session> session_;
    Cursor cursor_ = Cursor::arrow;
};

}  // namespace quenvale
