// The automation socket end to end, over a real Unix socket in a temporary folder: requests and replies,
// subscriptions and event frames, the limits, and the safety of the socket file and its folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "FakeAutomationBackend.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/WaitingRequests.hpp"
#include "Services/IPC/SocketServer.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = 5s;  // bound of every wait; a healthy run takes milliseconds

// A client connection with bounded reads.
class Client {
  public:
    // The address starts zeroed and at most size minus one bytes are copied, so the path stays
    // terminated. A failed connection is not reported here but kept for connected(), since some
    // tests expect nobody to be listening.
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // close() resets the descriptor to -1, so a client that a test closed early is not closed a
    // second time here, when the number may already belong to another connection.
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    // Sends in as many pieces as the socket takes and gives up quietly on an error, since the
    // server may close before it has taken everything, as it does with an oversize line.
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program.
    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Closes only the sending half: the server sees end of file while its reply can still be read.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The next line without its line feed; nothing on end of file or when none arrives in time.
    std::optional<std::string> readLine(std::chrono::milliseconds wait = patience) {
        // One deadline covers the whole line, so bytes that trickle in do not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // The buffer is searched before the socket is read, because one read may bring several
            // lines. When the acceptance and the "subscribed" frame arrive together, the second
            // call finds its line here and waits for nothing.
            if (const auto feed = buffer_.find('\n'); feed != std::string::npos) {
                auto line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                return line;
            }
            // An unfinished line stays in the buffer, where closedWithoutMoreData() will still
            // find it.
            if (!fill(deadline)) return std::nullopt;
        }
    }
    // Whether the server closed the connection with nothing more to read.
    bool closedWithoutMoreData() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (fill(deadline)) {
        }
        // Running out of time also ends the loop, so only eof_ proves the close. Bytes left over
        // from an earlier readLine() count as more data, which is how a second reply nobody asked
        // for makes a test fail.
        return eof_ && buffer_.empty();
    }

    // Makes every later read wait this long first: a reader slower than the server, but one that keeps
    // reading.
    void readSlowly(std::chrono::milliseconds pause) { pause_ = pause; }

    // Whether the server ends the connection, whatever is still to be read before the end.
    bool reachesEnd() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // Unlike closedWithoutMoreData(), this throws away what it reads, chunk by chunk, so
        // megabytes of queued frames neither pile up nor affect the answer.
        buffer_.clear();
        while (fill(deadline)) buffer_.clear();
        return eof_;
    }

  private:
    // Reads one chunk and tells whether any bytes came. False means that the end was already seen,
    // that time ran out or that the connection has just ended; callers tell these apart by eof_,
    // which a time-out leaves unset.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (eof_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The pause comes after the remaining time was worked out, so a slow reader can overrun
        // its deadline by about one pause.
        std::this_thread::sleep_for(pause_);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // An error such as a reset counts as the end of the connection just as an orderly close
        // does.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
    std::chrono::milliseconds pause_{0};
};

// Collects the server's log lines. The server may log from a thread of its own while the test
// reads, so each access to the lines takes the mutex. The sink keeps a pointer to the recorder,
// which must therefore outlive every server that uses it.
class LogRecorder {
  public:
    SocketServer::LogSink sink() {
        return [this](std::string message, SessionLogLevel level) {
            std::lock_guard lock(mutex_);
            lines_.push_back({std::move(message), level});
        };
    }
    // How many events the lines with the prefix stand for: each one itself and the "folded=" ones.
    size_t events(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& [message, l] : lines_) {
            // Searching backwards from position 0 can match only at the start, so this skips the
            // lines that do not begin with the prefix.
            if (message.rfind(prefix, 0) != 0) continue;
            const auto folded = message.find(" folded=");
            // The number starts 8 characters on, past " folded=". A line ending in " folded=12"
            // stands for 13 events: itself and the 12 folded into it.
            n += 1 + (folded == std::string::npos ? 0 : std::stoul(message.substr(folded + 8)));
        }
        return n;
    }
    // Waits, bounded, until the lines with the prefix stand for `n` events.
    bool waitForEvents(const std::string& prefix, size_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (events(prefix) < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        // Too many events end the loop as well, so the exact number is checked afterwards: 301
        // events where 300 were expected make this false.
        return events(prefix) == n;
    }
    // Counts lines and not the events folded into them. The flood tests need both figures:
    // events() for how much happened and this one for how little was written.
    size_t count(const std::string& prefix, SessionLogLevel level) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& [message, l] : lines_) n += (l == level && message.rfind(prefix, 0) == 0);
        return n;
    }
    // Waits, bounded, until a line with the prefix was logged at the level.
    bool waitFor(const std::string& prefix, SessionLogLevel level) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // Polls, because a line may be logged only after the client has seen its reply or the
        // close that goes with it.
        while (count(prefix, level) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, SessionLogLevel>> lines_;
};

const std::string pingLine = R"({"api":1,"cmd":"ping"})";
const std::string pingReply = R"({"ok":true,"api":1,"cmd":"ping","result":{"answer":42}})";
// The quarter second has an exact binary form, so the number is written out as 1800000000.25 with
// no rounding digits and the expected frames can be compared as text.
constexpr double frameTime = 1800000000.25;

AutomationEventFrame frame(const std::string& event) {
    return {event, frameTime, {{"windowID", JSONValue::string("window-7")}}};
}

// The argument is JSON text and goes in as it is: ["windows"] becomes the value of "events" in the
// expected reply.
std::string acceptance(const std::string& events) {
    return R"({"ok":true,"api":1,"cmd":"subscribe","result":{"events":)" + events + "}}";
}

const std::string subscribedFrame = R"({"event":"subscribed","ts":1800000000.25})";

// The options and the route hold pointers to the fixture, so a server must be gone before its
// fixture. The tests keep their servers in local variables, which end first.
class SocketServerTest : public ::testing::Test {
  protected:
    quenvale::testing::TempDir folder;
    // The "ipc" folder does not exist yet, so with the default path the server has to create it.
    std::string path = folder.file("ipc/quenvale.sock");
    std::shared_ptr<quenvale::testing::FakeAutomationBackend> backend =
        std::make_shared<quenvale::testing::FakeAutomationBackend>();
    CommandRouter router{backend};
    std::mutex routing;  // the program routes one request at a time on the main thread
    LogRecorder logs;

