// What the layout does when screens come, go or change: the screens that left and their windows, landed
// apart on the screens that remain and given back when they return, windows stranded off every screen, and
// the screens' passing keys.
#include "Core/Layout/ScreenChanges.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

ScreenChanges::ScreenChanges(LayoutTransactionOrchestrator& orchestrator) : o_(orchestrator) {}

ScreenChanges::Result ScreenChanges::handleScreenConfigurationChange(
    const std::vector<Screen>& activeScreens) {
    Result result;
    for (const auto& screen : activeScreens) result.activeScreenIDs.push_back(o_.screenID(screen));
    std::sort(result.activeScreenIDs.begin(), result.activeScreenIDs.end());

    o_.layoutEngine_.invalidateZonesCache();
    // What the stores are about to forget is what a returning screen gets back.
    rememberDepartedScreens(activeScreens);
    const std::set<ScreenID> active(result.activeScreenIDs.begin(), result.activeScreenIDs.end());
    std::set<ScreenID> pruned;
    for (auto& id : o_.placements_.prune(active)) pruned.insert(std::move(id));
    for (auto& id : o_.screenSessionStore_.pruneDisconnectedScreens(active)) pruned.insert(std::move(id));
    result.prunedScreenIDs.assign(pruned.begin(), pruned.end());

    landDepartedWindows(activeScreens);
    moveStrandedWindowsOntoScreens(activeScreens);
    noteScreensSeen(activeScreens);
    restoreDepartedScreens(activeScreens);
    for (const auto& screen : activeScreens) {
        o_.screenSessionStore_.ensureDefaultWorkspaces(o_.screenID(screen));
        // Automatic tiling keeps its windows in its zones wherever the change moved them (a panel that
        // came or went); other zones whose windows the change left elsewhere are not theirs any more.
        o_.reconcileState(screen, o_.isAutoTilingActivelyManagingWindows(screen));
        o_.dropMisplacedAssignmentsOnceAnswered(screen);
    }
    return result;
}

namespace screen_changes {

// How far apart two rectangles are: 0 when they touch or overlap.
double gapBetween(const platform::Rect& a, const platform::Rect& b) {
    const double dx = std::max({0.0, b.minX() - a.maxX(), a.minX() - b.maxX()});
    const double dy = std::max({0.0, b.minY() - a.maxY(), a.minY() - b.maxY()});
    return std::hypot(dx, dy);
}

// The frame moved (and shrunk where it must) to lie inside `area`, as near its old place as it can.
platform::Rect fitted(const platform::Rect& frame, const platform::Rect& area) {
    const double width = std::min(frame.width(), area.width());
    const double height = std::min(frame.height(), area.height());
    const double x = std::clamp(frame.minX(), area.minX(), area.maxX() - width);
    const double y = std::clamp(frame.minY(), area.minY(), area.maxY() - height);
    return platform::Rect(x, y, width, height).integral();
}

// The frame at the same place of `to` as it has in `from`, its size scaled alike.
platform::Rect scaled(const platform::Rect& frame, const platform::Rect& from, const platform::Rect& to) {
    const double sx = to.width() / from.width(), sy = to.height() / from.height();
    return platform::Rect(to.minX() + (frame.minX() - from.minX()) * sx,
                          to.minY() + (frame.minY() - from.minY()) * sy, frame.width() * sx,
                          frame.height() * sy);
}

// The screen nearest `frame`: the one it overlaps or is closest to, the nearer centre among equals.
const platform::Screen& nearestScreen(const platform::Rect& frame,
                                      const std::vector<platform::Screen>& screens) {
    const platform::Screen* nearest = &screens.front();
    for (const auto& screen : screens) {
        const double gap = gapBetween(frame, screen.frame);
        const double best = gapBetween(frame, nearest->frame);
        if (gap < best || (gap == best && WindowManager::distanceBetween(frame, screen.frame) <
                                              WindowManager::distanceBetween(frame, nearest->frame)))
            nearest = &screen;
    }
    return *nearest;
}

}  // namespace screen_changes

