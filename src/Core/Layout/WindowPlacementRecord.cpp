// Where each window belongs, and what each thing that happens to a window does to that.
#include "Core/Layout/WindowPlacementRecord.hpp"

#include <algorithm>
#include <cmath>

#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace {

using E = WindowPlacementRecord::Effect;
using Ev = WindowPlacementRecord::Event;

constexpr E keep = E::keep;
constexpr E set = E::set;
constexpr E clear = E::clear;

// What each event does to a window's record. The zone it holds and its float are told by the calls
// themselves (place, replace, release, floated, tiled); these are the parts kept beside them.
struct Row {
    Ev event;
    WindowPlacementRecord::Effects effects;
};
// clang-format off
constexpr std::array<Row, WindowPlacementRecord::eventCount> table{{
    //                        failures unsettled givenUp pending ruleVerdict sighting hidden sentTo
    {Ev::placedByUser,       {clear,   clear,    clear,  clear,  keep,       keep,    clear,  clear}},
    {Ev::restoredByUser,     {clear,   clear,    clear,  clear,  keep,       keep,    keep,   clear}},
    {Ev::placedByProgram,    {keep,    keep,     keep,   keep,   keep,       keep,    keep,   keep}},
    {Ev::released,           {clear,   clear,    keep,   keep,   keep,       keep,    keep,   keep}},
    {Ev::leftByUser,         {clear,   clear,    keep,   clear,  keep,       keep,    keep,   keep}},
    {Ev::passSucceeded,      {clear,   keep,     keep,   keep,   keep,       keep,    keep,   keep}},
    {Ev::passFailed,         {set,     keep,     keep,   keep,   keep,       keep,    keep,   keep}},
    {Ev::gaveUp,             {clear,   clear,    set,    keep,   keep,       keep,    keep,   keep}},
    {Ev::floated,            {clear,   clear,    keep,   keep,   keep,       keep,    keep,   keep}},
    {Ev::tiled,              {clear,   clear,    clear,  keep,   keep,       keep,    keep,   clear}},
    {Ev::departed,           {clear,   clear,    keep,   set,    keep,       keep,    keep,   keep}},
    {Ev::landed,             {clear,   clear,    keep,   set,    keep,       keep,    keep,   keep}},
    {Ev::arrivedHome,        {keep,    keep,     keep,   clear,  keep,       keep,    keep,   keep}},
    {Ev::hidden,             {keep,    keep,     keep,   keep,   keep,       keep,    set,    keep}},
    {Ev::shown,              {keep,    keep,     keep,   keep,   keep,       keep,    clear,  keep}},
    {Ev::closed,             {clear,   clear,    clear,  clear,  clear,      clear,   clear,  clear}},
    {Ev::identityReused,     {clear,   clear,    clear,  clear,  clear,      clear,   clear,  clear}},
}};
// clang-format on

constexpr bool tableFollowsEvents() {
    for (size_t i = 0; i < table.size(); ++i) {
        if (static_cast<size_t>(table[i].event) != i) return false;
    }
    return true;
}
static_assert(tableFollowsEvents(), "one row per event, in the order of the events");

bool sameSize(const platform::Rect& frame, platform::Size size) {
    return std::fabs(frame.width() - size.width) <= WindowManager::frameTolerance &&
           std::fabs(frame.height() - size.height) <= WindowManager::frameTolerance;
}

}  // namespace

std::string_view WindowPlacementRecord::rawValue(Release release) {
    switch (release) {
        case Release::zoneGone:
            return "zone_gone";
        case Release::excluded:
            return "excluded";
        case Release::givenUp:
            return "zone_given_up";
        case Release::unresolved:
            return "unresolved";
        case Release::leftZone:
            return "left_zone";
        case Release::coversZones:
            return "covers_zones";
        case Release::movedAway:
            return "moved_to_workspace";
        case Release::ruleIgnores:
            return "rule_ignores";
        case Release::replaced:
            return "replaced";
        case Release::zoneTooSmall:
            return "zone_too_small";
    }
    return {};
}