    // The default heartbeat interval is long enough that no heartbeat falls between the lines a
    // test expects. Tests about heartbeats pass a short one.
    SocketServer::Options options(double heartbeat = 1000) {
        SocketServer::Options o;
        // The path is looked up when the server asks for it, not when the options are made, so a
        // test can assign another path just before it starts a server.
        o.socketPath = [this] { return path; };
        o.log = logs.sink();
        // A clock that stands still gives the "subscribed" and heartbeat frames a time the tests
        // can spell out.
        o.wallClock = [] { return frameTime; };
        o.heartbeatInterval = heartbeat;
        return o;
    }
    // Answers before it returns, on the calling thread, so with this route no request is left
    // waiting for its answer. Tests that need waiting requests bring a route of their own that
    // keeps the replies.
    SocketServer::Route route() {
        return [this](std::string line, SocketServer::Reply reply) {
            std::lock_guard lock(routing);
            reply(router.route(line));
        };
    }
    // Whether the start succeeded is left to the caller to check with isRunning() or
    // startFailure(), since several tests expect it to fail.
    std::unique_ptr<SocketServer> startServer(SocketServer::Options o) {
        auto server = std::make_unique<SocketServer>(route(), std::move(o));
        server->start();
        return server;
    }
    std::unique_ptr<SocketServer> startServer() { return startServer(options()); }

    // A subscriber that has read its acceptance and "subscribed" lines.
    std::unique_ptr<Client> subscribe(const std::string& events, const std::string& expectedGroups) {
        // Once both lines are read the subscriber is in place, so a frame published after this
        // returns is the next line it sees. The checks are EXPECTs because an ASSERT cannot be
        // used in a function that returns a value.
        auto client = std::make_unique<Client>(path);
        EXPECT_TRUE(client->connected());
        client->send(R"({"api":1,"cmd":"subscribe","args":{"events":)" + events + "}}\n");
        EXPECT_EQ(client->readLine(), acceptance(expectedGroups));
        EXPECT_EQ(client->readLine(), subscribedFrame);
        return client;
    }
};

TEST_F(SocketServerTest, AnswersOneRequestPerConnectionThenCloses) {
    auto server = startServer();
    ASSERT_TRUE(server->isRunning());
    Client client(path);
    ASSERT_TRUE(client.connected());
    // Both requests go out in one piece, so the second is already there when the first is
    // answered. It must get no reply, and the list of calls below shows that it never reached the
    // backend.
    client.send(pingLine + "\n" + R"({"api":1,"cmd":"rebalance"})" + "\n");
    EXPECT_EQ(client.readLine(), pingReply);
    EXPECT_TRUE(client.closedWithoutMoreData());
    EXPECT_EQ(backend->calls, std::vector<std::string>{"ping"});
}

TEST_F(SocketServerTest, HowTheLineEndsDecidesWhetherItIsAnswered) {
    auto server = startServer();
    const auto emptyLine =
        R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Empty request line"}})";
    // A case without a reply expects the connection to close with nothing sent. A line of blanks
    // still earns an error, while a bare line feed, an immediate end of file and bytes that cannot
    // occur in UTF-8 end without a word.
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfterSending;
        std::optional<std::string> reply;
    } cases[] = {
        {"line feed", pingLine + "\n", false, pingReply},
        {"carriage return and line feed", pingLine + "\r\n", false, pingReply},
        {"end of file without line feed", pingLine, true, pingReply},
        {"blanks only", "   \n", false, emptyLine},
        {"only a line feed", "\n", false, std::nullopt},
        {"end of file at once", "", true, std::nullopt},
        {"not UTF-8", "{\"api\":1,\"cmd\":\"\xff\xfe\"}\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(path);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        // Without a line feed only the end of file tells the server that the line is complete.
        if (c.closeAfterSending) client.finishSending();
        if (c.reply) {
            EXPECT_EQ(client.readLine(), *c.reply);
        }
        EXPECT_TRUE(client.closedWithoutMoreData());
    }
}

TEST_F(SocketServerTest, AnOversizeLineIsCutAndAnsweredAsMalformedAndTheServerGoesOn) {
    auto server = startServer();
    {
        Client client(path);
        const std::string huge = R"({"api":1,"cmd":"ping","args":{"pad":")" +
                                 std::string(3 * SocketServer::requestCutoff, 'a') + "\"}}\n";
        // Such a long line may not fit into the socket buffer, and the send then blocks until the
        // server reads on or closes. A thread of its own lets the reply be read meanwhile.
        std::thread writer([&] { client.send(huge); });
        EXPECT_EQ(
            client.readLine(),
            R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Malformed JSON request"}})");
        EXPECT_TRUE(client.closedWithoutMoreData());
        // The thread uses the client and the text by reference, so it has to finish before the
        // block ends. The checks above are EXPECTs for the same reason: an ASSERT would return
        // with the thread unjoined, which ends the program.
        writer.join();
    }
    // Deep nesting inside the cut-off is refused the same way.
    {
        Client client(path);
        client.send(R"({"api":1,"cmd":"ping","args":{"a":)" + std::string(30000, '[') + "\n");
        EXPECT_EQ(
            client.readLine(),
            R"({"ok":false,"api":1,"cmd":null,"error":{"code":"bad_request","message":"Malformed JSON request"}})");
    }
    Client next(path);
    next.send(pingLine + "\n");
    EXPECT_EQ(next.readLine(), pingReply);
    // Of the three requests only the last reached the backend; both malformed ones were refused
    // before it.
    EXPECT_TRUE(backend->calls == std::vector<std::string>{"ping"});
}

TEST_F(SocketServerTest, ASilentConnectionDelaysNobodyAndIsClosedAfterTheReadTimeOut) {
    auto o = options();
    // Far below the 5 s patience, so the close falls well within one bounded wait.
    o.readTimeout = 0.3;
    auto server = startServer(std::move(o));
    Client silent(path);
    ASSERT_TRUE(silent.connected());
    Client other(path);
    other.send(pingLine + "\n");
    EXPECT_EQ(other.readLine(), pingReply);
    EXPECT_TRUE(silent.closedWithoutMoreData());
    EXPECT_TRUE(logs.waitFor("ipc.read_timeout", SessionLogLevel::info));
}