platform::Rect ScreenChanges::setApart(Rect frame, const std::vector<Rect>& others, const Rect& area) {
    constexpr double step = LayoutTransactionOrchestrator::departedWindowCascadeStep;
    // Screen coordinates grow upwards: a window's top-left corner is (minX, maxY). Within half a step, one
    // step sets it clear.
    const auto coversAnother = [&](const Rect& f) {
        return std::any_of(others.begin(), others.end(), [&](const Rect& other) {
            return std::fabs(other.minX() - f.minX()) < step / 2 &&
                   std::fabs(other.maxY() - f.maxY()) < step / 2;
        });
    };
    const Rect first = frame;
    int column = 0;
    // Every place a step apart across the area is tried at most once.
    const int places = static_cast<int>(std::max(1.0, std::floor(area.width() / step)) *
                                        std::max(1.0, std::floor(area.height() / step)));
    for (int tried = 0; tried < places && coversAnother(frame); ++tried) {
        const double top = frame.maxY() - step;
        const double x = frame.minX() + step;
        const double bottom = std::max(top - frame.height(), area.minY());
        const Rect next(x, bottom, std::min(frame.width(), area.maxX() - x), top - bottom);
        if (next.width() >= LayoutTransactionOrchestrator::minimumTilableWidth &&
            next.height() >= LayoutTransactionOrchestrator::minimumTilableHeight) {
            frame = next;
            continue;
        }
        ++column;
        frame = screen_changes::fitted(
            Rect(area.minX() + column * step, area.maxY() - first.height(), first.width(), first.height()),
            area);
    }
    return frame.integral();
}