const WindowPlacementRecord::Effects& WindowPlacementRecord::effects(Event event) {
    return table[static_cast<size_t>(event)].effects;
}

WindowPlacementRecord::WindowPlacementRecord(WindowAssignmentStore& assignments, FloatStore& floats,
                                             std::function<double()> uptime)
    : assignments_(assignments), floats_(floats), uptime_(std::move(uptime)) {}

// ---- Entries ----

WindowPlacementRecord::Window& WindowPlacementRecord::entry(const WindowID& windowID) {
    auto [it, inserted] = windows_.try_emplace(windowID);
    it->second.touched = uptime_();
    it->second.sequence = ++lastTouch_;
    if (inserted && windows_.size() > maximumWindows) evictIfFull(windowID);
    return windows_.at(windowID);
}

const WindowPlacementRecord::Window* WindowPlacementRecord::find(const WindowID& windowID) const {
    const auto it = windows_.find(windowID);
    return it == windows_.end() ? nullptr : &it->second;
}

WindowPlacementRecord::Window* WindowPlacementRecord::find(const WindowID& windowID) {
    const auto it = windows_.find(windowID);
    return it == windows_.end() ? nullptr : &it->second;
}

bool WindowPlacementRecord::isEmpty(const Window& w) {
    return w.failures == 0 && w.refusedAt.empty() && w.unsettled.empty() && w.givenUp.empty() &&
           !w.ruleVerdict && !w.sighting && !w.firstSeen && !w.pending && !w.hidden && !w.sentTo;
}

void WindowPlacementRecord::dropIfEmpty(const WindowID& windowID) {
    const auto it = windows_.find(windowID);
    if (it != windows_.end() && isEmpty(it->second)) windows_.erase(it);
}

void WindowPlacementRecord::evictIfFull(const WindowID& keep) {
    // Windows that another client floods the desktop with must not grow the record without bound: the
    // one touched least recently goes, what it kept with it; never the one just made, and of entries
    // touched at one clock reading, the earliest.
    while (windows_.size() > maximumWindows) {
        auto oldest = windows_.end();
        for (auto it = windows_.begin(); it != windows_.end(); ++it) {
            if (it->first == keep) continue;
            if (oldest == windows_.end() || it->second.touched < oldest->second.touched ||
                (it->second.touched == oldest->second.touched &&
                 it->second.sequence < oldest->second.sequence))
                oldest = it;
        }
        if (oldest == windows_.end()) return;
        givenUpCount_ -= oldest->second.givenUp.size();
        windows_.erase(oldest);
    }
}

void WindowPlacementRecord::apply(Event event, const WindowID& windowID) {
    Window* w = find(windowID);
    if (!w) return;
    const Effects& e = effects(event);
    if (e.failures == Effect::clear) {
        w->failures = 0;
        w->refusedAt.clear();
    }
    if (e.unsettled == Effect::clear) w->unsettled.clear();
    if (e.givenUp == Effect::clear) {
        givenUpCount_ -= w->givenUp.size();
        w->givenUp.clear();
    }
    if (e.pending == Effect::clear) w->pending.reset();
    if (e.sentTo == Effect::clear) w->sentTo.reset();
    if (e.ruleVerdict == Effect::clear) w->ruleVerdict.reset();
    if (e.sighting == Effect::clear) {
        w->sighting.reset();
        w->firstSeen.reset();
    }
    if (e.hidden == Effect::clear) w->hidden = false;
    if (e.hidden == Effect::set) w->hidden = true;
    dropIfEmpty(windowID);
}

// ---- Zones ----

std::optional<WindowAssignment> WindowPlacementRecord::assignment(const WindowID& windowID,
                                                                  const ScreenID& screenID) const {
    return assignments_.assignment(windowID, screenID);
}

std::optional<WindowID> WindowPlacementRecord::assignment(const std::string& zoneID,
                                                          const ScreenID& screenID) const {
    return assignments_.assignment(zoneID, screenID);
}

std::optional<WindowAssignment> WindowPlacementRecord::assignment(const WindowID& windowID) const {
    return assignments_.assignment(windowID);
}

