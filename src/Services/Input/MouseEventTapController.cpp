// The mouse event tap controller.
#include "Services/Input/MouseEventTapController.hpp"

#include <utility>

#include "Platform/MainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Matches mouse events on a tap thread against the current bindings and queues the resulting
// actions on the main queue. handle offers an event to a pending capture first, then to the
// bindings, and its return value swallows the event or lets it pass. The configuration calls and
// the tap callback share the bindings, the switch, the handlers and the tap pointer under lock_. A
// tap runs because mouse input is on or because a capture needs one; captureOnly_ marks the second
// case so that the end of the capture stops it. reevaluate tries again when a tap could not start.
std::shared_ptr<MouseEventTapController> MouseEventTapController::create() {
    return create(Dependencies{});
}

std::shared_ptr<MouseEventTapController> MouseEventTapController::create(Dependencies dependencies) {
    if (!dependencies.events) dependencies.events = platform::current().events;
    if (!dependencies.mainQueue) dependencies.mainQueue = platform::current().mainQueue;
    if (!dependencies.isAccessibilityTrusted) {
        // The pointer is fetched once, at creation. A platform without an accessibility service
        // counts as not trusted, so startTap skips the tap.
        auto* accessibility = platform::current().accessibility;
        dependencies.isAccessibilityTrusted = [accessibility] {
            return accessibility && accessibility->isProcessTrusted(false);
        };
    }
    // Ownership by a shared_ptr is required, since startTap and deliverCapture call
    // weak_from_this. make_shared needs a public constructor, hence the Passkey argument.
    return std::make_shared<MouseEventTapController>(Passkey{}, std::move(dependencies));
}

std::shared_ptr<MouseEventTapController> MouseEventTapController::shared() {
    return platform::sharedService<MouseEventTapController>([] { return create(); });
}

