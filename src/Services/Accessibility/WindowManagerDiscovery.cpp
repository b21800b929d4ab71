// The window manager's discovery side: the visible windows of a screen in front-to-back order, each
// matched to its window-list entry, the identities learnt from those matches, and minimised windows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::Rect;
namespace ax = platform::ax;

namespace {

// An overlap has to cover more than one square unit, so windows that only touch the screen edge,
// or spill over it by a sliver, do not count. An overlap of 0.5 by 2 has area 1 and is still
// rejected.
bool liesOn(const Rect& rect, const platform::Screen& screen) {
    const Rect overlap = rect.intersection(screen.frame);
    return !overlap.isNull() && !overlap.isEmpty() && overlap.width() * overlap.height() > 1;
}

// Left squared because callers only compare distances; the square root would not change which one
// is smaller.
double centerDistanceSquared(const Rect& a, const Rect& b) {
    const double dx = a.midX() - b.midX();
    const double dy = a.midY() - b.midY();
    return dx * dx + dy * dy;
}

// Trims a cache back to its bound by dropping whichever entry the map holds first.
template <typename Map>
void trim(Map& map, size_t limit) {
    // One erase is enough only because callers trim after each single insertion, when the map can
    // be at most one entry over its limit.
    if (map.size() > limit) map.erase(map.begin());
}

}  // namespace

// Filters the system's on-screen list down to layer 0 entries lying on the given screen. The
// optional map is filled more widely than the result, with owners from every screen. An
// unavailable list gives an empty result and leaves the map untouched.
std::vector<WindowManager::CGVisibleWindowInfo> WindowManager::cgVisibleWindows(
    const platform::Screen& screen, std::unordered_map<uint32_t, int32_t>* ownerByNumber) {
    const auto list = deps_.windowList->onScreenWindows(/*excludeDesktopElements=*/true);
    if (!list) return {};
    const auto allScreens = screens();
    std::vector<CGVisibleWindowInfo> result;
    for (size_t i = 0; i < list->size(); ++i) {
        const platform::WindowListEntry& entry = (*list)[i];
        if (entry.layer != 0) continue;
        // All three optionals are dereferenced below, so an entry lacking any of them has to be
        // dropped here.
        if (!entry.windowNumber || !entry.ownerPID || !entry.bounds) continue;
        const auto number = static_cast<uint32_t>(*entry.windowNumber);
        const auto pid = static_cast<int32_t>(*entry.ownerPID);
        // Must come before the screen test: visibleWindows relies on finding numbers here whose
        // windows are on other screens. If a number repeats, emplace keeps its first owner.
        if (ownerByNumber) ownerByNumber->emplace(number, pid);
        const auto rect = appKitRect(entry.bounds->origin, entry.bounds->size, allScreens);
        if (!rect || !liesOn(*rect, screen)) continue;
        // The order is the index in the unfiltered list, so values may have gaps. Keeping entries
        // 0 and 3 stores 0 and 3, which still sort correctly.
        result.push_back(CGVisibleWindowInfo{number, pid, rect->integral(), static_cast<int>(i)});
    }
    return result;
}