std::vector<WindowAssignment> WindowPlacementRecord::assignments(const ScreenID& screenID) const {
    return assignments_.assignments(screenID);
}

std::map<ScreenID, std::map<WindowID, std::string>> WindowPlacementRecord::allAssignments() const {
    return assignments_.snapshot();
}

namespace {

WindowPlacementRecord::Event placedBy(WindowPlacementRecord::Placer placer) {
    switch (placer) {
        case WindowPlacementRecord::Placer::user:
            return Ev::placedByUser;
        case WindowPlacementRecord::Placer::restore:
            return Ev::restoredByUser;
        case WindowPlacementRecord::Placer::program:
            break;
    }
    return Ev::placedByProgram;
}

}  // namespace

void WindowPlacementRecord::place(const WindowAssignment& a, Placer placer) {
    const auto occupant = assignments_.assignment(a.zoneID, a.screenID);
    assignments_.assign(a.windowID, a.zoneID, a.screenID);
    if (occupant && *occupant != a.windowID) apply(Ev::released, *occupant);
    apply(placedBy(placer), a.windowID);
    if (placer == Placer::user && floats_.contains(a.windowID, a.screenID))
        floats_.setFloating(false, a.windowID, a.screenID);
}

void WindowPlacementRecord::replace(const ScreenID& screenID, const std::vector<WindowAssignment>& list,
                                    Placer placer) {
    const auto before = assignments_.assignments(screenID);
    assignments_.replaceAssignments(screenID, list);
    const auto after = assignments_.assignments(screenID);
    std::unordered_map<WindowID, const std::string*> zoneBefore;
    zoneBefore.reserve(before.size());
    for (const auto& a : before) zoneBefore.emplace(a.windowID, &a.zoneID);
    std::unordered_map<WindowID, bool> kept;
    kept.reserve(after.size());
    for (const auto& a : after) {
        kept.emplace(a.windowID, true);
        const auto was = zoneBefore.find(a.windowID);
        const bool moved = was == zoneBefore.end() || *was->second != a.zoneID;
        if (!moved && placer == Placer::program) continue;
        apply(placedBy(placer), a.windowID);
        if (placer == Placer::user && floats_.contains(a.windowID, screenID))
            floats_.setFloating(false, a.windowID, screenID);
    }
    for (const auto& a : before) {
        if (!kept.contains(a.windowID)) apply(Ev::released, a.windowID);
    }
}

void WindowPlacementRecord::release(const WindowID& windowID, const ScreenID& screenID, Release why) {
    if (!assignments_.assignment(windowID, screenID)) return;
    assignments_.unassign(windowID, screenID);
    apply(why == Release::leftZone || why == Release::coversZones ? Ev::leftByUser : Ev::released, windowID);
}

void WindowPlacementRecord::release(const WindowID& windowID, Release why) {
    if (!assignments_.assignment(windowID)) return;
    assignments_.unassign(windowID);
    apply(why == Release::leftZone || why == Release::coversZones ? Ev::leftByUser : Ev::released, windowID);
}

std::vector<ScreenID> WindowPlacementRecord::prune(const std::set<ScreenID>& activeScreenIDs) {
    return assignments_.pruneAssignments(activeScreenIDs);
}

// ---- Floating ----

bool WindowPlacementRecord::isFloating(const WindowID& windowID, const ScreenID& screenID) const {
    return floats_.contains(windowID, screenID);
}

std::set<WindowID> WindowPlacementRecord::floatingWindowIDs(const ScreenID& screenID) const {
    return floats_.floatingWindowIDs(screenID);
}

std::optional<std::string> WindowPlacementRecord::zoneLeft(const WindowID& windowID,
                                                           const ScreenID& screenID) const {
    return floats_.zoneLeft(windowID, screenID);
}

