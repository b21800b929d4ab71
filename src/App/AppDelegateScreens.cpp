// The application delegate's reaction to screen changes, sleep and wake, its runtime triggers, health
// checks and incidents.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "App/AppDelegate.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace app_delegate_screens_detail {

// Turns bursts of screen notifications into one handled configuration and raises incidents when
// the resulting state looks wrong. A request is debounced and merged with its neighbours, then the
// handler retries while the list is empty or too short, skips a repeat, or accepts the list and
// passes it to the orchestrator and state manager. Sleep records how many screens to wait for and
// drops the pending work; wake asks for a new refresh. Health checks are held back while screens
// settle, and recent triggers are attached to incidents as context. Delays and cooldowns use
// uptime, so changes to the wall clock do not affect them.
constexpr const char* kScreensCategory = "App";

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// ISO 8601 in UTC to the second: 2027-01-15T08:00:00Z.
std::string iso8601Seconds(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // Fills a local buffer, where plain gmtime would return one shared by the whole process.
    gmtime_r(&seconds, &parts);
    // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 print as 2027-01.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The whole-point form of a coordinate of an integral frame.
long long wholePoints(double value) {
    // An integer prints without a fraction or exponent, which keeps the signature text stable.
    return std::llround(value);
}

// {{x, y}, {width, height}}
std::string rectDescription(const platform::Rect& rect) {
    // A doubled brace prints as one, so the five opening braces are two literal ones followed by
    // the start of the first field.
    return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", rect.origin.x, rect.origin.y, rect.size.width,
                       rect.size.height);
}

}  // namespace app_delegate_screens_detail

using app_delegate_screens_detail::boolText;
using app_delegate_screens_detail::kScreensCategory;

// ---- Screen configuration ----

std::string AppDelegate::screenConfigurationSignature(const std::vector<platform::Screen>& screens) {
    using app_delegate_screens_detail::wholePoints;
    // Each screen becomes name|number|XxY|WxH. A screen named A with number 1, at the origin and
    // 1440 by 900, gives A|1|0x0|1440x900.
    std::vector<std::string> parts;
    parts.reserve(screens.size());
    for (const auto& screen : screens) {
        const auto frame = screen.frame.integral();
        const std::string number = screen.screenNumber ? std::to_string(*screen.screenNumber) : "unknown";
        parts.push_back(fmt::format("{}|{}|{}x{}|{}x{}", screen.localizedName, number,
                                    wholePoints(frame.origin.x), wholePoints(frame.origin.y),
                                    wholePoints(frame.size.width), wholePoints(frame.size.height)));
    }
    // Sorted so that the same screens listed in another order give the same signature.
    std::sort(parts.begin(), parts.end());
    return fmt::format("{}", fmt::join(parts, ";"));
}

namespace {

std::string visibleFrameKey(const platform::Screen& screen) {
    // The frame is left out of the key, so a screen whose usable area changes shows up as a new
    // value under the same key.
    return screen.localizedName + "|" + (screen.screenNumber ? std::to_string(*screen.screenNumber) : "");
}

}  // namespace

// The stored token doubles as the installed flag. With no notification centre it stays unset, and
// a later call can try again.
void AppDelegate::installScreenParametersObserverIfNeeded() {
    if (screenParametersObserver_) return;
    auto* center = notifications();
    if (!center) return;
    screenParametersObserver_ = center->addObserver(
        platform::Screens::didChangeScreenParametersNotification, nullptr, platform::Delivery::mainQueue,
        [weak = weak_from_this()](const platform::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            // Before the debounce: a screen back by the time it runs would leave nothing to remember
            // its windows by, while the window manager has already moved them.
            LayoutTransactionOrchestrator::shared()->rememberDepartedScreens(self->currentScreens());
            self->queue().async([weak] {
                if (auto s = weak.lock())
                    s->requestScreenConfigurationRefresh("screenParametersChanged", screenParametersDebounce);
            });
        });
}