// Joins two sources: the window list supplies position and stacking order, the accessibility
// elements supply something to act on. A window is returned only when both agree on a match, and
// each match also teaches the identity caches used by stableWindowID.
std::vector<WindowManager::VisibleWindow> WindowManager::visibleWindows(
    const platform::Screen& screen, const std::optional<AXElement>& excluding) {
    std::unordered_map<uint32_t, int32_t> ownerByNumber;  // the whole list, every screen
    const std::vector<CGVisibleWindowInfo> listed = cgVisibleWindows(screen, &ownerByNumber);
    std::unordered_map<int32_t, std::vector<const CGVisibleWindowInfo*>> byProcess;
    // The groups hold pointers into the listed vector, which must therefore outlive them and never
    // be resized.
    for (const auto& info : listed) byProcess[info.processID].push_back(&info);
    // Numbers already claimed, shared across all applications, so that one list entry is never
    // given to two elements.
    std::set<uint32_t> used;
    std::unordered_map<uint64_t, int> orderByHash;
    std::vector<VisibleWindow> result;

    for (const auto& app : deps_.workspace->runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        const auto windows = applicationWindows(app.processIdentifier);
        if (!windows) continue;

        // Windows that carry a number claim their own entries before others are matched by geometry.
        std::vector<std::optional<uint32_t>> numbers;
        numbers.reserve(windows->size());
        for (const AXElement& w : *windows) numbers.push_back(windowNumber(w));
        std::vector<size_t> visiting;
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < windows->size(); ++i) {
                // The first pass picks windows with a number, the second those without. Numbers of
                // none, 7, none, 9 give the visiting order 1, 3, 0, 2.
                if (numbers[i].has_value() == (pass == 0)) visiting.push_back(i);
            }
        }

        for (size_t index : visiting) {
            const AXElement& window = (*windows)[index];
            const std::optional<uint32_t>& number = numbers[index];
            configureMessagingTimeout(window);
            if (excluding && window == *excluding) continue;
            const auto pid = processIdentifier(window);
            if (!pid) continue;
            const auto candidates = byProcess.find(*pid);
            // A process with no entry on this screen cannot match, so its windows are skipped
            // before the eligibility checks.
            if (candidates == byProcess.end()) continue;
            if (!isEligiblePrimaryWindow(window) || isDialogWindowElement(window) ||
                isFullscreenWindow(window))
                continue;

            const CGVisibleWindowInfo* match = nullptr;
            bool matchByGeometry = true;
            if (number) {
                for (const auto* c : candidates->second) {
                    if (c->windowNumber == *number && !used.count(*number)) match = c;
                }
                // A number the window server knows for this process, or knows for no window at all, names
                // a window that is elsewhere (another screen or Space) or already matched: taking another
                // entry by geometry would report this window in a place it is not. Only a number that
                // belongs to another process says nothing about where the window is.
                const auto owner = ownerByNumber.find(*number);
                matchByGeometry = !match && owner != ownerByNumber.end() && owner->second != *pid;
            }
            if (!match && matchByGeometry) {
                const auto frame = currentFrame(window);
                double best = std::numeric_limits<double>::infinity();
                for (const auto* c : candidates->second) {
                    if (used.count(c->windowNumber)) continue;
                    // With no readable frame every candidate scores 0, so the tie rule below
                    // decides and the lowest free window number wins.
                    const double d = frame ? centerDistanceSquared(*frame, c->rect) : 0;
                    // The empty-match test comes first, both to accept the first candidate and to
                    // guard the dereference in the tie rule. Equal distances go to the lower
                    // number, so the choice does not depend on list order.
                    if (!match || d < best || (d == best && c->windowNumber < match->windowNumber)) {
                        match = c;
                        best = d;
                    }
                }
            }
            if (!match) continue;

            used.insert(match->windowNumber);
            const Rect rect = match->rect.integral();
            if (!liesOn(rect, screen)) continue;
            // The identity is stored under the list entry's rectangle, not the frame the element
            // reports.
            cacheStableWindowIdentity(window, *pid, rect, match->windowNumber);
            orderByHash[window.hash()] = match->order;
            result.push_back(VisibleWindow{window, rect});
        }
    }

    // Front to back as the window list has them; the element hash only breaks ties.
    struct Keyed {
        int order;
        uint64_t hash;
        VisibleWindow window;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(result.size());
    for (auto& w : result) {
        const uint64_t hash = w.windowElement.hash();
        auto it = orderByHash.find(hash);
        keyed.push_back({it == orderByHash.end() ? std::numeric_limits<int>::max() : it->second, hash, w});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.order != b.order ? a.order < b.order : a.hash < b.hash;
    });
    // Both vectors have the same length, so the sorted windows overwrite the result in place.
    for (size_t i = 0; i < keyed.size(); ++i) result[i] = keyed[i].window;

    // Only a full list may be cached, since one built with an exclusion would hide that window
    // from later readers. An empty result leaves any earlier entry in place until it ages out.
    if (!excluding && !result.empty()) {
        visibleWindowsByScreenID_[LayoutStorage::screenID(screen, *deps_.spaceResolver)] =
            VisibleWindowCacheEntry{result, deps_.mainQueue->uptime()};
    }
    return result;
}

// Both ends of the age range are inclusive, and a timestamp later than now is refused. With a
// maximum age of 0.5, an entry from 10.0 is used at 10.5 but not at 10.6.
bool WindowManager::shouldUseCachedVisibleWindows(size_t count, double updatedAt, double now,
                                                  double maximumAge) {
    return count > 0 && updatedAt <= now && now - updatedAt <= maximumAge;
}

