// What the layout does when screens come, go or change: the screens that left and their windows, landed
// apart on the screens that remain and given back when they return, windows stranded off every screen, and
// the screens' passing keys. A part of the transaction orchestrator, which reaches it through its facade.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Core/Layout/LayoutTransactionRecords.hpp"
#include "Core/Layout/WindowPlacementRecord.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class LayoutTransactionOrchestrator;

// Main thread only.
class ScreenChanges {
  public:
    using AXElement = platform::AXElement;
    using Rect = platform::Rect;
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using VisibleWindowSnapshot = orchestration::VisibleWindowSnapshot;
    using Result = orchestration::ScreenConfigurationChangeResult;

    explicit ScreenChanges(LayoutTransactionOrchestrator& orchestrator);
    ScreenChanges(const ScreenChanges&) = delete;
    ScreenChanges& operator=(const ScreenChanges&) = delete;

    // Forgets the screens that are gone and reconciles the others, in the given order. A screen that
    // left earlier in this run gets back the windows it held, in their zones (restoreDepartedScreens).
    Result handleScreenConfigurationChange(const std::vector<Screen>& activeScreens);
    // Keeps, for every screen of this run that is not among `activeScreens`, the layout its active
    // workspace held, where each of its windows was on it (in zones or not) and which floated, unless they
    // are kept already: the first sight of a screen missing is the one its windows were last seen in. A
    // screen that leaves again soon after it came back keeps the layout it got back. Screens count as
    // changing from now on for a while.
    void rememberDepartedScreens(const std::vector<Screen>& activeScreens);
    // Moves the windows of each remembered screen onto the nearest of `activeScreens`, once per departure:
    // each from where it was on the screen that left (not from where the window manager put it), scaled to
    // the screen it lands on, and set apart from every window it would cover there (setApart); a floating
    // one floats where it lands. Returns how many moved.
    int64_t landDepartedWindows(const std::vector<Screen>& activeScreens);
    // Whether a screen whose layout is remembered since it left is among `screens`.
    bool isDepartedScreenAmong(const std::vector<Screen>& screens) const;
    // For each active screen that left earlier in this run: its zones and its windows back as they were.
    // A window the window manager moved away goes back into its zone, and is written again until it stays
    // there; one that was closed, or that the user snapped into a zone of another screen meanwhile, stays
    // where it is. A zone of a screen under automatic tiling is no sign of the user's choice: that tiling
    // takes in every window that comes. Its windows in no zone go back where they were. Returns how many
    // moved.
    int64_t restoreDepartedScreens(const std::vector<Screen>& activeScreens);
    // Moves each window lying mostly outside every screen onto the nearest one; returns how many moved.
    // A window of a screen seen before and gone now keeps its place on it, scaled to the nearest screen,
    // so that the windows of one screen do not land on each other; any other keeps its size where it fits.
    int64_t moveStrandedWindowsOntoScreens(const std::vector<Screen>& activeScreens);
    // The screen last seen where most of `frame` lies, among those not in `activeScreens`.
    std::optional<Screen> goneScreenHolding(const Rect& frame,
                                            const std::vector<Screen>& activeScreens) const;
    void noteScreensSeen(const std::vector<Screen>& screens);
    // Each display as last seen, by its key without the Space.
    std::optional<Screen> lastSeen(const std::string& display) const;
    // Where each of the screen's windows is, for landing those in no zone apart should it leave.
    void noteFramesSeen(const ScreenID& id, const std::vector<VisibleWindowSnapshot>& windows);
    // Whether the screen's key is a passing one: its display, seen on a Space of its own before, has none
    // for now. No pass runs for it; what it would keep under that key would be lost once the key settles.
    bool isProvisional(const Screen& screen, const ScreenID& id);

    // `frame` moved down and right by the cascade step until no top-left corner of `others` lies within
    // half a step of its own (where the title bars would lie on each other), shrunk to stay inside `area`,
    // started again from the area's top-left corner when it would shrink below the smallest tilable
    // window.
    static Rect setApart(Rect frame, const std::vector<Rect>& others, const Rect& area);

  private:
    // The departed screen as last seen, with the frames its layout gave its windows there and where its
    // other windows were.
    WindowPlacementRecord::DepartedScreen departedScreenOf(
        const ScreenID& id, const ScreenSessionStore::WorkspaceSnapshot& snapshot) const;
    // The frames of the windows shown on the screen, those in `except` left out; a landed window's where
    // it was sent.
    std::vector<Rect> framesShownOn(const Screen& screen, const std::set<WindowID>& except) const;
    // The applications' windows that can be placed, with their frames.
    std::vector<std::pair<AXElement, Rect>> applicationWindows() const;
    // The windows lying mostly on `area` now, with their frames.
    std::vector<std::pair<WindowID, Rect>> windowsLyingOn(const Rect& area) const;
    // The returned screen's windows that held no zone there go back where they were, floating ones
    // floating there again, unless the user moved them since they landed; how many moved.
    int64_t returnOtherWindows(const WindowPlacementRecord::Return& returned, const Screen& screen,
                               const ScreenID& id, const std::vector<Screen>& activeScreens);
    void passReturningWindowsLater();
    // Writes each window still on its way home into its zone there; none once it is in it.
    void passReturningWindows();

    LayoutTransactionOrchestrator& o_;
    bool returningPassScheduled_ = false;
    // Displays seen on a Space of their own during this run, by their key without the Space.
    std::set<std::string> displaysWithSpaces_;
    // Each display as last seen by a bootstrap, a written workspace or a screen change, by its key without
    // the Space: where a screen that went was.
    std::map<std::string, Screen> lastSeenScreenByDisplay_;
    // Where each screen's windows were when last listed, for landing those in no zone apart should the
    // screen leave.
    std::map<ScreenID, std::vector<std::pair<WindowID, Rect>>> framesLastSeenByScreen_;
};

}  // namespace quenvale
