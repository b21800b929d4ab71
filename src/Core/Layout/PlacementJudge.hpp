// Whether a window is where it was sent: the one judgement that the stored passes, reconciliation,
// tiling, transactions, landings, returns, snaps and snap assist make of a window against its target.
#pragma once

#include <optional>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

class WindowManager;

// Main thread only. What counts, everywhere alike: a frame within a couple of points of the target; one
// off only as the window's declared size steps and minimum make it, its top-left corner in place (a
// terminal's character cells); one off as its window manager keeps it for that target, or by the same
// offset for another target of the same size.
class PlacementJudge {
  public:
    using AXElement = platform::AXElement;
    using Rect = platform::Rect;
    using Zone = LayoutEngine::Zone;

    PlacementJudge(WindowManager& windowManager, LayoutEngine& layoutEngine);

    // Whether a window showing `frame` is where `target` puts it.
    bool isAt(const AXElement& window, const Rect& frame, const Rect& target) const;
    // Whether the window shows `target` now, with no write elsewhere still on its way: a window that still
    // shows its old frame while a move away is under way is not there, and would be moved away after.
    bool restsAt(const AXElement& window, const Rect& target) const;
    // Whether the window can lie within `target` at all: no size it declares as its least is above it.
    // A window that cannot is never written into, nor listed in, a zone of that size.
    bool canLieIn(const AXElement& window, const Rect& target) const;
    // Whether a window showing `frame` is in the zone: it can lie there, and shows the zone's window
    // rectangle or the zone's own rectangle (a rollback puts windows back into the latter).
    bool isInZone(const AXElement& window, const Rect& frame, const Zone& zone,
                  const std::vector<Zone>& zones, const platform::Screen& screen) const;
    // The zone's window rectangle as the layout gives it.
    Rect windowRect(const Zone& zone, const std::vector<Zone>& zones, const platform::Screen& screen) const;

    // What became of a write, once it has had the time to settle.
    enum class Write {
        there,      // in its target, or its zone as laid out now
        onItsWay,   // the window manager has not answered it, or an animation moves it still
        wentBack,   // back where it was written from, or where the window manager's checks gave it up
        elsewhere,  // moved elsewhere since: by the user, say
    };
    // `targets`: where the write sent it (the first) and where it may lie as well (its zone as laid out
    // now); `before`: where it was when written.
    Write judgeWrite(const AXElement& window, const std::vector<Rect>& targets,
                     const std::optional<Rect>& before) const;

  private:
    WindowManager& windowManager_;
    LayoutEngine& layoutEngine_;
};

}  // namespace quenvale