int64_t ScreenChanges::moveStrandedWindowsOntoScreens(const std::vector<Screen>& activeScreens) {
    if (activeScreens.empty()) return 0;
    int64_t moved = 0;
    std::map<ScreenID, std::vector<Rect>> occupied;
    const auto occupiedOn = [&](const Screen& screen) -> std::vector<Rect>& {
        auto [entry, inserted] = occupied.try_emplace(o_.screenID(screen));
        if (inserted) entry->second = framesShownOn(screen, {});
        return entry->second;
    };
    for (const auto& [window, frame] : applicationWindows()) {
        double onScreens = 0;
        for (const auto& screen : activeScreens) onScreens += WindowManager::overlapArea(frame, screen.frame);
        if (onScreens * 2 >= frame.area()) continue;

        const Screen* nearest = &screen_changes::nearestScreen(frame, activeScreens);
        const auto gone = goneScreenHolding(frame, activeScreens);
        auto& others = occupiedOn(*nearest);
        const Rect target =
            setApart(screen_changes::fitted(
                         gone && !gone->visibleFrame.isEmpty()
                             ? screen_changes::scaled(frame, gone->visibleFrame, nearest->visibleFrame)
                             : frame,
                         nearest->visibleFrame),
                     others, nearest->visibleFrame);
        others.push_back(target);
        const bool done = o_.snapWindowHandler(window, target, WindowResizeCommand::AnimationStyle::instant);
        if (done) ++moved;
        SnapLog(LayoutTransactionOrchestrator::logCategory,
                std::string(done ? "layout.stranded_window_moved" : "layout.stranded_window_move_failed") +
                    " screen=" + nearest->localizedName + " from=" + platform::toString(frame) +
                    " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
    }
    return moved;
}

void ScreenChanges::noteScreensSeen(const std::vector<Screen>& screens) {
    for (const auto& screen : screens)
        lastSeenScreenByDisplay_.insert_or_assign(
            LayoutStorage::physicalScreenIdentifier(o_.screenID(screen)), screen);
}

bool ScreenChanges::isProvisional(const Screen& screen, const ScreenID& id) {
    const auto parsed = LayoutStorage::parsedScreenIdentifier(id.rawValue);
    const std::string display = LayoutStorage::physicalScreenIdentifier(id);
    if (!parsed || !parsed->activeSpaceID || *parsed->activeSpaceID != ActiveSpaceResolver::fallbackSpaceID) {
        displaysWithSpaces_.insert(display);
        return false;
    }
    // A display seen on a Space of its own shows one still: without it, the key is a passing one (the
    // window manager has not told the display's desktop yet), and what is kept under it would be lost.
    if (!displaysWithSpaces_.contains(display)) return false;
    SnapLog(LayoutTransactionOrchestrator::logCategory,
            "layout.pass_skipped reason=provisional_screen screen=" + screen.localizedName +
                " screenID=" + id.rawValue,
            SessionLogLevel::debug);
    return true;
}

std::optional<platform::Screen> ScreenChanges::goneScreenHolding(
    const Rect& frame, const std::vector<Screen>& activeScreens) const {
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(o_.screenID(screen));
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& [display, screen] : lastSeenScreenByDisplay_) {
        if (LayoutStorage::isScreenIdentifierPresent(ScreenID(display), active)) continue;
        const double area = WindowManager::overlapArea(frame, screen.frame);
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

void ScreenChanges::rememberDepartedScreens(const std::vector<Screen>& activeScreens) {
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(o_.screenID(screen));
    // Writes the window manager cannot honour while screens come and go are no failures of their windows.
    o_.placements_.screensChanging(o_.mainQueue().uptime() +
                                   LayoutTransactionOrchestrator::screenChangeSettleInterval);
    // Back before its windows were given back: if it leaves again, the window manager moves them again.
    for (const auto& [id, departed] : o_.placements_.departedScreens()) {
        if (active.contains(id) || LayoutStorage::isScreenIdentifierPresent(id, active))
            o_.placements_.departedScreenBack(id);
    }
    const auto& state = o_.screenSessionStore_.state();
    for (const auto& [display, id] : o_.lastWrittenScreenByDisplay_) {
        if (active.contains(id) || LayoutStorage::isScreenIdentifierPresent(id, active)) continue;
        // Once per display, whatever key it was last seen under.
        const auto& departed = o_.placements_.departedScreens();
        if (std::any_of(departed.begin(), departed.end(), [&](const auto& entry) {
                return LayoutStorage::physicalScreenIdentifier(entry.first) == display;
            }))
            continue;
        // Back only a moment: its windows belong to the layout it got back, not to what the window
        // manager's moves, and the passes that judged them, have left of it since.
        if (const auto returned = o_.placements_.takeRecentlyReturned(
                id, LayoutTransactionOrchestrator::returnedScreenSettleInterval)) {
            o_.placements_.screenDeparted(id, departedScreenOf(id, *returned));
            continue;
        }
        ScreenSessionStore::WorkspaceSnapshot layout;
        const auto workspaces = state.workspacesByScreen.find(id);
        if (workspaces != state.workspacesByScreen.end() && !workspaces->second.empty()) {
            // The one the active id names, else the first, as the store reads it.
            const auto activeID = state.activeWorkspaceIDByScreen.find(id);
            auto current = workspaces->second.begin();
            if (activeID != state.activeWorkspaceIDByScreen.end()) {
                const auto named = std::find_if(workspaces->second.begin(), workspaces->second.end(),
                                                [&](const auto& w) { return w.id == activeID->second; });
                if (named != workspaces->second.end()) current = named;
            }
            if (current->snapshot) layout = *current->snapshot;
        }
        auto remembered = departedScreenOf(id, layout);
        // A screen that held no window, in a zone or not, leaves nothing to give back.
        if (remembered.layout.assignments.empty() && remembered.otherFrames.empty()) continue;
        o_.placements_.screenDeparted(id, std::move(remembered));
    }
}

WindowPlacementRecord::DepartedScreen ScreenChanges::departedScreenOf(
    const ScreenID& id, const ScreenSessionStore::WorkspaceSnapshot& snapshot) const {
    WindowPlacementRecord::DepartedScreen departed;
    departed.layout = snapshot;
    // Where the screen was when last seen; its zones were laid out there.
    if (const auto seen = lastSeenScreenByDisplay_.find(LayoutStorage::physicalScreenIdentifier(id));
        seen != lastSeenScreenByDisplay_.end()) {
        departed.screen = seen->second;
    } else if (const auto laidOut = o_.screenGeometryByScreenID_.find(id);
               laidOut != o_.screenGeometryByScreenID_.end()) {
        departed.screen = laidOut->second;
    } else {
        return departed;
    }
    if (departed.screen.visibleFrame.isEmpty()) return departed;
    // Kept under the key the display had when its layout was written, which may since have changed.
    auto stored = snapshot;
    for (auto& a : stored.assignments) a.screenID = id;
    std::set<WindowID> zoned;
    if (!stored.zones.empty()) {
        const auto layout = ScreenSessionStore::denormalizedState(stored, departed.screen.visibleFrame, id);
        for (const auto& a : layout.assignments) {
            const auto zone = std::find_if(layout.zones.begin(), layout.zones.end(),
                                           [&](const Zone& z) { return z.id == a.zoneID; });
            if (zone == layout.zones.end()) continue;
            departed.zonedFrames.emplace_back(
                a.windowID, o_.layoutEngine_.snappedWindowRect(*zone, layout.zones, departed.screen));
            zoned.insert(a.windowID);
        }
    }
    // Its other windows (never snapped, or floating) land apart as well, and floating ones float on.
    departed.floating = o_.placements_.floatingWindowIDs(id);
    std::set<WindowID> seen;
    const auto addOther = [&](const WindowID& windowID, const Rect& frame) {
        if (zoned.contains(windowID) || !seen.insert(windowID).second) return;
        departed.otherFrames.emplace_back(windowID, frame);
    };
    // Where the last pass saw them: the window manager may have moved them already when the change is
    // heard of. Those no pass saw yet, where they are now.
    if (const auto last = framesLastSeenByScreen_.find(id); last != framesLastSeenByScreen_.end()) {
        for (const auto& [windowID, frame] : last->second) addOther(windowID, frame);
    }
    for (const auto& [windowID, frame] : windowsLyingOn(departed.screen.frame)) addOther(windowID, frame);
    return departed;
}

std::vector<std::pair<platform::AXElement, platform::Rect>> ScreenChanges::applicationWindows() const {
    std::vector<std::pair<AXElement, Rect>> found;
    for (const auto& app : o_.workspace().runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        platform::AXValue value;
        if (o_.accessibility().copyAttributeValue(
                o_.accessibility().applicationElement(app.processIdentifier), platform::ax::windows, value) !=
            platform::AXError::success)
            continue;
        const auto* windows = std::get_if<std::vector<AXElement>>(&value);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!o_.windowManager().isEligibleTilingWindow(window) ||
                o_.windowManager().isDialogWindowElement(window))
                continue;
            const auto frame = o_.windowManager().currentFrame(window);
            if (frame && frame->area() > 0) found.emplace_back(window, *frame);
        }
    }
    return found;
}

