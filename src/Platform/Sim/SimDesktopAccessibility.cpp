// The simulated desktop's accessibility interface: attribute reads and writes, actions, timeouts and
// observers.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Sim/SimDesktop.hpp"

namespace quenvale::platform::sim {

// One process's observer. Registrations are matched when the desktop emits; deliveries are
// queued on the main queue and dropped when the observer is detached or gone by then.
class SimDesktop::Observer final : public AXObserver {
  public:
    // Only a weak reference to the desktop is kept, so an observer that a client still holds
    // neither keeps the desktop alive nor reaches into a dead one: its calls then answer
    // invalidUIElementObserver.
    Observer(std::weak_ptr<SimDesktop> desktop, int32_t pid, Callback callback)
        : desktop_(std::move(desktop)), pid_(pid), callback_(std::move(callback)) {}

    int32_t pid() const override { return pid_; }

    // Refusals come in a fixed order: desktop gone, element of another process, the failures of
    // beginCall (a timeout among them), an error configured for this notification, then a
    // duplicate. A pair is stored only after all of these pass, so it is never in the list twice.
    AXError addNotification(const AXElement& element, const std::string& notification) override {
        auto desktop = desktop_.lock();
        if (!desktop) return AXError::invalidUIElementObserver;
        if (element.pid != pid_) return AXError::illegalArgument;
        Target target;
        if (auto error = desktop->beginCall(element, target); error != AXError::success) return error;
        // The call ends before the registration is decided, so a refused registration also uses up
        // one of the window's remaining calls.
        desktop->finishCall(target);
        if (target.app) {
            auto it = target.app->notificationErrors.find(notification);
            if (it != target.app->notificationErrors.end()) return it->second;
        }
        if (isRegistered(element, notification)) return AXError::notificationAlreadyRegistered;
        registrations_.emplace_back(element, notification);
        return AXError::success;
    }

    // The pair is erased before the element is checked. A registration on a window that has since
    // gone is therefore cleaned up, even though the caller gets invalidUIElement.
    AXError removeNotification(const AXElement& element, const std::string& notification) override {
        auto desktop = desktop_.lock();
        if (!desktop) return AXError::invalidUIElementObserver;
        const bool wasRegistered = std::erase(registrations_, std::pair(element, notification)) > 0;
        Target target;
        // Passing false skips the application's latency, so a slow application cannot make a
        // removal time out. The call still counts against a window's remaining calls.
        if (auto error = desktop->beginCall(element, target, false); error != AXError::success) return error;
        desktop->finishCall(target);
        return wasRegistered ? AXError::success : AXError::notificationNotRegistered;
    }

    // The flag is read twice, when emit queues a delivery and again when that delivery runs.
    // Detaching thus drops what is already queued, while the registrations stay for a later
    // attach.
    void attachToMainLoop() override { attached_ = true; }
    void detachFromMainLoop() override { attached_ = false; }

    // This is an exact match on element and name. The wider matching, where an application element
    // covers its windows, happens in emit.
    bool isRegistered(const AXElement& element, const std::string& notification) const {
        return std::find(registrations_.begin(), registrations_.end(), std::pair(element, notification)) !=
               registrations_.end();
    }