TEST_F(SocketServerTest, ARequestThatArrivedWholeDuringAStallIsAnsweredAfterIt) {
    // The I/O thread stalls in handing one request on, until the test lets it go: as a stopped or starved
    // program would, while another request arrives and its connection's time runs out.
    std::mutex mutex;
    // Serves both directions: the route announces that it has stalled, and the test announces the
    // release. Each side waits with a condition on its flag, so a notification sent before the
    // wait began is not lost.
    std::condition_variable changed;
    bool stalled = false, released = false;
    auto o = options();
    o.readTimeout = 0.5;
    auto server = std::make_unique<SocketServer>(
        [&](std::string line, SocketServer::Reply reply) {
            // The line need not be valid JSON, because this route only compares it. Every line is
            // then answered as if it were a ping, so both clients expect the same reply.
            if (line == "stall") {
                std::unique_lock lock(mutex);
                stalled = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            std::lock_guard lock(routing);
            reply(router.route(pingLine));
        },
        std::move(o));
    server->start();
    // Connected before the stall begins, so that its 0.5 s are already running while the I/O
    // thread is held.
    Client late(path);
    ASSERT_TRUE(late.connected());
    Client staller(path);
    staller.send("stall\n");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return stalled; }));
    }
    late.send(pingLine + "\n");
    std::this_thread::sleep_for(1s);  // `late` is past its time when the stall ends
    {
        // The flag changes under the mutex, so the route cannot check it, find it unset and then
        // miss the notification before it goes to sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(staller.readLine(), pingReply);
    EXPECT_EQ(late.readLine(), pingReply);
    // The request was sent in time and lay unread only because of the stall, so no time-out may be
    // logged, even though 1 s has passed against a limit of 0.5 s.
    EXPECT_EQ(logs.count("ipc.read_timeout", SessionLogLevel::info), 0u);
}

TEST_F(SocketServerTest, AConnectionThatKeepsSendingIsGivenItsTimeFromItsLastByte) {
    auto o = options();
    o.readTimeout = 0.4;
    auto server = startServer(std::move(o));
    Client slow(path);
    // Three times the time-out in all, never half of it without a byte.
    for (const char c : pingLine) {
        slow.send(std::string(1, c));
        // The line has 22 characters, so each gap is 1200 / 22 = 54 ms in whole numbers and the
        // line takes about 1.2 s. A limit counted from the moment of connecting would cut it off
        // after 0.4 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 / pingLine.size()));
    }
    slow.send("\n");
    EXPECT_EQ(slow.readLine(), pingReply);
}

