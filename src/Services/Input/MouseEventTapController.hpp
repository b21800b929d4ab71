// Extra mouse buttons and vertical scroll steps, held with modifier keys, turned into window actions: an
// event tap on a thread of its own that swallows the events it acts on, and a one-shot trigger capture
// for the settings window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Input/MouseBinding.hpp"
#include "Platform/Events.hpp"
#include "Services/Logging/SessionFileLogger.hpp"

namespace quenvale::platform {
class MainQueue;
}

namespace quenvale {

// Configuration, start, stop and capture on the main thread; the tap callback on the tap's thread. Every
// field the tap thread touches is guarded by one lock, never held while a handler runs or a tap starts.
class MouseEventTapController : public std::enable_shared_from_this<MouseEventTapController> {
  public:
    using Handler = std::function<void(MouseAction)>;
    using CaptureHandler = std::function<void(const MouseTrigger&)>;

    static constexpr const char* logCategory = "MouseInput";
    static constexpr const char* threadName = "Quenvale.MouseInput";
    // Left and right mouse down, scroll wheel, other mouse down and up.
    static constexpr uint64_t eventMask = platform::eventMask(platform::EventType::leftMouseDown) |
                                          platform::eventMask(platform::EventType::rightMouseDown) |
                                          platform::eventMask(platform::EventType::scrollWheel) |
                                          platform::eventMask(platform::EventType::otherMouseDown) |
                                          platform::eventMask(platform::EventType::otherMouseUp);
    // One scroll action at most this often, all scroll bindings together.
    static constexpr double scrollThrottleSeconds = 0.15;

    struct Dependencies {
        platform::EventMonitors* events = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        // Accessibility trust, asked without a prompt.
        std::function<bool()> isAccessibilityTrusted;
    };

    // Null or empty entries take the current platform's services.
    static std::shared_ptr<MouseEventTapController> create();
    static std::shared_ptr<MouseEventTapController> create(Dependencies dependencies);
    // The current platform's controller.
    static std::shared_ptr<MouseEventTapController> shared();
    ~MouseEventTapController();
    MouseEventTapController(const MouseEventTapController&) = delete;
    MouseEventTapController& operator=(const MouseEventTapController&) = delete;

    // Replaces the bindings and the switch; starts the tap when switched on, stops it when switched off.
    void update(bool isEnabled, std::vector<MouseBinding> bindings);
    void setHandler(Handler handler);
    // Switches mouse input off and stops the tap; the handler stays.
    void stop();
    // Hands the next extra-button press or vertical scroll step to `handler`, once, on the main queue.
    void startCapture(CaptureHandler handler);
    void cancelCapture();
    // Starts the tap when mouse input is on and none runs.
    void reevaluate();

    bool isInputMonitoringGranted() const;
    void requestInputMonitoring();

    bool isTapRunning() const;
    bool isEnabled() const;

    // The tap's decision for one event; the tap thread calls it.
    platform::TapDecision handle(const platform::Event& event);

    // Control 0x40000, option 0x80000, shift 0x20000 and command 0x100000; the other flags are ignored.
    static MouseModifiers mouseModifiers(uint64_t eventFlags);

  private:
    struct Passkey {};

  public:
    MouseEventTapController(Passkey, Dependencies dependencies);

  private:
    void startTap();
    void stopTap();
    void finishCapture();
    std::optional<MouseTrigger> captureTrigger(const platform::Event& event);
    void deliverCapture(const MouseTrigger& trigger);
    std::optional<MouseAction> resolvedAction(const MouseTrigger& trigger);
    void markConsumedButton(int64_t button);
    bool consumeUpIfNeeded(int64_t button);
    void dispatch(MouseAction action);
    void throttledDispatch(MouseAction action);
    // Written on the main queue, after the work in progress there.
    void log(std::string message, SessionLogLevel level);

    Dependencies deps_;

    mutable std::mutex lock_;
    std::vector<MouseBinding> bindings_;
    std::set<int64_t> consumedButtons_;
    Handler handler_;
    // None until the first scroll action, so that one is never throttled.
    std::optional<double> lastScrollActionUptime_;
    CaptureHandler captureHandler_;
    bool captureOnly_ = false;
    bool enabled_ = false;
    std::shared_ptr<platform::EventTap> tap_;
};

}  // namespace quenvale