bool WindowPlacementRecord::floated(const WindowID& windowID, const ScreenID& screenID) {
    const bool was = floats_.contains(windowID, screenID);
    if (!was) floats_.setFloating(true, windowID, screenID);
    if (const auto held = assignments_.assignment(windowID, screenID)) {
        // A window that has not left a zone yet keeps the one it had, for tiling it again.
        if (!floats_.zoneLeft(windowID, screenID)) floats_.setZoneLeft(windowID, screenID, held->zoneID);
        assignments_.unassign(windowID, screenID);
    }
    apply(Ev::floated, windowID);
    return was;
}

bool WindowPlacementRecord::tiled(const WindowID& windowID, const ScreenID& screenID,
                                  std::optional<std::string>* zoneLeft) {
    const bool was = floats_.contains(windowID, screenID);
    if (zoneLeft) *zoneLeft = floats_.zoneLeft(windowID, screenID);
    if (was) floats_.setFloating(false, windowID, screenID);
    apply(Ev::tiled, windowID);
    return was;
}

// ---- Passes ----

uint64_t WindowPlacementRecord::passWritten(const WindowID& windowID, const std::optional<Rect>& before,
                                            const Rect& target) {
    Window& w = entry(windowID);
    // A success until its check tells otherwise: the failures in a row it takes away go with it.
    const int64_t removed = std::exchange(w.failures, 0);
    w.refusedAt.clear();
    if (w.unsettled.size() >= maximumUnsettledPasses) w.unsettled.pop_front();
    w.unsettled.push_back({++lastPass_, removed, before, target});
    return lastPass_;
}

void WindowPlacementRecord::passSucceeded(const WindowID& windowID) {
    apply(Ev::passSucceeded, windowID);
}

int64_t WindowPlacementRecord::passFailed(const WindowID& windowID, const std::optional<Rect>& frame,
                                          const std::optional<Rect>& before) {
    Window& w = entry(windowID);
    ++w.failures;
    w.refusedAt.clear();
    // Unknown where it stood after the pass, any frame awaits the next.
    if (frame) {
        w.refusedAt.push_back(*frame);
        if (before) w.refusedAt.push_back(*before);
    }
    return w.failures;
}

std::optional<int64_t> WindowPlacementRecord::passSettled(const WindowID& windowID, uint64_t pass,
                                                          bool stayed, const std::optional<Rect>& frame) {
    Window* w = find(windowID);
    if (!w) return std::nullopt;
    auto& passes = w->unsettled;
    const auto entry =
        std::find_if(passes.begin(), passes.end(), [&](const UnsettledPass& p) { return p.pass == pass; });
    if (entry == passes.end()) return std::nullopt;
    // A pass that failed after all gives back what it removed, and one failure more: to the next pass
    // still waiting, which removed them in its turn, else to the count itself.
    const int64_t owed = entry->failuresRemoved + 1;
    const std::optional<Rect> before = entry->before;
    const auto next = passes.erase(entry);
    std::optional<int64_t> reached;
    if (!stayed) {
        if (next != passes.end()) {
            next->failuresRemoved += owed;
            reached = next->failuresRemoved;
        } else {
            reached = w->failures += owed;
            w->refusedAt.clear();
            if (frame) w->refusedAt.push_back(*frame);
            if (before) w->refusedAt.push_back(*before);
        }
    }
    dropIfEmpty(windowID);
    return reached;
}

void WindowPlacementRecord::forgetPasses(const WindowID& windowID) {
    if (Window* w = find(windowID)) {
        w->failures = 0;
        w->refusedAt.clear();
        w->unsettled.clear();
        dropIfEmpty(windowID);
    }
}

void WindowPlacementRecord::forgetUnsettledPasses(const WindowID& windowID) {
    if (Window* w = find(windowID)) {
        w->unsettled.clear();
        dropIfEmpty(windowID);
    }
}

int64_t WindowPlacementRecord::failures(const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w ? w->failures : 0;
}

const WindowPlacementRecord::UnsettledPass* WindowPlacementRecord::lastUnsettledPass(
    const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w && !w->unsettled.empty() ? &w->unsettled.back() : nullptr;
}