// The token is dropped even when the centre is gone, so the observer can be installed again later.
void AppDelegate::removeScreenParametersObserver() {
    if (!screenParametersObserver_) return;
    if (auto* center = notifications()) center->removeObserver(*screenParametersObserver_);
    screenParametersObserver_.reset();
}

// Each request adds its trigger to the set and replaces the sleeping task, so a burst is handled
// once, after the delay of the last request. If didWake and screenParametersChanged both arrive
// before the task fires, the handler runs once with didWake+screenParametersChanged.
void AppDelegate::requestScreenConfigurationRefresh(const std::string& trigger, double debounceSeconds) {
    publishRuntimeTrigger(
        trigger, debounceSeconds > 0 ? "screenRefreshRequestedDebounced" : "screenRefreshRequestedImmediate",
        std::nullopt);
    pendingScreenConfigurationTriggers_.insert(trigger);
    pendingScreenConfigurationTask_.cancel();
    pendingScreenConfigurationTask_ = platform::Task::sleep(
        queue(), std::max(0.0, debounceSeconds), [weak = weak_from_this(), trigger](platform::Task task) {
            auto self = weak.lock();
            // A cancelled task must leave the trigger set alone, because the task that replaced it
            // still needs those names.
            if (!self || task.isCancelled()) return;
            // The set is ordered, so the joined triggers come out sorted.
            std::string joined = fmt::format("{}", fmt::join(self->pendingScreenConfigurationTriggers_, "+"));
            // Emptied before the handler runs, so a request made during the handling starts a new
            // set and a new task.
            self->pendingScreenConfigurationTriggers_.clear();
            self->pendingScreenConfigurationTask_ = {};
            // Attempt 0 marks a fresh request, the only kind that can be skipped as a duplicate.
            self->handleScreenConfigurationChanged(joined.empty() ? trigger : joined, 0);
        });
}

