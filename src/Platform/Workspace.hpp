// Running applications, the frontmost one, workspace notifications and desktop settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenvale::platform {

class NotificationCenter;

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApplication {
    int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::optional<std::string> executablePath;

    // "<name> (pid)" style text used when an application is described in a log line.
    std::string description() const;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// An application's icon: its own pixels (ARGB32, not premultiplied, rows from the top) or, when it
// publishes none, an image file of the desktop's icon theme (PNG or XPM).
struct ApplicationIcon {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    std::optional<std::string> file;
    friend bool operator==(const ApplicationIcon&, const ApplicationIcon&) = default;
};

class Workspace {
  public:
    // Posted on the workspace's own notification centre. The activation, launch and
    // termination notifications carry the RunningApplication under applicationKey.
    static constexpr const char* didActivateApplicationNotification =
        "NSWorkspaceDidActivateApplicationNotification";
    static constexpr const char* didLaunchApplicationNotification =
        "NSWorkspaceDidLaunchApplicationNotification";
    static constexpr const char* didTerminateApplicationNotification =
        "NSWorkspaceDidTerminateApplicationNotification";
    static constexpr const char* activeSpaceDidChangeNotification =
        "NSWorkspaceActiveSpaceDidChangeNotification";
    static constexpr const char* willSleepNotification = "NSWorkspaceWillSleepNotification";
    static constexpr const char* didWakeNotification = "NSWorkspaceDidWakeNotification";
    static constexpr const char* applicationKey = "NSWorkspaceApplicationKey";

    virtual ~Workspace() = default;
    // In launch order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The running application with the pid; desktops that keep their list may answer without building it.
    virtual std::optional<RunningApplication> runningApplication(int32_t pid) const;
    // The name in the installed application's own description (its bundle name) for a bundle identifier,
    // whether or not it runs; none when no such application is found. Backends without a lookup find none.
    virtual std::optional<std::string> applicationBundleName(const std::string& bundleIdentifier) const {
        (void)bundleIdentifier;
        return std::nullopt;
    }
    // The icon of a running application, the size nearest `preferredSize` pixels where it offers
    // several; none when it has none. Backends without icons find none.
    virtual std::optional<ApplicationIcon> applicationIcon(int32_t pid, int preferredSize) const {
        (void)pid;
        (void)preferredSize;
        return std::nullopt;
    }
    virtual bool activate(int32_t pid) = 0;
    virtual NotificationCenter& notificationCenter() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual bool reduceMotion() const = 0;
    virtual bool reduceTransparency() const = 0;
    virtual bool increaseContrast() const = 0;
    virtual void beep() = 0;
};

}  // namespace quenvale::platform