bool WindowPlacementRecord::awaitsVerdict(const WindowID& windowID, const Rect& frame) const {
    const Window* w = find(windowID);
    if (!w || w->unsettled.empty()) return false;
    const auto& before = w->unsettled.back().before;
    return before && WindowManager::rectsMatchApproximately(frame, *before, WindowManager::frameTolerance);
}

bool WindowPlacementRecord::awaitsRetry(const WindowID& windowID, const Rect& frame) const {
    const Window* w = find(windowID);
    if (!w || w->failures == 0) return false;
    // Where it stood is unknown: the pass tried again tells.
    return w->refusedAt.empty() || std::any_of(w->refusedAt.begin(), w->refusedAt.end(), [&](const Rect& at) {
               return WindowManager::rectsMatchApproximately(frame, at, WindowManager::frameTolerance);
           });
}

bool WindowPlacementRecord::mayRetry(const WindowID& windowID, const Rect& frame) const {
    const Window* w = find(windowID);
    return !w || w->failures == 0 || awaitsRetry(windowID, frame);
}

// ---- Zones given up ----

void WindowPlacementRecord::gaveUp(const WindowID& windowID, const ScreenID& screenID,
                                   const std::string& zoneID, Size size, const LayoutShape& layout) {
    apply(Ev::gaveUp, windowID);
    Window& w = entry(windowID);
    // Given up under another layout, that zone is another zone.
    const auto before = w.givenUp.size();
    std::erase_if(w.givenUp, [&](const GivenUpZone& g) {
        return g.screenID == screenID && (g.zoneID == zoneID || g.layout.zones != layout.zones);
    });
    givenUpCount_ -= before - w.givenUp.size();
    w.givenUp.push_back({screenID, zoneID, size, rulesVersion_, layout});
    ++givenUpCount_;
}

namespace {

bool stillAsGivenUp(const WindowPlacementRecord::GivenUpZone& g, const ScreenID& screenID,
                    const platform::Rect& frame, uint64_t rulesVersion,
                    const WindowPlacementRecord::LayoutShape& layout) {
    if (g.screenID != screenID || !sameSize(frame, g.size) || g.rulesVersion != rulesVersion) return false;
    if (g.layout.zones != layout.zones) return false;
    // Under tiling, fewer other windows in the tiles make them larger: a new chance.
    if (g.layout.tiledOthers && layout.tiledOthers && *layout.tiledOthers < *g.layout.tiledOthers)
        return false;
    return true;
}

}  // namespace

bool WindowPlacementRecord::keepsOut(const WindowID& windowID, const ScreenID& screenID,
                                     const std::string& zoneID, const Rect& frame,
                                     const LayoutShape& layout) const {
    const Window* w = find(windowID);
    if (!w) return false;
    return std::any_of(w->givenUp.begin(), w->givenUp.end(), [&](const GivenUpZone& g) {
        return g.zoneID == zoneID && stillAsGivenUp(g, screenID, frame, rulesVersion_, layout);
    });
}

bool WindowPlacementRecord::keepsOutOfTiling(const WindowID& windowID, const ScreenID& screenID,
                                             const Rect& frame, const LayoutShape& layout) const {
    const Window* w = find(windowID);
    if (!w) return false;
    return std::any_of(w->givenUp.begin(), w->givenUp.end(), [&](const GivenUpZone& g) {
        return g.layout.tiledOthers && stillAsGivenUp(g, screenID, frame, rulesVersion_, layout);
    });
}

bool WindowPlacementRecord::hasGivenUp(const WindowID& windowID, const ScreenID& screenID) const {
    const Window* w = find(windowID);
    return w && std::any_of(w->givenUp.begin(), w->givenUp.end(),
                            [&](const GivenUpZone& g) { return g.screenID == screenID; });
}

void WindowPlacementRecord::noteNewChances(const ScreenID& screenID,
                                           const std::vector<std::pair<WindowID, Rect>>& windows,
                                           const LayoutShape& layout) {
    if (givenUpCount_ == 0) return;
    for (const auto& [windowID, frame] : windows) {
        Window* w = find(windowID);
        if (!w || w->givenUp.empty()) continue;
        const auto before = w->givenUp.size();
        std::erase_if(w->givenUp, [&](const GivenUpZone& g) {
            return g.screenID == screenID && !stillAsGivenUp(g, screenID, frame, rulesVersion_, layout);
        });
        givenUpCount_ -= before - w->givenUp.size();
        dropIfEmpty(windowID);
    }
}

