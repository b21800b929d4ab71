// The router: each command reaches exactly one backend operation, results and failures become reply
// lines, and subscriptions are handed back to the server untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "FakeAutomationBackend.hpp"
#include "Services/IPC/CommandRouter.hpp"

using namespace quenvale;

namespace {

// Feeds request text to the router and checks both what comes back and which calls reached the
// recording backend. The test and the router share one backend, so a test sets its result or its
// hook before routing and reads the recorded calls afterwards. Most tests go through reply(),
// which expects an outcome holding a line; the subscription test inspects the outcome itself,
// since it holds no line. Each test gets a new fixture, so calls and hooks do not leak from one
// test to another.
class CommandRouterTest : public ::testing::Test {
  protected:
    // Must stay declared above router: members are initialised in declaration order, and router is
    // built from this pointer.
    std::shared_ptr<quenvale::testing::FakeAutomationBackend> backend =
        std::make_shared<quenvale::testing::FakeAutomationBackend>();
    CommandRouter router{backend};

    std::string reply(const std::string& line) {
        // The outcome needs a name because response points into it and must stay valid until the
        // line has been copied out.
        const auto outcome = router.route(line);
        const auto* response = std::get_if<CommandRouter::Outcome::Response>(&outcome.value);
        // A subscription outcome makes response null. The failure is recorded with the request
        // text, and the empty string returned below then fails the caller's comparison without a
        // null dereference.
        EXPECT_NE(response, nullptr) << line;
        return response ? response->line : "";
    }
};

// Queries answer with the backend's result and the other commands with null, so the two groups
// differ in their expected reply as well as in the recorded call.
TEST_F(CommandRouterTest, EachCommandCallsItsOneOperationAndRepliesWithItsResult) {
    // Must equal the written form of the fake's default queryResult; changing one without the
    // other fails every query row.
    const std::string data = R"({"answer":42})";
    // The call column shows what the router translates and fills in. A "-" stands for a selector
    // that was not given, up and down become top and bottom, a resize without a step uses 40, and
    // toggle-auto-tiling without a state becomes a switch. float and tile share one operation and
    // differ in its flag.
    struct Case {
        std::string line;
        std::string call;
        std::string reply;
    } cases[] = {
        {R"({"api":1,"cmd":"ping"})", "ping", R"({"ok":true,"api":1,"cmd":"ping","result":)" + data + "}"},
        {R"({"api":1,"cmd":"list-screens"})", "listScreens",
         R"({"ok":true,"api":1,"cmd":"list-screens","result":)" + data + "}"},
        {R"({"api":1,"cmd":"list-spaces"})", "listSpaces",
         R"({"ok":true,"api":1,"cmd":"list-spaces","result":)" + data + "}"},
        {R"({"api":1,"cmd":"list-presets"})", "listPresets",
         R"({"ok":true,"api":1,"cmd":"list-presets","result":)" + data + "}"},
        {R"({"api":1,"cmd":"list-workspaces","args":{"screen":"s"}})", "listWorkspaces s",
         R"({"ok":true,"api":1,"cmd":"list-workspaces","result":)" + data + "}"},
        {R"({"api":1,"cmd":"list-windows","args":{"workspace":"workspace-2"}})", "listWindows - workspace-2",
         R"({"ok":true,"api":1,"cmd":"list-windows","result":)" + data + "}"},
        {R"({"api":1,"cmd":"get-state"})", "getState -",
         R"({"ok":true,"api":1,"cmd":"get-state","result":)" + data + "}"},
        {R"({"api":1,"cmd":"rebalance"})", "rebalance",
         R"({"ok":true,"api":1,"cmd":"rebalance","result":null})"},
        {R"({"api":1,"cmd":"focus","args":{"direction":"up","window":"window-3"}})", "focus top window-3",
         R"({"ok":true,"api":1,"cmd":"focus","result":null})"},
        {R"({"api":1,"cmd":"move","args":{"direction":"down"}})", "move bottom -",
         R"({"ok":true,"api":1,"cmd":"move","result":null})"},
        {R"({"api":1,"cmd":"resize","args":{"action":"shrink"}})", "resize shrink 40.000000 -",
         R"({"ok":true,"api":1,"cmd":"resize","result":null})"},
        {R"({"api":1,"cmd":"layout","args":{"preset":"mainCenter","screen":"x"}})", "layout mainCenter x",
         R"({"ok":true,"api":1,"cmd":"layout","result":null})"},
        {R"({"api":1,"cmd":"cycle-preset","args":{"direction":"forward"}})", "cyclePreset forward -",
         R"({"ok":true,"api":1,"cmd":"cycle-preset","result":null})"},
        {R"({"api":1,"cmd":"workspace","args":{"workspace":"workspace-2"}})",
         "activateWorkspace workspace-2 -", R"({"ok":true,"api":1,"cmd":"workspace","result":null})"},
        {R"({"api":1,"cmd":"move-node-to-workspace","args":{"workspace":"w","follow":false}})",
         "moveNodeToWorkspace w - stay",
         R"({"ok":true,"api":1,"cmd":"move-node-to-workspace","result":null})"},
        {R"({"api":1,"cmd":"toggle-auto-tiling"})", "toggleAutoTiling switch -",
         R"({"ok":true,"api":1,"cmd":"toggle-auto-tiling","result":null})"},
        {R"({"api":1,"cmd":"float","args":{"window":"window-1"}})", "setFloating true window-1",
         R"({"ok":true,"api":1,"cmd":"float","result":null})"},
        {R"({"api":1,"cmd":"tile"})", "setFloating false -",
         R"({"ok":true,"api":1,"cmd":"tile","result":null})"},
        {R"({"api":1,"cmd":"layout-mode","args":{"mode":"tiles"}})", "setLayoutMode tiles -",
         R"({"ok":true,"api":1,"cmd":"layout-mode","result":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // One backend serves all rows, so without this the second row would see ping as well as
        // listScreens.
        backend->calls.clear();
        EXPECT_EQ(reply(c.line), c.reply);
        // Comparing the whole list catches a second call or a missing one, not just a wrong name.
        EXPECT_EQ(backend->calls, std::vector<std::string>{c.call});
    }
}

TEST_F(CommandRouterTest, SubscribeIsHandedBackWithoutTouchingTheBackend) {
    // windows is named twice and must appear once in the subscription, so a client that repeats an
    // event does not end up with two entries for it.
    const auto outcome =
        router.route(R"({"api":1,"cmd":"subscribe","args":{"events":["windows","focus","windows"]}})");
    // The expected value is spelled as the full variant, so the check covers which alternative is
    // held as well as its api, command and events.
    EXPECT_EQ(outcome.value,
              (std::variant<CommandRouter::Outcome::Response, CommandRouter::Outcome::Subscribe>{
                  CommandRouter::Outcome::Subscribe{
                      1, "subscribe", {AutomationSubscription::windows, AutomationSubscription::focus}}}));
    EXPECT_TRUE(backend->calls.empty());
}

// How much of the envelope is echoed depends on how far reading got. Blank or malformed text gives
// api 1 and a null command, while a readable request gets its own api and command back, even when
// that api is the unsupported 2.
TEST_F(CommandRouterTest, ParserFailuresAreRepliedWithoutCallingTheBackend) {
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {"   ",
         R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Empty request line"}})"},
        {"{",
         R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Malformed JSON request"}})"},
        {R"({"api":2,"cmd":"ping"})",
         R"({"ok":false,"api":2,"cmd":"ping","error":{"code":"unsupported_api","hint":"set \"api\":1",)"
         R"("message":"Unsupported api 2; this build speaks api 1","supported":[1]}})"},
        {R"({"api":1,"cmd":"subscribe","args":{"events":[1]}})",
         R"({"ok":false,"api":1,"cmd":"subscribe","error":{"code":"invalid_args",)"
         R"("message":"'events' must contain only focus|windows|workspace|preset|auto_tiling"}})"},
        {R"({"api":1,"cmd":"a\/b"})",
         R"({"ok":false,"api":1,"cmd":"a\/b","error":{"code":"unknown_command","message":"Unknown command 'a\/b'"}})"},
    };
    // The expected text of the last row holds a\/b twice, since the writer escapes the solidus in
    // the command and in the message alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(reply(c.line), c.reply);
    }
    // The list is not cleared between rows, so this single check covers them all.
    EXPECT_TRUE(backend->calls.empty());
}

