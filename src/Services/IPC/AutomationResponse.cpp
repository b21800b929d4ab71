// Writing and reading reply lines.
#include "Services/IPC/AutomationResponse.hpp"

namespace quenvale {

// Builds replies and turns them into lines and back. The two factories keep the rule that a reply
// carries either a result or an error; encoded and decode do not check it, but handle each member
// independently.
AutomationResponse AutomationResponse::success(int64_t api, std::optional<std::string> cmd,
                                               JSONValue result) {
    return AutomationResponse{true, api, std::move(cmd), std::move(result), std::nullopt};
}

AutomationResponse AutomationResponse::failure(int64_t api, std::optional<std::string> cmd,
                                               AutomationError error) {
    return AutomationResponse{false, api, std::move(cmd), std::nullopt, std::move(error)};
}

std::optional<std::string> AutomationResponse::encoded() const {
    std::string out = ok ? R"({"ok":true,"api":)" : R"({"ok":false,"api":)";
    out += std::to_string(api);
    out += R"(,"cmd":)";
    if (cmd) {
        JSONValue::appendQuoted(out, *cmd);
    } else {
        out += "null";
    }
    // This tests whether a result is present, not whether it is null. A successful "resize" holds
    // a JSON null and is written as {"ok":true,"api":1,"cmd":"resize","result":null}.
    if (result) {
        out += R"(,"result":)";
        if (!result->encode(out)) return std::nullopt;
    }
    if (error) {
        out += R"(,"error":)";
        if (!error->toJSON().encode(out)) return std::nullopt;
    }
    out += '}';
    return out;
}

std::optional<AutomationResponse> AutomationResponse::decode(std::string_view text) {
    const auto document = JSONValue::decode(text);
    if (!document) return std::nullopt;
    const auto* ok = document->member("ok");
    const auto* api = document->member("api");
    if (!ok || !api || !ok->boolValue() || !api->intValue()) return std::nullopt;
    AutomationResponse response;
    response.ok = *ok->boolValue();
    response.api = *api->intValue();
    // A missing cmd and a null one both read as none, matching what encoded writes for a reply
    // without a command.
    if (const auto* cmd = document->member("cmd"); cmd && !cmd->isNull()) {
        response.cmd = cmd->stringValue();
        if (!response.cmd) return std::nullopt;
    }
    // Because null is skipped, a success holding a null result comes back without one and compares
    // unequal to the reply that was encoded.
    if (const auto* result = document->member("result"); result && !result->isNull())
        response.result = *result;
    if (const auto* error = document->member("error"); error && !error->isNull()) {
        response.error = AutomationError::fromJSON(*error);
        if (!response.error) return std::nullopt;
    }
    return response;
}

}  // namespace quenvale
