// The command table: every command with its arguments and defaults, and every refusal with its message.
#include <gtest/gtest.h>

#include <string>

#include "Services/IPC/AutomationCommandParser.hpp"

using namespace quenvale;

namespace {

using C = AutomationCommand;
using Direction = LayoutEngine::Direction;
using Preset = LayoutEngine::LayoutPreset;
using Group = AutomationSubscription;

// Builds one request line for api 1. The arguments are inserted as raw JSON and the command is not
// escaped, so callers must pass text that is valid inside the line. Empty args leave the key out
// altogether: request("ping") gives {"api":1,"cmd":"ping"}, while request("ping", "{}") sends an
// empty object, and both must parse alike.
std::string request(const std::string& cmd, const std::string& args = "") {
    std::string line = R"({"api":1,"cmd":")" + cmd + "\"";
    if (!args.empty()) line += R"(,"args":)" + args;
    return line + "}";
}

// Rows with optional arguments left out fix the defaults: a resize step of 40, follow set to true,
// and no window or screen. Leaving out "events" subscribes to all five groups, whereas an empty
// array subscribes to none. Repeated events are dropped and the order of first mention is kept, so
// preset, focus, preset becomes preset, focus.
TEST(AutomationCommandParserTest, ParsesEveryCommandWithItsArgumentsAndDefaults) {
    // The expected command is compared as a whole value, so a row covers every argument at once.
    // Some words differ from the enum they map to: "up" becomes Direction::top and "down"
    // Direction::bottom, and "float" and "tile" share one command with opposite flags.
    struct Case {
        std::string line;
        AutomationCommand expected;
    } cases[] = {
        {request("ping"), {C::Ping{}}},
        {request("ping", "{}"), {C::Ping{}}},
        {request("list-screens"), {C::ListScreens{}}},
        {request("list-spaces"), {C::ListSpaces{}}},
        {request("list-presets"), {C::ListPresets{}}},
        {request("rebalance"), {C::Rebalance{}}},
        {request("list-workspaces"), {C::ListWorkspaces{}}},
        {request("list-workspaces", R"({"screen":"main"})"), {C::ListWorkspaces{"main"}}},
        {request("list-windows", R"({"workspace":"workspace-2","screen":"S|1"})"),
         {C::ListWindows{"S|1", "workspace-2"}}},
        {request("get-state", R"({"screen":"x"})"), {C::GetState{"x"}}},
        {request("focus", R"({"direction":"left"})"), {C::Focus{Direction::left, std::nullopt}}},
        {request("focus", R"({"direction":"up","window":"window-9"})"),
         {C::Focus{Direction::top, "window-9"}}},
        {request("move", R"({"direction":"down"})"), {C::Move{Direction::bottom, std::nullopt}}},
        {request("move", R"({"direction":"right"})"), {C::Move{Direction::right, std::nullopt}}},
        {request("resize", R"({"action":"shrink"})"),
         {C::Resize{AutomationResizeAction::shrink, 40, std::nullopt}}},
        {request("resize", R"({"action":"enlarge","step":12.5,"window":"w"})"),
         {C::Resize{AutomationResizeAction::enlarge, 12.5, "w"}}},
        {request("resize", R"({"action":"enlarge","step":3})"),
         {C::Resize{AutomationResizeAction::enlarge, 3, {}}}},
        {request("layout", R"({"preset":"mainStackLeft"})"),
         {C::Layout{Preset::mainStackLeft, std::nullopt}}},
        {request("layout", R"({"preset":"grid2x2","screen":"s"})"), {C::Layout{Preset::grid2x2, "s"}}},
        {request("cycle-preset", R"({"direction":"backward"})"),
         {C::CyclePreset{AutomationCycleDirection::backward, std::nullopt}}},
        {request("workspace", R"({"workspace":"workspace-3"})"),
         {C::ActivateWorkspace{"workspace-3", std::nullopt}}},
        {request("move-node-to-workspace", R"({"workspace":"workspace-2"})"),
         {C::MoveNodeToWorkspace{"workspace-2", std::nullopt, true}}},
        {request("move-node-to-workspace", R"({"workspace":"w","window":"x","follow":false})"),
         {C::MoveNodeToWorkspace{"w", "x", false}}},
        {request("toggle-auto-tiling"), {C::ToggleAutoTiling{std::nullopt, std::nullopt}}},
        {request("toggle-auto-tiling", R"({"enabled":true,"screen":"s"})"), {C::ToggleAutoTiling{true, "s"}}},
        {request("float"), {C::SetFloating{true, std::nullopt}}},
        {request("tile", R"({"window":"window-1"})"), {C::SetFloating{false, "window-1"}}},
        {request("layout-mode", R"({"mode":"accordion"})"),
         {C::SetLayoutMode{LayoutEngine::AutoTilingLayout::accordion, std::nullopt}}},
        {request("subscribe"),
         {C::Subscribe{{Group::focus, Group::windows, Group::workspace, Group::preset, Group::autoTiling}}}},
        {request("subscribe", R"({"events":[]})"), {C::Subscribe{{}}}},
        {request("subscribe", R"({"events":["preset","focus","preset"]})"),
         {C::Subscribe{{Group::preset, Group::focus}}}},
        {request("subscribe", R"({"events":["auto_tiling"]})"), {C::Subscribe{{Group::autoTiling}}}},
        // Surrounding white space, Unicode included, and a carriage return are trimmed.
        {"  \t" + request("ping") + "\r\n", {C::Ping{}}},
        {"\u3000" + request("ping") + "\u00a0", {C::Ping{}}},
        // Unknown top-level members are ignored.
        {R"({"api":1,"cmd":"ping","id":7})", {C::Ping{}}},
    };
    for (const auto& c : cases) {
        // The trace puts the request line into each failure message, as the rows carry no names.
        SCOPED_TRACE(c.line);
        const auto outcome = AutomationCommandParser::parse(c.line);
        // get_if gives a null pointer when the outcome holds a failure, which lets the test report
        // the parser's message instead of throwing.
        const auto* command = std::get_if<AutomationParseOutcome::Command>(&outcome.value);
        // The streamed part is evaluated only when the assertion fails. In that case the outcome
        // holds a Failure and std::get can't throw.
        ASSERT_NE(command, nullptr) << std::get<AutomationParseOutcome::Failure>(outcome.value).error.message;
        EXPECT_EQ(command->api, 1);
        EXPECT_EQ(command->command, c.expected);
    }
}

