// What the layout does when screens come, go or change: a screen that leaves leaves its windows pending
// in their records, landed apart on the screens that remain and taken home when it returns; windows
// stranded off every screen; the screens' passing keys. A part of its own beside the transaction
// orchestrator, which hands it what it works with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Core/Layout/LayoutTransactionRecords.hpp"
#include "Core/Layout/PlacementDecision.hpp"
#include "Core/Layout/PlacementJudge.hpp"
#include "Core/Layout/WindowPlacementRecord.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class WindowManager;

namespace platform {
class Accessibility;
class MainQueue;
class Screens;
class Workspace;
}  // namespace platform

// Main thread only.
class ScreenChanges {
  public:
    using AXElement = platform::AXElement;
    using Rect = platform::Rect;
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using VisibleWindowSnapshot = orchestration::VisibleWindowSnapshot;
    using Result = orchestration::ScreenConfigurationChangeResult;

    // What it works with: the record, the judgement and the layout it shares with the orchestrator, the
    // desktop, and the orchestrator's own operations it carries decisions out through.
    struct Collaborators {
        WindowPlacementRecord* record = nullptr;
        const PlacementJudge* judge = nullptr;
        LayoutEngine* layoutEngine = nullptr;
        ScreenSessionStore* sessionStore = nullptr;
        WindowManager* windowManager = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        platform::Screens* screens = nullptr;
        platform::Workspace* workspace = nullptr;
        platform::Accessibility* accessibility = nullptr;

        std::function<ScreenID(const Screen&)> screenID;
        // The window's element among the screen's windows, when it shows there.
        std::function<std::optional<AXElement>(const WindowID&, const Screen&)> resolveWindow;
        // Writes a frame without animation; whether the write went in.
        std::function<bool(const AXElement&, const Rect&)> writeFrame;
        std::function<bool(const AXElement&)> isExcluded;
        std::function<bool(const Screen&)> isTiling;
        std::function<std::vector<VisibleWindowSnapshot>(const Screen&, const ScreenID&)> visibleWindows;
        // The key the active workspace of the display of `seen` was last written under in this run, if it
        // was.
        std::function<std::optional<ScreenID>(const ScreenID& seen)> lastWrittenKey;
        std::function<void(const Screen&, bool returningAssignedWindows)> reconcile;
        std::function<void(const Screen&)> dropMisplacedOnceAnswered;
        std::function<void(const Screen&, const ScreenID&)> persist;
        // A write into its zone at home, judged as the stored passes' writes are; a write refused at once.
        std::function<void(const WindowResizeCommand&, const std::string& zoneID, const ScreenID&,
                           const std::optional<Rect>& before, const AXElement&)>
            judgeZoneWriteLater;
        std::function<void(const WindowResizeCommand&, const Screen&, const ScreenID&,
                           const std::optional<Rect>& frame, const std::optional<Rect>& before)>
            failZoneWrite;
        // Gives the zone up at once: the window cannot lie within it.
        std::function<void(const WindowID&, const std::string& zoneID, const Screen&, const ScreenID&,
                           const std::optional<Rect>& frame)>
            releaseZoneTooSmall;
        // Held weakly by delayed steps: gone with their owner.
        std::shared_ptr<bool> lifetime;
    };

    explicit ScreenChanges(Collaborators collaborators);
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;

    // Forgets the screens that are gone and reconciles the others, in the given order. A screen that
    // left earlier in this run takes its windows back (restoreDepartedScreens).
    Result handleScreenConfigurationChange(const std::vector<Screen>& activeScreens);
    // For every screen of this run that is not among `activeScreens`, once per departure: the layout its
    // active workspace held, and each of its windows pending in its record (in its zone, floating, or
    // where it was), unless it waits already. Screens count as changing from now on for a while.
    void rememberDepartedScreens(const std::vector<Screen>& activeScreens);
    // Moves each pending window whose screen is away onto the nearest of `activeScreens`, once per
    // departure: from where it was at home (not from where the window manager put it), scaled to the
    // screen it lands on, and set apart from every window it would cover there (setApart); a floating one
    // floats where it lands. One the user moved since it landed is let go. Returns how many moved.
    int64_t landDepartedWindows(const std::vector<Screen>& activeScreens);
    // Whether a screen whose layout is remembered since it left is among `screens`.
    bool isDepartedScreenAmong(const std::vector<Screen>& screens) const;
    // For each active screen that left earlier in this run: its zones back, and each of its pending
    // windows taken home (into its zone, or where it was, floating ones floating), judged as every write
    // is until it is there; one the user placed since it landed stays where it is. Returns how many moved.
    int64_t restoreDepartedScreens(const std::vector<Screen>& activeScreens);
    // Moves each window lying mostly outside every screen onto the nearest one; returns how many moved.
    // A window of a screen seen before and gone now keeps its place on it, scaled to the nearest screen,
    // so that the windows of one screen do not land on each other; any other keeps its size where it fits.
    int64_t moveStrandedWindowsOntoScreens(const std::vector<Screen>& activeScreens);
    // The screen last seen where most of `frame` lies, among those not in `activeScreens`.
    std::optional<Screen> goneScreenHolding(const Rect& frame,
                                            const std::vector<Screen>& activeScreens) const;
    void noteScreensSeen(const std::vector<Screen>& screens);
    // Where each of the screen's windows is, for taking those in no zone home should it leave.
    // Every listing of the screen's windows tells it: a screen that holds no window in a zone is listed
    // by no pass that would.
    void noteFramesSeen(const ScreenID& id, const std::vector<VisibleWindowSnapshot>& windows) const;
    // Whether the screen's key is a passing one: its display, seen on a Space of its own before, has none
    // for now. No pass runs for it; what it would keep under that key would be lost once the key settles.
    bool isProvisional(const Screen& screen, const ScreenID& id);