// Tests the list in a fixed order: empty, possibly still changing, repeated, then accepted. The
// first two schedule another attempt with the counter raised by one; only acceptance updates the
// last handled state that later calls compare against.
void AppDelegate::handleScreenConfigurationChanged(const std::string& trigger, int64_t retryAttempt) {
    publishRuntimeTrigger(trigger, "handleScreenConfigurationChanged",
                          retryAttempt > 0 ? std::optional<int64_t>(retryAttempt) : std::nullopt);
    // Done on every attempt, even one that ends in a retry or a skipped duplicate.
    if (dragMonitor_) {
        if (dragMonitor_->invalidateAllCaches) dragMonitor_->invalidateAllCaches();
    }
    const auto screens = currentScreens();
    if (screens.empty()) {
        // Attempts count from 0, so a limit of 3 would mean retries after attempts 0, 1 and 2 and
        // an incident on attempt 3.
        if (retryAttempt >= maxEmptyScreenRetries) {
            emitRuntimeIncidentIfNeeded(
                "runtime.screenConfigurationEmptyAfterRetries",
                "Screen configuration remained empty after retries",
                {"trigger=" + trigger, fmt::format("maxAttempts={}", maxEmptyScreenRetries),
                 "observerStarted=" + boolText(observerStarted_)});
            // Nothing is recorded as handled here, so the next change is still compared with the
            // last accepted configuration.
            return;
        }
        SnapLog(kScreensCategory,
                fmt::format("Configuration écrans vide, retry planifié trigger={} attempt={}/{}", trigger,
                            retryAttempt + 1, maxEmptyScreenRetries),
                SessionLogLevel::warn);
        publishRuntimeTrigger(trigger, "screenConfigurationEmptyRetryScheduled", retryAttempt + 1);
        scheduleScreenConfigurationRetry(trigger, retryAttempt + 1);
        return;
    }

    const auto signature = screenConfigurationSignature(screens);
    const double now = queue().uptime();
    if (shouldDelayPotentiallyTransientScreenConfiguration(trigger, screens.size(), retryAttempt)) {
        const int64_t next = retryAttempt + 1;
        // After a sleep the target is the count taken before it; otherwise it is the count last
        // accepted. The same choice picks the retry limit that is logged.
        const int64_t expected = expectedWakeScreenCount_ ? *expectedWakeScreenCount_
                                                          : static_cast<int64_t>(lastHandledScreenCount_);
        const int64_t maximum =
            expectedWakeScreenCount_ ? maxWakeStabilizationRetries : maxScreenParametersStabilizationRetries;
        SnapLog(kScreensCategory,
                fmt::format(
                    "Screen configuration not stable yet, retry scheduled trigger={} screens={} expected={} "
                    "attempt={}/{}",
                    trigger, screens.size(), expected, next, maximum),
                SessionLogLevel::warn);
        publishRuntimeTrigger(trigger, "screenConfigurationStabilizationRetryScheduled", next);
        // Screens on their way are no restoration mismatch: the check waits for the configuration that
        // is accepted, which schedules its own.
        suppressRuntimeHealthIncidents(screenChangeHealthDelay, "screenConfiguration:" + trigger);
        // The window manager may already have moved the missing screens' windows away; keep where
        // they belong, in case the screens come back before the shorter list is accepted. Meanwhile
        // they are shown on the screens left, apart; a screen missing after a wake is on its way back.
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        orchestrator->rememberDepartedScreens(screens);
        if (!expectedWakeScreenCount_) orchestrator->landDepartedWindows(screens);
        scheduleScreenConfigurationRetry(trigger, next);
        return;
    }
    // Compared apart from the signature, which holds only full frames and would miss a change in
    // the usable area.
    std::map<std::string, platform::Rect> visibleFrames;
    for (const auto& screen : screens) visibleFrames[visibleFrameKey(screen)] = screen.visibleFrame;
    // A screen that left and came back between two handled changes is a change, however soon.
    if (retryAttempt == 0 && lastHandledScreenConfigurationSignature_ == signature &&
        lastHandledVisibleFrames_ == visibleFrames &&
        now - lastHandledScreenConfigurationUptime_ < duplicateScreenConfigurationWindow &&
        !LayoutTransactionOrchestrator::shared()->isDepartedScreenAmong(screens)) {
        SnapLog(kScreensCategory,
                "Configuration écrans redondante ignorée trigger=" + trigger + " signature=" + signature,
                SessionLogLevel::debug);
        // The time of the last handled change is left as it was, so the duplicate window runs from
        // the last accepted configuration and is not prolonged by repeats.
        publishRuntimeTrigger(trigger, "screenConfigurationSkippedDuplicate", std::nullopt);
        return;
    }

    lastHandledScreenConfigurationSignature_ = signature;
    lastHandledScreenConfigurationUptime_ = now;
    // Becomes the count that a later, shorter list is measured against.
    lastHandledScreenCount_ = screens.size();
    // The wait for screens after a wake ends with any accepted list, whether all of them returned
    // or the retries ran out.
    expectedWakeScreenCount_.reset();
    // A retry left over from an earlier attempt would run the handler again with an outdated
    // trigger and count.
    pendingScreenRecoveryTask_.cancel();
    pendingScreenRecoveryTask_ = {};

    // A panel that came, went or grew moved the zones of the screen it sits on, though the screens are
    // the same: that is a change too.
    const auto result = LayoutTransactionOrchestrator::shared()->handleScreenConfigurationChange(screens);
    lastHandledVisibleFrames_ = std::move(visibleFrames);
    if (stateManager_) stateManager_->handleScreenConfigurationChanged(screens);
    // Pruned screens are only logged here; the orchestrator has already dealt with them in the
    // call above.
    if (!result.prunedScreenIDs.empty()) {
        std::vector<std::string> keys;
        for (const auto& id : result.prunedScreenIDs) keys.push_back(id.rawValue);
        SnapLog(kScreensCategory,
                fmt::format("Configuration écrans changée, écrans déconnectés={}", fmt::join(keys, ",")),
                SessionLogLevel::info);
    }
    SnapLog(kScreensCategory, "Configuration écrans changée trigger=" + trigger + ", caches invalidés",
            SessionLogLevel::info);
    logRestorationSummary(trigger);
    // A substring test, because the trigger may be several names joined with a plus sign.
    if (trigger.find("screenParametersChanged") != std::string::npos ||
        trigger.find("didWake") != std::string::npos) {
        // The quiet period is opened before its check is scheduled, so that the check falls due no
        // earlier than this period ends.
        suppressRuntimeHealthIncidents(screenChangeHealthDelay, "screenConfiguration:" + trigger);
        scheduleDeferredRuntimeHealthCheck(trigger, screenChangeHealthDelay);
    }
    // After a screen or wake trigger the quiet period just opened normally makes this call log a
    // deferral and return. Other triggers are checked at once, unless an earlier period is still
    // running.
    captureRuntimeHealthIncidentIfNeeded(trigger);
}