    std::weak_ptr<SimDesktop> desktop_;
    int32_t pid_;
    Callback callback_;
    bool attached_ = false;
    // Kept in the order of adding, which matters because emit takes the first entry that matches.
    std::vector<std::pair<AXElement, std::string>> registrations_;
};

namespace {

// Gives null when the value holds another type, without converting: an integer is not accepted
// where a bool is wanted. The write methods turn that null into illegalArgument.
template <typename T>
const T* as(const AXValue& v) {
    return std::get_if<T>(&v);
}

bool isOneOf(std::string_view name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

}  // namespace

// A prompt is counted only while access is missing; asking again once it is granted leaves the
// count alone.
bool SimDesktop::isProcessTrusted(bool prompt) {
    if (prompt && !trusted_) ++trustPrompts_;
    return trusted_;
}

AXElement SimDesktop::applicationElement(int32_t pid) {
    return appElementFor(pid);
}

AXElement SimDesktop::systemWideElement() {
    return AXElement{AXElement::Kind::systemWide, 0, 0};
}

// The element's own timeout wins, then the global one, then the default. The lookup is by exact
// element, so a timeout set on an application element does not carry over to that application's
// windows.
double SimDesktop::messagingTimeout(const AXElement& element) const {
    auto it = timeouts_.find(element);
    if (it != timeouts_.end()) return it->second;
    return globalTimeout_.value_or(defaultMessagingTimeout);
}

// Resolves the element and charges the simulated cost of the call. After success the caller must
// pass the same target to finishCall once it has its result; after an error it must not use the
// target and has nothing to finish.
AXError SimDesktop::beginCall(const AXElement& element, Target& target, bool messagesApp) {
    if (!trusted_) return AXError::apiDisabled;
    switch (element.kind) {
        case AXElement::Kind::systemWide:
            target.systemWide = true;
            return AXError::success;
        case AXElement::Kind::application:
            // An application element carries token 0, so any other token is refused even if the
            // process exists.
            target.app = element.token == 0 ? app(element.pid) : nullptr;
            if (!target.app) return AXError::invalidUIElement;
            break;
        case AXElement::Kind::window: {
            WindowState* w = windowForToken(element.token);
            if (!w || w->pid != element.pid) return AXError::invalidUIElement;
            // An optional budget of calls before the window disappears. With 2 left, the first
            // call brings it to 1 and the second to 0; the second is still answered and finishCall
            // then destroys the window. A window that starts at 0 is destroyed here and its first
            // call fails.
            if (w->remainingCalls) {
                if (*w->remainingCalls <= 0) {
                    destroyWindow(w->id);
                    return AXError::invalidUIElement;
                }
                --*w->remainingCalls;
            }
            // The window is remembered by id, not by pointer, because it may be gone by the time
            // finishCall looks for it.
            target.window = w->id;
            target.app = app(w->pid);
            break;
        }
        case AXElement::Kind::other: {
            auto it = others_.find(element.token);
            if (it == others_.end() || it->second.pid != element.pid) return AXError::invalidUIElement;
            target.other = &it->second;
            target.app = app(element.pid);
            break;
        }
    }
    // Time is added up, not really spent. With a timeout of 1 second, a latency of 3 adds 1 and
    // fails, while a latency of 0.5 adds 0.5 and goes on. A latency equal to the timeout still
    // succeeds.
    if (messagesApp && target.app && target.app->latency > 0) {
        const double timeout = messagingTimeout(element);
        if (target.app->latency > timeout) {
            simulatedWait_ += timeout;
            // Callers return at once on an error and skip finishCall, so the timed-out call is
            // closed here. Otherwise a window whose last call timed out would linger until the
            // next one.
            finishCall(target);
            return AXError::cannotComplete;
        }
        simulatedWait_ += target.app->latency;
    }
    return AXError::success;
}

// Runs after the result has been obtained, so that the last permitted call is answered before its
// window goes. Targets that are not windows need no closing.
void SimDesktop::finishCall(const Target& target) {
    if (!target.window) return;
    WindowState* w = findWindow(*target.window);
    if (w && w->remainingCalls && *w->remainingCalls <= 0) destroyWindow(w->id);
}

AXError SimDesktop::copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) {
    Target target;
    if (auto error = beginCall(element, target); error != AXError::success) return error;
    AXError result = AXError::attributeUnsupported;
    // The order of these tests matters: beginCall also fills in the application for windows and
    // other elements, so testing it first would answer their reads with the application's
    // attributes.
    if (target.window) {
        result = readWindow(window(*target.window), attribute, out);
    } else if (target.other) {
        result = readOther(*target.other, attribute, out);
    } else if (target.app) {
        result = readApp(*target.app, attribute, out);
    } else if (attribute == ax::focusedApplication) {
        // The system-wide element answers this one attribute. With no frontmost application the
        // result is noValue and the output is left as it was.
        result = AXError::noValue;
        if (frontmost_) out = appElementFor(*frontmost_), result = AXError::success;
    }
    finishCall(target);
    return result;
}

AXError SimDesktop::readOther(const OtherElement& e, std::string_view attribute, AXValue& out) const {
    if (attribute == ax::role) {
        out = e.role;
        return AXError::success;
    }
    // The role is always present, but a missing subrole falls through and is answered like an
    // attribute the element does not know.
    if (attribute == ax::subrole && e.subrole) {
        out = *e.subrole;
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// Absent optional values answer attributeUnsupported, absent elements noValue; faults override both.
AXError SimDesktop::readWindow(WindowState& w, std::string_view attribute, AXValue& out) {
    const WindowSetup& s = w.setup;
    const std::string name(attribute);
    // An override is looked up before a read error, so it wins when both are set for one
    // attribute. It may also supply an attribute the window would not otherwise have, or a value
    // of an unusual type.
    if (auto it = s.faults.valueOverrides.find(name); it != s.faults.valueOverrides.end()) {
        out = it->second;
        return AXError::success;
    }
    if (auto it = s.faults.readErrors.find(name); it != s.faults.readErrors.end()) return it->second;

    auto give = [&](AXValue v) {
        out = std::move(v);
        return AXError::success;
    };
    auto giveOptional = [&](const auto& v, AXError absent) { return v ? give(*v) : absent; };
    const AppState* a = app(w.pid);
    // Position and size are answered from the effective frame, not straight from the frame that
    // writes store, so a client should read back what it wrote instead of assuming it.
    const Rect f = effectiveFrame(w);
    if (attribute == ax::role) return giveOptional(s.role, AXError::attributeUnsupported);
    if (attribute == ax::subrole) return giveOptional(s.subrole, AXError::attributeUnsupported);
    if (attribute == ax::title) return give(s.title);
    if (attribute == ax::position) return give(f.origin);
    if (attribute == ax::size) return give(f.size);
    if (attribute == ax::minimized) return give(s.minimized);
    if (attribute == ax::fullScreen) return giveOptional(s.fullScreen, AXError::attributeUnsupported);
    if (attribute == ax::modal) return give(s.modal);
    // Main and focused are not stored on the window but compared with what its application
    // records, so they change when the application's record does. Without an application both are
    // false.
    if (attribute == ax::main) return give(a && a->main == w.id);
    if (attribute == ax::focused) return give(a && a->focused == w.id);
    // The setup decides whether the button exists; the token only names it, so a token alone does
    // not make the button visible to a client.
    if (attribute == ax::defaultButton) {
        return s.defaultButton ? give(AXElement{AXElement::Kind::other, w.pid, w.defaultButtonToken})
                               : AXError::noValue;
    }
    if (attribute == ax::cancelButton) {
        return s.cancelButton ? give(AXElement{AXElement::Kind::other, w.pid, w.cancelButtonToken})
                              : AXError::noValue;
    }
    if (attribute == ax::windowNumber) {
        return s.hasWindowNumberAttribute ? give(int64_t{w.id.number}) : AXError::attributeUnsupported;
    }
    if (attribute == ax::identifier) return giveOptional(s.identifier, AXError::attributeUnsupported);
    return AXError::attributeUnsupported;
}

// Faults are consulted in the same order as for a window: a value override first, then a read
// error, then the real state.
AXError SimDesktop::readApp(const AppState& a, std::string_view attribute, AXValue& out) const {
    const std::string name(attribute);
    if (auto it = a.valueOverrides.find(name); it != a.valueOverrides.end()) {
        out = it->second;
        return AXError::success;
    }
    if (auto it = a.readErrors.find(name); it != a.readErrors.end()) return it->second;
    auto give = [&](AXValue v) {
        out = std::move(v);
        return AXError::success;
    };
    auto windowElement = [&](std::optional<WindowId> id) {
        return id ? give(element(*id)) : AXError::noValue;
    };
    if (attribute == ax::role) return give(std::string(ax::roleApplication));
    if (attribute == ax::title) return a.info.localizedName ? give(*a.info.localizedName) : AXError::noValue;
    if (attribute == ax::windows) {
        std::vector<AXElement> list;
        // Windows still waiting in windowsToShow_ are left out. The focused and main window
        // attributes are not filtered this way, so they can name a window that this list does not
        // have yet.
        for (WindowId id : appWindowOrder(a.info.processIdentifier)) {
            if (!windowsToShow_.count(id)) list.push_back(element(id));
        }
        return give(std::move(list));
    }
    if (attribute == ax::focusedWindow) return windowElement(a.focused);
    if (attribute == ax::mainWindow) return windowElement(a.main);
    return AXError::attributeUnsupported;
}

// Separates known but read-only attributes, which succeed with settable false, from unknown ones,
// which answer attributeUnsupported. For a window, main is settable while focused is not. If
// beginCall fails, the output keeps its old value.
AXError SimDesktop::isAttributeSettable(const AXElement& element, std::string_view attribute,
                                        bool& settable) {
    Target target;
    if (auto error = beginCall(element, target); error != AXError::success) return error;
    AXError result = AXError::success;
    settable = false;
    if (target.window) {
        // Position and size follow the window's fault settings, and full screen is settable just
        // when the window has that attribute at all. These match the conditions under which
        // writeWindow accepts a write.
        const WindowSetup& s = window(*target.window).setup;
        if (attribute == ax::position)
            settable = s.faults.positionSettable;
        else if (attribute == ax::size)
            settable = s.faults.sizeSettable;
        else if (attribute == ax::fullScreen)
            settable = s.fullScreen.has_value();
        else if (isOneOf(attribute, {ax::minimized, ax::main}))
            settable = true;
        else if (!isOneOf(attribute, {ax::role, ax::subrole, ax::title, ax::modal, ax::focused,
                                      ax::defaultButton, ax::cancelButton, ax::windowNumber, ax::identifier}))
            result = AXError::attributeUnsupported;
    } else if (target.app && !target.other) {
        if (attribute == ax::focusedWindow)
            settable = true;
        else if (!isOneOf(attribute, {ax::role, ax::title, ax::windows, ax::mainWindow}))
            result = AXError::attributeUnsupported;
    } else {
        result = AXError::attributeUnsupported;
    }
    finishCall(target);
    return result;
}

// Other elements and the system-wide element accept no writes. A call that beginCall rejects never
// reaches writeWindow, so it leaves no entry in the window's write history.
AXError SimDesktop::setAttributeValue(const AXElement& element, std::string_view attribute,
                                      const AXValue& value) {
    Target target;
    if (auto error = beginCall(element, target); error != AXError::success) return error;
    AXError result = AXError::attributeUnsupported;
    if (target.window)
        result = writeWindow(window(*target.window), attribute, value);
    else if (target.app && !target.other)
        result = writeApp(*target.app, attribute, value);
    finishCall(target);
    return result;
}

AXError SimDesktop::writeWindow(WindowState& w, std::string_view attribute, const AXValue& value) {
    // The id is copied because delayed writes run later, when a reference to the window might no
    // longer be valid; each of them looks the window up again.
    const WindowId id = w.id;
    const WindowFaults& faults = w.setup.faults;
    auto record = [&](AXError result, bool leftUndone = false) {
        // With a limit of 100, the list grows to 200 entries; the next write then drops the oldest
        // 100 and appends itself, leaving 101.
        auto& writes = window(id).writes;
        // Trimmed in blocks: one move of the kept half per writeHistoryLimit writes.
        if (writes.size() >= 2 * writeHistoryLimit)
            writes.erase(writes.begin(), writes.end() - static_cast<std::ptrdiff_t>(writeHistoryLimit));
        writes.push_back(Write{std::string(attribute), value, result, queue_.uptime(), leftUndone});
        return result;
    };
    // While a screen change is under way the window manager may not honour a frame write.
    auto unhonoured = [&] {
        if (const auto error = windowManagerFaults_.screenChangeWriteError) return record(*error);
        return record(AXError::success, true);
    };
    // A frame write either applies now or, for a slow application, later on the main queue.
    auto applyFrameWrite = [&](std::function<void(SimDesktop&)> apply) {
        // This must come before the write is applied, since it saves the current frame as the one
        // to return to. Afterwards it would save the new frame and put nothing back.
        schedulePutBack(w);
        if (faults.writeDelay <= 0) return apply(*this);
        framesUnderWay_.insert(id);
        queue_.asyncAfter(faults.writeDelay, [weak = weakSelf(), apply = std::move(apply), id] {
            if (auto self = weak.lock()) {
                // One entry is removed for each finished write, not every entry with this id, and
                // it goes before the write is applied, so the window no longer counts this write
                // as under way when its effects are seen.
                self->framesUnderWay_.erase(self->framesUnderWay_.find(id));
                apply(*self);
            }
        });
    };

    if (attribute == ax::position) {
        const Point* p = as<Point>(value);
        if (!p) return record(AXError::illegalArgument);
        // A configured error takes precedence over the settable flag, so a window can report a
        // particular failure even where the attribute is also marked read-only.
        if (faults.positionWriteError) return record(*faults.positionWriteError);
        if (!faults.positionSettable) return record(AXError::attributeUnsupported);
        if (refusesFrameWrites()) return unhonoured();
        applyFrameWrite([id, p = *p](SimDesktop& d) { d.applyPosition(id, p); });
        // Success means the write was accepted, not that the window is at that point: it may be
        // delayed, nudged or put back later.
        return record(AXError::success);
    }
    if (attribute == ax::size) {
        const Size* s = as<Size>(value);
        if (!s) return record(AXError::illegalArgument);
        if (faults.sizeWriteError) return record(*faults.sizeWriteError);
        if (!faults.sizeSettable) return record(AXError::attributeUnsupported);
        if (refusesFrameWrites()) return unhonoured();
        applyFrameWrite([id, s = *s](SimDesktop& d) { d.applySize(id, s); });
        return record(AXError::success);
    }
    if (attribute == ax::minimized) {
        const bool* b = as<bool>(value);
        if (!b) return record(AXError::illegalArgument);
        setMinimized(id, *b);
        return record(AXError::success);
    }
    if (attribute == ax::fullScreen) {
        const bool* b = as<bool>(value);
        // Support is checked before the type here, so a window without the attribute answers
        // attributeUnsupported even to a value that is not a bool.
        if (!w.setup.fullScreen) return record(AXError::attributeUnsupported);
        if (!b) return record(AXError::illegalArgument);
        w.setup.fullScreen = *b;
        return record(AXError::success);
    }
    if (attribute == ax::main) {
        const bool* b = as<bool>(value);
        if (!b) return record(AXError::illegalArgument);
        // Only true has an effect. Writing false is accepted and recorded as a success but changes
        // nothing, since no other window is named to take over.
        if (AppState* a = app(w.pid); *b && a) setFocusedWithinApp(*a, id);
        return record(AXError::success);
    }
    return record(AXError::attributeUnsupported);
}

// The simulated windows answer at once or after their delay: nothing to wait for.
std::optional<std::vector<bool>> SimDesktop::setFrames(const std::vector<AXFrameWrite>& writes, double) {
    // An empty optional means that whole-frame writes are not offered and that none was tried,
    // which differs from a list of false entries.
    if (!writesWholeFrames_) return std::nullopt;
    std::vector<bool> confirmed(writes.size(), false);
    for (size_t i = 0; i < writes.size(); ++i) {
        Target target;
        // One failed window does not stop the rest. Its entry stays false, as does that of an
        // element that is not a window, so the results keep the order of the requests.
        if (beginCall(writes[i].window, target) != AXError::success) continue;
        if (target.window)
            confirmed[i] = writeFrame(window(*target.window), writes[i].position, writes[i].size);
        finishCall(target);
    }
    return confirmed;
}

// Looks at the state directly without beginCall, so asking costs no latency and does not use up a
// window's remaining calls.
bool SimDesktop::isFrameWriteUnderWay(const AXElement& window) {
    const WindowState* w = window.kind == AXElement::Kind::window ? windowForToken(window.token) : nullptr;
    return w && framesUnderWay_.contains(w->id);
}

// A whole frame: refused as either attribute would be, applied at once or after the window's delay, and
// confirmed when the window shows it now.
bool SimDesktop::writeFrame(WindowState& w, Point position, Size size) {
    const WindowId id = w.id;
    const WindowFaults& faults = w.setup.faults;
    auto record = [&](AXError result, bool leftUndone = false) {
        window(id).writes.push_back(Write{"AXFrame", Rect(position.x, position.y, size.width, size.height),
                                          result, queue_.uptime(), leftUndone});
        return result;
    };
    // The comma expression records the refusal and then returns false. When both errors are set,
    // the one for position is recorded.
    if (faults.positionWriteError) return record(*faults.positionWriteError), false;
    if (faults.sizeWriteError) return record(*faults.sizeWriteError), false;
    // Either attribute being read-only refuses the whole frame, so a window never takes just the
    // size or just the position from this call.
    if (!faults.positionSettable || !faults.sizeSettable) return record(AXError::attributeUnsupported), false;
    if (refusesFrameWrites()) {
        record(windowManagerFaults_.screenChangeWriteError.value_or(AXError::success),
               !windowManagerFaults_.screenChangeWriteError);
        return false;
    }
    record(AXError::success);
    schedulePutBack(w);
    // The size goes in first, so the one-time hook that applyPosition runs at its end finds the
    // whole new frame in place.
    auto apply = [id, position, size](SimDesktop& d) {
        d.applySize(id, size);
        d.applyPosition(id, position);
    };
    if (faults.writeDelay > 0) {
        framesUnderWay_.insert(id);
        queue_.asyncAfter(faults.writeDelay, [weak = weakSelf(), apply, id] {
            if (auto self = weak.lock()) {
                self->framesUnderWay_.erase(self->framesUnderWay_.find(id));
                apply(*self);
            }
        });
        // A delayed write is recorded as a success but not confirmed, because the window does not
        // show the frame yet. isFrameWriteUnderWay tells that it is pending.
        return false;
    }
    apply(*this);
    // The window is looked up again because applying the frame runs a hook that may have removed
    // it. The comparison is exact: asking for a width of 505 with a minimum of 500 and an
    // increment of 10 gives 500, so the result is false.
    WindowState* now = findWindow(id);
    return now && effectiveFrame(*now) == Rect(position.x, position.y, size.width, size.height);
}

AXError SimDesktop::writeApp(AppState& a, std::string_view attribute, const AXValue& value) {
    if (attribute != ax::focusedWindow) return AXError::attributeUnsupported;
    // A configured error is answered before the value is examined, so it also hides a value of the
    // wrong type.
    if (auto fault = a.writeErrors.find(std::string(attribute)); fault != a.writeErrors.end())
        return fault->second;
    const AXElement* e = as<AXElement>(value);
    // The value must be a window element of this same application that also appears in its
    // accessibility windows. Everything else ends as a null or mismatched window and answers
    // illegalArgument.
    WindowState* w = e && e->kind == AXElement::Kind::window ? windowForToken(e->token) : nullptr;
    if (!w || w->pid != a.info.processIdentifier || !w->setup.inAXWindows) return AXError::illegalArgument;
    setFocusedWithinApp(a, w->id);
    return AXError::success;
}

void SimDesktop::schedulePutBack(WindowState& w) {
    const auto after = w.setup.faults.putBackAfter;
    // One return is pending at a time and the first saved frame is kept. A window at x 0 that is
    // moved to 100 and then to 200 before the delay ends goes back to 0, with the delay counted
    // from the first move.
    if (!after || w.putBackTo) return;
    w.putBackTo = w.setup.frame;
    queue_.asyncAfter(*after, [weak = weakSelf(), id = w.id] {
        auto self = weak.lock();
        if (!self) return;
        WindowState* now = self->findWindow(id);
        if (!now || !now->putBackTo) return;
        // The saved frame is cleared before the window is put back, so that the next write can
        // save a frame and schedule a return again.
        const Rect own = *std::exchange(now->putBackTo, std::nullopt);
        self->setFrame(id, own);
    });
}

// Callers have already checked errors and permissions; this only carries out the move. A delayed
// move may find its window gone, in which case nothing happens and the hook stays in place for the
// next one.
void SimDesktop::applyPosition(WindowId id, Point p) {
    WindowState* w = findWindow(id);
    if (!w) return;
    const Rect before = effectiveFrame(*w);
    // The two offsets add up. Writing x 100 with a nudge of 3 and a window manager offset of 5
    // stores 108.
    if (const auto& nudge = w->setup.faults.nudgeAfterMove) p = Point{p.x + nudge->x, p.y + nudge->y};
    if (const auto& off = windowManagerFaults_.keepsFramesOffBy) p = Point{p.x + off->x, p.y + off->y};
    w->setup.frame.origin = p;
    applyFrameChange(*w, before);
    // The hook is taken out before it runs, so it fires once, and a new hook that it installs
    // itself is not lost.
    if (auto then = std::exchange(atNextMove_, {})) then();
}

void SimDesktop::applySize(WindowId id, Size s) {
    WindowState* w = findWindow(id);
    if (!w) return;
    // The old frame has to be taken before the size is stored, because applyFrameChange is given
    // it to compare with the new state.
    const Rect before = effectiveFrame(*w);
    w->setup.frame.size = constrainedSize(w->setup.faults, s);
    applyFrameChange(*w, before);
}

// Uses the same calculation as applySize, so the size declared is the one a write would store. The
// answer is empty for windows that have constraints but do not declare them.
std::optional<Size> SimDesktop::declaredFrameSize(const AXElement& window, Size requested) {
    WindowState* w = window.kind == AXElement::Kind::window ? windowForToken(window.token) : nullptr;
    if (!w || !w->setup.faults.declaresSizeConstraints) return std::nullopt;
    return constrainedSize(w->setup.faults, requested);
}

// Width and height are constrained separately: first to zero or more, then the minimum, the
// maximum and the increment. As the maximum comes after the minimum, it wins if the two conflict.
Size SimDesktop::constrainedSize(const WindowFaults& faults, Size s) const {
    auto constrain = [](double v, std::optional<double> lo, std::optional<double> hi,
                        std::optional<double> step) {
        v = std::max(v, 0.0);
        if (lo) v = std::max(v, *lo);
        if (hi) v = std::min(v, *hi);
        // Steps are counted from the minimum and rounded down, so the maximum still holds. With
        // minimum 100, maximum 300 and increment 30, a request for 305 becomes 300 and then 100 +
        // 6 * 30 = 280. An increment of zero or less is ignored, which also avoids dividing by
        // zero.
        if (step && *step > 0) {
            const double base = lo.value_or(0);
            v = base + std::floor((v - base) / *step) * *step;
        }
        return v;
    };
    auto pick = [](const std::optional<Size>& size, double Size::*member) {
        return size ? std::optional<double>((*size).*member) : std::nullopt;
    };
    return Size{constrain(s.width, pick(faults.minSize, &Size::width), pick(faults.maxSize, &Size::width),
                          pick(faults.sizeIncrement, &Size::width)),
                constrain(s.height, pick(faults.minSize, &Size::height), pick(faults.maxSize, &Size::height),
                          pick(faults.sizeIncrement, &Size::height))};
}

AXError SimDesktop::performAction(const AXElement& element, std::string_view action) {
    Target target;
    if (auto error = beginCall(element, target); error != AXError::success) return error;
    AXError result = AXError::actionUnsupported;
    // Raising is the one action supported, and only on windows. It happens before finishCall, so a
    // window's last permitted call still raises it.
    if (target.window && action == ax::actionRaise) {
        raise(*target.window);
        result = AXError::success;
    }
    finishCall(target);
    return result;
}

// Answers from the element and the tables without beginCall, so it works without granted access
// and costs neither latency nor a remaining call. On failure the output is untouched.
AXError SimDesktop::getPid(const AXElement& element, int32_t& pid) {
    bool known = false;
    switch (element.kind) {
        case AXElement::Kind::systemWide:
            known = true;
            break;
        case AXElement::Kind::application:
            known = element.token == 0 && app(element.pid);
            break;
        case AXElement::Kind::window:
            known = windowForToken(element.token) != nullptr;
            break;
        case AXElement::Kind::other:
            known = others_.count(element.token) > 0;
            break;
    }
    if (!known) return AXError::invalidUIElement;
    pid = element.pid;
    return AXError::success;
}

AXError SimDesktop::setMessagingTimeout(const AXElement& element, float seconds) {
    // NaN needs its own test because comparing it with 0 is false and would let it through.
    if (seconds < 0 || std::isnan(seconds)) return AXError::illegalArgument;
    if (element.kind == AXElement::Kind::systemWide) {
        // Zero means reset: here back to the default timeout, and below, for a single element,
        // back to the global one.
        globalTimeout_ = seconds == 0 ? std::nullopt : std::optional<double>(seconds);
        return AXError::success;
    }
    int32_t pid = 0;
    // The pid itself is not used; the call serves to reject elements that no longer exist before a
    // timeout is stored for them.
    if (auto error = getPid(element, pid); error != AXError::success) return error;
    if (seconds == 0)
        timeouts_.erase(element);
    else
        timeouts_[element] = seconds;
    return AXError::success;
}

AXError SimDesktop::createObserver(int32_t pid, AXObserver::Callback callback,
                                   std::shared_ptr<AXObserver>& out) {
    if (pid <= 0 || !callback) return AXError::illegalArgument;
    // A process that is not known is no obstacle; an observer is still created for it. Only a
    // known application can supply its own error.
    if (const AppState* a = app(pid); a && a->observerError) return *a->observerError;
    // Observers are held weakly and leave expired entries behind when clients release them.
    // Clearing those here keeps the list from growing with each new observer.
    std::erase_if(observers_, [](const std::weak_ptr<Observer>& o) { return o.expired(); });
    auto observer = std::make_shared<Observer>(weakSelf(), pid, std::move(callback));
    observers_.push_back(observer);
    out = observer;
    return AXError::success;
}

void SimDesktop::emit(int32_t pid, const AXElement& subject, std::optional<WindowId> window,
                      const std::string& notification) {
    const AXElement appElement = appElementFor(pid);
    // A registration matches if it is on the application element, on the subject itself, or on a
    // window element whose token leads to the same window. A token that is no longer listed
    // matches nothing.
    auto covers = [&](const AXElement& registered) {
        if (registered == appElement || registered == subject) return true;
        if (!window || registered.kind != AXElement::Kind::window) return false;
        auto it = windowTokens_.find(registered.token);
        return it != windowTokens_.end() && it->second == *window;
    };
    for (const auto& weak : observers_) {
        auto observer = weak.lock();
        if (!observer || observer->pid_ != pid || !observer->attached_) continue;
        // Only the first match is used, so an observer registered on both the application and the
        // window for one notification gets a single delivery per emit.
        auto reg = std::find_if(observer->registrations_.begin(), observer->registrations_.end(),
                                [&](const auto& r) { return r.second == notification && covers(r.first); });
        if (reg == observer->registrations_.end()) continue;
        // The callback never runs inside emit, so the code that changed the desktop finishes
        // first. The delivery carries the registration that matched and checks that exact one
        // again, so removing it in the meantime cancels the delivery.
        queue_.async([weak, registered = reg->first, subject, notification] {
            auto o = weak.lock();
            if (o && o->attached_ && o->isRegistered(registered, notification))
                o->callback_(subject, notification);
        });
    }
}

void SimDesktop::emitFocusChanged(const AppState& a) {
    const int32_t pid = a.info.processIdentifier;
    // When no window has focus, the application element stands in as the subject, so observers are
    // told about the loss of focus too.
    const AXElement subject = a.focused ? element(*a.focused) : appElementFor(pid);
    // Repeating applies to the focus notification alone: with it on, observers get two of those
    // and still one for the main window, in that order.
    const int times = repeatFocusNotifications_ ? 2 : 1;
    for (int i = 0; i < times; ++i) emit(pid, subject, a.focused, ax::focusedWindowChangedNotification);
    emit(pid, subject, a.focused, ax::mainWindowChangedNotification);
}

}  // namespace quenvale::platform::sim
