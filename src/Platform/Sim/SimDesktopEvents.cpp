// The simulated desktop's input: event monitors, injected events and event taps.
#include <algorithm>

#include "Platform/Sim/SimDesktop.hpp"

namespace quenvale::platform::sim {

// A tap whose callback runs on the injecting thread. Its lock is recursive so that a callback may
// disable or invalidate its own tap; once invalidate() returns, no callback runs.
class SimDesktop::Tap final : public EventTap {
  public:
    Tap(uint64_t mask, Callback callback) : mask_(mask), callback_(std::move(callback)) {}

    // Reversible, unlike invalidate(): events that arrive while the tap is disabled pass it by and
    // are not kept for later.
    void setEnabled(bool enabled) override {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    bool isEnabled() const override {
        std::lock_guard lock(mutex_);
        return enabled_ && valid_;
    }
    void invalidate() override {
        std::lock_guard lock(mutex_);
        valid_ = false;
    }
    bool isValid() const {
        std::lock_guard lock(mutex_);
        return valid_;
    }

    // None when the tap does not take the event.
    std::optional<TapDecision> deliver(const Event& event) {
        // Held until the callback has returned, so setEnabled() or invalidate() on another thread
        // waits for a running callback to finish.
        std::lock_guard lock(mutex_);
        if (!valid_ || !enabled_ || (mask_ & eventMask(event.type)) == 0) return std::nullopt;
        auto callback = callback_;  // the callback may invalidate its own tap
        return callback(event);
    }

  private:
    mutable std::recursive_mutex mutex_;
    uint64_t mask_;
    Callback callback_;
    bool enabled_ = true;
    // Goes from true to false once; no method sets it back, so an invalidated tap cannot be
    // revived by setEnabled(true).
    bool valid_ = true;
};

// Fills the global slot and leaves the local one empty; injectEvent() tells the two kinds of
// monitor apart by which slot is set.
EventMonitors::Token SimDesktop::addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler) {
    monitors_.push_back(Monitor{nextMonitorToken_, mask, std::move(handler), {}});
    // Increments after the read, so the caller gets the number just stored: with the counter at 7,
    // the monitor and the caller both hold 7 and the next monitor gets 8.
    return nextMonitorToken_++;
}

EventMonitors::Token SimDesktop::addLocalMonitor(uint64_t mask,
                                                 std::function<std::optional<Event>(const Event&)> handler) {
    monitors_.push_back(Monitor{nextMonitorToken_, mask, {}, std::move(handler)});
    return nextMonitorToken_++;
}

// An unknown token removes nothing. A removal made from inside a handler counts at once, because
// injectEvent() looks the token up again before each call.
void SimDesktop::removeMonitor(Token token) {
    std::erase_if(monitors_, [&](const Monitor& m) { return m.token == token; });
}

// Counts the request and reports the configured answer; asking does not change the grant.
bool SimDesktop::requestInputMonitoring() {
    ++inputMonitoringRequests_;
    return inputMonitoringGranted_;
}

// The thread name has no use here: callbacks run on the injecting thread.
std::shared_ptr<EventTap> SimDesktop::createEventTap(uint64_t mask, const std::string& /*threadName*/,
                                                     EventTap::Callback callback) {
    if (!inputMonitoringGranted_ || !callback) return nullptr;
    auto tap = std::make_shared<Tap>(mask, std::move(callback));
    std::lock_guard lock(tapsMutex_);
    // The list holds weak references, so the caller owns the tap and dropping the last reference
    // ends it. Dead entries are swept out here, whenever a new tap is made.
    std::erase_if(taps_, [](const std::weak_ptr<Tap>& t) { return t.expired(); });
    taps_.push_back(tap);
    return tap;
}

// Counts taps still referenced and not invalidated; one that is only disabled counts too.
size_t SimDesktop::activeTapCount() const {
    std::lock_guard lock(tapsMutex_);
    return static_cast<size_t>(std::count_if(taps_.begin(), taps_.end(), [](const std::weak_ptr<Tap>& weak) {
        auto tap = weak.lock();
        return tap && tap->isValid();
    }));
}

// Takes strong references under the lock and delivers after releasing it. A callback can therefore
// create another tap without blocking on tapsMutex_, and each tap outlives its own callback. A tap
// created meanwhile does not see this event.
TapDecision SimDesktop::injectTapEvent(const Event& event) {
    std::vector<std::shared_ptr<Tap>> taps;
    {
        std::lock_guard lock(tapsMutex_);
        for (const auto& weak : taps_) {
            if (auto tap = weak.lock()) taps.push_back(std::move(tap));
        }
    }
    for (const auto& tap : taps) {
        // A tap that does not take the event returns no decision, which compares unequal to
        // consume and so lets the event go on to the next tap.
        if (tap->deliver(event) == TapDecision::consume) return TapDecision::consume;
    }
    return TapDecision::pass;
}

namespace {
// Reduces a combination to the four modifiers that tell grabs apart, so Shift+K pressed with Caps
// Lock on matches a grab of Shift+K. Both stored and looked-up keys must go through this, or
// lookups miss.
KeyCombination simGrabbable(KeyCombination key) {
    key.modifierFlags &= modifiers::shift | modifiers::control | modifiers::option | modifiers::command;
    return key;
}
}  // namespace

void SimDesktop::setGrabbedKeys(const std::set<KeyCombination>& keys) {
    grabbedKeys_.clear();
    for (const auto& key : keys) grabbedKeys_.insert(simGrabbable(key));
    auto conflicts = conflictingKeys();
    auto withoutCapsLock = keysHeldWithoutCapsLock();
    // Signals only when either set differs from the one last reported, so setting the same keys
    // again is silent.
    if (conflicts == reportedGrabConflicts_ && withoutCapsLock == reportedWithoutCapsLock_) return;
    reportedGrabConflicts_ = std::move(conflicts);
    reportedWithoutCapsLock_ = std::move(withoutCapsLock);
    grabConflictsChanged_.emit();
}

void SimDesktop::setDragEndingKeys(const std::set<KeyCombination>& keys) {
    dragEndingKeys_.clear();
    for (const auto& key : keys) dragEndingKeys_.insert(simGrabbable(key));
}

// The map's value says whether the other client holds the key only with Caps Lock on; false means
// it holds the key in both states, which makes it a conflict.
std::set<KeyCombination> SimDesktop::conflictingKeys() const {
    std::set<KeyCombination> out;
    for (const auto& key : grabbedKeys_) {
        if (auto it = keysHeldElsewhere_.find(key); it != keysHeldElsewhere_.end() && !it->second)
            out.insert(key);
    }
    return out;
}

std::set<KeyCombination> SimDesktop::keysHeldWithoutCapsLock() const {
    std::set<KeyCombination> out;
    for (const auto& key : grabbedKeys_) {
        if (auto it = keysHeldElsewhere_.find(key); it != keysHeldElsewhere_.end() && it->second)
            out.insert(key);
    }
    return out;
}

void SimDesktop::setKeyHeldByAnotherClient(KeyCombination key, bool held, bool onlyWithCapsLock) {
    if (held) {
        keysHeldElsewhere_[simGrabbable(key)] = onlyWithCapsLock;
    } else {
        keysHeldElsewhere_.erase(simGrabbable(key));
    }
    // Recomputes the conflicts against the new holder. The copy is needed because setGrabbedKeys()
    // clears grabbedKeys_ before it reads its argument.
    setGrabbedKeys(std::set<KeyCombination>(grabbedKeys_));
}

// Updates the simulated input state first, then runs the monitors, so handlers that query the
// desktop see the state after the event. Returns the event as the local monitors left it, or none
// when it was swallowed or went to another application.
std::optional<Event> SimDesktop::injectEvent(Event event, EventTarget target) {
    if (event.timestamp == 0) event.timestamp = queue_.uptime();
    switch (event.type) {
        case EventType::flagsChanged:
            modifierFlags_ = event.modifierFlags;
            break;
        case EventType::keyDown: {
            // Another client's grab took the press of a combination it holds: no monitor sees it, unless
            // the press ends the drag of the button held.
            const auto pressed = simGrabbable({event.keyCode, event.modifierFlags});
            const auto held = keysHeldElsewhere_.find(pressed);
            // Swallows the press only if this program grabbed the key too. A hold that applies
            // only with Caps Lock needs that flag in the event, read from the unreduced modifiers.
            if (held != keysHeldElsewhere_.end() && grabbedKeys_.count(pressed) &&
                (!held->second || (event.modifierFlags & modifiers::capsLock)) &&
                !(pressedButtons_ != 0 && dragEndingKeys_.count(pressed)))
                return std::nullopt;
            break;
        }
        case EventType::keyUp:
            break;
        default:
            mouseLocation_ = event.location;
            break;
    }
    // Button 2 becomes bit value 4. A number outside 0 to 31 gives 0, which keeps the shift
    // defined and changes no button below.
    const uint32_t button = event.buttonNumber >= 0 && event.buttonNumber < 32 ? 1u << event.buttonNumber : 0;
    switch (event.type) {
        case EventType::leftMouseDown:
            pressedButtons_ |= 1u;
            break;
        case EventType::leftMouseUp:
            pressedButtons_ &= ~1u;
            break;
        case EventType::rightMouseDown:
            pressedButtons_ |= 2u;
            break;
        case EventType::rightMouseUp:
            pressedButtons_ &= ~2u;
            break;
        case EventType::otherMouseDown:
            pressedButtons_ |= button;
            break;
        case EventType::otherMouseUp:
            pressedButtons_ &= ~button;
            break;
        default:
            break;
    }

    // Handlers may add or remove monitors: run over a copy, skipping ones removed meanwhile.
    const std::vector<Monitor> monitors = monitors_;
    auto stillInstalled = [&](Token token) {
        return std::any_of(monitors_.begin(), monitors_.end(),
                           [&](const Monitor& m) { return m.token == token; });
    };
    const uint64_t bit = eventMask(event.type);
    if (target == EventTarget::otherApplication) {
        for (const auto& m : monitors) {
            // Global monitors only watch: whatever they do, the event is not handed back.
            if (m.global && (m.mask & bit) && stillInstalled(m.token)) m.global(event);
        }
        return std::nullopt;
    }
    std::optional<Event> current = std::move(event);
    for (const auto& m : monitors) {
        // The mask is tested against the type of the injected event, even if an earlier handler
        // replaced it with an event of another type.
        if (!m.local || !(m.mask & bit) || !stillInstalled(m.token)) continue;
        // Each handler receives what the previous one returned; none ends the chain, and later
        // monitors are not called.
        current = m.local(*current);
        if (!current) break;
    }
    return current;
}

}  // namespace quenvale::platform::sim