// Tells whether a short list should be given more time. Once the attempts reach the limit it
// answers false, which lets the handler accept the shorter list as real. If three screens were
// handled and two are reported, the handler retries up to the limit and then goes on with two. A
// list that has grown is not delayed, unless it is still below the count expected after a wake.
bool AppDelegate::shouldDelayPotentiallyTransientScreenConfiguration(const std::string& trigger,
                                                                     size_t screenCount,
                                                                     int64_t retryAttempt) const {
    const auto count = static_cast<int64_t>(screenCount);
    // This returns directly, so while a wake count is unmet the screen parameters rule below is
    // not consulted and its limit does not apply.
    if (expectedWakeScreenCount_ && count < *expectedWakeScreenCount_)
        return retryAttempt < maxWakeStabilizationRetries;
    // A last count of zero means no configuration has been accepted yet, so there is nothing to
    // have shrunk from.
    if (trigger.find("screenParametersChanged") != std::string::npos && lastHandledScreenCount_ > 0 &&
        screenCount < lastHandledScreenCount_)
        return retryAttempt < maxScreenParametersStabilizationRetries;
    return false;
}

// Waits a flat second after a wake. Otherwise attempt 1 waits 0.3 s, attempt 2 waits 0.15 × 4 =
// 0.6 s, attempt 3 waits 1.2 s, and attempt 4 would wait 2.4 s but is capped at 1.5 s. Limiting
// the exponent to 7 keeps the power small for large attempt numbers.
double AppDelegate::screenRecoveryDelay(int64_t retryAttempt) const {
    if (expectedWakeScreenCount_) return 1.0;
    if (retryAttempt < 2) return 0.3;
    return std::min(0.15 * std::pow(2.0, static_cast<double>(std::min<int64_t>(retryAttempt, 7))), 1.5);
}

// Keeps one retry pending at a time: a new one cancels the last. The attempt number travels in the
// closure, which is how the count grows from one run to the next. Retries call the handler
// directly, without the debounce and its trigger set.
void AppDelegate::scheduleScreenConfigurationRetry(const std::string& trigger, int64_t retryAttempt) {
    const double delay = screenRecoveryDelay(retryAttempt);
    pendingScreenRecoveryTask_.cancel();
    pendingScreenRecoveryTask_ = platform::Task::sleep(
        queue(), delay, [weak = weak_from_this(), trigger, retryAttempt](platform::Task task) {
            auto self = weak.lock();
            if (!self || task.isCancelled()) return;
            self->handleScreenConfigurationChanged(trigger, retryAttempt);
        });
}

// ---- Sleep and wake ----

