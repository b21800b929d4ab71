// The window manager's construction and its reads and tests of single windows: attributes, frames in
// screen coordinates, eligibility, dialogs, full screen, focus, minimise and the permission check.
#include "Services/Accessibility/WindowManager.hpp"

#include <cmath>
#include <stdexcept>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/DialogHeuristic.hpp"
#include "Services/Accessibility/FullscreenHeuristic.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::AXValue;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace ax = platform::ax;

// Builds the manager and answers questions about one window at a time. Attribute reads go through
// one typed helper that turns a failed call or a value of another type into none, and each test
// decides what none means for it. currentFrame joins position and size into screen coordinates,
// and the eligibility, full-screen and movability tests build on it. The reads keep no result, so
// each call asks the application again and two calls may differ. Construction goes through create,
// which throws when a pointer is missing; appInfo is not checked.
std::shared_ptr<WindowManager> WindowManager::create(Dependencies dependencies) {
    if (!dependencies.accessibility || !dependencies.windowList || !dependencies.screens ||
        !dependencies.workspace || !dependencies.mainQueue || !dependencies.userDefaults ||
        !dependencies.spaceResolver) {
        throw std::invalid_argument("WindowManager needs every dependency");
    }
    return std::make_shared<WindowManager>(Token{}, std::move(dependencies));
}

std::shared_ptr<WindowManager> WindowManager::shared() {
    return platform::sharedService<WindowManager>([] {
        auto& p = platform::current();
        // The entries are positional and must follow the order in which Dependencies declares
        // them.
        return create(Dependencies{p.accessibility, p.windowList, p.screens, p.workspace, p.mainQueue,
                                   p.standardDefaults, &ActiveSpaceResolver::shared(), p.appInfo});
    });
}

// Public because make_shared has to reach it; the manager hands out shared_from_this, so it must
// be owned by a shared_ptr.
WindowManager::WindowManager(Token, Dependencies dependencies) : deps_(std::move(dependencies)) {}

WindowManager::~WindowManager() {
    cancelAllAnimations();
}

// ---- Attribute reads

void WindowManager::configureMessagingTimeout(const AXElement& element) {
    // The limit is set on one element, which is why callers repeat it for an application and for
    // each window they ask.
    ax().setMessagingTimeout(element, messagingTimeout);
}