std::vector<std::pair<WindowID, platform::Rect>> ScreenChanges::windowsLyingOn(const Rect& area) const {
    std::vector<std::pair<WindowID, Rect>> found;
    for (const auto& [window, frame] : applicationWindows()) {
        if (WindowManager::overlapArea(frame, area) * 2 >= frame.area())
            found.emplace_back(WindowID::resolve(window, o_.accessibility()), frame);
    }
    return found;
}

void ScreenChanges::noteFramesSeen(const ScreenID& id, const std::vector<VisibleWindowSnapshot>& windows) {
    auto& frames = framesLastSeenByScreen_[id];
    frames.clear();
    frames.reserve(windows.size());
    for (const auto& w : windows) frames.emplace_back(w.windowID, w.rect);
}

std::vector<platform::Rect> ScreenChanges::framesShownOn(const Screen& screen,
                                                         const std::set<WindowID>& except) const {
    std::vector<Rect> frames;
    // A window landed from a screen that left counts where it was sent: the window manager may not
    // have shown it there yet.
    for (const auto& w : o_.orderedVisibleWindowSnapshots(screen, o_.screenID(screen))) {
        if (!except.contains(w.windowID) && !o_.placements_.landing(w.windowID)) frames.push_back(w.rect);
    }
    for (const auto& [windowID, landing] : o_.placements_.landings()) {
        if (!except.contains(windowID) && landing.frame.intersects(screen.frame))
            frames.push_back(landing.frame);
    }
    return frames;
}

