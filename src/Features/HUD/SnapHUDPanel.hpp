// The full-screen overlay that draws the HUD's models: what its owners call of it and what it reports
// back. Points and rectangles handed to it are in screen coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Features/HUD/HUDRenderModel.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale {

// A view boundary, like the platform interfaces: the Qt panel and the headless one implement it.
class SnapHUDPanel {
  public:
    using Zone = LayoutEngine::Zone;

    // `vertical`: an edge between a left and a right zone, moved along x; `horizontal`: between a lower
    // and an upper zone, moved along y.
    enum class SharedResizeAxis { vertical, horizontal };

    struct SharedResizeCandidate {
        SharedResizeAxis axis = SharedResizeAxis::vertical;
        std::string primaryZoneID;    // the left or lower zone
        std::string secondaryZoneID;  // the right or upper zone
        friend bool operator==(const SharedResizeCandidate&, const SharedResizeCandidate&) = default;
    };

    struct SharedResizeSession {
        SharedResizeCandidate candidate;
        platform::Point startScreenPoint;
        std::vector<Zone> initialZones;
        friend bool operator==(const SharedResizeSession&, const SharedResizeSession&) = default;
    };

    enum class Cursor { arrow, resizeLeftRight, resizeUpDown };

    // What the panel reports to its owner; an empty slot is skipped.
    struct Callbacks {
        std::function<void()> onSaveLayout;
        std::function<void()> onCancelEditing;
        std::function<void()> onMergeSelectedZones;
        std::function<void(LayoutEngine::LayoutPreset)> onApplyPreset;
        // Every applied step of an edge drag.
        std::function<void(const std::vector<Zone>&)> onSharedResize;
        // The end of an edge drag: the zones at the press, the zones now.
        std::function<void(const std::vector<Zone>& before, const std::vector<Zone>& after)>
            onSharedResizeCommit;
    };

    virtual ~SnapHUDPanel() = default;

    virtual void show(const HUDRenderModel& renderModel) = 0;
    virtual void hide() = 0;
    virtual void setSelectedZoneIDs(const std::set<std::string>& zoneIDs) = 0;
    // False outside the editing mode.
    virtual bool isToolbarHit(platform::Point screenPoint) const = 0;
    // The last model shown was an editing model; stays so after hide() until a drag model is shown.
    virtual bool isPresentingEditing() const = 0;
    virtual void setEditingOperationStatusText(const std::optional<std::string>& text) = 0;

    virtual bool updateSharedResizeHover(platform::Point screenPoint) = 0;
    virtual bool beginSharedResize(platform::Point screenPoint) = 0;
    virtual bool performSharedResize(platform::Point screenPoint) = 0;
    virtual bool endSharedResize() = 0;
    virtual bool isSharedResizeActive() const = 0;

    Callbacks callbacks;

    // ---- Sharing: the HUD controller owns the panel; a keyboard feedback or a toast borrows it a while ----

    // The owner's show and hide.
    void present(const HUDRenderModel& renderModel);
    void withdraw();
    // Shows a model over whatever the panel shows; the number it answers ends it.
    uint64_t presentTransient(const HUDRenderModel& renderModel);
    // Takes the transient model away when the panel still shows it: the owner's model comes back, or the
    // panel hides. Once anything else was shown or hidden since, the panel is left as it is.
    void endTransient(uint64_t number);

    // The current platform's panel: the one installed by the view layer, else a headless panel.
    static std::shared_ptr<SnapHUDPanel> shared();
    // Makes `panel` the current platform's shared panel; only before the first shared() call counts.
    static void installShared(std::shared_ptr<SnapHUDPanel> panel);

  private:
    std::optional<HUDRenderModel> ownerModel_;  // none while the owner has the panel hidden
    std::optional<uint64_t> transientNumber_;   // the transient model on screen, if any
    uint64_t lastTransientNumber_ = 0;
};

}  // namespace quenvale
