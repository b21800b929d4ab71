// The automation interface's transport: a Unix-domain socket that only the user's own processes may use,
// one request line per connection, and event frames for connections that subscribed.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Services/IPC/AutomationEventFrame.hpp"
#include "Services/IPC/AutomationSubscription.hpp"
#include "Services/IPC/CommandRouter.hpp"
#include "Services/Logging/SessionFileLogger.hpp"

namespace quenvale {

namespace platform {
class Environment;
class FileSystem;
class MainQueue;
class WaitingRequests;
}  // namespace platform

class SocketServer {
  public:
    // Takes the outcome of one request, once, on any thread. Dropped without being called, it closes the
    // connection without a reply.
    using Reply = std::function<void(CommandRouter::Outcome)>;
    // Called on the server's I/O thread with a request line; hands the line on without waiting for it.
    using Route = std::function<void(std::string line, Reply reply)>;
    // Thread-safe: called from the I/O thread and from the callers of start() and stop().
    using LogSink = std::function<void(std::string message, SessionLogLevel level)>;

    // Collaborators a test replaces; every empty one gets the program's own.
    struct Options {
        std::function<std::string()> socketPath;  // socketPath() when empty
        // The program's own folder for its socket (ownSocketFolder() when empty): made 0700 when it is
        // ours but open to others. Any other folder is used as it is, and refused when others can write
        // into it.
        std::function<std::string()> ownFolder;
        LogSink log;                        // SnapLog "Automation", handed to the main queue
        std::function<double()> wallClock;  // seconds since 1970; the main queue's wall clock
        std::shared_ptr<platform::FileSystem> files;
        // The user a peer must run as; this process's effective user when empty.
        std::optional<uid_t> peerUserID;
        double heartbeatInterval = 15;
        // A connection that has sent nothing for this long, since its last byte or since it was let in,
        // is closed without a reply.
        double readTimeout = 10;
        // A peer that takes none of its reply for this long is given up.
        double writeTimeout = 5;
    };

    static constexpr const char* ioThreadName = "Quenvale.IPC.io";
    static constexpr int listenBacklog = 8;
    static constexpr size_t readBufferSize = 4096;
    static constexpr size_t requestCutoff = 0xFFFF;
    static constexpr size_t maxSubscribers = 16;
    static constexpr size_t maxSocketPathBytes = 103;
    static constexpr size_t ioThreadStackSize = 0x80000;
    // Connections being read or answered at once. A newcomer beyond them takes the place of the one that
    // has sent nothing for the longest, or is closed when every one is being answered.
    static constexpr int maxPendingConnections = 64;

    explicit SocketServer(Route route);
    SocketServer(Route route, Options options);
    // Stops first.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Begins listening; does nothing while running. A failure is logged and leaves the server off. A
    // socket at the path that answers belongs to someone else and is never replaced.
    void start();
    // Stops listening, removes the socket file when it is still the one this server made, and closes
    // every connection and subscriber.
    void stop();
    bool isRunning() const;
    // Why the last start() left the server off, in words for the user; none after a successful start.
    std::optional<std::string> startFailure() const;
    // Returns at once; the frame is written later, in call order, to every subscriber of the group.
    void publish(AutomationEventFrame frame, AutomationSubscription group);

    // $QUENVALE_SOCKET, else $CORVASTINE_SOCKET (each when not empty), else "ipc/quenvale.sock" in the
    // application folder. Computed anew at each call.
    static std::string socketPath(const platform::Environment& environment);
    static std::string socketPath();
    // "ipc" in the application folder, where the socket is unless the environment names another path.
    static std::string ownSocketFolder(const platform::Environment& environment);

    // The program's route: runs the router on the main queue, one hop per request. Each request counts
    // in `waiting` from the hop until it starts.
    static Route routeOnMainQueue(std::shared_ptr<CommandRouter> router, platform::MainQueue& mainQueue,
                                  std::shared_ptr<platform::WaitingRequests> waiting = nullptr);

    struct Core;

  private:
    std::shared_ptr<Core> core_;
    std::optional<pthread_t> ioThread_;
};

}  // namespace quenvale