void AppDelegate::installPowerStateObserversIfNeeded() {
    // Sleep and wake are posted to the workspace's own notification centre, not the one from
    // notifications(), so the removal below has to go through the workspace too.
    auto* workspace = platform::current().workspace;
    if (!workspace) return;
    auto& center = workspace->notificationCenter();
    // Makes an observer from a member function. It holds the delegate weakly and queues the
    // handler, so the sleep or wake work runs after the notification has been delivered.
    auto deliver = [weak = weak_from_this()](void (AppDelegate::*handler)()) {
        return [weak, handler](const platform::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            self->queue().async([weak, handler] {
                if (auto s = weak.lock()) ((*s).*handler)();
            });
        };
    };
    // The two tokens are tested apart, so a missing observer can be added without doubling the
    // other.
    if (!willSleepObserver_)
        willSleepObserver_ =
            center.addObserver(platform::Workspace::willSleepNotification, nullptr,
                               platform::Delivery::mainQueue, deliver(&AppDelegate::handleSystemWillSleep));
    if (!didWakeObserver_)
        didWakeObserver_ =
            center.addObserver(platform::Workspace::didWakeNotification, nullptr,
                               platform::Delivery::mainQueue, deliver(&AppDelegate::handleSystemDidWake));
}

// Each token is dropped even when there is no workspace to remove it from, so the install method
// can add both again.
void AppDelegate::removePowerStateObservers() {
    auto* workspace = platform::current().workspace;
    if (willSleepObserver_) {
        if (workspace) workspace->notificationCenter().removeObserver(*willSleepObserver_);
        willSleepObserver_.reset();
    }
    if (didWakeObserver_) {
        if (workspace) workspace->notificationCenter().removeObserver(*didWakeObserver_);
        didWakeObserver_.reset();
    }
}

// Sleep and termination both drop the screen work in flight and what the health checks remember.
void AppDelegate::forgetPendingScreenWork() {
    // A task that outlived this call could run against screens that are no longer there. Each
    // handle is also replaced by an empty one.
    pendingScreenRecoveryTask_.cancel();
    pendingScreenRecoveryTask_ = {};
    pendingScreenConfigurationTask_.cancel();
    pendingScreenConfigurationTask_ = {};
    pendingDeferredRuntimeHealthTask_.cancel();
    pendingDeferredRuntimeHealthTask_ = {};
    pendingScreenConfigurationTriggers_.clear();
    runtimeIncidentLastUptimeByKey_.clear();
    recentRuntimeTriggers_.clear();
    // Zero lies in the past of the uptime clock, so it means that no quiet period is running.
    runtimeHealthIncidentSuppressedUntilUptime_ = 0;
    // With no signature left, the first configuration after the wake cannot be skipped as a
    // duplicate. The last handled count and the expected wake count are kept: the first still
    // serves the shrink test, and sleep sets the second just before calling this.
    lastHandledScreenConfigurationSignature_.reset();
    lastHandledVisibleFrames_.clear();
    lastHandledScreenConfigurationUptime_ = 0;
}

void AppDelegate::handleSystemWillSleep() {
    const auto count = static_cast<int64_t>(currentScreens().size());
    SnapLog(kScreensCategory, fmt::format("System will sleep screens={}", count), SessionLogLevel::info);
    // Going to sleep with no screens sets no target, so the wake is not held up waiting for a
    // count.
    expectedWakeScreenCount_ = count >= 1 ? std::optional<int64_t>(count) : std::nullopt;
    // Published before the recent triggers are cleared: observers are told of it, but it will not
    // appear in the context of a later incident.
    publishRuntimeTrigger("willSleep", "systemWillSleep", std::nullopt);
    forgetPendingScreenWork();
    if (dragMonitor_ && dragMonitor_->invalidateAllCaches) dragMonitor_->invalidateAllCaches();
    if (stateManager_) stateManager_->clearTransientInteractionState();
}