// ---- Rules ----

const WindowPlacementRecord::RuleVerdict* WindowPlacementRecord::ruleVerdict(const WindowID& windowID) {
    Window* w = find(windowID);
    if (!w || !w->ruleVerdict || w->ruleVerdict->rulesVersion != rulesVersion_) return nullptr;
    w->ruleVerdict->lastAskedUptime = uptime_();
    w->touched = w->ruleVerdict->lastAskedUptime;
    w->sequence = ++lastTouch_;
    return &*w->ruleVerdict;
}

bool WindowPlacementRecord::hasRuleVerdict(const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w && w->ruleVerdict && w->ruleVerdict->rulesVersion == rulesVersion_;
}

void WindowPlacementRecord::recordRuleVerdict(const WindowID& windowID,
                                              const std::optional<WindowRuleMatchResult>& match) {
    RuleVerdict verdict;
    if (match && match->action.kind() == WindowRuleAction::Kind::ignore) verdict.ignoreMatch = match;
    verdict.lastAskedUptime = uptime_();
    verdict.rulesVersion = rulesVersion_;
    entry(windowID).ruleVerdict = std::move(verdict);
}

// ---- Automatic tiling ----

void WindowPlacementRecord::sighted(const WindowID& windowID, const ScreenID& screenID, double uptime) {
    Window& w = entry(windowID);
    if (!w.sighting) w.sighting = Sighting{uptime, screenID};
}

std::optional<WindowPlacementRecord::Sighting> WindowPlacementRecord::sighting(
    const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w ? w->sighting : std::nullopt;
}

std::map<WindowID, WindowPlacementRecord::Sighting> WindowPlacementRecord::sightings() const {
    std::map<WindowID, Sighting> result;
    for (const auto& [windowID, w] : windows_) {
        if (w.sighting) result.emplace(windowID, *w.sighting);
    }
    return result;
}

void WindowPlacementRecord::forgetSighting(const WindowID& windowID) {
    if (Window* w = find(windowID)) {
        w->sighting.reset();
        dropIfEmpty(windowID);
    }
}

void WindowPlacementRecord::forgetSightingsOtherThan(const ScreenID& screenID,
                                                     const std::set<WindowID>& visible) {
    for (auto it = windows_.begin(); it != windows_.end();) {
        Window& w = it->second;
        if (w.sighting && w.sighting->screen == screenID && !visible.contains(it->first)) w.sighting.reset();
        it = isEmpty(w) ? windows_.erase(it) : std::next(it);
    }
}

std::optional<WindowPlacementRecord::Sighting> WindowPlacementRecord::firstSeen(
    const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w ? w->firstSeen : std::nullopt;
}

void WindowPlacementRecord::setFirstSeen(const WindowID& windowID, const ScreenID& screenID, double uptime) {
    entry(windowID).firstSeen = Sighting{uptime, screenID};
}

void WindowPlacementRecord::setFirstSeenScreen(const WindowID& windowID, const ScreenID& screenID) {
    if (Window* w = find(windowID); w && w->firstSeen) w->firstSeen->screen = screenID;
}

void WindowPlacementRecord::forgetFirstSeen(const WindowID& windowID) {
    if (Window* w = find(windowID)) {
        w->firstSeen.reset();
        dropIfEmpty(windowID);
    }
}

void WindowPlacementRecord::forgetFirstSeenOtherThan(const ScreenID& screenID,
                                                     const std::set<WindowID>& visible) {
    // Only the entries this screen recorded (under this or an earlier Space of the same display) go: a
    // window visible on another screen keeps its first sighting while that screen converges.
    const std::string physical = LayoutStorage::physicalScreenIdentifier(screenID);
    for (auto it = windows_.begin(); it != windows_.end();) {
        Window& w = it->second;
        if (w.firstSeen && !visible.contains(it->first) &&
            (w.firstSeen->screen == screenID ||
             LayoutStorage::physicalScreenIdentifier(w.firstSeen->screen) == physical))
            w.firstSeen.reset();
        it = isEmpty(w) ? windows_.erase(it) : std::next(it);
    }
}

