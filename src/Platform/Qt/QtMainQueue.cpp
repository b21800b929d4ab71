// Qt's event loop behind our main queue: one precise single-shot timer for the earliest due item,
// a posted call for work from any thread, socket notifiers for descriptors, aboutToBlock for hooks and
// native event filters for the toolkit's own display events.
#include "Platform/Qt/QtMainQueue.hpp"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenvale::platform::qt {

struct QtMainQueue::Hook {
    std::function<void()> callback;
    QMetaObject::Connection connection;
};

QtMainQueue::QtMainQueue()
    : context_(std::make_unique<QObject>()),
      timer_(std::make_unique<QTimer>()),
      start_(std::chrono::steady_clock::now()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, context_.get(), [this] { drain(); });
}

QtMainQueue::~QtMainQueue() {
    // Not left to the map's own end: work freed there may queue more into it.
    dropPendingWork();
    for (auto& [token, hook] : hooks_) QObject::disconnect(hook->connection);
    readSources_.clear();
}

bool QtMainQueue::isMainThread() const {
    return QThread::currentThread() == context_->thread();
}

double QtMainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::chrono::system_clock::time_point QtMainQueue::wallClock() const {
    return std::chrono::system_clock::now();
}

void QtMainQueue::async(std::function<void()> block) {
    asyncAfter(0, std::move(block));
}

void QtMainQueue::asyncFirst(std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{firstLane, sequence_++}, state);
    }
    requestDrain();
}

WorkItem QtMainQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    const bool first = seconds <= 0 && isMainThread() && isRunningFirst();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{first ? firstLane : uptime() + std::max(0.0, seconds), sequence_++}, state);
    }
    requestDrain();
    return WorkItem(state);
}

void QtMainQueue::requestDrain() {
    {
        std::lock_guard lock(mutex_);
        if (drainPosted_) return;
        drainPosted_ = true;
    }
    // A posted call wakes the loop from any thread, also from inside aboutToBlock.
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            {
                std::lock_guard lock(mutex_);
                drainPosted_ = false;
            }
            drain();
        },
        Qt::QueuedConnection);
}

void QtMainQueue::drain() {
    // Only what was queued before this pass runs now, so that work queueing work cannot starve Qt's events.
    // A pass also ends after its time budget, so that a burst of slow items (hundreds of windows
    // appearing at once) leaves the descriptors served between its parts; the rest runs next turn.
    const auto passEnd =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(passBudgetSeconds));
    uint64_t limit = 0;
    {
        std::lock_guard lock(mutex_);
        limit = sequence_;
    }
    for (;;) {
        if (std::chrono::steady_clock::now() >= passEnd) break;
        std::shared_ptr<WorkItem::State> next;
        bool first = false;
        bool ownWorkWaits = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Items queued during this pass are due no earlier than those before them, so the first
            // entry is the one to run unless it is new or not due yet. One queued first during the pass
            // ends it: it runs first in the next.
            const double now = uptime();
            auto it = queue_.begin();
            if (it == queue_.end() || it->first.second >= limit || it->first.first > now) break;
            if (it->first.first == firstLane) {
                const auto own = queue_.upper_bound(lastOfFirstLane);
                ownWorkWaits = own != queue_.end() && own->first.second < limit && own->first.first <= now;
                if (ownWorkWaits && lead_.ownWorkFirst(own->first.first, own->first.second, now, sequence_)) {
                    it = own;
                    ownWorkWaits = false;
                }
            }
            first = it->first.first == firstLane;
            next = it->second;
            queue_.erase(it);
        }
        if (next->cancelled) continue;
        auto block = std::move(next->block);
        next->cancelled = true;
        const double start = ownWorkWaits ? uptime() : 0;
        runBlock(block, first);
        if (!first) {
            lead_.ranOwnWork();
        } else if (ownWorkWaits) {
            lead_.ranAhead(uptime() - start);
        }
    }
    armTimer();
}

void QtMainQueue::armTimer() {
    double due = -1;
    bool dueNow = false;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            due = queue_.begin()->first.first;
            dueNow = !stopping_ && due <= uptime();
        }
    }
    if (dueNow) {
        requestDrain();
        return;
    }
    if (due < 0) {
        timer_->stop();
        return;
    }
    const double wait = std::max(0.0, due - uptime());
    timer_->start(static_cast<int>(std::ceil(wait * 1000)));
}

void QtMainQueue::run() {
    QEventLoop loop;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            stopping_ = false;
            return;
        }
        runningLoop_ = &loop;
    }
    requestDrain();  // work queued while no loop ran
    loop.exec();
    std::lock_guard lock(mutex_);
    runningLoop_ = nullptr;
    stopping_ = false;
}

void QtMainQueue::dropPendingWork() {
    for (;;) {
        std::map<Key, std::shared_ptr<WorkItem::State>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(queue_);
        }
        if (dropped.empty()) return;
        // Outside the lock and out of the queue: a closure that ends a service may queue work again.
        for (auto& [key, state] : dropped) {
            state->cancelled = true;
            const auto released = std::exchange(state->block, nullptr);
        }
    }
}

void QtMainQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    QMetaObject::invokeMethod(
        context_.get(), [this] { quitIfStopping(); }, Qt::QueuedConnection);
}

void QtMainQueue::quitIfStopping() {
    QEventLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex_);
        // A stop that an earlier run() already consumed must not end a later one.
        if (!stopping_ || !runningLoop_) return;
        loop = runningLoop_;
    }
    loop->quit();
}

EventSourceHost::Token QtMainQueue::addReadSource(int fd, std::function<void()> onReadable) {
    const Token token = nextSource_++;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context_.get(),
                     [callback = std::move(onReadable)] { callback(); });
    readSources_.emplace(token, std::move(notifier));
    return token;
}

EventSourceHost::Token QtMainQueue::addBeforeWaitHook(std::function<void()> hook) {
    const Token token = nextSource_++;
    auto entry = std::make_unique<Hook>();
    entry->callback = std::move(hook);
    auto* dispatcher = QAbstractEventDispatcher::instance(context_->thread());
    entry->connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(),
                                         [callback = entry->callback] { callback(); });
    hooks_.emplace(token, std::move(entry));
    return token;
}

class QtMainQueue::NativeFilter final : public QAbstractNativeEventFilter {
  public:
    explicit NativeFilter(std::function<bool(std::string_view, void*)> filter) : filter_(std::move(filter)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~NativeFilter() override {
        if (auto* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        return filter_(std::string_view(eventType.constData(), static_cast<size_t>(eventType.size())),
                       message);
    }

  private:
    std::function<bool(std::string_view, void*)> filter_;
};

EventSourceHost::Token QtMainQueue::addNativeEventFilter(
    std::function<bool(std::string_view, void*)> filter) {
    if (!filter || !QCoreApplication::instance()) return 0;
    const Token token = nextSource_++;
    nativeFilters_.emplace(token, std::make_unique<NativeFilter>(std::move(filter)));
    return token;
}

void QtMainQueue::removeSource(Token token) {
    nativeFilters_.erase(token);
    if (auto it = readSources_.find(token); it != readSources_.end()) {
        // A notifier may be removed from inside its own signal; Qt deletes it once that returns.
        it->second->setEnabled(false);
        it->second.release()->deleteLater();
        readSources_.erase(it);
    }
    if (auto it = hooks_.find(token); it != hooks_.end()) {
        QObject::disconnect(it->second->connection);
        hooks_.erase(it);
    }
}

}  // namespace quenvale::platform::qt