int64_t ScreenChanges::landDepartedWindows(const std::vector<Screen>& activeScreens) {
    if (activeScreens.empty()) return 0;
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(o_.screenID(screen));
    const auto isAway = [&](const ScreenID& id) {
        return !active.contains(id) && !LayoutStorage::isScreenIdentifierPresent(id, active);
    };
    struct Landing {
        AXElement element;
        WindowID windowID;
        Rect last;
        ScreenID home;
        Screen from;
        bool zoned = false;
        bool floats = false;
    };
    // A landed window counts only while the screen it came from is away.
    o_.placements_.forgetLandingsOfReturnedScreens();
    std::vector<Landing> landings;
    std::vector<ScreenID> landedScreens;
    for (const auto& [id, departed] : o_.placements_.departedScreens()) {
        if (departed.landed || !isAway(id)) continue;
        landedScreens.push_back(id);
        const auto land = [&](const WindowID& windowID, const Rect& last, bool zoned) {
            // A zone of a screen that remains holds it already (its tiling took it in, or it was landed
            // and recorded there before the screen flickered back, or the user put it there): it is in
            // its place.
            if (const auto held = o_.placements_.assignment(windowID); held && !isAway(held->screenID))
                return;
            // Where the window manager put it, or still where the screen was.
            std::optional<AXElement> element;
            for (const auto& holder : activeScreens) {
                if ((element = o_.resolveWindowElementHandler(windowID, holder))) break;
            }
            if (!element) element = o_.resolveWindowElementHandler(windowID, departed.screen);
            if (!element || o_.isExcludedWindow(*element)) return;  // closed meanwhile, or not ours to move
            landings.push_back(
                {*element, windowID, last, id, departed.screen, zoned, departed.floating.contains(windowID)});
        };
        for (const auto& [windowID, last] : departed.zonedFrames) land(windowID, last, true);
        for (const auto& [windowID, last] : departed.otherFrames) land(windowID, last, false);
    }
    for (const auto& id : landedScreens) o_.placements_.markLanded(id);
    // None of the windows about to land counts as covering the place the window manager put it.
    std::set<WindowID> landing;
    for (const auto& l : landings) landing.insert(l.windowID);
    std::map<ScreenID, std::vector<Rect>> occupied;
    int64_t moved = 0;
    for (const auto& l : landings) {
        const Screen& nearest = screen_changes::nearestScreen(l.last, activeScreens);
        const ScreenID on = o_.screenID(nearest);
        auto [others, inserted] = occupied.try_emplace(on);
        if (inserted) others->second = framesShownOn(nearest, landing);
        const Rect target = setApart(
            screen_changes::fitted(screen_changes::scaled(l.last, l.from.visibleFrame, nearest.visibleFrame),
                                   nearest.visibleFrame),
            others->second, nearest.visibleFrame);
        others->second.push_back(target);
        const bool done =
            o_.judge_.restsAt(l.element, target) ||
            o_.snapWindowHandler(l.element, target, WindowResizeCommand::AnimationStyle::instant);
        SnapLog(LayoutTransactionOrchestrator::logCategory,
                std::string(done ? "layout.departed_window_landed" : "layout.departed_window_land_failed") +
                    " window=" + l.windowID.canonicalValue() + " screen=" + nearest.localizedName +
                    " from=" + platform::toString(l.last) + " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        if (!done) continue;
        o_.placements_.landed(
            l.windowID, {l.home, on, target, l.floats, l.zoned ? std::nullopt : std::optional<Rect>(l.last)});
        ++moved;
    }
    return moved;
}

bool ScreenChanges::isDepartedScreenAmong(const std::vector<Screen>& screens) const {
    std::set<ScreenID> ids;
    for (const auto& screen : screens) ids.insert(o_.screenID(screen));
    const auto& departed = o_.placements_.departedScreens();
    return std::any_of(departed.begin(), departed.end(), [&](const auto& entry) {
        return ids.contains(entry.first) || LayoutStorage::isScreenIdentifierPresent(entry.first, ids);
    });
}

int64_t ScreenChanges::restoreDepartedScreens(const std::vector<Screen>& activeScreens) {
    int64_t moved = 0;
    for (const auto& screen : activeScreens) {
        const ScreenID id = o_.screenID(screen);
        auto returned = o_.placements_.screenReturned(id);
        if (!returned) continue;
        // The same display may come back under another key (another Space, another number).
        auto stored = returned->departed.layout;
        for (auto& a : stored.assignments) a.screenID = id;
        // Where its windows landed matters only until they are judged here.
        const auto& landed = returned->landings;
        int64_t restored = returnOtherWindows(*returned, screen, id, activeScreens);
        const auto layout = ScreenSessionStore::denormalizedState(stored, screen.visibleFrame, id);
        if (layout.zones.empty()) {
            moved += restored;
            continue;
        }
        o_.layoutEngine_.save(layout.zones, screen);

        for (const auto& a : layout.assignments) {
            const auto zone = std::find_if(layout.zones.begin(), layout.zones.end(),
                                           [&](const Zone& z) { return z.id == a.zoneID; });
            if (zone == layout.zones.end()) continue;
            // A window that floats where it is now stays there, out of the zones.
            if (std::any_of(activeScreens.begin(), activeScreens.end(), [&](const Screen& s) {
                    return o_.placements_.isFloating(a.windowID, o_.screenID(s));
                }))
                continue;
            std::optional<AXElement> element;
            for (const auto& holder : activeScreens) {
                if ((element = o_.resolveWindowElementHandler(a.windowID, holder))) break;
            }
            if (!element) continue;  // closed while the screen was away
            if (o_.isExcludedWindow(*element)) continue;
            if (const auto held = o_.placements_.assignment(a.windowID); held && held->screenID != id) {
                const auto holder = o_.screen(held->screenID);
                const bool takenInByTiling = holder && o_.isAutoTilingActivelyManagingWindows(*holder);
                // Placed there by the user meanwhile; one still where it landed was only recorded there.
                const auto landing = landed.find(a.windowID);
                const bool whereItLanded =
                    landing != landed.end() && o_.judge_.restsAt(*element, landing->second.frame);
                if (!takenInByTiling && !whereItLanded && o_.isInItsZone(*element, *held)) continue;
            }
            o_.placements_.place(a, WindowPlacementRecord::Placer::program);
            const WindowResizeCommand command{a.windowID,
                                              o_.layoutEngine_.snappedWindowRect(*zone, layout.zones, screen),
                                              WindowResizeCommand::AnimationStyle::instant};
            if (o_.judge_.restsAt(*element, command.targetRect)) continue;
            // On its way home until it is in its zone there: a window manager busy with the screen may
            // move it again, or not honour this write.
            o_.placements_.returning(a.windowID, {id, a.zoneID,
                                                  o_.mainQueue().uptime() +
                                                      LayoutTransactionOrchestrator::returningWindowTimeout});
            passReturningWindowsLater();
            // Judged as the stored passes are: a window that does not stay in its zone does not keep it.
            const auto before = o_.windowManager().currentFrame(*element);
            if (o_.snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
                ++restored;
                o_.judgeWriteLater(command, a.zoneID, id, before,
                                   LayoutTransactionOrchestrator::StoredApplyFailureContext{}, element);
            } else {
                o_.failStoredAssignment(command, screen, id,
                                        LayoutTransactionOrchestrator::StoredApplyFailureContext{},
                                        o_.windowManager().currentFrame(*element), before);
            }
        }
        SnapLog(LayoutTransactionOrchestrator::logCategory,
                "layout.departed_screen_restored screen=" + screen.localizedName +
                    " screenID=" + id.rawValue + " windows=" + std::to_string(restored),
                SessionLogLevel::info);
        o_.persistActiveWorkspaceState(screen, id);
        moved += restored;
    }
    return moved;
}

void ScreenChanges::passReturningWindowsLater() {
    if (returningPassScheduled_) return;
    returningPassScheduled_ = true;
    std::weak_ptr<bool> alive = o_.callbackLifetime_;
    o_.mainQueue().asyncAfter(LayoutTransactionOrchestrator::returningPassInterval, [this, alive] {
        if (!alive.lock()) return;
        returningPassScheduled_ = false;
        passReturningWindows();
    });
}

void ScreenChanges::passReturningWindows() {
    // A drag moves windows on its way, and a screen change may not be over: the pass waits for both.
    if (o_.placements_.areScreensChanging() || o_.screens().pressedMouseButtons() != 0)
        return passReturningWindowsLater();
    const double now = o_.mainQueue().uptime();
    bool waiting = false;
    std::set<ScreenID> written;
    for (const auto& [windowID, returning] : o_.placements_.returningWindows()) {
        const auto home = o_.screen(returning.screenID);
        const auto held = o_.placements_.assignment(windowID, returning.screenID);
        // Gone with its screen again, or moved to another zone.
        if (!home || !held || held->zoneID != returning.zoneID) {
            o_.placements_.returnedHome(windowID);
            continue;
        }
        const auto zones = o_.layoutEngine_.zones(*home);
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == returning.zoneID; });
        std::optional<AXElement> element;
        for (const auto& holder : o_.screens().screens()) {
            if ((element = o_.resolveWindowElementHandler(windowID, holder))) break;
        }
        if (zone == zones.end() || !element) {
            o_.placements_.returnedHome(windowID);
            continue;
        }
        const WindowResizeCommand command{windowID, o_.layoutEngine_.snappedWindowRect(*zone, zones, *home),
                                          WindowResizeCommand::AnimationStyle::instant};
        if (o_.isInItsZone(*element, *held) && !o_.windowManager().isFrameOnItsWay(*element)) {
            o_.placements_.returnedHome(windowID);
            continue;
        }
        // Waited for long enough: a window that never stayed in its zone at home is not recorded there.
        if (now >= returning.untilUptime) {
            o_.placements_.returnedHome(windowID);
            o_.placements_.release(windowID, returning.screenID, WindowPlacementRecord::Release::leftZone);
            SnapLog(LayoutTransactionOrchestrator::logCategory,
                    "layout.assignment_dropped reason=not_in_zone window=" + windowID.canonicalValue() +
                        " zone=" + returning.zoneID + " screen=" + home->localizedName,
                    SessionLogLevel::info);
            written.insert(returning.screenID);
            continue;
        }
        waiting = true;
        if (o_.windowManager().isFrameOnItsWay(*element)) continue;
        const auto before = o_.windowManager().currentFrame(*element);
        if (o_.snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
            o_.judgeWriteLater(command, returning.zoneID, returning.screenID, before,
                               LayoutTransactionOrchestrator::StoredApplyFailureContext{}, element);
            written.insert(returning.screenID);
        }
    }
    for (const auto& id : written) {
        if (const auto home = o_.screen(id)) o_.persistActiveWorkspaceState(*home, id);
    }
    if (waiting) passReturningWindowsLater();
}

