// The operations the command router runs, and the failures they report.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"
#include "Services/IPC/AutomationCommand.hpp"
#include "Services/IPC/AutomationError.hpp"
#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

// Thrown by a backend operation; the router turns it into an error object with the same message.
class AutomationBackendError : public std::runtime_error {
  public:
    enum class Kind { notAvailable, blocked, timedOut, invalidArgs, internalError };

    static AutomationBackendError notAvailable(const std::string& message) {
        return {Kind::notAvailable, message};
    }
    static AutomationBackendError blocked(const std::string& message) { return {Kind::blocked, message}; }
    static AutomationBackendError timedOut(const std::string& message) { return {Kind::timedOut, message}; }
    static AutomationBackendError invalidArgs(const std::string& message) {
        return {Kind::invalidArgs, message};
    }
    static AutomationBackendError internalError(const std::string& message) {
        return {Kind::internalError, message};
    }

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }
    // The error object: the matching code and this message, never a hint.
    AutomationError automationError() const;

  private:
    AutomationBackendError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// Implemented by the program's backend over the window manager and the orchestrator, and by fakes in
// tests. Every operation runs on the main thread. All but the four plain queries may throw
// AutomationBackendError.
class AutomationBackend {
  public:
    using Selector = std::optional<std::string>;
    virtual ~AutomationBackend() = default;

    virtual JSONValue ping() = 0;
    virtual JSONValue listScreens() = 0;
    virtual JSONValue listSpaces() = 0;
    virtual JSONValue listPresets() = 0;
    virtual JSONValue listWorkspaces(const Selector& screen) = 0;
    virtual JSONValue listWindows(const Selector& screen, const Selector& workspace) = 0;
    virtual JSONValue getState(const Selector& screen) = 0;
    virtual void focus(LayoutEngine::Direction direction, const Selector& window) = 0;
    virtual void move(LayoutEngine::Direction direction, const Selector& window) = 0;
    virtual void resize(AutomationResizeAction action, double step, const Selector& window) = 0;
    virtual void rebalance() = 0;
    virtual void layout(LayoutEngine::LayoutPreset preset, const Selector& screen) = 0;
    virtual void cyclePreset(AutomationCycleDirection direction, const Selector& screen) = 0;
    virtual void activateWorkspace(const std::string& workspace, const Selector& screen) = 0;
    virtual void moveNodeToWorkspace(const std::string& workspace, const Selector& window, bool follow) = 0;
    virtual void toggleAutoTiling(std::optional<bool> enabled, const Selector& screen) = 0;
    virtual void setFloating(bool floating, const Selector& window) = 0;
    virtual void setLayoutMode(LayoutEngine::AutoTilingLayout mode, const Selector& screen) = 0;
};

}  // namespace quenvale