// The error's factory decides the code and the text passes through unchanged, so each row pairs
// one factory with the code a client will see.
TEST_F(CommandRouterTest, BackendFailuresKeepTheirMessageAndGetTheirCode) {
    struct Case {
        AutomationBackendError error;
        const char* code;
    } cases[] = {
        {AutomationBackendError::notAvailable("No frontmost window"), "not_available"},
        {AutomationBackendError::blocked("Grid editor is open"), "blocked"},
        {AutomationBackendError::timedOut("The window manager did not answer"), "timed_out"},
        {AutomationBackendError::invalidArgs("Unknown screen 'x'"), "invalid_args"},
        {AutomationBackendError::internalError("Transaction failed"), "internal_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The hook refers to the current row and is replaced before the next request is routed. It
        // throws from inside the backend call, as a real operation would.
        backend->onCall = [&](const std::string&) { throw c.error; };
        // what() is pasted in without JSON escaping, so the messages in the rows must not contain
        // a double quote, backslash or solidus.
        EXPECT_EQ(reply(R"({"api":1,"cmd":"focus","args":{"direction":"left"}})"),
                  std::string(R"({"ok":false,"api":1,"cmd":"focus","error":{"code":")") + c.code +
                      R"(","message":")" + c.error.what() + R"("}})");
    }
}

// An exception that is not an AutomationBackendError still yields a reply for the command, but its
// own text, here "index 9", is replaced by a general message.
TEST_F(CommandRouterTest, AnyOtherExceptionBecomesAnInternalError) {
    backend->onCall = [](const std::string&) { throw std::out_of_range("index 9"); };
    EXPECT_EQ(reply(R"({"api":1,"cmd":"list-windows"})"),
              R"({"ok":false,"api":1,"cmd":"list-windows","error":{"code":"internal_error",)"
              R"("message":"Unexpected internal error"}})");
}

// The NaN is met while the reply is being written, after the backend has answered. The substitute
// is a constant, which is why its command is null although get-state was known and why its members
// stand in a different order from an ordinary reply.
TEST_F(CommandRouterTest, AResultThatCannotBeEncodedIsReplacedByTheFixedLineAfterTheCommandRan) {
    backend->queryResult =
        JSONValue::object({{"x", JSONValue::number(std::numeric_limits<double>::quiet_NaN())}});
    EXPECT_EQ(
        reply(R"({"api":1,"cmd":"get-state"})"),
        R"({"api":1,"cmd":null,"error":{"code":"internal_error","message":"Encoding failed"},"ok":false})");
    // The call is still recorded: a client that gets this error must not conclude that its command
    // did not run.
    EXPECT_EQ(backend->calls, std::vector<std::string>{"getState -"});
}

}  // namespace