TEST_F(SocketServerTest, SubscribersGetTheirAcceptanceThenOnlyTheirGroupsEvents) {
    auto server = startServer();
    auto windows = subscribe(R"(["windows"])", R"(["windows"])");
    // "preset" is asked for twice and accepted once, and the groups keep the order in which they
    // were first named.
    auto focusAndPreset = subscribe(R"(["preset","focus","preset"])", R"(["preset","focus"])");

    server->publish(frame("focus_changed"), AutomationSubscription::focus);
    server->publish(frame("window_created"), AutomationSubscription::windows);
    server->publish(frame("window_destroyed"), AutomationSubscription::windows);

    EXPECT_EQ(windows->readLine(), R"({"event":"window_created","ts":1800000000.25,"windowID":"window-7"})");
    EXPECT_EQ(windows->readLine(),
              R"({"event":"window_destroyed","ts":1800000000.25,"windowID":"window-7"})");
    EXPECT_EQ(focusAndPreset->readLine(),
              R"({"event":"focus_changed","ts":1800000000.25,"windowID":"window-7"})");
    // That nothing comes can only be observed for a while, so the wait is short. The window frames
    // were published after the focus frame just read, so one sent here by mistake would follow it.
    EXPECT_EQ(focusAndPreset->readLine(100ms), std::nullopt);
    EXPECT_TRUE(logs.waitFor("ipc.subscribe events=preset,focus", SessionLogLevel::debug));
    // Subscribing is handled without any call to the backend.
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(SocketServerTest, AFrameThatCannotBeEncodedArrivesAsTheFixedHeartbeat) {
    auto server = startServer();
    auto client = subscribe(R"(["preset"])", R"(["preset"])");
    // JSON has no way to write NaN, so this frame cannot be encoded. The subscriber gets a
    // complete, fixed line with the time 0 in its place, not a broken one or none.
    server->publish({"preset_changed", frameTime, {{"x", JSONValue::number(std::nan(""))}}},
                    AutomationSubscription::preset);
    EXPECT_EQ(client->readLine(), R"({"event":"heartbeat","ts":0})");
}

TEST_F(SocketServerTest, EverySubscriberGetsHeartbeatsWhateverItsGroups) {
    auto server = startServer(options(0.05));
    auto none = subscribe("[]", "[]");
    // A client can be neither copied nor moved; this compiles because the object is built directly
    // in the variable.
    auto all = Client(path);
    all.send(R"({"api":1,"cmd":"subscribe"})"
             "\n");
    // A request without arguments subscribes to every group, unlike the empty list above, which
    // subscribes to none.
    EXPECT_EQ(all.readLine(), acceptance(R"(["focus","windows","workspace","preset","auto_tiling"])"));
    EXPECT_EQ(all.readLine(), subscribedFrame);
    // Two in a row show that the heartbeat repeats and is not sent just once after subscribing.
    for (Client* c : {none.get(), &all}) {
        EXPECT_EQ(c->readLine(), R"({"event":"heartbeat","ts":1800000000.25})");
        EXPECT_EQ(c->readLine(), R"({"event":"heartbeat","ts":1800000000.25})");
    }
}

TEST_F(SocketServerTest, TheSeventeenthSubscriberIsRefusedUntilAGoneOneIsNoticed) {
    auto server = startServer();
    std::vector<std::unique_ptr<Client>> subscribers;
    // Only the first subscriber asks for a group; the rest fill the places with empty lists. A
    // window event is therefore written to the first alone, which the steps below depend on.
    subscribers.push_back(subscribe(R"(["windows"])", R"(["windows"])"));
    while (subscribers.size() < SocketServer::maxSubscribers) subscribers.push_back(subscribe("[]", "[]"));

    Client refused(path);
    refused.send(R"({"api":1,"cmd":"subscribe","args":{"events":["focus"]}})"
                 "\n");
    EXPECT_EQ(refused.readLine(),
              R"({"ok":false,"api":1,"cmd":"subscribe","error":{"code":"too_many_subscribers"}})");
    EXPECT_TRUE(refused.closedWithoutMoreData());
    EXPECT_TRUE(logs.waitFor("ipc.subscribe_rejected reason=max_subscribers", SessionLogLevel::warn));

    // A departed subscriber is noticed at the next write to it, which frees its place; the frames
    // published before the newcomer joined never reach it.
    subscribers.front()->close();
    // No subscriber has this group, so nothing is written to the departed one and its place stays
    // taken, as the next refusal shows.
    server->publish(frame("preset_changed"), AutomationSubscription::preset);
    {
        Client stillRefused(path);
        stillRefused.send(R"({"api":1,"cmd":"subscribe"})"
                          "\n");
        EXPECT_EQ(stillRefused.readLine(),
                  R"({"ok":false,"api":1,"cmd":"subscribe","error":{"code":"too_many_subscribers"}})");
    }
    // This goes to the group of the departed subscriber. The write to it fails, and its place is
    // free for the newcomer that follows.
    server->publish(frame("window_created"), AutomationSubscription::windows);
    auto late = subscribe(R"(["windows"])", R"(["windows"])");
    EXPECT_EQ(late->readLine(100ms), std::nullopt);
}

TEST_F(SocketServerTest, ASubscriberThatStopsReadingIsDroppedWithoutHoldingUpTheOthers) {
    auto server = startServer();
    auto stalled = subscribe(R"(["preset"])", R"(["preset"])");
    auto reader = subscribe(R"(["focus"])", R"(["focus"])");
    const AutomationEventFrame big{
        "preset_changed", frameTime, {{"pad", JSONValue::string(std::string(10000, 'p'))}}};
    // About 4 MB in all for a subscriber that reads none of it, more than its socket is expected
    // to hold. The reader's frame is published last, so it arrives in time only if the stalled one
    // does not hold up the rest.
    for (int i = 0; i < 400; ++i) server->publish(big, AutomationSubscription::preset);
    server->publish(frame("focus_changed"), AutomationSubscription::focus);
    EXPECT_EQ(reader->readLine(), R"({"event":"focus_changed","ts":1800000000.25,"windowID":"window-7"})");
    // The end comes after whatever frames the socket had already taken, so those are read and
    // thrown away first.
    EXPECT_TRUE(stalled->reachesEnd());
    // Dropping the subscriber is logged once, not once for each of the frames it missed.
    EXPECT_EQ(logs.count("ipc.subscriber_dropped reason=stalled", SessionLogLevel::warn), 1u);
}

TEST_F(SocketServerTest, SubscribersThatAskedForNoGroupReceiveNoEvents) {
    // The short interval gives the test a line to read, so it need not conclude from silence that
    // no event was sent.
    auto server = startServer(options(0.05));
    auto none = subscribe("[]", "[]");
    for (const auto group :
         {AutomationSubscription::focus, AutomationSubscription::windows, AutomationSubscription::workspace,
          AutomationSubscription::preset, AutomationSubscription::autoTiling}) {
        server->publish(frame("event"), group);
    }
    // The first line after the acceptance is a heartbeat, never one of the events above.
    EXPECT_EQ(none->readLine(), R"({"event":"heartbeat","ts":1800000000.25})");
}

TEST_F(SocketServerTest, PeersOfAnotherUserAreClosedWithoutAReply) {
    auto o = options();
    // The test cannot connect as another user, so it moves the expected user ID by one instead,
    // which makes its own ID the foreign one.
    o.peerUserID = ::geteuid() + 1;
    auto server = startServer(std::move(o));
    Client client(path);
    client.send(pingLine + "\n");
    EXPECT_TRUE(client.closedWithoutMoreData());
    EXPECT_TRUE(logs.waitFor("ipc.rejected reason=peer_uid", SessionLogLevel::warn));
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(SocketServerTest, TheSocketIsOwnerOnlyInAFolderItCreatesPrivateAndGoesAwayAtStop) {
    auto server = startServer();
    EXPECT_EQ(quenvale::testing::fileMode(folder.file("ipc")), 0700);
    struct stat info {};
    // lstat() does not follow links, so what is checked is the file at the path itself and not
    // something it points to.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(logs.waitFor("ipc.listening path=" + path, SessionLogLevel::info));

    auto subscriber = subscribe("[]", "[]");
    // Stopping removes the socket file and ends the open subscriptions too. The subscriber has
    // already read its two lines, so it must see the end with nothing before it.
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_NE(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(subscriber->closedWithoutMoreData());
    EXPECT_FALSE(Client(path).connected());
}

TEST_F(SocketServerTest, AnExistingFolderIsUsedAsItIsUnlessOthersCanWriteIntoIt) {
    struct Case {
        mode_t mode;
        // Write permission for the group or for others decides: 0775 and 0777 have it and are
        // refused, 0755 and 0750 do not and are used. The sticky bit in 01777 makes no difference.
        bool listens;
    } cases[] = {{0700, true}, {0755, true}, {0750, true}, {0775, false}, {0777, false}, {01777, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The number in the name is the mode in decimal, so 0775 gives "project-509". Each case
        // thus has a folder of its own.
        const std::string existing = folder.file("project-" + std::to_string(c.mode));
        ASSERT_EQ(::mkdir(existing.c_str(), 0700), 0);
        // The mode given to mkdir() is reduced by the process's umask, while chmod() sets it
        // exactly; without this step 0777 could turn out as 0755.
        ASSERT_EQ(::chmod(existing.c_str(), c.mode), 0);
        path = existing + "/quenvale.sock";
        auto server = startServer();
        EXPECT_EQ(server->isRunning(), c.listens);
        // The server neither tightens nor loosens a folder that it was not told is its own,
        // whether it listens there or refuses.
        EXPECT_EQ(quenvale::testing::fileMode(existing), static_cast<int>(c.mode));
        if (c.listens) {
            Client client(path);
            client.send(pingLine + "\n");
            EXPECT_EQ(client.readLine(), pingReply);
        } else {
            EXPECT_TRUE(logs.waitFor("ipc.dir_failed path=" + existing + " error=", SessionLogLevel::warn));
            EXPECT_NE(server->startFailure().value_or("").find(existing), std::string::npos);
        }
    }
}

TEST_F(SocketServerTest, TheProgramsOwnFolderIsMadePrivateWhenItIsOursButOpenToOthers) {
    const std::string own = folder.file("ipc");
    // Naming the folder as the program's own changes the outcome: 0775 and 0777, refused in the
    // test above, are narrowed to 0700 and used, and even 0755 is narrowed. A folder of another
    // user keeps its mode and is refused.
    struct Case {
        mode_t mode;
        std::optional<uid_t> owner;  // another user's folder stays refused, whatever it is
        bool listens;
        mode_t after;
    } cases[] = {{0775, std::nullopt, true, 0700},  {0777, std::nullopt, true, 0700},
                 {01777, std::nullopt, true, 0700}, {0755, std::nullopt, true, 0700},
                 {0700, std::nullopt, true, 0700},  {0777, 65534, false, 0777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.owner ? " of another user" : ""));
        if (c.owner && ::geteuid() != 0) continue;  // only root can give a folder away
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(own.c_str(), c.mode), 0);
        if (c.owner) {
            ASSERT_EQ(::chown(own.c_str(), *c.owner, *c.owner), 0);
        }
        auto o = options();
        // It names the folder that holds the default path, which is what makes the server treat it
        // as its own.
        o.ownFolder = [own] { return own; };
        auto server = startServer(std::move(o));
        EXPECT_EQ(server->isRunning(), c.listens);
        EXPECT_EQ(quenvale::testing::fileMode(own), static_cast<int>(c.after));
        if (c.listens) {
            Client client(path);
            client.send(pingLine + "\n");
            EXPECT_EQ(client.readLine(), pingReply);
        } else {
            EXPECT_TRUE(logs.waitFor("ipc.dir_failed path=" + own + " error=belongs to another user",
                                     SessionLogLevel::warn));
        }
        // The cases share one folder. The server has to end before the folder is removed, so that
        // the next case starts with neither a listener nor a file left over.
        server.reset();
        std::filesystem::remove_all(own);
    }
}

TEST_F(SocketServerTest, ARelativePathIsRefusedWithoutCreatingAnything) {
    path = "relative-ipc/quenvale.sock";
    auto server = startServer();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->startFailure(), "the socket path \"relative-ipc/quenvale.sock\" is not absolute");
    EXPECT_TRUE(logs.waitFor("ipc.listen_failed reason=relative_path path=relative-ipc/quenvale.sock",
                             SessionLogLevel::warn));
    struct stat info {};
    // The path would be resolved against the working directory, so that is where a folder created
    // by mistake would show up.
    EXPECT_NE(::stat("relative-ipc", &info), 0);
}

TEST_F(SocketServerTest, ASocketThatAnswersIsNeverTakenOver) {
    auto first = startServer();
    ASSERT_TRUE(first->isRunning());
    {
        // Both servers take the same path from the fixture. The inner block ends the second one
        // before the client connects, so the check after it also covers what its destructor does.
        auto second = startServer();
        EXPECT_FALSE(second->isRunning());
        EXPECT_EQ(second->startFailure(), "another program is listening on " + path);
        EXPECT_TRUE(logs.waitFor("ipc.listen_failed reason=in_use path=" + path, SessionLogLevel::warn));
    }
    // The second server's end leaves the first one's socket in place.
    Client client(path);
    client.send(pingLine + "\n");
    EXPECT_EQ(client.readLine(), pingReply);
}

TEST_F(SocketServerTest, StopRemovesTheSocketFileOnlyWhileItIsStillItsOwn) {
    auto server = startServer();
    ASSERT_TRUE(server->isRunning());
    // Another program replaced the file meanwhile.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Binding creates a new socket file, which works only because the old one was unlinked first.
    // The path is the same but the file is another, so a stop that went by the path alone would
    // delete it.
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    server->stop();
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    ::close(other);
}

TEST_F(SocketServerTest, AtTheCapTheConnectionIdleTheLongestMakesWayForANewcomer) {
    auto server = startServer();
    Client idlest(path);
    ASSERT_TRUE(idlest.connected());
    std::this_thread::sleep_for(20ms);  // accepted well before the others
    std::vector<std::unique_ptr<Client>> others;
    // Counting from 1 leaves room for the idlest client: together they fill the places exactly,
    // and the newcomer is the first one too many.
    for (int i = 1; i < SocketServer::maxPendingConnections; ++i) {
        others.push_back(std::make_unique<Client>(path));
        others.back()->send("{");  // started a line, so more recently active than `idlest`
    }
    Client newcomer(path);
    newcomer.send(pingLine + "\n");
    EXPECT_EQ(newcomer.readLine(), pingReply);
    EXPECT_TRUE(idlest.closedWithoutMoreData());
    EXPECT_TRUE(logs.waitFor("ipc.connection_evicted reason=capacity", SessionLogLevel::warn));
    EXPECT_EQ(logs.count("ipc.connection_evicted", SessionLogLevel::warn), 1u);
    // The others still get their answer.
    others.back()->send(R"("api":1,"cmd":"ping"})"
                        "\n");
    // Together with the "{" sent earlier this makes one whole ping request, so the half-received
    // line was kept while another connection was evicted.
    EXPECT_EQ(others.back()->readLine(), pingReply);
}

TEST_F(SocketServerTest, AFloodOfNewcomersAtTheCapIsLoggedOnceASecondWithTheEvictionsFoldedIn) {
    auto server = startServer();
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Client>> clients;
    constexpr int flood = 300;
    // The clients stay open in the vector, so no place is freed by a client leaving. Each
    // connection past the cap has to evict one, which makes 300 evictions.
    for (int i = 0; i < SocketServer::maxPendingConnections + flood; ++i) {
        clients.push_back(std::make_unique<Client>(path));
        ASSERT_TRUE(clients.back()->connected());
    }
    EXPECT_TRUE(logs.waitForEvents("ipc.connection_evicted reason=capacity", flood));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The allowance grows with the time taken: a flood that lasts 0.4 s may write 2 lines, one of
    // 3.7 s may write 5. The total above is still met, because the lines carry the number of
    // events folded into them.
    EXPECT_LE(logs.count("ipc.connection_evicted", SessionLogLevel::warn), 2 + static_cast<size_t>(seconds));
}

TEST_F(SocketServerTest, RequestsAwaitingTheirAnswerHoldTheirPlacesUntilAnsweredOrDropped) {
    // Declared before the server, as are the list and the flag, so they outlive it: its route
    // refers to them.
    std::mutex held;
    std::vector<SocketServer::Reply> replies;
    bool holding = true;
    auto server = std::make_unique<SocketServer>(
        [&](std::string line, SocketServer::Reply reply) {
            std::lock_guard lock(held);
            if (holding) {
                // Keeping the reply leaves the request unanswered, and its connection holds its
                // place for as long as the reply exists.
                replies.push_back(std::move(reply));
                return;
            }
            std::lock_guard routeLock(routing);
            reply(router.route(line));
        },
        options());
    server->start();
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < SocketServer::maxPendingConnections; ++i) {
        waiting.push_back(std::make_unique<Client>(path));
        waiting.back()->send(pingLine + "\n");
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Waits until the route holds all the requests. A connection whose request had not been handed
    // on yet might be treated differently from one awaiting its answer, and the newcomer below
    // must find only the latter.
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(held);
            if (replies.size() == static_cast<size_t>(SocketServer::maxPendingConnections)) break;
        }
        std::this_thread::sleep_for(2ms);
    }
    Client refused(path);
    EXPECT_TRUE(refused.closedWithoutMoreData());
    EXPECT_TRUE(logs.waitFor("ipc.connection_refused reason=capacity", SessionLogLevel::warn));

    // One answered, the rest dropped unanswered: each connection ends, and their places are free again.
    std::vector<SocketServer::Reply> taken;
    {
        std::lock_guard lock(held);
        // The replies are taken out under the lock but called and destroyed without it, so the
        // route is not kept waiting meanwhile. From here on it answers requests at once.
        taken.swap(replies);
        holding = false;
    }
    // The first reply is taken to belong to the first client, which holds as long as requests
    // reach the route in the order in which they were sent.
    taken.front()(router.route(pingLine));
    // Destroying a reply that was never called ends its connection without a line.
    taken.clear();
    EXPECT_EQ(waiting.front()->readLine(), pingReply);
    for (size_t i = 1; i < waiting.size(); ++i) EXPECT_TRUE(waiting[i]->closedWithoutMoreData());
    Client next(path);
    next.send(pingLine + "\n");
    EXPECT_EQ(next.readLine(), pingReply);
}