int64_t ScreenChanges::returnOtherWindows(const WindowPlacementRecord::Return& returned, const Screen& screen,
                                          const ScreenID& id, const std::vector<Screen>& activeScreens) {
    int64_t moved = 0;
    for (const auto& [windowID, landing] : returned.landings) {
        // Windows in zones go back into them with the layout.
        if (!landing.homeFrame) continue;
        std::optional<AXElement> element;
        for (const auto& holder : activeScreens) {
            if ((element = o_.resolveWindowElementHandler(windowID, holder))) break;
        }
        if (!element) continue;  // closed while the screen was away
        // Moved by the user since it landed: it stays where the user put it, floating there still.
        if (!o_.judge_.restsAt(*element, landing.frame)) continue;
        if (landing.floats) {
            o_.placements_.tiled(windowID, landing.on);
            o_.placements_.floated(windowID, id);
        }
        const Rect target = screen_changes::fitted(
            screen_changes::scaled(*landing.homeFrame, returned.departed.screen.visibleFrame,
                                   screen.visibleFrame),
            screen.visibleFrame);
        const bool done =
            o_.judge_.restsAt(*element, target) ||
            o_.snapWindowHandler(*element, target, WindowResizeCommand::AnimationStyle::instant);
        SnapLog(LayoutTransactionOrchestrator::logCategory,
                std::string(done ? "layout.departed_window_home" : "layout.departed_window_home_failed") +
                    " window=" + windowID.canonicalValue() + " screen=" + screen.localizedName +
                    " to=" + platform::toString(target) + (landing.floats ? " floating=true" : ""),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        moved += done;
    }
    return moved;
}

std::optional<platform::Screen> ScreenChanges::lastSeen(const std::string& display) const {
    const auto it = lastSeenScreenByDisplay_.find(display);
    return it == lastSeenScreenByDisplay_.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace quenvale