// A request with several problems gets one error, so the rows also fix the order of the checks:
// empty line, UTF-8, JSON, api, command name, unknown arguments, then the values. Api 3 with the
// command "nope" is reported as an unsupported api, and a resize with a bad action plus "zeta" and
// "alpha" as unknown arguments, listed alphabetically. With both action and step wrong, the action
// is named.
TEST(AutomationCommandParserTest, RefusesWithTheMessageAndHintOfTheFirstProblem) {
    // The full list of presets is the hint for a missing preset as well as for an unknown one. It
    // is spelled out here and not built from the enum, so a new or reordered preset has to be
    // entered in this text too.
    const std::string presets =
        "preset must be one of twoColumns|threeColumns|topBottom|mainStackRight|mainStackLeft|grid2x2|"
        "fourColumns|mainCenter";
    // One message serves both an unknown event name and an array element that is not a string. A
    // value that is no array at all, null included, has a message of its own.
    const std::string events = "'events' must contain only focus|windows|workspace|preset|auto_tiling";
    using Code = AutomationErrorCode;
    // A typed empty optional keeps the rows short; it stands for "no command" in one column and
    // "no hint" in the other.
    const std::optional<std::string> none;
    // In most rows an explicit null counts as a wrong value and not as an omitted argument:
    // "screen", "follow", "step" and "events" refuse it. For focus and move a direction that is
    // null or a number is reported as missing, while an unknown string is refused as a value and
    // echoed in the hint. "top" is refused there, as only the word "up" belongs to the request
    // language.
    struct Case {
        std::string line;
        // Both api and cmd stay empty when the line could not be decoded, since there is nothing
        // reliable to echo. Once it is decoded they are filled in even for a refusal, so the reply
        // can name the unsupported api 3 and the unknown command "nope".
        std::optional<int64_t> api;
        std::optional<std::string> cmd;
        Code code;
        // Messages are compared literally because they are part of what a client sees. Malformed
        // JSON is the exception to detailed wording: a missing brace, an api given as a string, a
        // number too large for a double and 500 nested arrays all share one text.
        std::string message;
        std::optional<std::string> hint;
    } cases[] = {
        {"", std::nullopt, none, Code::badRequest, "Empty request line", none},
        {" \t\r\n \u2028", std::nullopt, none, Code::badRequest, "Empty request line", none},
        {"{\"api\":1,\"cmd\":\"\xff\"}", std::nullopt, none, Code::badRequest, "Request is not valid UTF-8",
         none},
        {"not json", std::nullopt, none, Code::badRequest, "Malformed JSON request", none},
        {R"({"api":1,"cmd":"ping")", std::nullopt, none, Code::badRequest, "Malformed JSON request", none},
        {R"({"api":"1","cmd":"ping"})", std::nullopt, none, Code::badRequest, "Malformed JSON request", none},
        {R"({"api":1,"cmd":"ping","args":{"n":123e4567}})", std::nullopt, none, Code::badRequest,
         "Malformed JSON request", none},
        {R"({"api":1,"cmd":"ping","args":)" + std::string(500, '[') + std::string(500, ']') + "}",
         std::nullopt, none, Code::badRequest, "Malformed JSON request", none},
        {R"({"api":3,"cmd":"nope"})", 3, "nope", Code::unsupportedApi,
         "Unsupported api 3; this build speaks api 1", "set \"api\":1"},
        {request("PING"), 1, "PING", Code::unknownCommand, "Unknown command 'PING'", none},
        {request("ping", R"({"x":1})"), 1, "ping", Code::invalidArgs, "Command 'ping' takes no arguments",
         "ping"},
        {request("rebalance", R"({"x":null})"), 1, "rebalance", Code::invalidArgs,
         "Command 'rebalance' takes no arguments", "rebalance"},
        {request("resize", R"({"action":"grow","zeta":1,"alpha":2})"), 1, "resize", Code::invalidArgs,
         "Unknown argument(s): alpha, zeta", none},
        {request("float", R"({"screen":"s"})"), 1, "float", Code::invalidArgs, "Unknown argument(s): screen",
         none},
        {request("tile", R"({"floating":true})"), 1, "tile", Code::invalidArgs,
         "Unknown argument(s): floating", none},
        {request("list-windows", R"({"screen":""})"), 1, "list-windows", Code::invalidArgs,
         "'screen' must be a non-empty string", none},
        {request("list-workspaces", R"({"screen":null})"), 1, "list-workspaces", Code::invalidArgs,
         "'screen' must be a non-empty string", none},
        {request("get-state", R"({"screen":3})"), 1, "get-state", Code::invalidArgs,
         "'screen' must be a non-empty string", none},
        {request("workspace"), 1, "workspace", Code::invalidArgs, "Missing required argument 'workspace'",
         none},
        {request("workspace", R"({"workspace":""})"), 1, "workspace", Code::invalidArgs,
         "'workspace' must be a non-empty string", none},
        {request("move-node-to-workspace", R"({"workspace":"w","follow":"yes"})"), 1,
         "move-node-to-workspace", Code::invalidArgs, "'follow' must be a boolean", none},
        {request("move-node-to-workspace", R"({"workspace":"w","follow":null})"), 1, "move-node-to-workspace",
         Code::invalidArgs, "'follow' must be a boolean", none},
        {request("toggle-auto-tiling", R"({"enabled":1})"), 1, "toggle-auto-tiling", Code::invalidArgs,
         "'enabled' must be a boolean", none},
        {request("resize", R"({"action":"shrink","step":0})"), 1, "resize", Code::invalidArgs,
         "'step' must be a positive number", none},
        {request("resize", R"({"action":"shrink","step":-3.5})"), 1, "resize", Code::invalidArgs,
         "'step' must be a positive number", none},
        {request("resize", R"({"action":"shrink","step":"10"})"), 1, "resize", Code::invalidArgs,
         "'step' must be a positive number", none},
        {request("resize", R"({"action":"shrink","step":null})"), 1, "resize", Code::invalidArgs,
         "'step' must be a positive number", none},
        {request("resize", R"({"step":10})"), 1, "resize", Code::invalidArgs,
         "'action' must be one of enlarge|shrink", "resize enlarge"},
        {request("resize", R"({"action":"grow","step":-1})"), 1, "resize", Code::invalidArgs,
         "'action' must be one of enlarge|shrink", "resize enlarge"},
        {request("focus"), 1, "focus", Code::invalidArgs, "Missing required argument 'direction'",
         "direction must be one of left|right|up|down"},
        {request("focus", R"({"direction":3})"), 1, "focus", Code::invalidArgs,
         "Missing required argument 'direction'", "direction must be one of left|right|up|down"},
        {request("move", R"({"direction":null})"), 1, "move", Code::invalidArgs,
         "Missing required argument 'direction'", "direction must be one of left|right|up|down"},
        {request("focus", R"({"direction":"LEFT"})"), 1, "focus", Code::invalidArgs,
         "'direction' must be one of left|right|up|down", "direction=LEFT"},
        {request("focus", R"({"direction":"top"})"), 1, "focus", Code::invalidArgs,
         "'direction' must be one of left|right|up|down", "direction=top"},
        {request("focus", R"({"direction":"left","window":""})"), 1, "focus", Code::invalidArgs,
         "'window' must be a non-empty string", none},
        {request("layout"), 1, "layout", Code::invalidArgs, "Missing or invalid 'preset'", presets},
        {request("layout", R"({"preset":"grid3x3"})"), 1, "layout", Code::invalidArgs,
         "Missing or invalid 'preset'", presets},
        {request("cycle-preset", R"({"direction":"left"})"), 1, "cycle-preset", Code::invalidArgs,
         "'direction' must be one of forward|backward", "cycle-preset forward"},
        {request("layout-mode", R"({"mode":"stack"})"), 1, "layout-mode", Code::invalidArgs,
         "'mode' must be one of tiles|accordion", "layout-mode tiles|accordion"},
        {request("layout-mode"), 1, "layout-mode", Code::invalidArgs, "'mode' must be one of tiles|accordion",
         "layout-mode tiles|accordion"},
        {request("subscribe", R"({"events":"preset"})"), 1, "subscribe", Code::invalidArgs,
         "'events' must be an array of strings", none},
        {request("subscribe", R"({"events":null})"), 1, "subscribe", Code::invalidArgs,
         "'events' must be an array of strings", none},
        {request("subscribe", R"({"events":["preset",4]})"), 1, "subscribe", Code::invalidArgs, events, none},
        {request("subscribe", R"({"events":["preset","layout"]})"), 1, "subscribe", Code::invalidArgs, events,
         none},
    };
    for (const auto& c : cases) {
        // The row with 500 opening and 500 closing brackets is over a thousand characters long, so
        // the trace is cut to 120.
        SCOPED_TRACE(c.line.substr(0, 120));
        const auto outcome = AutomationCommandParser::parse(c.line);
        const auto* failure = std::get_if<AutomationParseOutcome::Failure>(&outcome.value);
        // A request that unexpectedly parses would leave a null pointer for the lines below. The
        // ASSERT ends the whole test there, so later rows are not checked in that run.
        ASSERT_NE(failure, nullptr);
        // These are optional values, so an api or command that is absent where one is expected, or
        // present where none is, also fails.
        EXPECT_EQ(failure->api, c.api);
        EXPECT_EQ(failure->cmd, c.cmd);
        EXPECT_EQ(failure->error.code, c.code);
        EXPECT_EQ(failure->error.message, c.message);
        EXPECT_EQ(failure->error.hint, c.hint);
        // The list of supported versions must accompany an unsupported api and no other error.
        // Only its presence is checked here, not its content.
        EXPECT_EQ(failure->error.supported.has_value(), c.code == Code::unsupportedApi);
    }
}

}  // namespace
