// Mouse and keyboard events: global and local monitors, modifier flags and the event tap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Geometry.hpp"

namespace quenvale::platform {

// The desktop's event types with their raw values; monitor masks are 1 << raw value.
enum class EventType : uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

constexpr uint64_t eventMask(EventType t) { return uint64_t{1} << static_cast<uint8_t>(t); }

// The desktop's modifier bits.
namespace modifiers {
inline constexpr uint64_t capsLock = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t numericPad = 0x200000;
inline constexpr uint64_t help = 0x400000;
inline constexpr uint64_t function = 0x800000;
inline constexpr uint64_t deviceIndependentMask = 0xFFFF0000;
}  // namespace modifiers

struct Event {
    EventType type = EventType::mouseMoved;
    Point location;              // screen coordinates
    uint64_t modifierFlags = 0;  // modifiers:: bits
    uint16_t keyCode = 0;        // the desktop's virtual key code
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
    int64_t buttonNumber = 0;  // 0 left, 1 right, 2 middle, 3 back, 4 forward
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    double timestamp = 0;  // uptime seconds
};

enum class TapDecision { pass, consume };

// A tap on the desktop's event stream that runs on its own thread and may consume events.
class EventTap {
public:
    using Callback = std::function<TapDecision(const Event&)>;
    virtual ~EventTap() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Stops delivery; no callback runs after this returns.
    virtual void invalidate() = 0;
};

class EventMonitors {
public:
    using Token = uint64_t;
    virtual ~EventMonitors() = default;

    // Global monitors see events sent to other applications and cannot change them.
    virtual Token addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler) = 0;
    // Local monitors see this program's own events; returning none swallows the event.
    virtual Token addLocalMonitor(uint64_t mask, std::function<std::optional<Event>(const Event&)> handler) = 0;
    virtual void removeMonitor(Token token) = 0;
    virtual uint64_t currentModifierFlags() const = 0;

    // Input monitoring access, needed for an event tap.
    virtual bool isInputMonitoringGranted() = 0;
    virtual bool requestInputMonitoring() = 0;
    // A tap for `mask` whose callback runs on a thread of its own named `threadName`; none when refused.
    virtual std::shared_ptr<EventTap> createEventTap(uint64_t mask, const std::string& threadName,
                                                     EventTap::Callback callback) = 0;
};

}  // namespace quenvale::platform
