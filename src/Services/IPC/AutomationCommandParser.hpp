// Turns one request line into a typed command or a ready error object; owns the command table.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Services/IPC/AutomationCommand.hpp"
#include "Services/IPC/AutomationError.hpp"
#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

struct AutomationParseOutcome {
    struct Command {
        int64_t api = 1;
        std::string cmd;
        AutomationCommand command;
        friend bool operator==(const Command&, const Command&) = default;
    };
    // api: none for a line that is not a readable request, the client's value for an unsupported api,
    // else 1. cmd: none exactly when the line is not a readable request.
    struct Failure {
        std::optional<int64_t> api;
        std::optional<std::string> cmd;
        AutomationError error;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    std::variant<Command, Failure> value;
    friend bool operator==(const AutomationParseOutcome&, const AutomationParseOutcome&) = default;
};

class AutomationCommandParser {
  public:
    AutomationCommandParser() = delete;
    using Arguments = JSONValue::Object;

    // What the validators throw: one error object, always "invalid_args".
    struct ParseFailure : std::runtime_error {
        explicit ParseFailure(AutomationError e) : std::runtime_error(e.message), error(std::move(e)) {}
        AutomationError error;
    };

    // Never throws; every problem becomes a failure outcome.
    static AutomationParseOutcome parse(std::string_view line);
    // Matches the name exactly against the command table; throws ParseFailure.
    static AutomationCommand parseCommand(std::string_view cmd, const Arguments& args);

    // The validators, each reading one member of the arguments.
    static void ensureNoArgs(const Arguments& args, std::string_view cmd);
    static void ensureAllowed(const Arguments& args, const std::set<std::string, std::less<>>& allowed);
    static std::optional<std::string> optionalString(const Arguments& args, std::string_view name);
    static std::string requiredString(const Arguments& args, std::string_view name);
    static std::optional<bool> optionalBool(const Arguments& args, std::string_view name);
    static double optionalStep(const Arguments& args);
    static LayoutEngine::Direction requiredDirection(const Arguments& args);
    static AutomationResizeAction requiredResizeAction(const Arguments& args);
    static LayoutEngine::LayoutPreset requiredPreset(const Arguments& args);
    static AutomationCycleDirection requiredCycleDirection(const Arguments& args);
    static LayoutEngine::AutoTilingLayout requiredLayoutMode(const Arguments& args);
    static std::vector<AutomationSubscription> parseSubscriptions(const Arguments& args);

    // Step of "resize" when none is given, in points.
    static constexpr double defaultResizeStep = 40;
};

}  // namespace quenvale
