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
}  // namespace platform

class SocketServer {
  public:
    // Called on a connection's own thread with the request line; may block until the answer is ready.
    using Route = std::function<CommandRouter::Outcome(const std::string& line)>;
    // Thread-safe: called from the accept thread, connection threads and the server's queue.
    using LogSink = std::function<void(std::string message, SessionLogLevel level)>;

    // Collaborators a test replaces; every empty one gets the program's own.
    struct Options {
        std::function<std::string()> socketPath;  // socketPath() when empty
        LogSink log;                              // SnapLog "Automation", handed to the main queue
        std::function<double()> wallClock;        // seconds since 1970; the main queue's wall clock
        std::shared_ptr<platform::FileSystem> files;
        // The user a peer must run as; this process's effective user when empty.
        std::optional<uid_t> peerUserID;
        double heartbeatInterval = 15;
        // A connection that has not sent its line by then is closed without a reply.
        double readTimeout = 10;
        // A peer that does not take a line by then is given up (a subscriber is removed).
        double writeTimeout = 5;
    };

    static constexpr const char* syncQueueLabel = "com.vesk.quenvale.ipc.sync";
    static constexpr const char* acceptThreadName = "Quenvale.IPC.accept";
    static constexpr int listenBacklog = 8;
    static constexpr size_t readBufferSize = 4096;
    static constexpr size_t requestCutoff = 0xFFFF;
    static constexpr size_t maxSubscribers = 16;
    static constexpr size_t maxSocketPathBytes = 103;
    static constexpr size_t acceptThreadStackSize = 0x80000;
    // Connections being read or answered at once; more are closed at once.
    static constexpr int maxPendingConnections = 64;

    explicit SocketServer(Route route);
    SocketServer(Route route, Options options);
    // Stops first.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Begins listening; does nothing while running. A failure is logged and leaves the server off.
    void start();
    // Stops listening, removes the socket file and closes every subscriber.
    void stop();
    bool isRunning() const;
    // Returns at once; the frame is written later, in call order, to every subscriber of the group.
    void publish(AutomationEventFrame frame, AutomationSubscription group);

    // $QUENVALE_SOCKET, else $CORVASTINE_SOCKET (each when not empty), else "ipc/quenvale.sock" in the
    // application folder. Computed anew at each call.
    static std::string socketPath(const platform::Environment& environment);
    static std::string socketPath();

    // The program's route: runs the router on the main queue and waits for its answer there.
    static Route routeOnMainQueue(std::shared_ptr<CommandRouter> router, platform::MainQueue& mainQueue);

    struct Core;

  private:
    std::shared_ptr<Core> core_;
    std::optional<pthread_t> acceptThread_;
};

}  // namespace quenvale