// Nothing changes deps_ after construction, which is why both threads read it without the lock.
MouseEventTapController::MouseEventTapController(Passkey, Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

MouseEventTapController::~MouseEventTapController() {
    // No lock is needed: a callback holds a shared_ptr while it is inside handle, so none can be
    // in there when the destructor runs.
    if (tap_) tap_->invalidate();
}

void MouseEventTapController::update(bool isEnabled, std::vector<MouseBinding> bindings) {
    // Read before the move below, for the log line at the end.
    const size_t count = bindings.size();
    bool wasEnabled = false;
    bool tapRunning = false;
    {
        std::lock_guard guard(lock_);
        bindings_ = std::move(bindings);
        wasEnabled = enabled_;
        enabled_ = isEnabled;
        tapRunning = tap_ != nullptr;
    }
    // Acts on a change of the switch, so a call that leaves it on just swaps the bindings. A tap
    // found running while the switch was off belongs to a capture and is taken over instead of
    // starting a second one.
    if (wasEnabled && !isEnabled) {
        stopTap();
    } else if (!wasEnabled && isEnabled && !tapRunning) {
        startTap();
    }
    log("mouse.config enabled=" + std::string(isEnabled ? "true" : "false") +
            " bindings=" + std::to_string(count),
        SessionLogLevel::info);
}

void MouseEventTapController::setHandler(Handler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void MouseEventTapController::stop() {
    {
        std::lock_guard guard(lock_);
        enabled_ = false;
    }
    stopTap();
}

void MouseEventTapController::startCapture(CaptureHandler handler) {
    bool start = false;
    {
        std::lock_guard guard(lock_);
        captureHandler_ = std::move(handler);
        if (!tap_) {
            // With the switch off, the tap started here serves the capture alone. A capture that
            // finds a tap already running shares it and leaves this flag as it was.
            captureOnly_ = !enabled_;
            start = true;
        }
    }
    if (start) startTap();
    log("mouse.capture_started", SessionLogLevel::debug);
}

void MouseEventTapController::cancelCapture() {
    finishCapture();
}

void MouseEventTapController::reevaluate() {
    bool start = false;
    {
        std::lock_guard guard(lock_);
        start = enabled_ && !tap_;
    }
    if (start) startTap();
}

bool MouseEventTapController::isInputMonitoringGranted() const {
    return deps_.events && deps_.events->isInputMonitoringGranted();
}

void MouseEventTapController::requestInputMonitoring() {
    if (deps_.events && !deps_.events->isInputMonitoringGranted())
        (void)deps_.events->requestInputMonitoring();
}

bool MouseEventTapController::isTapRunning() const {
    std::lock_guard guard(lock_);
    return tap_ != nullptr;
}

bool MouseEventTapController::isEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

void MouseEventTapController::startTap() {
    // Both permissions are checked before a tap is requested. A missing one leaves enabled_
    // untouched, so a later reevaluate can start the tap once access is there.
    if (!deps_.isAccessibilityTrusted()) {
        log("mouse.tap_skipped reason=accessibility", SessionLogLevel::warn);
        return;
    }
    if (!deps_.events || !deps_.events->isInputMonitoringGranted()) {
        if (deps_.events) (void)deps_.events->requestInputMonitoring();
        log("mouse.tap_skipped reason=input_monitoring", SessionLogLevel::warn);
        return;
    }
    // The tap does not keep the controller alive; a callback after it is gone passes the event on.
    std::weak_ptr<MouseEventTapController> weak = weak_from_this();
    auto tap = deps_.events->createEventTap(eventMask, threadName, [weak](const platform::Event& event) {
        auto self = weak.lock();
        return self ? self->handle(event) : platform::TapDecision::pass;
    });
    if (!tap) {
        log("mouse.tap_failed", SessionLogLevel::warn);
        return;
    }
    {
        std::lock_guard guard(lock_);
        tap_ = std::move(tap);
    }
    log("mouse.tap_started", SessionLogLevel::info);
}

void MouseEventTapController::stopTap() {
    std::shared_ptr<platform::EventTap> tap;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock but shut down outside it, because handle needs the same lock on
        // the tap thread. A repeated call finds null and shuts nothing down.
        tap = std::move(tap_);
        tap_.reset();
        // The releases of these buttons will not reach this tap any more. A leftover entry would
        // make a later tap swallow a release whose press it had let through.
        consumedButtons_.clear();
    }
    if (tap) {
        tap->setEnabled(false);
        tap->invalidate();
    }
}

void MouseEventTapController::finishCapture() {
    bool stopNow = false;
    {
        std::lock_guard guard(lock_);
        captureHandler_ = nullptr;
        if (captureOnly_) {
            captureOnly_ = false;
            // Looks at the switch as it is now, not as it was when the capture began: mouse input
            // switched on in between keeps the tap.
            stopNow = !enabled_;
        }
    }
    if (stopNow) stopTap();
}

MouseModifiers MouseEventTapController::mouseModifiers(uint64_t eventFlags) {
    MouseModifiers result;
    // Each flag is tested on its own: 0x60000 gives control and shift, and so does 0x70000, whose
    // extra bit matches none of the four.
    if (eventFlags & platform::modifiers::control) result.rawValue |= MouseModifiers::control;
    if (eventFlags & platform::modifiers::option) result.rawValue |= MouseModifiers::option;
    if (eventFlags & platform::modifiers::shift) result.rawValue |= MouseModifiers::shift;
    if (eventFlags & platform::modifiers::command) result.rawValue |= MouseModifiers::command;
    return result;
}

platform::TapDecision MouseEventTapController::handle(const platform::Event& event) {
    using platform::EventType;
    using platform::TapDecision;
    // Capture comes first, so a trigger that is already bound can be recorded without running its
    // action.
    if (auto trigger = captureTrigger(event)) {
        deliverCapture(*trigger);
        return TapDecision::consume;
    }
    switch (event.type) {
        case EventType::scrollWheel: {
            if (event.scrollingDeltaY == 0) return TapDecision::pass;
            const auto direction = event.scrollingDeltaY > 0 ? MouseTrigger::ScrollDirection::up
                                                             : MouseTrigger::ScrollDirection::down;
            const auto action =
                resolvedAction(MouseTrigger::scroll(direction, mouseModifiers(event.modifierFlags)));
            if (!action) return TapDecision::pass;
            // The event is swallowed even when the throttle drops the action; otherwise parts of a
            // bound scroll would still move the content under the pointer.
            throttledDispatch(*action);
            return TapDecision::consume;
        }
        case EventType::otherMouseUp:
            // Decided by the button number alone, since modifiers or bindings may have changed
            // after the press. If the press of button 4 was swallowed, its release is too; another
            // release finds no entry and passes.
            return consumeUpIfNeeded(event.buttonNumber) ? TapDecision::consume : TapDecision::pass;
        case EventType::otherMouseDown: {
            const auto action =
                resolvedAction(MouseTrigger::button(event.buttonNumber, mouseModifiers(event.modifierFlags)));
            if (!action) return TapDecision::pass;
            markConsumedButton(event.buttonNumber);
            dispatch(*action);
            return TapDecision::consume;
        }
        default:
            return TapDecision::pass;
    }
}

std::optional<MouseTrigger> MouseEventTapController::captureTrigger(const platform::Event& event) {
    {
        std::lock_guard guard(lock_);
        if (!captureHandler_) return std::nullopt;
    }
    if (event.type == platform::EventType::scrollWheel && event.scrollingDeltaY != 0) {
        return MouseTrigger::scroll(event.scrollingDeltaY > 0 ? MouseTrigger::ScrollDirection::up
                                                              : MouseTrigger::ScrollDirection::down,
                                    mouseModifiers(event.modifierFlags));
    }
    if (event.type == platform::EventType::otherMouseDown)
        return MouseTrigger::button(event.buttonNumber, mouseModifiers(event.modifierFlags));
    // Releases and scrolls without a vertical part go on to the ordinary handling, so a button
    // pressed before the capture began still gets its release swallowed.
    return std::nullopt;
}

void MouseEventTapController::deliverCapture(const MouseTrigger& trigger) {
    CaptureHandler handler;
    {
        std::lock_guard guard(lock_);
        // Moving the handler out under the lock makes the capture one-shot: the next event is
        // resolved against the bindings even if the main queue has not run yet. A cancel that got
        // in first leaves the handler empty, and nothing is delivered.
        handler = std::move(captureHandler_);
        captureHandler_ = nullptr;
    }
    if (handler) deps_.mainQueue->async([handler = std::move(handler), trigger] { handler(trigger); });
    // Queued behind the handler call instead of run here, because this is the tap's own callback
    // and finishing may shut that tap down.
    std::weak_ptr<MouseEventTapController> weak = weak_from_this();
    deps_.mainQueue->async([weak] {
        if (auto self = weak.lock()) self->finishCapture();
    });
}

std::optional<MouseAction> MouseEventTapController::resolvedAction(const MouseTrigger& trigger) {
    std::lock_guard guard(lock_);
    // A tap started for a capture runs with the switch off, and the stored bindings must not act
    // then.
    if (!enabled_) return std::nullopt;
    return MouseBindingResolver::resolve(trigger, bindings_);
}

void MouseEventTapController::markConsumedButton(int64_t button) {
    std::lock_guard guard(lock_);
    consumedButtons_.insert(button);
}

bool MouseEventTapController::consumeUpIfNeeded(int64_t button) {
    std::lock_guard guard(lock_);
    return consumedButtons_.erase(button) > 0;
}

void MouseEventTapController::dispatch(MouseAction action) {
    Handler handler;
    {
        std::lock_guard guard(lock_);
        // Copied, so the queued call keeps this handler even if setHandler replaces it before the
        // main queue gets there.
        handler = handler_;
    }
    if (handler) deps_.mainQueue->async([handler = std::move(handler), action] { handler(action); });
}

void MouseEventTapController::throttledDispatch(MouseAction action) {
    const double now = deps_.mainQueue->uptime();
    Handler handler;
    bool due = false;
    {
        std::lock_guard guard(lock_);
        // Time counts from the last accepted step, not the last event, so steady scrolling keeps
        // acting. With steps at 10.00, 10.10 and 10.20 the first runs, the second is dropped at
        // 0.10 s, and the third runs at 0.20 s.
        if (!lastScrollActionUptime_ || now - *lastScrollActionUptime_ >= scrollThrottleSeconds) {
            lastScrollActionUptime_ = now;
            handler = handler_;
            due = true;
        }
    }
    if (due && handler) deps_.mainQueue->async([handler = std::move(handler), action] { handler(action); });
}

void MouseEventTapController::log(std::string message, SessionLogLevel level) {
    // Captures the text and level but not the controller, so a queued line does not depend on its
    // lifetime.
    deps_.mainQueue->async([message = std::move(message), level] { SnapLog(logCategory, message, level); });
}

}  // namespace quenvale
