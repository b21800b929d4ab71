// What the layout does when screens come, go or change: a screen that leaves leaves its windows pending
// in their records, landed apart on the screens that remain and taken home when it returns; windows
// stranded off every screen; the screens' passing keys.
#include "Core/Layout/ScreenChanges.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Workspace.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace screen_changes {

constexpr const char* logCategory = "LayoutTransactionOrchestrator";

}  // namespace screen_changes

using screen_changes::logCategory;

ScreenChanges::ScreenChanges(Collaborators collaborators) : c_(std::move(collaborators)) {}

ScreenChanges::Result ScreenChanges::handleScreenConfigurationChange(
    const std::vector<Screen>& activeScreens) {
    Result result;
    for (const auto& screen : activeScreens) result.activeScreenIDs.push_back(c_.screenID(screen));
    std::sort(result.activeScreenIDs.begin(), result.activeScreenIDs.end());

    c_.layoutEngine->invalidateZonesCache();
    // What the stores are about to forget is what a returning screen gets back.
    rememberDepartedScreens(activeScreens);
    const std::set<ScreenID> active(result.activeScreenIDs.begin(), result.activeScreenIDs.end());
    std::set<ScreenID> pruned;
    for (auto& id : c_.record->prune(active)) pruned.insert(std::move(id));
    for (auto& id : c_.sessionStore->pruneDisconnectedScreens(active)) pruned.insert(std::move(id));
    result.prunedScreenIDs.assign(pruned.begin(), pruned.end());

    landDepartedWindows(activeScreens);
    moveStrandedWindowsOntoScreens(activeScreens);
    noteScreensSeen(activeScreens);
    restoreDepartedScreens(activeScreens);
    for (const auto& screen : activeScreens) {
        c_.sessionStore->ensureDefaultWorkspaces(c_.screenID(screen));
        // Automatic tiling keeps its windows in its zones wherever the change moved them (a panel that
        // came or went); other zones whose windows the change left elsewhere are not theirs any more.
        c_.reconcile(screen, c_.isTiling(screen));
        c_.dropMisplacedOnceAnswered(screen);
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
    constexpr double step = cascadeStep;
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
        if (next.width() >= minimumWidth && next.height() >= minimumHeight) {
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
        auto [entry, inserted] = occupied.try_emplace(c_.screenID(screen));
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
        const bool done = c_.writeFrame(window, target);
        if (done) ++moved;
        SnapLog(logCategory,
                std::string(done ? "layout.stranded_window_moved" : "layout.stranded_window_move_failed") +
                    " screen=" + nearest->localizedName + " from=" + platform::toString(frame) +
                    " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
    }
    return moved;
}

void ScreenChanges::noteScreensSeen(const std::vector<Screen>& screens) {
    for (const auto& screen : screens) {
        const ScreenID id = c_.screenID(screen);
        // A passing key is no key to find the display's windows by.
        if (isProvisional(screen, id)) continue;
        const std::string name =
            screen.localizedName.empty() ? LayoutStorage::physicalScreenIdentifier(id) : screen.localizedName;
        lastSeenScreenByDisplay_.insert_or_assign(name, std::pair(screen, id));
    }
}

bool ScreenChanges::isAmong(const ScreenID& id, const std::vector<Screen>& screens) const {
    return std::any_of(screens.begin(), screens.end(), [&](const Screen& screen) {
        return LayoutStorage::isSameDisplay(id, c_.screenID(screen));
    });
}

bool ScreenChanges::isProvisional(const Screen& screen, const ScreenID& id) {
    const auto parsed = LayoutStorage::parsedScreenIdentifier(id.rawValue);
    // By the monitor's name: while screens change, its key may also lack its display's identifier.
    const std::string display = parsed && !parsed->localizedName.empty()
                                    ? parsed->localizedName
                                    : LayoutStorage::physicalScreenIdentifier(id);
    if (!parsed || !parsed->activeSpaceID || *parsed->activeSpaceID != ActiveSpaceResolver::fallbackSpaceID) {
        displaysWithSpaces_.insert(display);
        return false;
    }
    // A display seen on a Space of its own shows one still: without it, the key is a passing one (the
    // window manager has not told the display's desktop yet), and what is kept under it would be lost.
    if (!displaysWithSpaces_.contains(display)) return false;
    SnapLog(logCategory,
            "layout.pass_skipped reason=provisional_screen screen=" + screen.localizedName +
                " screenID=" + id.rawValue,
            SessionLogLevel::debug);
    return true;
}

std::optional<platform::Screen> ScreenChanges::goneScreenHolding(
    const Rect& frame, const std::vector<Screen>& activeScreens) const {
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& [display, seen] : lastSeenScreenByDisplay_) {
        if (isAmong(seen.second, activeScreens)) continue;
        const double area = WindowManager::overlapArea(frame, seen.first.frame);
        if (area > bestArea) {
            best = seen.first;
            bestArea = area;
        }
    }
    return best;
}

// ---- A screen leaves ----

ScreenSessionStore::WorkspaceSnapshot ScreenChanges::activeLayout(const ScreenID& id) const {
    const auto& state = c_.sessionStore->state();
    const auto workspaces = state.workspacesByScreen.find(id);
    if (workspaces == state.workspacesByScreen.end() || workspaces->second.empty()) return {};
    // The one the active id names, else the first, as the store reads it.
    const auto activeID = state.activeWorkspaceIDByScreen.find(id);
    auto current = workspaces->second.begin();
    if (activeID != state.activeWorkspaceIDByScreen.end()) {
        const auto named = std::find_if(workspaces->second.begin(), workspaces->second.end(),
                                        [&](const auto& w) { return w.id == activeID->second; });
        if (named != workspaces->second.end()) current = named;
    }
    return current->snapshot ? *current->snapshot : ScreenSessionStore::WorkspaceSnapshot{};
}

void ScreenChanges::rememberDepartedScreens(const std::vector<Screen>& activeScreens) {
    // Writes the window manager cannot honour while screens come and go are no failures of their windows.
    c_.record->screensChanging(c_.mainQueue->uptime() + screenChangeSettleInterval);
    for (const auto& [display, seen] : lastSeenScreenByDisplay_) {
        if (isAmong(seen.second, activeScreens)) continue;
        // The key its workspace was written under, or the one it was last seen with.
        const ScreenID id = c_.lastWrittenKey(seen.second).value_or(seen.second);
        // Once per display and departure, whatever key it was last seen under.
        const auto& departed = c_.record->departedScreens();
        if (std::any_of(departed.begin(), departed.end(),
                        [&](const auto& entry) { return LayoutStorage::isSameDisplay(entry.first, id); }))
            continue;
        const auto layout = activeLayout(id);
        const size_t windows = pendWindowsOf(id, seen.first, layout);
        c_.record->screenDeparted(id, {layout, seen.first});
        SnapLog(logCategory,
                "layout.screen_departed screen=" + seen.first.localizedName + " screenID=" + id.rawValue +
                    " windows=" + std::to_string(windows),
                SessionLogLevel::info);
    }
}

size_t ScreenChanges::pendWindowsOf(const ScreenID& id, const Screen& seen,
                                    const ScreenSessionStore::WorkspaceSnapshot& layout) {
    if (seen.visibleFrame.isEmpty()) return 0;
    size_t pended = 0;
    std::set<WindowID> done;
    const auto pend = [&](const WindowID& windowID, WindowPlacementRecord::Pending p) {
        if (!done.insert(windowID).second) return;
        const auto decision = PlacementDecision::decide(PlacementDecision::Happening::screenLeft, {}, {});
        if (decision.action != PlacementDecision::Action::pend) return;
        c_.record->departed(windowID, std::move(p));
        ++pended;
    };
    // In its zone, where the layout laid the zone out on the screen as last seen.
    auto stored = layout;
    for (auto& a : stored.assignments) a.screenID = id;
    // Its windows' zones under any key the display had (it may have passed through another form).
    std::vector<WindowAssignment> held;
    for (const auto& [screenID, zones] : c_.record->allAssignments()) {
        if (!LayoutStorage::isSameDisplay(screenID, id)) continue;
        for (const auto& [windowID, zoneID] : zones) held.push_back({windowID, id, zoneID});
    }
    if (!stored.zones.empty()) {
        const auto laidOut = ScreenSessionStore::denormalizedState(stored, seen.visibleFrame, id);
        // The live record first, the stored layout for what it no longer holds.
        for (const auto& a : laidOut.assignments) {
            if (std::none_of(held.begin(), held.end(),
                             [&](const WindowAssignment& h) { return h.windowID == a.windowID; }))
                held.push_back(a);
        }
        for (const auto& a : held) {
            const auto zone = std::find_if(laidOut.zones.begin(), laidOut.zones.end(),
                                           [&](const Zone& z) { return z.id == a.zoneID; });
            if (zone == laidOut.zones.end()) continue;
            WindowPlacementRecord::Pending p;
            p.home = id;
            p.kind = WindowPlacementRecord::Pending::Kind::zoned;
            p.zoneID = a.zoneID;
            p.homeFrame = c_.layoutEngine->snappedWindowRect(*zone, laidOut.zones, seen);
            p.homeScreen = seen;
            pend(a.windowID, std::move(p));
        }
    }
    // Floating ones and those in no zone where the passes last saw them (the window manager may have
    // moved them before the change is heard of); those no pass saw yet, where they are now.
    const auto floating = c_.record->floatingWindowIDs(id);
    const auto other = [&](const WindowID& windowID, const Rect& frame) {
        WindowPlacementRecord::Pending p;
        p.home = id;
        p.kind = floating.contains(windowID) ? WindowPlacementRecord::Pending::Kind::floating
                                             : WindowPlacementRecord::Pending::Kind::loose;
        p.homeFrame = frame;
        p.homeScreen = seen;
        pend(windowID, std::move(p));
    };
    if (const auto last = framesLastSeenByScreen_.find(id); last != framesLastSeenByScreen_.end()) {
        for (const auto& [windowID, frame] : last->second) other(windowID, frame);
    }
    for (const auto& [windowID, frame] : windowsLyingOn(seen.frame)) other(windowID, frame);
    return pended;
}

PlacementDecision::State ScreenChanges::pendingState(const WindowID& windowID,
                                                     const WindowPlacementRecord::Pending& p,
                                                     const std::set<ScreenID>& active) const {
    PlacementDecision::State s;
    s.pending = true;
    s.landed = p.landedAt.has_value();
    s.onItsWayHome = p.sentHome.has_value();
    s.floatsAtHome = p.kind == WindowPlacementRecord::Pending::Kind::floating;
    for (const auto& id : active) s.floating = s.floating || c_.record->isFloating(windowID, id);
    if (const auto held = c_.record->assignment(windowID))
        s.holdsZone = std::any_of(active.begin(), active.end(), [&](const ScreenID& id) {
            return LayoutStorage::isSameDisplay(held->screenID, id);
        });
    return s;
}

PlacementJudge::Write ScreenChanges::whereAgainstLanding(const AXElement& element,
                                                         const WindowPlacementRecord::Pending& p) const {
    if (!p.landedAt) return PlacementJudge::Write::there;
    if (c_.windowManager->isFrameOnItsWay(element)) return PlacementJudge::Write::onItsWay;
    const auto frame = c_.windowManager->currentFrame(element);
    if (!frame || c_.judge->isAt(element, *frame, *p.landedAt)) return PlacementJudge::Write::there;
    return PlacementJudge::Write::elsewhere;
}

std::optional<platform::AXElement> ScreenChanges::findWindow(const WindowID& windowID,
                                                             const std::vector<Screen>& screens,
                                                             const std::optional<Screen>& orOn) const {
    for (const auto& holder : screens) {
        if (auto element = c_.resolveWindow(windowID, holder)) return element;
    }
    return orOn ? c_.resolveWindow(windowID, *orOn) : std::nullopt;
}

std::vector<std::pair<platform::AXElement, platform::Rect>> ScreenChanges::applicationWindows() const {
    std::vector<std::pair<AXElement, Rect>> found;
    for (const auto& app : c_.workspace->runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        platform::AXValue value;
        if (c_.accessibility->copyAttributeValue(c_.accessibility->applicationElement(app.processIdentifier),
                                                 platform::ax::windows, value) != platform::AXError::success)
            continue;
        const auto* windows = std::get_if<std::vector<AXElement>>(&value);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!c_.windowManager->isEligibleTilingWindow(window) ||
                c_.windowManager->isDialogWindowElement(window))
                continue;
            const auto frame = c_.windowManager->currentFrame(window);
            if (frame && frame->area() > 0) found.emplace_back(window, *frame);
        }
    }
    return found;
}