namespace {

template <typename T>
std::optional<T> read(platform::Accessibility& ax, const AXElement& element, const char* attribute) {
    AXValue value;
    if (ax.copyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    // The value must hold exactly this type; nothing is converted, so a number read as a bool
    // gives none.
    if (const T* v = std::get_if<T>(&value)) return *v;
    return std::nullopt;
}

}  // namespace

std::optional<Point> WindowManager::copyCGPointAttribute(const char* attribute, const AXElement& element) {
    return read<Point>(ax(), element, attribute);
}

std::optional<Size> WindowManager::copyCGSizeAttribute(const char* attribute, const AXElement& element) {
    return read<Size>(ax(), element, attribute);
}

std::optional<bool> WindowManager::boolAttribute(const char* attribute, const AXElement& element) {
    return read<bool>(ax(), element, attribute);
}

std::optional<std::string> WindowManager::stringAttribute(const char* attribute, const AXElement& element) {
    return read<std::string>(ax(), element, attribute);
}

std::optional<bool> WindowManager::attributeExists(const char* attribute, const AXElement& element) {
    AXValue value;
    switch (ax().copyAttributeValue(element, attribute, value)) {
        case AXError::success:
            return true;
        case AXError::noValue:  // the attribute is there and empty
            return false;
        // An unsupported attribute or an application that did not answer leaves the question open,
        // which is not the same as an empty attribute.
        default:
            return std::nullopt;
    }
}

std::optional<uint32_t> WindowManager::windowNumber(const AXElement& window) {
    AXValue value;
    if (ax().copyAttributeValue(window, ax::windowNumber, value) != AXError::success) return std::nullopt;
    // Values other than an integer or a double are refused before WindowID converts them.
    if (!std::holds_alternative<int64_t>(value) && !std::holds_alternative<double>(value))
        return std::nullopt;
    return WindowID::windowNumber(value);
}

std::optional<std::string> WindowManager::title(const AXElement& window) {
    configureMessagingTimeout(window);
    return stringAttribute(ax::title, window);
}

std::optional<int32_t> WindowManager::processIdentifier(const AXElement& element) {
    int32_t pid = 0;
    if (ax().getPid(element, pid) != AXError::success) return std::nullopt;
    return pid;
}

std::optional<std::string> WindowManager::bundleIdentifierForWindowElement(const AXElement& window) {
    const auto pid = processIdentifier(window);
    if (!pid) return std::nullopt;
    const auto app = deps_.workspace->runningApplication(*pid);
    // None covers both an owner that is no longer listed and an application without a bundle
    // identifier.
    return app ? app->bundleIdentifier : std::nullopt;
}

std::optional<std::vector<AXElement>> WindowManager::applicationWindows(int32_t pid) {
    const AXElement application = ax().applicationElement(pid);
    configureMessagingTimeout(application);
    // None means the read failed; an application that answers with no windows gives an empty list.
    return read<std::vector<AXElement>>(ax(), application, ax::windows);
}

// ---- Coordinates

std::optional<Rect> WindowManager::appKitRect(Point axPosition, Size size,
                                              const std::vector<platform::Screen>& screens) {
    if (screens.empty()) return std::nullopt;
    // Global top-left coordinates hang from the primary screen's top edge, whichever screen the window is on.
    const double top = screens.front().frame.maxY();
    // The y axis is flipped and the origin moves from the top edge to the bottom one. With the
    // primary screen's top at 1080, a window at y 100 and 300 high gets y = 1080 - 100 - 300 =
    // 680.
    return Rect(axPosition.x, top - axPosition.y - size.height, size.width, size.height).integral();
}

Point WindowManager::axPosition(const Rect& rect, const std::vector<platform::Screen>& screens) {
    const double top = screens.empty() ? 0 : screens.front().frame.maxY();
    // The inverse of appKitRect except for its rounding: a rectangle from y 680 to 980 under a top
    // of 1080 goes back to y 100. Without screens the top counts as 0.
    return Point{rect.minX(), top - rect.maxY()};
}

std::optional<Rect> WindowManager::currentFrame(const AXElement& window) {
    configureMessagingTimeout(window);
    const auto position = copyCGPointAttribute(ax::position, window);
    if (!position) return std::nullopt;
    const auto size = copyCGSizeAttribute(ax::size, window);
    if (!size) return std::nullopt;
    return appKitRect(*position, *size, screens());
}

double WindowManager::overlapArea(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    return i.isNull() || i.isEmpty() ? 0 : i.width() * i.height();
}

double WindowManager::distanceBetween(const Rect& a, const Rect& b) {
    // Measured between centres, so overlapping rectangles still have a distance: centres 3 apart
    // across and 4 apart in height give 5.
    return std::hypot(a.midX() - b.midX(), a.midY() - b.midY());
}

// ---- Window tests

bool WindowManager::isEligiblePrimaryWindow(const AXElement& window) {
    // Reads that fail count in the window's favour; only a definite contrary answer excludes it. A
    // readable frame of 180 by 120 passes, one of 179 by 400 does not.
    configureMessagingTimeout(window);
    if (boolAttribute(ax::minimized, window).value_or(false)) return false;
    if (auto role = stringAttribute(ax::role, window); role && *role != ax::roleWindow) return false;
    if (auto subrole = stringAttribute(ax::subrole, window);
        subrole && !subrole->empty() && *subrole != ax::subroleStandardWindow) {
        return false;
    }
    const auto frame = currentFrame(window);
    if (!frame) return true;
    return frame->width() >= minimumEligibleWidth && frame->height() >= minimumEligibleHeight;
}

bool WindowManager::isDialogWindowElement(const AXElement& window) {
    configureMessagingTimeout(window);
    // All four attributes are read before the heuristic runs, even when the subrole alone would
    // decide. For the buttons, presence is what counts: an empty button attribute gives false.
    return DialogHeuristic::isDialog(
        stringAttribute(ax::subrole, window), attributeExists(ax::defaultButton, window),
        attributeExists(ax::cancelButton, window), boolAttribute(ax::modal, window));
}

bool WindowManager::isFullscreenWindow(const AXElement& window) {
    configureMessagingTimeout(window);
    const auto flag = boolAttribute(ax::fullScreen, window);
    if (flag) return *flag;
    const auto frame = currentFrame(window);
    // An unreadable frame, or no matching screen, counts as not full screen, so
    // isEligibleTilingWindow does not drop the window on that ground.
    if (!frame) return false;
    const auto screen = ActiveScreenResolver::screen(frame, screens());
    if (!screen) return false;
    // Deduced from the height kept out of the visible frame, with one point of slack: on a
    // 1080-point screen a visible height of 1055 gives true, while 1080 or 1079 gives false.
    const bool menuBarVisible = screen->frame.height() - 1 > screen->visibleFrame.height();
    // The flag goes in as none because a window that has one was answered above, leaving the
    // comparison of frames.
    return FullscreenHeuristic::isFullscreen(std::nullopt, *frame, screen->frame, menuBarVisible,
                                             frameTolerance);
}

bool WindowManager::isEligibleTilingWindow(const AXElement& window) {
    // The full-screen test costs further reads and runs only for windows that pass the first one.
    return isEligiblePrimaryWindow(window) && !isFullscreenWindow(window);
}

bool WindowManager::canMoveWindow(const AXElement& window) {
    configureMessagingTimeout(window);
    bool positionSettable = false;
    bool sizeSettable = false;
    if (ax().isAttributeSettable(window, ax::position, positionSettable) != AXError::success) return false;
    if (ax().isAttributeSettable(window, ax::size, sizeSettable) != AXError::success) return false;
    if (!positionSettable || !sizeSettable) return false;
    // Settable attributes are not enough: the frame must be readable, and below, the owner must
    // still be running.
    if (!currentFrame(window)) return false;
    const auto pid = processIdentifier(window);
    return pid && deps_.workspace->runningApplication(*pid).has_value();
}

// ---- Frontmost window, focus and minimise

std::optional<AXElement> WindowManager::getFrontmostWindow() {
    const auto app = deps_.workspace->frontmostApplication();
    if (!app) return std::nullopt;
    const AXElement application = ax().applicationElement(app->processIdentifier);
    configureMessagingTimeout(application);
    // The focused window is returned as reported, without an eligibility test; a dialog can
    // therefore be the answer.
    if (auto focused = read<AXElement>(ax(), application, ax::focusedWindow)) return focused;
    return firstUsableWindow(application);
}

std::optional<AXElement> WindowManager::firstUsableWindow(const AXElement& application) {
    const auto windows = read<std::vector<AXElement>>(ax(), application, ax::windows);
    if (!windows || windows->empty()) return std::nullopt;
    // Second choice: the first window with a non-empty frame, kept in case none is eligible.
    std::optional<AXElement> withFrame;
    for (const AXElement& window : *windows) {
        const auto frame = currentFrame(window);
        if (!frame || frame->isEmpty()) continue;
        if (isEligiblePrimaryWindow(window)) return window;
        if (!withFrame) withFrame = window;
    }
    // A non-empty list always gives a window. If the first has no frame, the second is an
    // ineligible panel and the third is eligible, the third wins; without the third, the panel
    // does.
    return withFrame ? withFrame : windows->front();
}

WindowManager::FocusOutcome WindowManager::focus(const AXElement& window) {
    const auto pid = processIdentifier(window);
    if (!pid) return FocusOutcome::refused;
    const AXElement application = ax().applicationElement(*pid);
    configureMessagingTimeout(application);
    configureMessagingTimeout(window);
    // Checked before activation, so a request for an application that has gone changes nothing.
    if (!deps_.workspace->runningApplication(*pid)) return FocusOutcome::refused;
    deps_.workspace->activate(*pid);
    ax().performAction(window, ax::actionRaise);  // the focus write below decides
    // Written on the application element, with the window as the value, since the focused window
    // is an attribute of the application.
    const AXError written = ax().setAttributeValue(application, ax::focusedWindow, window);
    if (written == AXError::cannotComplete) return FocusOutcome::notAnswered;
    if (written != AXError::success) return FocusOutcome::refused;
    // An accepted write does not prove that the focus moved, so it is read back; a failed read or
    // another window counts as refused.
    const auto focused = read<AXElement>(ax(), application, ax::focusedWindow);
    return focused && *focused == window ? FocusOutcome::focused : FocusOutcome::refused;
}

bool WindowManager::setWindowMinimized(const AXElement& window, bool minimized) {
    configureMessagingTimeout(window);
    return ax().setAttributeValue(window, ax::minimized, minimized) == AXError::success;
}

bool WindowManager::checkAccessibilityPermissions() {
    // The argument tells whether the user may be prompted; this check stays silent, unlike the
    // request below.
    return ax().isProcessTrusted(false);
}

bool WindowManager::requestAccessibilityPermissionsPrompt() {
    const bool trusted = ax().isProcessTrusted(true);
    const auto& info = deps_.appInfo;
    SnapLog(
        "Accessibility",
        [&] {
            return std::string("AX permission request result=") + (trusted ? "true" : "false") +
                   " bundle=" + (info.bundleIdentifier.empty() ? "<nil>" : info.bundleIdentifier) +
                   " path=" + info.executablePath;
        },
        SessionLogLevel::debug);
    return trusted;
}

}  // namespace quenvale
