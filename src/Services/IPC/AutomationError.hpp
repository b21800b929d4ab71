// The error object of a failed automation request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Services/IPC/AutomationErrorCode.hpp"
#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

struct AutomationError {
    AutomationErrorCode code = AutomationErrorCode::internalError;
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::vector<int64_t>> supported;

    static AutomationError badRequest(std::string message);
    static AutomationError unknownCommand(std::string message);
    static AutomationError invalidArgs(std::string message, std::optional<std::string> hint = std::nullopt);
    static AutomationError notAvailable(std::string message);
    static AutomationError blocked(std::string message);
    static AutomationError timedOut(std::string message);
    static AutomationError internalError(std::string message);
    // The refusal of any api but the one this build speaks, naming that one.
    static AutomationError unsupportedApi(int64_t api);

    // {"code", "message", "hint"?, "supported"?}
    JSONValue toJSON() const;
    // Nothing when "code" is not one of the codes or a member has the wrong type.
    static std::optional<AutomationError> fromJSON(const JSONValue& value);

    friend bool operator==(const AutomationError&, const AutomationError&) = default;
};

}  // namespace quenvale
