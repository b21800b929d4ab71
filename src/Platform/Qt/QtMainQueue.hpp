// The production main queue: our work items, timers and event sources on Qt's event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/EventSourceHost.hpp"
#include "Platform/FirstLaneLead.hpp"
#include "Platform/MainQueue.hpp"

class QEventLoop;
class QObject;
class QSocketNotifier;
class QTimer;

namespace quenvale::platform::qt {

// Construct on the main thread after the QApplication; work runs whenever Qt's loop runs there
// (run(), QApplication::exec() or a nested loop), in due-time then queue order.
class QtMainQueue final : public MainQueue, public EventSourceHost {
  public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    bool isMainThread() const override;
    void async(std::function<void()> block) override;
    void asyncFirst(std::function<void()> block) override;
    WorkItem asyncAfter(double seconds, std::function<void()> block) override;
    double uptime() const override;
    std::chrono::system_clock::time_point wallClock() const override;

    // Runs Qt's loop on the main thread until stop() is called.
    void run();
    // Thread-safe. Work not yet started stays queued for the next run.
    void stop();
    // Main thread only, between runs. Work not run yet never runs: what it holds goes now, and so does the
    // work queued as that goes.
    void dropPendingWork();

    // Main thread only.
    Token addReadSource(int fd, std::function<void()> onReadable) override;
    Token addBeforeWaitHook(std::function<void()> hook) override;
    // Qt's platform plugin names its events ("xcb_generic_event_t" on X11).
    Token addNativeEventFilter(std::function<bool(std::string_view kind, void* event)> filter) override;
    void removeSource(Token token) override;

    // How long one pass of due work runs before Qt's loop turns again.
    static constexpr double passBudgetSeconds = 0.01;

  private:
    using Key = std::pair<double, uint64_t>;
    // Due before any uptime: ahead of all due work, in the order such blocks came.
    static constexpr double firstLane = -1;
    static constexpr Key lastOfFirstLane{firstLane, std::numeric_limits<uint64_t>::max()};
    struct Hook;
    class NativeFilter;

    void requestDrain();
    void drain();
    void armTimer();
    void quitIfStopping();

    std::unique_ptr<QObject> context_;  // lives on the main thread; posted calls die with it
    std::unique_ptr<QTimer> timer_;
    std::chrono::steady_clock::time_point start_;

    std::mutex mutex_;
    std::map<Key, std::shared_ptr<WorkItem::State>> queue_;
    uint64_t sequence_ = 0;
    FirstLaneLead lead_;  // main thread only
    bool drainPosted_ = false;
    bool stopping_ = false;

    QEventLoop* runningLoop_ = nullptr;  // the loop of the current run(), owned by it
    Token nextSource_ = 1;
    std::map<Token, std::unique_ptr<QSocketNotifier>> readSources_;
    std::map<Token, std::unique_ptr<Hook>> hooks_;
    std::map<Token, std::unique_ptr<NativeFilter>> nativeFilters_;
};

}  // namespace quenvale::platform::qt
