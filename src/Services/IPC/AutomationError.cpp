// Error objects and their JSON form.
#include "Services/IPC/AutomationError.hpp"

#include "Services/IPC/AutomationRequest.hpp"

namespace quenvale {

namespace {

// Builds the error objects of failed requests and converts them to and from JSON. Each named
// factory fixes one code and passes its message to the shared helper, which leaves hint and
// supported empty; invalidArgs and unsupportedApi fill those in afterwards. toJSON and fromJSON
// mirror each other, so a change to a member's name or type has to be made in both.
AutomationError makeAutomationError(AutomationErrorCode code, std::string message) {
    AutomationError error;
    error.code = code;
    error.message = std::move(message);
    return error;
}

}  // namespace

AutomationError AutomationError::badRequest(std::string message) {
    return makeAutomationError(AutomationErrorCode::badRequest, std::move(message));
}

AutomationError AutomationError::unknownCommand(std::string message) {
    return makeAutomationError(AutomationErrorCode::unknownCommand, std::move(message));
}

AutomationError AutomationError::invalidArgs(std::string message, std::optional<std::string> hint) {
    auto error = makeAutomationError(AutomationErrorCode::invalidArgs, std::move(message));
    error.hint = std::move(hint);
    return error;
}

AutomationError AutomationError::notAvailable(std::string message) {
    return makeAutomationError(AutomationErrorCode::notAvailable, std::move(message));
}

AutomationError AutomationError::blocked(std::string message) {
    return makeAutomationError(AutomationErrorCode::blocked, std::move(message));
}

AutomationError AutomationError::timedOut(std::string message) {
    return makeAutomationError(AutomationErrorCode::timedOut, std::move(message));
}

AutomationError AutomationError::internalError(std::string message) {
    return makeAutomationError(AutomationErrorCode::internalError, std::move(message));
}

// For api 3 the message reads "Unsupported api 3; this build speaks api 1", the hint is set
// "api":1 and supported is [1]. The spoken version comes from AutomationRequest::apiVersion in all
// three places, so they change together.
AutomationError AutomationError::unsupportedApi(int64_t api) {
    const auto spoken = std::to_string(AutomationRequest::apiVersion);
    auto error =
        makeAutomationError(AutomationErrorCode::unsupportedApi,
                            "Unsupported api " + std::to_string(api) + "; this build speaks api " + spoken);
    error.hint = "set \"api\":" + spoken;
    error.supported = std::vector<int64_t>{AutomationRequest::apiVersion};
    return error;
}

JSONValue AutomationError::toJSON() const {
    JSONValue::Object members{{"code", JSONValue::string(std::string(rawValue(code)))},
                              {"message", JSONValue::string(message)}};
    // Empty optionals are left out rather than written as null; fromJSON accepts either form.
    if (hint) members.emplace("hint", JSONValue::string(*hint));
    if (supported) {
        JSONValue::Array versions;
        for (const auto v : *supported) versions.push_back(JSONValue::integer(v));
        members.emplace("supported", JSONValue::array(std::move(versions)));
    }
    return JSONValue::object(std::move(members));
}

std::optional<AutomationError> AutomationError::fromJSON(const JSONValue& value) {
    const auto* codeMember = value.member("code");
    const auto* messageMember = value.member("message");
    if (!codeMember || !messageMember) return std::nullopt;
    const auto codeText = codeMember->stringValue();
    const auto message = messageMember->stringValue();
    if (!codeText || !message) return std::nullopt;
    // A code string missing from the table rejects the whole object; no substitute code is chosen.
    const auto code = automationErrorCode(*codeText);
    if (!code) return std::nullopt;
    auto error = makeAutomationError(*code, *message);
    // A null hint counts as absent. A hint of another type, such as 5, leaves error.hint empty
    // after the read, and that rejects the object.
    if (const auto* hint = value.member("hint"); hint && !hint->isNull()) {
        error.hint = hint->stringValue();
        if (!error.hint) return std::nullopt;
    }
    if (const auto* supported = value.member("supported"); supported && !supported->isNull()) {
        const auto elements = supported->arrayValue();
        if (!elements) return std::nullopt;
        std::vector<int64_t> versions;
        // One element that is not an integer discards the whole error, not just that element. An
        // empty array is kept as an empty list, which compares unequal to an absent one.
        for (const auto& element : *elements) {
            const auto v = element.intValue();
            if (!v) return std::nullopt;
            versions.push_back(*v);
        }
        error.supported = std::move(versions);
    }
    return error;
}

}  // namespace quenvale