// The server accepts a burst of connections before it reads them: at capacity, a connection whose request
// is already waiting whole is answered, and only newcomers find no place.
TEST_F(SocketServerTest, AtTheCapAConnectionWhoseRequestArrivedWholeIsAnsweredNotEvicted) {
    std::mutex held;
    std::condition_variable changed;
    std::vector<SocketServer::Reply> replies;
    bool gateReached = false;
    bool gateOpen = false;
    // Trimmed by the parser like any blank, it lets the route tell the gate's request apart.
    const std::string gateLine = " " + pingLine;
    auto server = std::make_unique<SocketServer>(
        [&](std::string line, SocketServer::Reply reply) {
            std::unique_lock lock(held);
            if (line == gateLine) {
                // Holds the I/O thread still while a burst queues up behind it.
                gateReached = true;
                changed.notify_all();
                // Waiting releases the lock, so the test can see that the gate was reached and
                // open it later, while the I/O thread stays here and accepts or reads nothing.
                changed.wait(lock, [&] { return gateOpen; });
            }
            replies.push_back(std::move(reply));
            changed.notify_all();
        },
        options());
    server->start();
    const auto waitForReplies = [&](size_t n) {
        std::unique_lock lock(held);
        return changed.wait_for(lock, patience, [&] { return replies.size() >= n; });
    };

    constexpr int freePlaces = 3;
    std::vector<std::unique_ptr<Client>> waiting;
    // These and the gate's own connection take all but 3 of the places.
    for (int i = 0; i < SocketServer::maxPendingConnections - freePlaces - 1; ++i) {
        waiting.push_back(std::make_unique<Client>(path));
        waiting.back()->send(pingLine + "\n");
    }
    // They must all have reached the route before the gate is sent, or some would queue up behind
    // it with the burst and blur the count.
    ASSERT_TRUE(waitForReplies(waiting.size()));
    Client gate(path);
    gate.send(gateLine + "\n");
    {
        std::unique_lock lock(held);
        ASSERT_TRUE(changed.wait_for(lock, patience, [&] { return gateReached; }));
    }
    std::vector<std::unique_ptr<Client>> burst;
    // Five connections for three places: the first three are to be served, and those at index 3
    // and 4 refused.
    for (int i = 0; i < freePlaces + 2; ++i) {
        burst.push_back(std::make_unique<Client>(path));
        // Connecting succeeds although the server is held still, because the system completes the
        // connection and queues it until it is accepted.
        ASSERT_TRUE(burst.back()->connected());
        burst.back()->send(pingLine + "\n");
    }
    {
        std::lock_guard lock(held);
        gateOpen = true;
    }
    changed.notify_all();

    // Each place is taken by a request awaiting its answer, and the newcomers past them are refused. Only
    // then does the test answer: an answer frees a place, which a newcomer not yet refused would take.
    ASSERT_TRUE(waitForReplies(SocketServer::maxPendingConnections));
    for (int i = freePlaces; i < freePlaces + 2; ++i) EXPECT_TRUE(burst[i]->closedWithoutMoreData()) << i;
    EXPECT_TRUE(logs.waitFor("ipc.connection_refused reason=capacity", SessionLogLevel::warn));
    std::vector<SocketServer::Reply> taken;
    {
        std::lock_guard lock(held);
        taken.swap(replies);
    }
    // Every reply is answered the same way, the gate's included, so it does not matter which
    // connection each belongs to.
    for (auto& reply : taken) reply(router.route(pingLine));
    for (int i = 0; i < freePlaces; ++i) EXPECT_EQ(burst[i]->readLine(), pingReply) << "connection " << i;
    // The connections of the burst had their requests waiting whole, so none may be evicted,
    // however full the server was when it accepted them.
    EXPECT_EQ(logs.count("ipc.connection_evicted", SessionLogLevel::warn), 0u);
}