std::map<WindowID, double> WindowPlacementRecord::firstSeenUptimes() const {
    std::map<WindowID, double> result;
    for (const auto& [windowID, w] : windows_) {
        if (w.firstSeen) result.emplace(windowID, w.firstSeen->uptime);
    }
    return result;
}

std::optional<double> WindowPlacementRecord::nextSettleDeadline(double after, double settle) const {
    std::optional<double> earliest;
    for (const auto& [windowID, w] : windows_) {
        if (!w.firstSeen) continue;
        const double deadline = w.firstSeen->uptime + settle;
        if (deadline > after && (!earliest || deadline < *earliest)) earliest = deadline;
    }
    return earliest;
}

void WindowPlacementRecord::noteUntiled(const ScreenID& screenID, std::set<WindowID> windows) {
    if (windows.empty()) {
        untiled_.erase(screenID);
    } else {
        untiled_.insert_or_assign(screenID, std::move(windows));
    }
}

const std::set<WindowID>* WindowPlacementRecord::untiled(const ScreenID& screenID) const {
    const auto it = untiled_.find(screenID);
    return it == untiled_.end() ? nullptr : &it->second;
}

// ---- Screens that leave and come back ----

void WindowPlacementRecord::screenDeparted(const ScreenID& screenID, DepartedScreen departed) {
    departed_.insert_or_assign(screenID, std::move(departed));
}

bool WindowPlacementRecord::hasDeparted(const ScreenID& screenID) const {
    return departed_.contains(screenID);
}

const WindowPlacementRecord::DepartedScreen* WindowPlacementRecord::departedScreenFor(
    const ScreenID& screenID) const {
    for (const auto& [id, departed] : departed_) {
        if (id == screenID || LayoutStorage::isScreenIdentifierPresent(id, {screenID})) return &departed;
    }
    return nullptr;
}

std::optional<std::pair<ScreenID, WindowPlacementRecord::DepartedScreen>>
WindowPlacementRecord::takeDepartedScreen(const ScreenID& screenID) {
    const auto it = std::find_if(departed_.begin(), departed_.end(), [&](const auto& entry) {
        return entry.first == screenID || LayoutStorage::isScreenIdentifierPresent(entry.first, {screenID});
    });
    if (it == departed_.end()) return std::nullopt;
    auto taken = std::pair(it->first, std::move(it->second));
    departed_.erase(it);
    return taken;
}

void WindowPlacementRecord::departed(const WindowID& windowID, Pending pending) {
    // What it waits for since its first departure stays: where it was at home, not where a later
    // departure found it on its way.
    if (const Window* w = find(windowID); w && w->pending) return;
    entry(windowID);
    apply(Ev::departed, windowID);
    entry(windowID).pending = std::move(pending);
}

const WindowPlacementRecord::Pending* WindowPlacementRecord::pending(const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w && w->pending ? &*w->pending : nullptr;
}

std::vector<std::pair<WindowID, WindowPlacementRecord::Pending>> WindowPlacementRecord::pendingWindows()
    const {
    std::vector<std::pair<WindowID, Pending>> result;
    for (const auto& [windowID, w] : windows_) {
        if (w.pending) result.emplace_back(windowID, *w.pending);
    }
    return result;
}

void WindowPlacementRecord::landed(const WindowID& windowID, const ScreenID& on, const Rect& frame) {
    Window* w = find(windowID);
    if (!w || !w->pending) return;
    Pending pending = *w->pending;
    pending.landedOn = on;
    pending.landedAt = frame;
    pending.sentHome.reset();
    apply(Ev::landed, windowID);
    // Floating at home, it floats where it lands: no zone there takes it in.
    if (pending.kind == Pending::Kind::floating && !floats_.contains(windowID, on))
        floats_.setFloating(true, windowID, on);
    entry(windowID).pending = std::move(pending);
}