std::vector<std::pair<WindowID, platform::Rect>> ScreenChanges::windowsLyingOn(const Rect& area) const {
    std::vector<std::pair<WindowID, Rect>> found;
    for (const auto& [window, frame] : applicationWindows()) {
        if (WindowManager::overlapArea(frame, area) * 2 >= frame.area())
            found.emplace_back(WindowID::resolve(window, *c_.accessibility), frame);
    }
    return found;
}

void ScreenChanges::noteFramesSeen(const ScreenID& id, const std::vector<VisibleWindowSnapshot>& windows) const {
    auto& frames = framesLastSeenByScreen_[id];
    frames.clear();
    frames.reserve(windows.size());
    for (const auto& w : windows) frames.emplace_back(w.windowID, w.rect);
}

std::vector<platform::Rect> ScreenChanges::framesShownOn(const Screen& screen,
                                                         const std::set<WindowID>& except) const {
    std::vector<Rect> frames;
    std::map<WindowID, Rect> landed;
    for (const auto& [windowID, p] : c_.record->pendingWindows()) {
        if (p.landedAt && !except.contains(windowID)) landed.emplace(windowID, *p.landedAt);
    }
    // A window landed from a screen that left counts where it was sent: the window manager may not
    // have shown it there yet.
    for (const auto& w : c_.visibleWindows(screen, c_.screenID(screen))) {
        if (!except.contains(w.windowID) && !landed.contains(w.windowID)) frames.push_back(w.rect);
    }
    for (const auto& [windowID, frame] : landed) {
        if (frame.intersects(screen.frame)) frames.push_back(frame);
    }
    return frames;
}