    // `frame` moved down and right by the cascade step until no top-left corner of `others` lies within
    // half a step of its own (where the title bars would lie on each other), shrunk to stay inside `area`,
    // started again from the area's top-left corner when it would shrink below the smallest tilable
    // window.
    static Rect setApart(Rect frame, const std::vector<Rect>& others, const Rect& area);
    // How far a window is set from one whose top-left corner it would cover: a title bar and a little.
    static constexpr double cascadeStep = 40;
    // Windows smaller than this are not made by setting apart.
    static constexpr double minimumWidth = 180;
    static constexpr double minimumHeight = 120;
    // How long a write home has to settle before its window is judged, and how often a window manager
    // that has not answered it yet is looked at again.
    static constexpr double homeVerdictDelay = 2.2;
    // How long after screens last changed a write the window manager did not honour is no failure.
    static constexpr double screenChangeSettleInterval = 2;
    static constexpr double unansweredInterval = 1.0;
    static constexpr int maximumUnansweredJudgements = 60;

  private:
    // The layout the active workspace of the screen held, as stored.
    ScreenSessionStore::WorkspaceSnapshot activeLayout(const ScreenID& id) const;
    // Its windows pending in their records: in their zones (`layout` laid out on `seen`), floating, or
    // where they were. How many.
    size_t pendWindowsOf(const ScreenID& id, const Screen& seen,
                         const ScreenSessionStore::WorkspaceSnapshot& layout);
    // What the record says of a pending window, and where it is against where it landed.
    PlacementDecision::State pendingState(const WindowID& windowID, const WindowPlacementRecord::Pending& p,
                                          const std::set<ScreenID>& active) const;
    PlacementJudge::Write whereAgainstLanding(const AXElement& element,
                                              const WindowPlacementRecord::Pending& p) const;
    // The frames of the windows shown on the screen, those in `except` left out; a landed window's where
    // it was sent.
    std::vector<Rect> framesShownOn(const Screen& screen, const std::set<WindowID>& except) const;
    // The applications' windows that can be placed, with their frames.
    std::vector<std::pair<AXElement, Rect>> applicationWindows() const;
    // The windows lying mostly on `area` now, with their frames.
    std::vector<std::pair<WindowID, Rect>> windowsLyingOn(const Rect& area) const;
    std::optional<AXElement> findWindow(const WindowID& windowID, const std::vector<Screen>& screens,
                                        const std::optional<Screen>& orOn = std::nullopt) const;
    // A floating or loose window taken home: judged once its write has settled, written again while a
    // window manager busy with the screens does not honour it.
    struct HomeWrite {
        WindowID windowID;
        AXElement element;
        Rect target;
        std::optional<Rect> before;
        int unanswered = 0;
        int failures = 0;
    };
    void judgeHomeLater(HomeWrite write, double delay);
    void judgeHome(HomeWrite write);

    Collaborators c_;
    // Displays seen on a Space of their own during this run, by their key without the Space.
    std::set<std::string> displaysWithSpaces_;
    // Whether a display of `screens` is the one of `id`.
    bool isAmong(const ScreenID& id, const std::vector<Screen>& screens) const;
    // Each display as last seen by a bootstrap, a written workspace or a screen change, by its monitor's
    // name (its key may pass through other forms while screens change), with the key it had: where a
    // screen that went was.
    std::map<std::string, std::pair<Screen, ScreenID>> lastSeenScreenByDisplay_;
    // Where each screen's windows were when last listed, for taking those in no zone home should the
    // screen leave.
    mutable std::map<ScreenID, std::vector<std::pair<WindowID, Rect>>> framesLastSeenByScreen_;
};

}  // namespace quenvale
