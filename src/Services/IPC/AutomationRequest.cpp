// Reading a request line.
#include "Services/IPC/AutomationRequest.hpp"

namespace quenvale {

// Reads a request line strictly, giving nothing at the first member that is missing or mistyped.
// The api number is only read, not compared with apiVersion, so a request with api 2 still
// decodes.
std::optional<AutomationRequest> AutomationRequest::decode(std::string_view text) {
    const auto document = JSONValue::decode(text);
    if (!document || document->kind() != JSONValue::Kind::object) return std::nullopt;
    const auto* api = document->member("api");
    const auto* cmd = document->member("cmd");
    if (!api || !cmd || !api->intValue() || !cmd->stringValue()) return std::nullopt;
    AutomationRequest request;
    request.api = *api->intValue();
    request.cmd = *cmd->stringValue();
    if (const auto* args = document->member("args")) {
        // A null "args" is refused like any other non-object; only leaving the member out means no
        // arguments.
        request.args = args->objectValue();
        if (!request.args) return std::nullopt;
    }
    return request;
}

}  // namespace quenvale