// ---- Its windows land on the screens that remain ----

int64_t ScreenChanges::landDepartedWindows(const std::vector<Screen>& activeScreens) {
    if (activeScreens.empty()) return 0;
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(c_.screenID(screen));
    const auto isAway = [&](const ScreenID& id) { return !isAmong(id, activeScreens); };
    struct Landing {
        AXElement element;
        WindowID windowID;
        WindowPlacementRecord::Pending pending;
    };
    std::vector<Landing> landings;
    for (const auto& [windowID, p] : c_.record->pendingWindows()) {
        if (!isAway(p.home)) continue;
        // Where the window manager put it, or still where the screen was.
        const auto element = findWindow(windowID, activeScreens, p.homeScreen);
        if (!element || c_.isExcluded(*element)) continue;  // closed meanwhile, or not ours to move
        const auto decision = PlacementDecision::decide(
            PlacementDecision::Happening::screensRemain, pendingState(windowID, p, active),
            {.where = whereAgainstLanding(*element, p), .screensChanging = c_.record->areScreensChanging()});
        if (decision.action == PlacementDecision::Action::letGo) {
            c_.record->letGo(windowID);
            SnapLog(logCategory,
                    "layout.departed_window_let_go reason=moved window=" + windowID.canonicalValue(),
                    SessionLogLevel::info);
            continue;
        }
        if (decision.action == PlacementDecision::Action::land) landings.push_back({*element, windowID, p});
    }
    // None of the windows about to land counts as covering the place the window manager put it.
    std::set<WindowID> landing;
    for (const auto& l : landings) landing.insert(l.windowID);
    std::map<ScreenID, std::vector<Rect>> occupied;
    int64_t moved = 0;
    for (const auto& l : landings) {
        const Rect& home = l.pending.homeFrame;
        const Screen& nearest = screen_changes::nearestScreen(home, activeScreens);
        const ScreenID on = c_.screenID(nearest);
        auto [others, inserted] = occupied.try_emplace(on);
        if (inserted) others->second = framesShownOn(nearest, landing);
        const Rect target = setApart(
            screen_changes::fitted(
                screen_changes::scaled(home, l.pending.homeScreen.visibleFrame, nearest.visibleFrame),
                nearest.visibleFrame),
            others->second, nearest.visibleFrame);
        others->second.push_back(target);
        const bool done = c_.judge->restsAt(l.element, target) || c_.writeFrame(l.element, target);
        SnapLog(logCategory,
                std::string(done ? "layout.departed_window_landed" : "layout.departed_window_land_failed") +
                    " window=" + l.windowID.canonicalValue() + " screen=" + nearest.localizedName +
                    " from=" + platform::toString(home) + " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        if (!done) continue;
        c_.record->landed(l.windowID, on, target);
        ++moved;
    }
    return moved;
}

bool ScreenChanges::isDepartedScreenAmong(const std::vector<Screen>& screens) const {
    const auto& departed = c_.record->departedScreens();
    return std::any_of(departed.begin(), departed.end(),
                       [&](const auto& entry) { return isAmong(entry.first, screens); });
}

// ---- It comes back ----

int64_t ScreenChanges::restoreDepartedScreens(const std::vector<Screen>& activeScreens) {
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(c_.screenID(screen));
    int64_t moved = 0;
    for (const auto& screen : activeScreens) {
        const ScreenID id = c_.screenID(screen);
        // Under a passing key its windows would be lost once the key settles: it takes them back then.
        if (isProvisional(screen, id)) continue;
        const auto& departedScreens = c_.record->departedScreens();
        const auto match =
            std::find_if(departedScreens.begin(), departedScreens.end(),
                         [&](const auto& entry) { return LayoutStorage::isSameDisplay(entry.first, id); });
        if (match == departedScreens.end()) continue;
        const auto returned = c_.record->takeDepartedScreen(ScreenID(match->first));
        if (!returned) continue;
        const auto& [departedAs, departed] = *returned;
        // The same display may come back under another key (another Space, another number).
        auto stored = departed.layout;
        for (auto& a : stored.assignments) a.screenID = id;
        const auto layout = ScreenSessionStore::denormalizedState(stored, screen.visibleFrame, id);
        if (!layout.zones.empty() && c_.screenID(screen) == id) c_.layoutEngine->save(layout.zones, screen);

        int64_t restored = 0;
        for (const auto& [windowID, p] : c_.record->pendingWindows()) {
            if (!LayoutStorage::isSameDisplay(p.home, departedAs) &&
                !LayoutStorage::isSameDisplay(p.home, id))
                continue;
            const auto element = findWindow(windowID, activeScreens);
            // Closed while the screen was away, or excluded since: nothing to take home.
            if (!element || c_.isExcluded(*element)) {
                c_.record->arrivedHome(windowID);
                continue;
            }
            const auto decision = PlacementDecision::decide(
                PlacementDecision::Happening::screenReturned, pendingState(windowID, p, active),
                {.where = whereAgainstLanding(*element, p),
                 .screensChanging = c_.record->areScreensChanging()});
            if (decision.action == PlacementDecision::Action::letGo) {
                // Placed by the user since it landed: it stays where the user put it, floating there still.
                c_.record->letGo(windowID);
                SnapLog(logCategory,
                        "layout.departed_window_let_go reason=moved window=" + windowID.canonicalValue() +
                            " screen=" + screen.localizedName,
                        SessionLogLevel::info);
                continue;
            }
            if (decision.action != PlacementDecision::Action::takeHome) continue;
            const auto before = c_.windowManager->currentFrame(*element);
            const auto zone = p.zoneID ? std::find_if(layout.zones.begin(), layout.zones.end(),
                                                      [&](const Zone& z) { return z.id == *p.zoneID; })
                                       : layout.zones.end();
            if (p.kind == WindowPlacementRecord::Pending::Kind::zoned && zone != layout.zones.end()) {
                const WindowResizeCommand command{
                    windowID, c_.layoutEngine->snappedWindowRect(*zone, layout.zones, screen),
                    WindowResizeCommand::AnimationStyle::instant};
                c_.record->place({windowID, id, *p.zoneID}, WindowPlacementRecord::Placer::program);
                if (!c_.judge->canLieIn(*element, command.targetRect)) {
                    c_.releaseZoneTooSmall(windowID, *p.zoneID, screen, id, before);
                    c_.record->arrivedHome(windowID);
                    continue;
                }
                if (c_.judge->restsAt(*element, command.targetRect)) {
                    c_.record->arrivedHome(windowID);
                    continue;
                }
                // On its way home until its write is judged: a window manager busy with the screen may
                // move it again, or not honour this write.
                c_.record->sentHome(windowID, command.targetRect);
                if (c_.writeFrame(*element, command.targetRect)) {
                    ++restored;
                    c_.judgeZoneWriteLater(command, *p.zoneID, id, before, *element);
                } else {
                    c_.failZoneWrite(command, screen, id, c_.windowManager->currentFrame(*element), before);
                }
                continue;
            }
            // Floating at home, it floats at home again, out of the zones; in no zone, it goes where it was.
            if (p.kind == WindowPlacementRecord::Pending::Kind::floating) {
                if (p.landedOn) c_.record->tiled(windowID, *p.landedOn);
                c_.record->floated(windowID, id);
            }
            const Rect target = screen_changes::fitted(
                screen_changes::scaled(p.homeFrame, p.homeScreen.visibleFrame, screen.visibleFrame),
                screen.visibleFrame);
            if (c_.judge->restsAt(*element, target)) {
                c_.record->arrivedHome(windowID);
                continue;
            }
            c_.record->sentHome(windowID, target);
            const bool done = c_.writeFrame(*element, target);
            SnapLog(logCategory,
                    std::string(done ? "layout.departed_window_home" : "layout.departed_window_home_failed") +
                        " window=" + windowID.canonicalValue() + " screen=" + screen.localizedName +
                        " to=" + platform::toString(target) +
                        (p.kind == WindowPlacementRecord::Pending::Kind::floating ? " floating=true" : ""),
                    done ? SessionLogLevel::info : SessionLogLevel::warn);
            restored += done;
            judgeHomeLater({windowID, *element, target, p.landedAt ? p.landedAt : before}, homeVerdictDelay);
        }
        // Gone again while its return was handled (its key changed under the pass): it waits as before,
        // with the layout its windows go home into, for its next return.
        if (c_.screenID(screen) != id) {
            c_.record->screenDeparted(departedAs, departed);
            SnapLog(logCategory,
                    "layout.departed_screen_left_again screen=" + screen.localizedName + " screenID=" + id.rawValue,
                    SessionLogLevel::info);
            continue;
        }
        SnapLog(logCategory,
                "layout.departed_screen_restored screen=" + screen.localizedName +
                    " screenID=" + id.rawValue + " windows=" + std::to_string(restored),
                SessionLogLevel::info);
        c_.persist(screen, id);
        moved += restored;
    }
    return moved;
}

void ScreenChanges::judgeHomeLater(HomeWrite write, double delay) {
    std::weak_ptr<bool> alive = c_.lifetime;
    c_.mainQueue->asyncAfter(delay, [this, alive, write = std::move(write)]() mutable {
        if (!alive.lock()) return;
        judgeHome(std::move(write));
    });
}

void ScreenChanges::judgeHome(HomeWrite write) {
    const auto* p = c_.record->pending(write.windowID);
    // Closed, placed by the user, or gone with its screen again meanwhile: not this write's to judge.
    if (!p || !p->sentHome || *p->sentHome != write.target) return;
    // A drag moves windows on its way: judged once it is let go.
    if (c_.screens->pressedMouseButtons() != 0) return judgeHomeLater(std::move(write), unansweredInterval);
    const auto decision = PlacementDecision::decide(
        PlacementDecision::Happening::writeSettled, {.pending = true, .onItsWayHome = true},
        {.where = c_.judge->judgeWrite(write.element, {write.target}, write.before),
         .screensChanging = c_.record->areScreensChanging()});
    const std::string window = " window=" + write.windowID.canonicalValue();
    switch (decision.action) {
        case PlacementDecision::Action::arrive:
            c_.record->arrivedHome(write.windowID);
            return;
        case PlacementDecision::Action::leave:
            if (++write.unanswered < maximumUnansweredJudgements)
                return judgeHomeLater(std::move(write), unansweredInterval);
            c_.record->arrivedHome(write.windowID);
            return;
        case PlacementDecision::Action::letGo:
            c_.record->letGo(write.windowID);
            SnapLog(logCategory, "layout.departed_window_let_go reason=moved" + window,
                    SessionLogLevel::info);
            return;
        case PlacementDecision::Action::countFailure:
            // Not honoured once the screens settled, three times: it stays where the window manager keeps it.
            if (++write.failures >= WindowPlacementRecord::maximumConsecutiveFailures) {
                c_.record->arrivedHome(write.windowID);
                SnapLog(logCategory,
                        "layout.departed_window_home_failed" + window + " to=" +
                            platform::toString(write.target) + " failures=" + std::to_string(write.failures),
                        SessionLogLevel::warn);
                return;
            }
            [[fallthrough]];
        case PlacementDecision::Action::writeAgain:
            c_.writeFrame(write.element, write.target);
            return judgeHomeLater(std::move(write), homeVerdictDelay);
        default:
            return;
    }
}

}  // namespace quenvale
