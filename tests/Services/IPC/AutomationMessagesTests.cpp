// The wire messages: request reading, reply and error objects, event frames and frame geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Services/IPC/AutomationEventFrame.hpp"
#include "Services/IPC/AutomationGeometry.hpp"
#include "Services/IPC/AutomationRequest.hpp"
#include "Services/IPC/AutomationResponse.hpp"

using namespace quenvale;

namespace {

// Builds requests, replies, event frames and screen rectangles and compares them with exact JSON
// text or values. Requests are decoded here but not written; replies and event frames are taken
// both ways. Both directions answer with an optional: encoding gives no line when a number has no
// JSON form, and decoding gives nothing for text that breaks the envelope. The literals also fix
// the member order, so a reordering in the writer fails these tests. The tests share no state and
// may run in any order.
TEST(AutomationRequestTest, ReadsOnlyObjectsWithIntegerApiStringCmdAndObjectArgs) {
    // The accepted rows show that unknown members are ignored and that -4 passes, because decoding
    // checks the type of api and not its version. 1.0 is refused since a number written with a
    // fraction is kept as a double, and 99999999999999999999 since it exceeds int64 and becomes
    // one too. args may be missing but not null, and 1e999 inside args spoils the whole request
    // because it overflows a double.
    struct Case {
        const char* text;
        std::optional<AutomationRequest> expected;
    } cases[] = {
        {R"({"api":1,"cmd":"ping"})", AutomationRequest{1, "ping", std::nullopt}},
        {R"({"cmd":"x","api":-4,"args":{"a":[1]},"extra":true})",
         AutomationRequest{-4, "x", JSONValue::Object{{"a", JSONValue::array({JSONValue::integer(1)})}}}},
        {R"({"api":1})", std::nullopt},
        {R"({"cmd":"ping"})", std::nullopt},
        {R"({"api":1.5,"cmd":"ping"})", std::nullopt},
        {R"({"api":1.0,"cmd":"ping"})", std::nullopt},
        {R"({"api":"1","cmd":"ping"})", std::nullopt},
        {R"({"api":99999999999999999999,"cmd":"ping"})", std::nullopt},
        {R"({"api":1,"cmd":7})", std::nullopt},
        {R"({"api":1,"cmd":"ping","args":[]})", std::nullopt},
        {R"({"api":1,"cmd":"ping","args":null})", std::nullopt},
        {R"({"api":1,"cmd":"ping","args":{"x":1e999}})", std::nullopt},
        {R"([{"api":1,"cmd":"ping"}])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AutomationRequest::decode(c.text), c.expected);
    }
    // Missing args read as an empty object through arguments(), so a handler needs no separate
    // case for them. The extra parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    EXPECT_TRUE((AutomationRequest{1, "ping", std::nullopt}.arguments().empty()));
}

TEST(AutomationResponseTest, SuccessWritesItsResultEvenWhenNullAndFailureNever) {
    EXPECT_EQ(AutomationResponse::success(1, "ping", JSONValue::null()).encoded(),
              R"({"ok":true,"api":1,"cmd":"ping","result":null})");
    // The error's members come out in name order, code, hint, message, although invalidArgs takes
    // the message first and the hint second.
    EXPECT_EQ(AutomationResponse::failure(
                  1, "focus",
                  AutomationError::invalidArgs("Missing required argument 'direction'",
                                               "direction must be one of left|right|up|down"))
                  .encoded(),
              R"({"ok":false,"api":1,"cmd":"focus","error":{"code":"invalid_args",)"
              R"("hint":"direction must be one of left|right|up|down",)"
              R"("message":"Missing required argument 'direction'"}})");
    // An unknown command is written as null and its key stays, whereas a hint that was not given
    // leaves no key at all.
    EXPECT_EQ(
        AutomationResponse::failure(1, std::nullopt, AutomationError::badRequest("Empty request line"))
            .encoded(),
        R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Empty request line"}})");
}

// Two version numbers travel in this error: the reply's api repeats the 2 that was asked for,
// while supported lists the 1 that is spoken. Mixing them up would tell the client that its own
// version is fine.
TEST(AutomationResponseTest, UnsupportedApiNamesTheVersionThisBuildSpeaks) {
    const auto error = AutomationError::unsupportedApi(2);
    EXPECT_EQ(error.code, AutomationErrorCode::unsupportedApi);
    EXPECT_EQ(error.message, "Unsupported api 2; this build speaks api 1");
    EXPECT_EQ(error.hint, "set \"api\":1");
    EXPECT_EQ(error.supported, std::vector<int64_t>{1});
    const auto line = AutomationResponse::failure(2, "ping", error).encoded();
    // ASSERT ends the test here on failure; with EXPECT the next line would dereference an empty
    // optional.
    ASSERT_TRUE(line.has_value());
    const auto back = AutomationResponse::decode(*line);
    ASSERT_TRUE(back.has_value());
    EXPECT_FALSE(back->ok);
    EXPECT_EQ(back->api, 2);
    EXPECT_EQ(back->cmd, "ping");
    // Whole-error equality also covers the hint, with its escaped quotes, and the supported list
    // after a trip through text.
    EXPECT_EQ(back->error, error);
    EXPECT_FALSE(back->result.has_value());
}

// The replies cover a nested result, an error with a command and an error without one. A success
// with a null result is checked apart, since reading cannot tell it from a reply that has no
// result.
TEST(AutomationResponseTest, RepliesReadBackAsWritten) {
    const AutomationResponse replies[] = {
        AutomationResponse::success(
            1, "list-screens", JSONValue::array({JSONValue::object({{"id", JSONValue::string("a|b")}})})),
        AutomationResponse::failure(1, "layout", AutomationError::blocked("Editing in progress")),
        AutomationResponse::failure(1, std::nullopt, AutomationError::internalError("x")),
    };
    for (const auto& reply : replies) {
        const auto line = reply.encoded();
        ASSERT_TRUE(line.has_value());
        SCOPED_TRACE(*line);
        EXPECT_EQ(AutomationResponse::decode(*line), reply);
    }
    // A null result reads as absent.
    const auto nullResult =
        AutomationResponse::decode(R"({"ok":true,"api":1,"cmd":"rebalance","result":null})");
    ASSERT_TRUE(nullResult.has_value());
    EXPECT_FALSE(nullResult->result.has_value());
}

// Among the refused lines are a code missing from the table, a known code in the wrong case
// (Blocked for blocked), an error without a message, and envelopes that lack ok or api or give ok
// as a string.
TEST(AutomationResponseTest, ReadingRefusesUnknownCodesAndMissingEnvelope) {
    const char* cases[] = {
        R"({"ok":false,"api":1,"cmd":null,"error":{"code":"too_many_subscribers","message":"x"}})",
        R"({"ok":false,"api":1,"cmd":null,"error":{"code":"Blocked","message":"x"}})",
        R"({"ok":false,"api":1,"cmd":null,"error":{"code":"blocked"}})",
        R"({"api":1,"cmd":"ping","result":1})",
        R"({"ok":true,"cmd":"ping","result":1})",
        R"({"ok":"true","api":1})",
    };
    for (const auto* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(AutomationResponse::decode(text).has_value());
    }
    // Walking the code table itself means that a code added there is tested without touching this
    // loop.
    for (const auto& [code, raw] : automationErrorCodeRawValues) {
        AutomationError error;
        error.code = code;
        error.message = "m";
        const auto back = AutomationError::fromJSON(error.toJSON());
        ASSERT_TRUE(back.has_value()) << raw;
        EXPECT_EQ(back->code, code);
    }
}

// One infinity deep in the result voids the whole line; no partial text is given. The caller must
// therefore have a substitute ready.
TEST(AutomationResponseTest, AResultThatCannotBeWrittenGivesNoLine) {
    const auto reply = AutomationResponse::success(
        1, "get-state",
        JSONValue::object({{"x", JSONValue::number(std::numeric_limits<double>::infinity())}}));
    EXPECT_FALSE(reply.encoded().has_value());
}

// The payload's own ts and event collide with the envelope. The envelope's values win and the
// colliding members are dropped, not renamed.
TEST(AutomationEventFrameTest, PayloadSitsBesideTheEnvelopeWhichItCannotOverwrite) {
    const AutomationEventFrame frame{"workspace_changed",
                                     1800000000.5,
                                     {{"screenID", JSONValue::string("Built-in|1")},
                                      {"to", JSONValue::string("workspace-2")},
                                      {"ts", JSONValue::integer(0)},
                                      {"event", JSONValue::string("forged")}}};
    const auto line = frame.encoded();
    ASSERT_TRUE(line.has_value());
    const auto flat = JSONValue::decode(*line);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(*flat, JSONValue::object({{"event", JSONValue::string("workspace_changed")},
                                        {"ts", JSONValue::number(1800000000.5)},
                                        {"screenID", JSONValue::string("Built-in|1")},
                                        {"to", JSONValue::string("workspace-2")}}));
    // Decoding takes what is left after event and ts as the payload, so two of the four original
    // members return. That is why the result is compared field by field and not with frame.
    const auto back = AutomationEventFrame::decode(*line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->event, "workspace_changed");
    EXPECT_EQ(back->ts, 1800000000.5);
    EXPECT_EQ(back->payload, (JSONValue::Object{{"screenID", JSONValue::string("Built-in|1")},
                                                {"to", JSONValue::string("workspace-2")}}));
}

// A null payload member survives the round trip, unlike a null result in a reply.
TEST(AutomationEventFrameTest, FramesRoundTripAndNeedEventAndTime) {
    const AutomationEventFrame frame{
        "focus_changed",
        1800000000,
        {{"windowID", JSONValue::string("window-42")}, {"workspaceID", JSONValue::null()}}};
    const auto line = frame.encoded();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(AutomationEventFrame::decode(*line), frame);
    // A time written as the integer 0 is accepted although ts is a double, while the string "1"
    // further down is refused.
    EXPECT_EQ(AutomationEventFrame::decode(R"({"event":"heartbeat","ts":0})"),
              (AutomationEventFrame{"heartbeat", 0, {}}));
    EXPECT_FALSE(AutomationEventFrame::decode(R"({"ts":1})").has_value());
    EXPECT_FALSE(AutomationEventFrame::decode(R"({"event":"x"})").has_value());
    EXPECT_FALSE(AutomationEventFrame::decode(R"({"event":"x","ts":"1"})").has_value());
}

// NaN has no JSON form, so encoded() gives nothing and encodedOrFallback() supplies a constant
// heartbeat at time 0. The original event name is lost, but the caller still has a valid line to
// send.
TEST(AutomationEventFrameTest, AFrameThatCannotBeWrittenBecomesTheFixedHeartbeat) {
    const AutomationEventFrame frame{"preset_changed", std::nan(""), {}};
    EXPECT_FALSE(frame.encoded().has_value());
    EXPECT_EQ(frame.encodedOrFallback(), R"({"event":"heartbeat","ts":0})");
}

// The vertical origin flips from bottom to top: y = primaryHeight - (rect y + rect height). The
// rows give 900 - (0 + 50) = 850, 900 - (100 + 1080) = -280 for a rectangle reaching above the
// primary screen, and 0 - (20 + 10) = -30. x, width and height pass through unchanged.
TEST(AutomationGeometryTest, FramesAreMeasuredDownFromThePrimaryScreensTop) {
    struct Case {
        platform::Rect rect;
        double primaryHeight;
        double x, y, width, height;
    } cases[] = {
        {{0, 0, 100, 50}, 900, 0, 850, 100, 50},
        {{1440, 100, 1920.5, 1080}, 900, 1440, -280, 1920.5, 1080},
        {{-300, 20, 10, 10}, 0, -300, -30, 10, 10},
    };
    for (const auto& c : cases) {
        const auto frame = AutomationGeometry::jsonFrame(c.rect, c.primaryHeight);
        // The members must be doubles even for whole values, because an integer 100 and a number
        // 100 do not compare equal.
        EXPECT_EQ(frame, JSONValue::object({{"x", JSONValue::number(c.x)},
                                            {"y", JSONValue::number(c.y)},
                                            {"width", JSONValue::number(c.width)},
                                            {"height", JSONValue::number(c.height)}}));
    }
}

}  // namespace
