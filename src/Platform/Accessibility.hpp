// The accessibility interface: elements of other applications, their attributes, actions and observers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale::platform {

// Error codes with the desktop's numeric values.
enum class AXError : int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

inline int32_t code(AXError e) {
    return static_cast<int32_t>(e);
}

// A handle to a user-interface element of some process. Equal handles name the same element;
// `hash` is stable for the element's life. Backends give the token its meaning.
struct AXElement {
    enum class Kind : uint8_t { systemWide, application, window, other };
    Kind kind = Kind::other;
    int32_t pid = 0;
    uint64_t token = 0;

    uint64_t hash() const;
    friend bool operator==(const AXElement&, const AXElement&) = default;
};

// A window's whole frame, written at once: its top-left position and size, as the position and size
// attributes take them.
struct AXFrameWrite {
    AXElement window;
    Point position;
    Size size;
};

struct AXElementHasher {
    size_t operator()(const AXElement& e) const { return static_cast<size_t>(e.hash()); }
};

// An attribute value. Points and sizes are the desktop's top-left accessibility values.
using AXValue =
    std::variant<bool, int64_t, double, std::string, Point, Size, Rect, AXElement, std::vector<AXElement>>;

// Attribute, action and notification names.
namespace ax {
inline constexpr const char* role = "AXRole";
inline constexpr const char* subrole = "AXSubrole";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* position = "AXPosition";
inline constexpr const char* size = "AXSize";
inline constexpr const char* minimized = "AXMinimized";
inline constexpr const char* fullScreen = "AXFullScreen";
inline constexpr const char* modal = "AXModal";
inline constexpr const char* main = "AXMain";
inline constexpr const char* focused = "AXFocused";
inline constexpr const char* defaultButton = "AXDefaultButton";
inline constexpr const char* cancelButton = "AXCancelButton";
inline constexpr const char* closeButton = "AXCloseButton";
inline constexpr const char* windowNumber = "AXWindowNumber";
inline constexpr const char* identifier = "AXIdentifier";
inline constexpr const char* windows = "AXWindows";
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* mainWindow = "AXMainWindow";
inline constexpr const char* focusedApplication = "AXFocusedApplication";

inline constexpr const char* roleWindow = "AXWindow";
inline constexpr const char* roleApplication = "AXApplication";
inline constexpr const char* subroleStandardWindow = "AXStandardWindow";
inline constexpr const char* subroleDialog = "AXDialog";
inline constexpr const char* subroleFloatingWindow = "AXFloatingWindow";

inline constexpr const char* actionRaise = "AXRaise";
inline constexpr const char* actionPress = "AXPress";

inline constexpr const char* focusedWindowChangedNotification = "AXFocusedWindowChanged";
inline constexpr const char* mainWindowChangedNotification = "AXMainWindowChanged";
inline constexpr const char* windowCreatedNotification = "AXWindowCreated";
inline constexpr const char* uiElementDestroyedNotification = "AXUIElementDestroyed";
inline constexpr const char* windowMovedNotification = "AXWindowMoved";
inline constexpr const char* windowResizedNotification = "AXWindowResized";
inline constexpr const char* windowMiniaturizedNotification = "AXWindowMiniaturized";
inline constexpr const char* windowDeminiaturizedNotification = "AXWindowDeminiaturized";
inline constexpr const char* titleChangedNotification = "AXTitleChanged";
}  // namespace ax

// An observer for one process. Registered notifications are delivered on the main queue, and
// only while the observer is attached to the main loop.
class AXObserver {
  public:
    using Callback = std::function<void(const AXElement& element, const std::string& notification)>;
    virtual ~AXObserver() = default;
    virtual int32_t pid() const = 0;
    virtual AXError addNotification(const AXElement& element, const std::string& notification) = 0;
    virtual AXError removeNotification(const AXElement& element, const std::string& notification) = 0;
    // The run-loop source: attached, notifications flow; detached, they are dropped.
    virtual void attachToMainLoop() = 0;
    virtual void detachFromMainLoop() = 0;
};

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // Whether this process may use the interface; with `prompt`, the desktop may ask the user.
    virtual bool isProcessTrusted(bool prompt) = 0;
    // Whether the desktop has a permission the user grants to a program before it may use the interface.
    // Where it has none (X11), there is nothing to ask for and nothing to explain.
    virtual bool isPermissionRequired() const { return true; }
    virtual AXElement applicationElement(int32_t pid) = 0;
    virtual AXElement systemWideElement() = 0;

    // noValue when the attribute exists but holds nothing.
    virtual AXError copyAttributeValue(const AXElement& element, std::string_view attribute,
                                       AXValue& out) = 0;
    virtual AXError isAttributeSettable(const AXElement& element, std::string_view attribute,
                                        bool& settable) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute,
                                      const AXValue& value) = 0;
    virtual AXError performAction(const AXElement& element, std::string_view action) = 0;
    virtual AXError getPid(const AXElement& element, int32_t& pid) = 0;
    // Bounds how long a call on the element may wait for its application (0 restores the default).
    virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;
    virtual AXError createObserver(int32_t pid, AXObserver::Callback callback,
                                   std::shared_ptr<AXObserver>& out) = 0;

    // Whether setFrames writes frames here.
    virtual bool writesWholeFrames() const { return false; }
    // Writes whole frames where the desktop has one request for that: every request goes out before any
    // is waited for, then each window's own notification of its frame is awaited, all within the
    // longest messaging timeout of the windows and within `maximumWait` seconds (0: not at all); the wait
    // may end sooner where the desktop knows a request is waiting for the main thread. One
    // flag per write: whether the window now shows the frame asked for. None where the desktop has no
    // such request: callers write position and size.
    virtual std::optional<std::vector<bool>> setFrames(const std::vector<AXFrameWrite>& writes,
                                                       double maximumWait = kUnboundedWait) {
        (void)writes;
        (void)maximumWait;
        return std::nullopt;
    }
    static constexpr double kUnboundedWait = 1e9;
    // Whether the frame the last setFrames wrote to the window is still on its way: sent and neither
    // refused nor shown yet (the window manager has not answered).
    virtual bool isFrameWriteUnderWay(const AXElement& window) {
        (void)window;
        return false;
    }
    // Whether the frame write still on its way has had no answer at all yet: the window manager has not
    // moved the window, rather than moved it elsewhere (a window manager stopped or busy). Where the desktop
    // cannot tell them apart, whether the write is under way.
    virtual bool isFrameWriteUnanswered(const AXElement& window) { return isFrameWriteUnderWay(window); }
    // The frame size a window takes when asked for `requested`, by the size constraints it declares
    // (minimum, maximum, resize increments); none when it declares none.
    virtual std::optional<Size> declaredFrameSize(const AXElement& /*window*/, Size /*requested*/) {
        return std::nullopt;
    }
};

}  // namespace quenvale::platform