TEST_F(SocketServerTest, AFloodRefusedWhileEveryPlaceAwaitsItsAnswerIsLoggedOnceASecond) {
    std::mutex held;
    std::vector<SocketServer::Reply> replies;
    auto server = std::make_unique<SocketServer>(
        [&](std::string, SocketServer::Reply reply) {
            std::lock_guard lock(held);
            // Nothing is answered during the flood, so no place becomes free and every newcomer is
            // refused.
            replies.push_back(std::move(reply));
        },
        options());
    server->start();
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < SocketServer::maxPendingConnections; ++i) {
        waiting.push_back(std::make_unique<Client>(path));
        waiting.back()->send(pingLine + "\n");
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(held);
            if (replies.size() == static_cast<size_t>(SocketServer::maxPendingConnections)) break;
        }
        std::this_thread::sleep_for(2ms);
    }
    const auto started = std::chrono::steady_clock::now();
    constexpr int flood = 300;
    // Connecting succeeds even for a client that is then refused, since the system completes it
    // before the server decides. Each client is closed again at once.
    for (int i = 0; i < flood; ++i) EXPECT_TRUE(Client(path).connected());
    EXPECT_TRUE(logs.waitForEvents("ipc.connection_refused reason=capacity", flood));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LE(logs.count("ipc.connection_refused", SessionLogLevel::warn), 2 + static_cast<size_t>(seconds));
    std::lock_guard lock(held);
    replies.clear();
}