// Screens may not be back yet when this runs. Both paths open the quiet period, schedule the
// deferred check and request a refresh, but only the path with screens refreshes the accessibility
// state, and each has its own debounce.
void AppDelegate::handleSystemDidWake() {
    const auto screens = currentScreens();
    std::vector<std::string> detail;
    for (const auto& screen : screens)
        detail.push_back(screen.localizedName + "=" +
                         app_delegate_screens_detail::rectDescription(screen.frame));
    SnapLog(kScreensCategory,
            fmt::format("System did wake screens={} detail={}", screens.size(), fmt::join(detail, "; ")),
            SessionLogLevel::info);
    if (!screens.empty()) {
        publishRuntimeTrigger("didWake", "wakeScreensReady", std::nullopt);
        suppressRuntimeHealthIncidents(wakeHealthDelay, "didWake");
        scheduleDeferredRuntimeHealthCheck("didWake", wakeHealthDelay);
        refreshAccessibilityState();
        requestScreenConfigurationRefresh("didWake", wakeDebounce);
        return;
    }
    publishRuntimeTrigger("didWake", "wakeNoScreensYet", std::nullopt);
    suppressRuntimeHealthIncidents(wakeHealthDelay, "didWake");
    scheduleDeferredRuntimeHealthCheck("didWake", wakeHealthDelay);
    SnapLog(kScreensCategory, "Wake with no active screens, scheduling deferred screen refresh",
            SessionLogLevel::warn);
    // This trigger also contains didWake, so once the screens are accepted the handler treats it
    // as a wake and postpones the health check.
    requestScreenConfigurationRefresh("didWakeNoScreens", wakeNoScreensDebounce);
}

// ---- Runtime triggers, health checks and incidents ----

void AppDelegate::publishRuntimeTrigger(const std::string& trigger, const std::string& reason,
                                        std::optional<int64_t> retryAttempt) {
    RuntimeTriggerSnapshot snapshot{queue().wallClock(), trigger, reason, retryAttempt};
    recentRuntimeTriggers_.push_back(snapshot);
    // Drops entries from the front, so the newest ones stay in order. With a limit of 3 and four
    // entries, only the oldest is erased.
    if (recentRuntimeTriggers_.size() > recentRuntimeTriggerLimit)
        recentRuntimeTriggers_.erase(
            recentRuntimeTriggers_.begin(),
            recentRuntimeTriggers_.end() - static_cast<std::ptrdiff_t>(recentRuntimeTriggerLimit));
    if (auto* center = notifications())
        center->post(NotificationName::runtimeTriggerDidChange, nullptr,
                     {{NotificationName::valueKey, snapshot}});
}

// Formats the last few triggers, oldest first, for the details of an incident.
std::vector<std::string> AppDelegate::runtimeTriggerContextDetails() const {
    std::vector<std::string> lines;
    // Sizes are unsigned, so subtracting without this test would wrap round when there are few
    // entries. Ten entries and a count of 4 start at index 6.
    const size_t first = recentRuntimeTriggers_.size() > runtimeTriggerContextCount
                             ? recentRuntimeTriggers_.size() - runtimeTriggerContextCount
                             : 0;
    for (size_t i = first; i < recentRuntimeTriggers_.size(); ++i) {
        const auto& entry = recentRuntimeTriggers_[i];
        std::string line =
            "runtimeTriggerContext=" + app_delegate_screens_detail::iso8601Seconds(entry.capturedAt) +
            " trigger=" + entry.trigger + " reason=" + entry.reason;
        if (entry.retryAttempt) line += fmt::format(" retry={}", *entry.retryAttempt);
        lines.push_back(std::move(line));
    }
    return lines;
}

// A quiet period can be lengthened but not shortened. If at uptime 100 it is set for 5 seconds it
// ends at 105, and a request at 101 for 3 seconds, ending at 104, changes nothing.
void AppDelegate::suppressRuntimeHealthIncidents(double seconds, const std::string& reason) {
    const double end = queue().uptime() + seconds;
    if (runtimeHealthIncidentSuppressedUntilUptime_ >= end) return;
    runtimeHealthIncidentSuppressedUntilUptime_ = end;
    SnapLog(kScreensCategory,
            fmt::format("Runtime health incidents temporarily suppressed reason={} until=+{:.2f}s", reason,
                        seconds),
            SessionLogLevel::debug);
}

