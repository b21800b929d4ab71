// Feeds request lines to the automation parser and router: nothing may throw or crash, every reply is
// one line that reads back as a reply, and a JSON value that was read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Services/IPC/AutomationCommandParser.hpp"
#include "Services/IPC/CommandRouter.hpp"

using namespace quenvale;

namespace {

// Answers every operation with no data, so the router's encoding runs on every accepted command.
class QuietAutomationBackend final : public AutomationBackend {
  public:
    JSONValue ping() override { return {}; }
    JSONValue listScreens() override { return {}; }
    JSONValue listSpaces() override { return {}; }
    JSONValue listPresets() override { return {}; }
    JSONValue listWorkspaces(const Selector& screen) override { return echo(screen); }
    JSONValue listWindows(const Selector& screen, const Selector&) override { return echo(screen); }
    JSONValue getState(const Selector& screen) override { return echo(screen); }
    void focus(LayoutEngine::Direction, const Selector&) override {}
    void move(LayoutEngine::Direction, const Selector&) override {
        throw AutomationBackendError::notAvailable("move is not offered");
    }
    void resize(AutomationResizeAction, double, const Selector&) override {}
    void rebalance() override {}
    void layout(LayoutEngine::LayoutPreset, const Selector&) override {}
    void cyclePreset(AutomationCycleDirection, const Selector&) override {}
    void activateWorkspace(const std::string&, const Selector&) override {}
    void moveNodeToWorkspace(const std::string&, const Selector&, bool) override {}
    void toggleAutoTiling(std::optional<bool>, const Selector&) override {}
    void setFloating(bool, const Selector&) override {}
    void setLayoutMode(LayoutEngine::AutoTilingLayout, const Selector&) override {}

  private:
    // Selectors come from the request, so their text reaches the encoder too.
    static JSONValue echo(const Selector& selector) {
        return selector ? JSONValue::string(*selector) : JSONValue::null();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const auto parsed = AutomationCommandParser::parse(line);
    if (const auto* failure = std::get_if<AutomationParseOutcome::Failure>(&parsed.value)) {
        // Only a line that is not a readable request lacks its command text, and then also its api.
        if (!failure->cmd && failure->api) std::abort();
    }

    static CommandRouter router(std::make_shared<QuietAutomationBackend>());
    const auto outcome = router.route(line);
    if (const auto* response = std::get_if<CommandRouter::Outcome::Response>(&outcome.value)) {
        if (response->line.find('\n') != std::string::npos) std::abort();
        const auto reply = AutomationResponse::decode(response->line);
        if (!reply) std::abort();
        // A failure carries an error and no result; a success no error.
        if (reply->ok == reply->error.has_value() || (!reply->ok && reply->result)) std::abort();
    }

    if (const auto value = JSONValue::decode(line)) {
        const auto text = value->encoded();
        if (!text) std::abort();  // what was read holds only finite numbers
        const auto back = JSONValue::decode(*text);
        if (!back || !(*back == *value)) std::abort();
    }
    return 0;
}