TEST_F(SocketServerTest,
       AReplyLongerThanTheSocketBufferArrivesWholeToASlowReaderAndAPeerThatStopsReadingIsGivenUp) {
    // 4 << 20 is 4 MiB, meant to be far more than the socket buffer holds, so the server has to
    // send the reply in many parts.
    const std::string longLine(4 << 20, 'x');
    auto o = options();
    o.writeTimeout = 1;
    auto server = std::make_unique<SocketServer>(
        [&](std::string, SocketServer::Reply reply) {
            reply(CommandRouter::Outcome{CommandRouter::Outcome::Response{longLine}});
        },
        std::move(o));
    server->start();
    {
        // About a thousand reads of 4 KiB, 2 ms apart: twice the write timeout in all, while the server waits
        // some 50 ms between its writes.
        Client reader(path);
        reader.readSlowly(2ms);
        reader.send(pingLine + "\n");
        // Reading takes about 2 s at this pace, so the wait is longer than usual to leave room on
        // a loaded machine.
        const auto received = reader.readLine(30s);
        EXPECT_EQ(received.value_or("").size(), longLine.size());
        // Compared as a plain truth value, so that a failure does not print two strings of 4 MiB.
        EXPECT_TRUE(received == longLine);
        EXPECT_TRUE(reader.closedWithoutMoreData());
    }
    Client stalled(path);
    stalled.send(pingLine + "\n");
    // The time-out has to be logged before the client starts to read: reachesEnd() empties the
    // socket and would let the server go on writing.
    EXPECT_TRUE(logs.waitFor("ipc.write_timeout", SessionLogLevel::info));
    EXPECT_TRUE(stalled.reachesEnd());
}

TEST_F(SocketServerTest, IdleConnectionsCostNoThreadEach) {
    const auto threads = [] {
        std::vector<std::string> names;
        (void)platform::FileSystem().listDirectory("/proc/self/task", names);
        // Linux keeps one entry per thread in this folder. Only the difference between two counts
        // matters, so entries of any other kind would do no harm.
        return names.size();
    };
    auto server = startServer();
    // Counted after the start, so the threads the server needs for itself are part of the
    // baseline.
    const size_t before = threads();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Client>(path));
    Client last(path);
    last.send(pingLine + "\n");
    EXPECT_EQ(last.readLine(), pingReply);  // every connection before it has been accepted
    EXPECT_EQ(threads(), before);
}

TEST_F(SocketServerTest, StartingTwiceListensOnce) {
    auto server = startServer();
    // The second call has to leave the running server as it is: it still answers, and only one
    // line says that it listens.
    server->start();
    Client client(path);
    client.send(pingLine + "\n");
    EXPECT_EQ(client.readLine(), pingReply);
    EXPECT_EQ(logs.count("ipc.listening path=", SessionLogLevel::info), 1u);
}