// Only the latest deferred check is kept, since each call cancels the one before. The prefix added
// to the trigger tells its incidents apart from those of an immediate check.
void AppDelegate::scheduleDeferredRuntimeHealthCheck(const std::string& trigger, double delaySeconds) {
    pendingDeferredRuntimeHealthTask_.cancel();
    pendingDeferredRuntimeHealthTask_ =
        platform::Task::sleep(queue(), delaySeconds, [weak = weak_from_this(), trigger](platform::Task task) {
            auto self = weak.lock();
            if (!self || task.isCancelled()) return;
            self->pendingDeferredRuntimeHealthTask_ = {};
            self->captureRuntimeHealthIncidentIfNeeded("deferred-" + trigger);
        });
}

// The five managers must all exist when observerStarted_ is true and all be absent when it is
// false. Four present and one missing is unhealthy in either state.
bool AppDelegate::isAXManagerStateHealthy() const {
    const bool present[] = {stateManager_ != nullptr, dragMonitor_ != nullptr, shortcutMonitor_ != nullptr,
                            hudController_ != nullptr, appObserver_ != nullptr};
    return std::all_of(std::begin(present), std::end(present), [&](bool p) { return p == observerStarted_; });
}

// Goes from the broadest problem to the narrowest and stops at the first kind found, so missing
// screens or inconsistent managers are not also reported as restoration mismatches. Missing
// screens are reported even without the accessibility permission.
void AppDelegate::captureRuntimeHealthIncidentIfNeeded(const std::string& trigger) {
    const double now = queue().uptime();
    if (runtimeHealthIncidentSuppressedUntilUptime_ > now) {
        SnapLog(kScreensCategory,
                fmt::format("Runtime health check deferred trigger={} remaining={:.2f}s", trigger,
                            runtimeHealthIncidentSuppressedUntilUptime_ - now),
                SessionLogLevel::debug);
        return;
    }
    const bool trusted = isTrusted();
    const auto screenCount = currentScreens().size();
    const bool healthy = isAXManagerStateHealthy();
    if (screenCount == 0) {
        emitRuntimeIncidentIfNeeded("runtime.noActiveScreens",
                                    "Runtime health check failed: no active screens",
                                    {"trigger=" + trigger, "hasPermissions=" + boolText(trusted),
                                     "observerStarted=" + boolText(observerStarted_)});
        return;
    }
    // Without the permission neither the managers nor the restored layouts are judged.
    if (!trusted) return;
    if (!healthy) {
        emitRuntimeIncidentIfNeeded("runtime.axManagersInconsistent",
                                    "Runtime health check failed: AX managers inconsistent",
                                    {"trigger=" + trigger, "observerStarted=" + boolText(observerStarted_),
                                     "stateManager=" + boolText(stateManager_ != nullptr),
                                     "dragMonitor=" + boolText(dragMonitor_ != nullptr),
                                     "shortcutMonitor=" + boolText(shortcutMonitor_ != nullptr),
                                     "hudController=" + boolText(hudController_ != nullptr),
                                     "appObserver=" + boolText(appObserver_ != nullptr)});
        return;
    }
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    // The loop carries on after a mismatch, so several screens can each raise an incident in one
    // check.
    for (const auto& screen : currentScreens()) {
        const auto report = orchestrator->restorationHealthReport(screen);
        if (report.isHealthy()) continue;
        // The counts are part of the key, so a mismatch that changes is reported at once under a
        // new key, while an unchanged one waits for the cooldown.
        const auto key =
            fmt::format("runtime.restorationMismatch|{}|{}|{}|{}|{}|{}", report.screenID.rawValue,
                        report.consistencyIssueCount, report.snapshotZoneMismatchCount,
                        report.snapshotAssignmentMissingCount, report.snapshotAssignmentUnexpectedCount,
                        report.snapshotWindowOrderMismatchCount);
        emitRuntimeIncidentIfNeeded(
            key, "Runtime health check failed: restoration mismatch",
            {"trigger=" + trigger, "screen=" + report.screenName, "screenID=" + report.screenID.rawValue,
             "workspace=" +
                 (report.activeWorkspaceID ? report.activeWorkspaceID->rawValue : std::string("none")),
             "workspaceSnapshot=" + boolText(report.workspaceHasSnapshot),
             fmt::format("consistencyIssueCount={}", report.consistencyIssueCount),
             fmt::format("snapshotZoneMismatchCount={}", report.snapshotZoneMismatchCount),
             fmt::format("snapshotAssignmentMissingCount={}", report.snapshotAssignmentMissingCount),
             fmt::format("snapshotAssignmentUnexpectedCount={}", report.snapshotAssignmentUnexpectedCount),
             fmt::format("snapshotWindowOrderMismatchCount={}", report.snapshotWindowOrderMismatchCount)});
    }
}