void WindowPlacementRecord::sentHome(const WindowID& windowID, const Rect& frame) {
    if (Window* w = find(windowID); w && w->pending) w->pending->sentHome = frame;
}

bool WindowPlacementRecord::isOnItsWayHome(const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w && w->pending && w->pending->sentHome;
}

void WindowPlacementRecord::arrivedHome(const WindowID& windowID) {
    apply(Ev::arrivedHome, windowID);
}

void WindowPlacementRecord::passedHome(const WindowID& windowID) {
    if (isOnItsWayHome(windowID)) apply(Ev::arrivedHome, windowID);
}

void WindowPlacementRecord::letGo(const WindowID& windowID) {
    apply(Ev::leftByUser, windowID);
}

bool WindowPlacementRecord::areScreensChanging() const {
    return uptime_() < screensChangingUntil_;
}

// ---- Sent to a workspace not shown ----

void WindowPlacementRecord::sentToWorkspace(const WindowID& windowID, const ScreenID& screenID,
                                            const std::string& workspace) {
    entry(windowID).sentTo = std::pair(screenID, workspace);
}

bool WindowPlacementRecord::isSentToWorkspace(const WindowID& windowID, const ScreenID& screenID,
                                              const std::string& workspace) const {
    const Window* w = find(windowID);
    return w && w->sentTo && w->sentTo->first == screenID && w->sentTo->second == workspace;
}

// ---- Hidden, shown, closed ----

void WindowPlacementRecord::hidden(const WindowID& windowID) {
    entry(windowID);
    apply(Ev::hidden, windowID);
}

void WindowPlacementRecord::shown(const WindowID& windowID) {
    apply(Ev::shown, windowID);
}

bool WindowPlacementRecord::isHidden(const WindowID& windowID) const {
    const Window* w = find(windowID);
    return w && w->hidden;
}

void WindowPlacementRecord::closed(const WindowID& windowID) {
    apply(Ev::closed, windowID);
    floats_.remove(windowID);
}

void WindowPlacementRecord::identityReused(const WindowID& windowID) {
    apply(Ev::identityReused, windowID);
    assignments_.unassign(windowID);
    floats_.remove(windowID);
}

// ---- What the socket and the views show ----

WindowPlacementRecord::Placement WindowPlacementRecord::placement(const WindowID& windowID,
                                                                  const ScreenID& screenID) const {
    Placement p;
    const Window* w = find(windowID);
    p.failures = w ? w->failures : 0;
    // The zone of its live assignment, also while a pass tries it again: a window that cannot lie in a
    // zone is never given it, and one that keeps refusing it loses it at its third failure.
    if (const auto held = assignments_.assignment(windowID, screenID)) p.zoneID = held->zoneID;
    p.floating = floats_.contains(windowID, screenID);
    p.zoneLeft = floats_.zoneLeft(windowID, screenID);
    p.givenUp = w && std::any_of(w->givenUp.begin(), w->givenUp.end(),
                                 [&](const GivenUpZone& g) { return g.screenID == screenID; });
    p.hidden = w && w->hidden;
    return p;
}

// ---- Taken back ----

WindowPlacementRecord::Saved WindowPlacementRecord::save(const std::vector<WindowID>& windowIDs) const {
    Saved saved;
    for (const auto& windowID : windowIDs) {
        const Window* w = find(windowID);
        saved.windows_.emplace_back(windowID, w ? std::optional<Window>(*w) : std::nullopt);
    }
    return saved;
}

void WindowPlacementRecord::restore(const Saved& saved) {
    for (const auto& [windowID, kept] : saved.windows_) {
        if (Window* now = find(windowID)) {
            givenUpCount_ -= now->givenUp.size();
            windows_.erase(windowID);
        }
        if (!kept) continue;
        givenUpCount_ += kept->givenUp.size();
        windows_.insert_or_assign(windowID, *kept);
    }
}

}  // namespace quenvale