TEST_F(SocketServerTest, AStaleSocketIsReplacedButAnyOtherFileIsLeftAlone) {
    ASSERT_EQ(::mkdir(folder.file("ipc").c_str(), 0700), 0);
    {
        // A socket file left behind by a run that ended without cleaning up.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // Closing a bound socket does not remove its file, so the path now holds a socket on which
        // nobody listens.
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    {
        auto server = startServer();
        ASSERT_TRUE(server->isRunning());
        Client client(path);
        client.send(pingLine + "\n");
        EXPECT_EQ(client.readLine(), pingReply);
    }
    // The server above has ended and removed its socket, so this creates a regular file at the
    // same path.
    std::ofstream(path) << "precious";
    auto server = startServer();
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(logs.waitFor("ipc.listen_failed reason=not_a_socket path=" + path, SessionLogLevel::warn));
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
}

TEST_F(SocketServerTest, APathLongerThan103BytesIsRefused) {
    const std::string base = folder.file("");
    for (const size_t length : {size_t{103}, size_t{104}}) {
        SCOPED_TRACE(length);
        // The name is filled up to the exact length, less the 4 bytes of "ipc/": with a base of 20
        // bytes, 103 - 20 - 4 = 79 characters are added.
        path = base + "ipc/" + std::string(length - base.size() - 4, 'x');
        ASSERT_EQ(path.size(), length);
        auto server = startServer();
        // On Linux the address has room for 107 bytes and a terminator, so 104 would still fit;
        // the limit is one the server sets itself.
        EXPECT_EQ(server->isRunning(), length == 103);
    }
    EXPECT_EQ(logs.count("ipc.listen_failed reason=bind errno=", SessionLogLevel::warn), 1u);
}

TEST_F(SocketServerTest, ARequestArrivingAfterTheServerWentAwayIsNotRouted) {
    auto server = startServer();
    Client pending(path);
    ASSERT_TRUE(pending.connected());
    server.reset();
    // The connection is already closed, so this send may fail, which the client ignores.
    pending.send(pingLine + "\n");
    EXPECT_TRUE(pending.closedWithoutMoreData());
    EXPECT_TRUE(backend->calls.empty());
}

TEST(SocketServerPathTest, EnvironmentChoosesThePathBeforeTheApplicationFolder) {
    struct Case {
        // The order of precedence, one step per case: the first variable wins, an empty one counts
        // as unset, and a relative value is passed on unchanged. With neither set, the path lies
        // under XDG_DATA_HOME, or under .local/share in the home folder when that is missing too.
        std::map<std::string, std::string> variables;
        std::string expected;
    } cases[] = {
        {{{"QUENVALE_SOCKET", "/run/a.sock"}, {"CORVASTINE_SOCKET", "/run/b.sock"}}, "/run/a.sock"},
        {{{"QUENVALE_SOCKET", ""}, {"CORVASTINE_SOCKET", "/run/b.sock"}}, "/run/b.sock"},
        {{{"QUENVALE_SOCKET", "relative/~.sock"}}, "relative/~.sock"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"CORVASTINE_SOCKET", ""}},
         "/data/Quenvale/ipc/quenvale.sock"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/Quenvale/ipc/quenvale.sock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SocketServer::socketPath(platform::MapEnvironment(c.variables)), c.expected);
    }
}

TEST_F(SocketServerTest, TheProgramsRouteRunsTheRouterOnTheMainQueue) {
    platform::RunLoopMainQueue mainQueue;
    std::vector<bool> onMainThread;
    backend->onCall = [&](const std::string&) { onMainThread.push_back(mainQueue.isMainThread()); };
    // The thread that runs the queue plays the main thread, while the test's own thread acts as
    // the client.
    std::thread mainThread([&] { mainQueue.run(); });
    {
        // The block ends the server before the queue is stopped, so nothing more is routed to a
        // queue that no longer runs.
        SocketServer server(
            SocketServer::routeOnMainQueue(std::make_shared<CommandRouter>(backend), mainQueue), options());
        server.start();
        Client client(path);
        client.send(pingLine + "\n");
        EXPECT_EQ(client.readLine(), pingReply);
    }
    mainQueue.stop();
    mainThread.join();
    // Read only after the join, so the other thread can no longer be writing to it. Exactly one
    // entry means that the backend was called once.
    EXPECT_EQ(onMainThread, std::vector<bool>{true});
}

// The desktop's waits give way to a request only while it waits: one running is no longer counted (its own
// waits are not cut short for it), and one the queue drops unrun leaves the count as well.
TEST_F(SocketServerTest, TheProgramsRouteCountsARequestAsWaitingFromItsHopUntilItStarts) {
    // Held by a pointer so that the test can destroy the queue while a request is still in it.
    auto mainQueue = std::make_unique<platform::ManualMainQueue>();
    const auto waiting = std::make_shared<platform::WaitingRequests>();
    std::vector<bool> waitingWhileRouted;
    backend->onCall = [&](const std::string&) { waitingWhileRouted.push_back(waiting->any()); };
    const auto route =
        SocketServer::routeOnMainQueue(std::make_shared<CommandRouter>(backend), *mainQueue, waiting);
    int replies = 0;
    const auto countReply = [&](CommandRouter::Outcome) { ++replies; };
    EXPECT_FALSE(waiting->any());
    // Nothing runs until the queue is told to, so both requests are still waiting when the count
    // is checked.
    route(pingLine, countReply);
    route(pingLine, countReply);
    EXPECT_TRUE(waiting->any());
    mainQueue->runUntilIdle();
    EXPECT_EQ(replies, 2);
    // The first ran while the second waited; the second while none did.
    EXPECT_EQ(waitingWhileRouted, (std::vector<bool>{true, false}));
    EXPECT_FALSE(waiting->any());

    route(pingLine, countReply);
    EXPECT_TRUE(waiting->any());
    // The queue goes away with the third request unrun. The request leaves the count all the same,
    // or the desktop would go on giving way to a request that no longer exists; its reply is never
    // called, so the number stays at 2.
    mainQueue.reset();
    EXPECT_FALSE(waiting->any());
    EXPECT_EQ(replies, 2);
}

// A burst of the program's own work (hundreds of windows appearing) does not hold a request up.
TEST_F(SocketServerTest, TheProgramsRouteRunsARequestAheadOfTheWorkAlreadyDue) {
    platform::ManualMainQueue mainQueue;
    std::string order;
    backend->onCall = [&](const std::string&) { order += "request "; };
    const auto route = SocketServer::routeOnMainQueue(std::make_shared<CommandRouter>(backend), mainQueue);
    // The work is queued before the request, so a plain first-in, first-out hop would give "work
    // work work request ". The queue runs on the test's own thread, so the string needs no lock.
    for (int i = 0; i < 3; ++i) mainQueue.async([&] { order += "work "; });
    route(pingLine, [](CommandRouter::Outcome) {});
    mainQueue.runUntilIdle();
    EXPECT_EQ(order, "request work work work ");
}

}  // namespace