// Reports a problem at most once per cooldown for each key, as long as the key is still
// remembered. Old keys are pruned before the lookup, and the details given by the caller are
// followed by the recent triggers.
void AppDelegate::emitRuntimeIncidentIfNeeded(const std::string& dedupeKey, const std::string& summary,
                                              std::vector<std::string> details) {
    pruneRuntimeIncidentDedupeIfNeeded();
    const double now = queue().uptime();
    if (auto it = runtimeIncidentLastUptimeByKey_.find(dedupeKey);
        it != runtimeIncidentLastUptimeByKey_.end() && now - it->second < runtimeIncidentCooldown) {
        SnapLog(kScreensCategory,
                "Runtime incident suppressed (cooldown) key=" + dedupeKey + " summary=" + summary,
                SessionLogLevel::debug);
        return;
    }
    // Set only when an incident is emitted. A suppressed repeat does not move it, so a lasting
    // problem is reported again once the cooldown has passed.
    runtimeIncidentLastUptimeByKey_[dedupeKey] = now;
    // The returned vector lives until the loop ends, so its lines can be moved out rather than
    // copied.
    for (auto& line : runtimeTriggerContextDetails()) details.push_back(std::move(line));
    SnapIncident(kScreensCategory, summary, dedupeKey, std::span<const std::string>(details));
}

// Bounds the memory of incident keys in two steps: first by age, then by number if too many recent
// ones remain. A key dropped here loses its cooldown, so its next incident is emitted at once.
void AppDelegate::pruneRuntimeIncidentDedupeIfNeeded() {
    const double now = queue().uptime();
    std::erase_if(runtimeIncidentLastUptimeByKey_,
                  [&](const auto& entry) { return now - entry.second > runtimeIncidentMemory; });
    if (runtimeIncidentLastUptimeByKey_.size() <= runtimeIncidentKeyLimit) return;
    // The entries are copied out because the map cannot be ordered by its times.
    std::vector<std::pair<std::string, double>> entries(runtimeIncidentLastUptimeByKey_.begin(),
                                                        runtimeIncidentLastUptimeByKey_.end());
    // Newest first, so that the cut below removes the oldest keys.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    // The early return above means there are more entries than the limit, so this can only shorten
    // the list.
    entries.resize(runtimeIncidentKeyLimit);
    runtimeIncidentLastUptimeByKey_ = {entries.begin(), entries.end()};
}

// Writes the restoration state and health of each current screen to the log after an accepted
// change. It neither looks at the quiet period nor raises incidents, so a mismatch that is merely
// settling still shows up in the log.
void AppDelegate::logRestorationSummary(const std::string& trigger) {
    const auto screens = currentScreens();
    if (screens.empty()) {
        SnapLog(kScreensCategory, "Restoration summary trigger=" + trigger + " screens=0",
                SessionLogLevel::info);
        return;
    }
    SnapLog(kScreensCategory,
            fmt::format("Restoration summary trigger={} screens={}", trigger, screens.size()),
            SessionLogLevel::info);
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    for (const auto& screen : screens) {
        SnapLog(kScreensCategory,
                "Restoration state " + orchestrator->restorationDebugSummary(screen).logLine(),
                SessionLogLevel::info);
        SnapLog(kScreensCategory,
                "Restoration health " + orchestrator->restorationHealthReport(screen).logLine(),
                SessionLogLevel::info);
    }
}

}  // namespace quenvale
