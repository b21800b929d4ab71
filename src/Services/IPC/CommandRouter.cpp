// Routing of parsed commands to the backend and the mapping of its failures.
#include "Services/IPC/CommandRouter.hpp"

#include <type_traits>

#include "Services/IPC/AutomationCommandParser.hpp"
#include "Services/IPC/AutomationRequest.hpp"

namespace quenvale {

// Carries a request line through parsing, dispatch and encoding to a single outcome. A parse
// failure is answered without touching the backend, and a subscription is handed back for the
// server to answer. Every other command goes to the backend, whose result or exception becomes the
// reply. The backend pointer is dereferenced without a check, so it must not be null.
CommandRouter::CommandRouter(std::shared_ptr<AutomationBackend> backend) : backend_(std::move(backend)) {}

std::string CommandRouter::encode(const AutomationResponse& response) {
    auto line = response.encoded();
    // The fallback line is fixed, so it reports api 1 and a null cmd whatever the request held.
    return line ? std::move(*line) : std::string(AutomationResponse::encodingFailedLine);
}

CommandRouter::Outcome CommandRouter::route(std::string_view line) {
    auto parsed = AutomationCommandParser::parse(line);
    if (auto* failure = std::get_if<AutomationParseOutcome::Failure>(&parsed.value)) {
        // An unreadable line has no api of its own and is answered with api 1; an unsupported api
        // is echoed, so a request with api 2 gets a reply with api 2.
        return {Outcome::Response{encode(AutomationResponse::failure(
            failure->api.value_or(AutomationRequest::apiVersion), failure->cmd, failure->error))}};
    }
    auto& command = std::get<AutomationParseOutcome::Command>(parsed.value);
    // Subscriptions must leave here, before dispatch, which has no backend call for them and
    // throws instead.
    if (auto* subscribe = std::get_if<AutomationCommand::Subscribe>(&command.command.value)) {
        return {Outcome::Subscribe{command.api, command.cmd, std::move(subscribe->events)}};
    }
    try {
        auto result = dispatch(command.command);
        // The command has already run at this point. If its result cannot be encoded, the client
        // receives the fallback line although the backend has acted.
        return {Outcome::Response{
            encode(AutomationResponse::success(command.api, command.cmd, std::move(result)))}};
    } catch (const AutomationBackendError& error) {
        // Backend failures keep their own code and message; this handler has to stand before the
        // catch-all to be reached.
        return {Outcome::Response{
            encode(AutomationResponse::failure(command.api, command.cmd, error.automationError()))}};
    } catch (...) {
        // Details of an unexpected exception are dropped, and the client sees only a fixed message
        // under "internal_error".
        return {Outcome::Response{encode(AutomationResponse::failure(
            command.api, command.cmd, AutomationError::internalError("Unexpected internal error")))}};
    }
}

JSONValue CommandRouter::dispatch(const AutomationCommand& command) {
    using C = AutomationCommand;
    auto& backend = *backend_;
    // The visitor is compiled once per command type, and if constexpr discards the branches that
    // do not match. Without it the code would not compile, since c.screen, for example, does not
    // exist on each type.
    return std::visit(
        [&backend](const auto& c) -> JSONValue {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::Ping>) {
                return backend.ping();
            } else if constexpr (std::is_same_v<T, C::ListScreens>) {
                return backend.listScreens();
            } else if constexpr (std::is_same_v<T, C::ListSpaces>) {
                return backend.listSpaces();
            } else if constexpr (std::is_same_v<T, C::ListPresets>) {
                return backend.listPresets();
            } else if constexpr (std::is_same_v<T, C::Rebalance>) {
                // Calls without a return leave the chain and reach the shared null result at the
                // end, so a query added here must return its value or its data is lost.
                backend.rebalance();
            } else if constexpr (std::is_same_v<T, C::ListWorkspaces>) {
                return backend.listWorkspaces(c.screen);
            } else if constexpr (std::is_same_v<T, C::ListWindows>) {
                return backend.listWindows(c.screen, c.workspace);
            } else if constexpr (std::is_same_v<T, C::GetState>) {
                return backend.getState(c.screen);
            } else if constexpr (std::is_same_v<T, C::Focus>) {
                backend.focus(c.direction, c.window);
            } else if constexpr (std::is_same_v<T, C::Move>) {
                backend.move(c.direction, c.window);
            } else if constexpr (std::is_same_v<T, C::Resize>) {
                backend.resize(c.action, c.step, c.window);
            } else if constexpr (std::is_same_v<T, C::Layout>) {
                backend.layout(c.preset, c.screen);
            } else if constexpr (std::is_same_v<T, C::CyclePreset>) {
                backend.cyclePreset(c.direction, c.screen);
            } else if constexpr (std::is_same_v<T, C::ActivateWorkspace>) {
                backend.activateWorkspace(c.workspace, c.screen);
            } else if constexpr (std::is_same_v<T, C::MoveNodeToWorkspace>) {
                backend.moveNodeToWorkspace(c.workspace, c.window, c.follow);
            } else if constexpr (std::is_same_v<T, C::ToggleAutoTiling>) {
                backend.toggleAutoTiling(c.enabled, c.screen);
            } else if constexpr (std::is_same_v<T, C::SetFloating>) {
                backend.setFloating(c.floating, c.window);
            } else if constexpr (std::is_same_v<T, C::SetLayoutMode>) {
                backend.setLayoutMode(c.mode, c.screen);
            } else {
                // Turns a forgotten command into a compile error: a new alternative in the variant
                // without a branch above lands here and fails the assertion.
                static_assert(std::is_same_v<T, C::Subscribe>);
                // Subscriptions are answered by the server and never get here.
                throw AutomationBackendError::internalError("Unexpected internal error");
            }
            // The null is a real result, so the reply to an action still has a "result" member.
            return JSONValue::null();
        },
        command.value);
}

}  // namespace quenvale