// Prefers a recent cached list over a full scan. On a miss, visibleWindows scans without an
// exclusion, and so refreshes the cache itself if it finds anything.
std::vector<WindowManager::VisibleWindow> WindowManager::visibleWindowsForFocusNavigation(
    const platform::Screen& screen, double maximumAge) {
    const double now = deps_.mainQueue->uptime();
    auto it = visibleWindowsByScreenID_.find(LayoutStorage::screenID(screen, *deps_.spaceResolver));
    if (it != visibleWindowsByScreenID_.end() &&
        shouldUseCachedVisibleWindows(it->second.windows.size(), it->second.updatedAt, now, maximumAge)) {
        return it->second.windows;
    }
    return visibleWindows(screen);
}

// Joins the process and the rounded rectangle with colons. Process 42 with origin 10.4, 20.5 and
// size 800 by 600 gives 42:10:21:800:600, halves rounding away from zero.
std::string WindowManager::stableWindowFrameKey(int32_t processID, const Rect& rect) {
    // Written into one buffer: every listed window gets its key.
    char buffer[112];
    // The longest key is 11 characters for the process plus four times 21 for a colon and a 64-bit
    // number, 95 in all. The buffer must keep room for that, as the conversion's error code is not
    // read.
    char* at = std::to_chars(buffer, std::end(buffer), processID).ptr;
    for (const double v : {rect.minX(), rect.minY(), rect.width(), rect.height()}) {
        *at++ = ':';
        at = std::to_chars(at, std::end(buffer), std::llround(v)).ptr;
    }
    // The buffer has no terminating zero, so the string is built from its start and end.
    return std::string(buffer, at);
}

// Records the number under two keys, so that a window can still be found by process and frame when
// its element hash is unknown. Windows of one process with the same rounded frame share a key, and
// the latest one recorded wins.
void WindowManager::cacheStableWindowIdentity(const AXElement& window, int32_t processID, const Rect& rect,
                                              uint32_t windowNumber) {
    stableWindowNumberByElementHash_[window.hash()] = windowNumber;
    trim(stableWindowNumberByElementHash_, identityCacheLimit);
    stableWindowNumberByFrameKey_[stableWindowFrameKey(processID, rect)] = windowNumber;
    trim(stableWindowNumberByFrameKey_, identityCacheLimit);
}

// Tries the element hash first, which needs no query for process or frame, then the frame key.
// Only when neither cache knows the window is the identity resolved afresh.
WindowID WindowManager::stableWindowID(const AXElement& window) {
    if (auto it = stableWindowNumberByElementHash_.find(window.hash());
        it != stableWindowNumberByElementHash_.end())
        return WindowID::cgWindowID(it->second);
    if (const auto pid = processIdentifier(window)) {
        if (const auto frame = currentFrame(window)) {
            auto it = stableWindowNumberByFrameKey_.find(stableWindowFrameKey(*pid, *frame));
            if (it != stableWindowNumberByFrameKey_.end()) return WindowID::cgWindowID(it->second);
        }
    }
    return WindowID::resolve(window, ax());
}

// Works from the accessibility elements alone, without the on-screen window list. Results follow
// the order of the running applications, then each one's own window order.
std::vector<WindowManager::MinimizedWindow> WindowManager::minimizedStandardWindows() {
    std::vector<MinimizedWindow> result;
    for (const auto& app : deps_.workspace->runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        const auto windows = applicationWindows(app.processIdentifier);
        if (!windows) continue;
        for (const AXElement& window : *windows) {
            configureMessagingTimeout(window);
            if (stringAttribute(ax::role, window) != std::optional<std::string>(ax::roleWindow)) continue;
            // A window whose minimised state cannot be read counts as not minimised.
            if (!boolAttribute(ax::minimized, window).value_or(false)) continue;
            // A missing or empty subrole is accepted; only one that names something other than a
            // standard window excludes it.
            if (auto subrole = stringAttribute(ax::subrole, window);
                subrole && !subrole->empty() && *subrole != ax::subroleStandardWindow) {
                continue;
            }
            if (const auto pid = processIdentifier(window)) result.push_back(MinimizedWindow{window, *pid});
        }
    }
    return result;
}

}  // namespace quenvale
