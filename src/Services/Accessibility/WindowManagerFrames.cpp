// The window manager's frame writer: instant and animated snaps, the ordered frame write with its
// re-checks, and the final-frame verification after an animation.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

using platform::AXElement;
using platform::AXError;
using platform::Point;
using platform::Rect;
using platform::Size;
namespace ax = platform::ax;

namespace {
constexpr const char* kFramesLogCategory = "WindowManager";
}

// One running animation. The tick and the finish step share it; only the main queue touches it.
struct WindowManager::Animation {
    platform::RepeatingTimer timer;
    int step = 0;
    bool failed = false;
    int steps = 0;
    Rect start;
    Rect target;
    AXElement element;
    std::string key;
    uint64_t generation = 0;
    double startedAt = 0;
    double waitDeadline = 0;  // the steps' waits for the window end here, all together
    MissedSnapHandler missed;
};

// ---- Pure helpers

bool WindowManager::rectsMatchApproximately(const Rect& a, const Rect& b, double tolerance) {
    return std::fabs(a.minX() - b.minX()) <= tolerance && std::fabs(a.minY() - b.minY()) <= tolerance &&
           std::fabs(a.width() - b.width()) <= tolerance && std::fabs(a.height() - b.height()) <= tolerance;
}

int WindowManager::animationSteps(double duration) {
    const auto steps = static_cast<int>(std::llround(60 * duration));
    return std::clamp(steps, 6, 30);
}

double WindowManager::easeOutCubic(double progress) {
    const double rest = 1 - progress;
    return 1 - rest * rest * rest;
}

Rect WindowManager::interpolatedRect(const Rect& from, const Rect& to, double progress) {
    auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return Rect(mix(from.minX(), to.minX()), mix(from.minY(), to.minY()), mix(from.width(), to.width()),
                mix(from.height(), to.height()))
        .integral();
}

std::string WindowManager::frameDelta(const Rect& from, const Rect& to) {
    return fmt::format("x={:.1f} y={:.1f} w={:.1f} h={:.1f}", to.minX() - from.minX(),
                       to.minY() - from.minY(), to.width() - from.width(), to.height() - from.height());
}

std::string WindowManager::windowIdentifier(const AXElement& window) {
    return std::to_string(window.hash());
}

// A frame is what was asked for when it matches, or when it differs only as the window's declared size
// constraints make it (a terminal's character cells, a minimum size), its top-left corner in place.
bool WindowManager::frameMeetsTarget(const AXElement& window, const Rect& frame, const Rect& target) {
    if (rectsMatchApproximately(frame, target, frameTolerance)) return true;
    const auto declared = ax().declaredFrameSize(window, target.size);
    if (!declared) return false;
    const Rect accepted(target.minX(), target.maxY() - declared->height, declared->width, declared->height);
    return rectsMatchApproximately(frame, accepted, frameTolerance);
}

bool WindowManager::fitsWithin(const AXElement& window, const Rect& target) {
    const Rect rounded = target.integral();
    const auto declared = ax().declaredFrameSize(window, rounded.size);
    return !declared || (declared->width <= rounded.width() + frameTolerance &&
                         declared->height <= rounded.height() + frameTolerance);
}

bool WindowManager::isAt(const AXElement& window, const Rect& frame, const Rect& target) {
    const Rect rounded = target.integral();
    return frameMeetsTarget(window, frame.integral(), rounded) ||
           holdsAcceptedFrame(window, rounded, frame.integral(), true);
}

bool WindowManager::showsTarget(const AXElement& window, const Rect& target) {
    const auto frame = currentFrame(window);
    return frame && isAt(window, *frame, target);
}

// ---- Snapping

bool WindowManager::snapWindow(const AXElement& window, const Rect& rect, SnapAnimationStyle style,
                               MissedSnapHandler missed) {
    if (isFullscreenWindow(window)) return true;

    const std::string key = windowIdentifier(window);
    cancelAnimation(key);
    const uint64_t generation = beginAnimationGeneration(key);
    const Rect target = rect.integral();
    const double duration = SnapAnimationPreferences::duration(*deps_.userDefaults);

    if (shouldAnimatePremium(style) && duration > 0) {
        // Animated from where the window is; one already there needs no write, unless a write still on
        // its way would take it elsewhere.
        if (const auto start = currentFrame(window); start && *start != target) {
            auto animation = std::make_shared<Animation>();
            animation->steps = animationSteps(duration);
            animation->start = *start;
            animation->target = target;
            animation->element = window;
            animation->key = key;
            animation->generation = generation;
            animation->startedAt = deps_.mainQueue->uptime();
            // The snap is one action: its steps share one deadline for their waits.
            animation->waitDeadline = animation->startedAt + duration + actionFrameWait;
            animation->missed = std::move(missed);
            std::weak_ptr<WindowManager> weak = weak_from_this();
            animation->timer = deps_.mainQueue->scheduleRepeating(
                0, duration / animation->steps,
                [weak, animation] {
                    auto self = weak.lock();
                    if (!self) return animation->timer.cancel();
                    self->tick(animation);
                },
                [weak, animation] {
                    if (auto self = weak.lock()) self->finishAnimation(animation);
                });
            storeAnimation(animation->timer, key);
            return true;
        } else if (start && !ax().isFrameWriteUnderWay(window)) {
            return true;
        }
    }
    return applyFrame(window, target);
}

void WindowManager::tick(const std::shared_ptr<Animation>& animation) {
    if (animation->failed) return animation->timer.cancel();
    ++animation->step;
    const bool last = animation->step >= animation->steps;
    const Rect rect =
        last ? animation->target
             : interpolatedRect(animation->start, animation->target,
                                easeOutCubic(static_cast<double>(animation->step) / animation->steps));
    // A step the window has not taken yet is still on its way: the next steps, or the final checks, see it.
    if (!applyFrame(animation->element, rect, animation->waitDeadline, LateFrame::leftToCaller)) {
        animation->failed = true;
        return animation->timer.cancel();
    }
    if (!last) return;
    scheduleFinalFrameVerification(animation->element, animation->key, animation->generation,
                                   animation->target, 1, std::nullopt, animation->missed);
    animation->timer.cancel();
}

void WindowManager::finishAnimation(const std::shared_ptr<Animation>& animation) {
    disablePremiumAnimationIfNeeded(deps_.mainQueue->uptime() - animation->startedAt);
    clearAnimation(animation->key, animation->timer);
    // Told once the window no longer counts as on its way, so that the caller sees where it stayed.
    if (animation->failed && animation->missed &&
        isCurrentAnimationGeneration(animation->key, animation->generation))
        animation->missed();
}

void WindowManager::cancelAllAnimations() {
    std::vector<platform::RepeatingTimer> timers;
    {
        std::lock_guard lock(animationStateMutex_);
        for (auto& [key, timer] : activeAnimations_) timers.push_back(timer);
        activeAnimations_.clear();
        animationOwners_.clear();
        for (auto& [key, generation] : animationGenerations_) ++generation;
    }
    for (const auto& timer : timers) timer.cancel();
}

WindowManager::AnimationOwner WindowManager::makeAnimationOwner() {
    std::lock_guard lock(animationStateMutex_);
    return ++lastAnimationOwner_;
}

void WindowManager::withAnimationOwner(AnimationOwner owner, const std::function<void()>& body) {
    struct Restore {
        WindowManager& manager;
        AnimationOwner previous;
        ~Restore() { manager.currentAnimationOwner_ = previous; }
    } restore{*this, currentAnimationOwner_};
    currentAnimationOwner_ = owner;
    body();
}

void WindowManager::cancelAnimations(AnimationOwner owner) {
    std::vector<platform::RepeatingTimer> timers;
    {
        std::lock_guard lock(animationStateMutex_);
        for (auto it = animationOwners_.begin(); it != animationOwners_.end();) {
            if (it->second != owner) {
                ++it;
                continue;
            }
            if (auto running = activeAnimations_.find(it->first); running != activeAnimations_.end()) {
                timers.push_back(running->second);
                activeAnimations_.erase(running);
            }
            ++animationGenerations_[it->first];
            it = animationOwners_.erase(it);
        }
    }
    for (const auto& timer : timers) timer.cancel();
}

// ---- Final-frame verification

void WindowManager::scheduleFinalFrameVerification(const AXElement& window, const std::string& animationKey,
                                                   uint64_t animationGeneration, const Rect& targetRect,
                                                   int attempt, std::optional<Rect> previousResultingRect,
                                                   MissedSnapHandler missed,
                                                   std::optional<double> answerDeadline) {
    std::weak_ptr<WindowManager> weak = weak_from_this();
    deps_.mainQueue->asyncAfter(verificationDelay, [=, missed = std::move(missed)] {
        if (auto self = weak.lock())
            self->verifyFinalFrame(window, animationKey, animationGeneration, targetRect, attempt,
                                   previousResultingRect, missed, answerDeadline);
    });
}

void WindowManager::verifyFinalFrame(const AXElement& window, const std::string& animationKey,
                                     uint64_t animationGeneration, const Rect& targetRect, int attempt,
                                     std::optional<Rect> previousResultingRect,
                                     const MissedSnapHandler& missed, std::optional<double> answerDeadline) {
    if (!isCurrentAnimationGeneration(animationKey, animationGeneration)) return;
    const auto tellMissed = [&] {
        if (missed) missed();
    };
    const auto resulting = currentFrame(window);
    // Gone, or no longer readable: where it is cannot be told from here.
    if (!resulting) return tellMissed();
    if (hasLanded(window, resulting, targetRect)) return;
    if (holdsAcceptedFrame(window, targetRect, resulting)) return;

    const std::string target = platform::toString(targetRect);
    const std::string result = platform::toString(*resulting);
    const std::string delta = frameDelta(*resulting, targetRect);
    auto incident = [&](FrameIncident cause) {
        const std::string details[] = {"attempts=" + std::to_string(attempt), "target=" + target,
                                       "resulting=" + result, "delta=" + delta};
        reportFrameIncident(window, cause, details);
    };
    // A window manager that has not answered the write yet (stopped or busy) has neither refused the
    // frame nor kept the window elsewhere: this is no check, the window is looked at again later, as
    // long as the window manager does not answer; past the longest wait, the checks stop without a verdict.
    if (canPrepareFrames() && ax().isFrameWriteUnanswered(window)) {
        const double now = deps_.mainQueue->uptime();
        if (!answerDeadline) answerDeadline = now + unansweredFrameDeadline;
        if (now < *answerDeadline)
            scheduleFinalFrameVerification(window, animationKey, animationGeneration, targetRect, attempt,
                                           previousResultingRect, missed, answerDeadline);
        return;
    }

    // Every write of a window that its window manager keeps elsewhere ends here.
    SnapLogFolding(kFramesLogCategory,
                   "frame verification mismatch attempt=" + std::to_string(attempt) + " target=" + target +
                       " resulting=" + result + " delta=" + delta,
                   SessionLogLevel::warn);
    if (previousResultingRect &&
        rectsMatchApproximately(*resulting, *previousResultingRect, frameTolerance)) {
        // Unmoved between two checks: the application holds the window where it is.
        incident(FrameIncident::constrained);
        return tellMissed();
    }
    if (attempt < verificationAttempts) {
        applyFrame(window, targetRect, std::nullopt, LateFrame::leftToCaller);
        scheduleFinalFrameVerification(window, animationKey, animationGeneration, targetRect, attempt + 1,
                                       resulting, missed, answerDeadline);
        return;
    }
    incident(FrameIncident::notSettled);
    tellMissed();
}

// ---- The frame write

bool WindowManager::orderedWrite(const AXElement& window, FrameWriteOrder order, Point position, Size size) {
    auto writeSize = [&] { return ax().setAttributeValue(window, ax::size, size) == AXError::success; };
    auto writePosition = [&] {
        return ax().setAttributeValue(window, ax::position, position) == AXError::success;
    };
    // Stops at the first attribute the window refuses.
    if (order == FrameWriteOrder::sizeFirst) return writeSize() && writePosition();
    return writePosition() && writeSize();
}

std::optional<std::vector<bool>> WindowManager::prepareFrames(
    const std::vector<std::pair<AXElement, Rect>>& targets) {
    preparedFrames_.clear();
    if (!canPrepareFrames()) return std::nullopt;
    const auto allScreens = screens();
    std::vector<bool> arrived(targets.size(), false);
    if (allScreens.empty()) return arrived;
    std::vector<platform::AXFrameWrite> writes;
    std::vector<size_t> written;
    std::vector<std::optional<Rect>> before;
    for (size_t i = 0; i < targets.size(); ++i) {
        const auto& [window, rect] = targets[i];
        // The new target replaces what an earlier batch still watched: a window that arrives now gets
        // no snap after the batch, and that watch would write its old target back.
        pendingFrames_.erase(window.hash());
        // So does a snap still animating or awaiting its final check, which would write its old target back.
        supersedeAnimation(windowIdentifier(window));
        // A snap leaves full-screen windows alone.
        if (isFullscreenWindow(window)) continue;
        const Rect target = rect.integral();
        noteFrameWritten(window, target);
        const auto frame = currentFrame(window);
        // Where its window manager keeps it for this target: asking again would only repeat its answer,
        // unless a write still on its way would take it elsewhere.
        if (holdsAcceptedFrame(window, target, frame) && !ax().isFrameWriteUnderWay(window)) {
            arrived[i] = true;
            continue;
        }
        configureMessagingTimeout(window);
        writes.push_back({window, axPosition(target, allScreens), Size{target.width(), target.height()}});
        written.push_back(i);
        before.push_back(frame);
    }
    if (writes.empty()) return arrived;
    const auto confirmed = ax().setFrames(writes, std::min(batchWait, frameWaitLeft()));
    for (size_t w = 0; confirmed && w < writes.size(); ++w) {
        const size_t i = written[w];
        const Rect target = targets[i].second.integral();
        const auto frame = currentFrame(targets[i].first);
        const bool shown =
            (*confirmed)[w] && frame && rectsMatchApproximately(*frame, target, frameTolerance);
        const bool underWay = !shown && ax().isFrameWriteUnderWay(targets[i].first);
        preparedFrames_[targets[i].first.hash()] = {target, shown, underWay, before[w]};
        arrived[i] = shown;
    }
    return arrived;
}

// ---- Frames the window manager adjusts, and windows still on their way

bool WindowManager::isReachable(const AXElement& window, const Rect& rect,
                                const std::vector<platform::Screen>& allScreens) {
    const bool onScreen = std::any_of(allScreens.begin(), allScreens.end(), [&](const platform::Screen& s) {
        return rect.minX() >= s.frame.minX() - frameTolerance &&
               rect.maxX() <= s.frame.maxX() + frameTolerance &&
               rect.minY() >= s.frame.minY() - frameTolerance &&
               rect.maxY() <= s.frame.maxY() + frameTolerance;
    });
    if (!onScreen) return false;
    const auto declared = ax().declaredFrameSize(window, rect.size);
    return !declared || (declared->width <= rect.width() + frameTolerance &&
                         declared->height <= rect.height() + frameTolerance);
}

bool WindowManager::holdsAcceptedFrame(const AXElement& window, const Rect& target,
                                       const std::optional<Rect>& frame, bool offsetAlike) const {
    const auto it = acceptedFrames_.find(window.hash());
    if (!frame || it == acceptedFrames_.end()) return false;
    const auto sameSize = [](const Rect& a, const Rect& b) {
        return std::fabs(a.width() - b.width()) <= frameTolerance &&
               std::fabs(a.height() - b.height()) <= frameTolerance;
    };
    return std::any_of(it->second.rbegin(), it->second.rend(), [&](const AcceptedFrame& accepted) {
        if (accepted.target == target) return rectsMatchApproximately(*frame, accepted.given, frameTolerance);
        if (!offsetAlike || !sameSize(accepted.target, target)) return false;
        // Kept off this target as it was kept off the other: by the same offset and size change.
        const Rect shifted(target.minX() + accepted.given.minX() - accepted.target.minX(),
                           target.minY() + accepted.given.minY() - accepted.target.minY(),
                           accepted.given.width(), accepted.given.height());
        return rectsMatchApproximately(*frame, shifted, frameTolerance) && isAdjustmentOf(*frame, target);
    });
}

bool WindowManager::isAdjustmentOf(const Rect& given, const Rect& target) {
    const auto near = [](double a, double b, double extent) {
        return std::fabs(a - b) <= std::max(32.0, extent / 10);
    };
    return near(given.minX(), target.minX(), target.width()) &&
           near(given.maxX(), target.maxX(), target.width()) &&
           near(given.minY(), target.minY(), target.height()) &&
           near(given.maxY(), target.maxY(), target.height());
}

void WindowManager::acceptFrame(const AXElement& window, const Rect& target, const Rect& given,
                                int attempts) {
    // Bounded like the identity caches; a window whose entry went is only asked once more.
    if (acceptedFrames_.size() >= identityCacheLimit) acceptedFrames_.clear();
    auto& accepted = acceptedFrames_[window.hash()];
    std::erase_if(accepted, [&](const AcceptedFrame& a) { return a.target == target; });
    if (accepted.size() >= acceptedFramesPerWindow) accepted.erase(accepted.begin());
    accepted.push_back({target, given});
    const std::string targetText = platform::toString(target);
    const std::string givenText = platform::toString(given);
    const std::string delta = frameDelta(given, target);
    const std::string details[] = {"attempts=" + std::to_string(attempts), "target=" + targetText,
                                   "resulting=" + givenText, "delta=" + delta};
    // Each write of a window kept off every frame asked ends here; the first one comes with the incident.
    SnapLogFolding(kFramesLogCategory,
                   "frame accepted as the window manager gives it target=" + targetText +
                       " resulting=" + givenText + " delta=" + delta,
                   hasFrameIncident(window, FrameIncident::constrained) ? SessionLogLevel::debug
                                                                        : SessionLogLevel::warn);
    reportFrameIncident(window, FrameIncident::constrained, details);
}

bool WindowManager::hasLanded(const AXElement& window, const std::optional<Rect>& frame, const Rect& target) {
    return frame && frameMeetsTarget(window, *frame, target);
}

bool WindowManager::hasFrameIncident(const AXElement& window, FrameIncident cause) const {
    const auto it = frameIncidentsReported_.find(window.hash());
    return it != frameIncidentsReported_.end() && (it->second & (1u << static_cast<unsigned>(cause)));
}

bool WindowManager::reportFrameIncident(const AXElement& window, FrameIncident cause,
                                        std::span<const std::string> details) {
    static constexpr struct {
        FrameIncident cause;
        const char* summary;
        const char* key;
    } incidents[] = {
        {FrameIncident::constrained, "Window frame is constrained by the target application",
         "fallback.window.frame_constrained"},
        {FrameIncident::notSettled, "Window frame did not settle on target",
         "fallback.window.frame_not_settled"},
    };
    // Bounded like the identity caches; a window whose entry went may be reported once more.
    if (frameIncidentsReported_.size() >= identityCacheLimit && !frameIncidentsReported_.count(window.hash()))
        frameIncidentsReported_.clear();
    if (hasFrameIncident(window, cause)) return false;
    frameIncidentsReported_[window.hash()] |= static_cast<uint8_t>(1u << static_cast<unsigned>(cause));
    for (const auto& incident : incidents) {
        if (incident.cause == cause)
            SnapIncident(kFramesLogCategory, incident.summary, incident.key, details);
    }
    return true;
}

void WindowManager::watchPendingFrame(const AXElement& window, const Rect& target,
                                      const std::optional<Rect>& before) {
    const double now = deps_.mainQueue->uptime();
    pendingFrames_[window.hash()] = PendingFrame{
        window, target, before, std::nullopt, 0, now + pendingFrameDeadline, now + unansweredFrameDeadline};
    if (pendingCheckScheduled_) return;
    pendingCheckScheduled_ = true;
    std::weak_ptr<WindowManager> weak = weak_from_this();
    deps_.mainQueue->asyncAfter(pendingFrameCheckInterval, [weak] {
        if (auto self = weak.lock()) self->checkPendingFrames();
    });
}

// A window the window manager has not moved yet is waited for; one that it moved elsewhere and that
// stays there is asked again: a frame a few pixels off is then kept as the window manager's adjustment,
// one far off (its own move ending after ours) is asked for a few times more until the deadline.
void WindowManager::checkPendingFrames() {
    pendingCheckScheduled_ = false;
    const auto allScreens = screens();
    const double now = deps_.mainQueue->uptime();
    std::vector<platform::AXFrameWrite> retries;
    for (auto it = pendingFrames_.begin(); it != pendingFrames_.end();) {
        PendingFrame& p = it->second;
        const auto frame = currentFrame(p.window);
        if (!frame || hasLanded(p.window, frame, p.target) || holdsAcceptedFrame(p.window, p.target, frame)) {
            it = pendingFrames_.erase(it);
            continue;
        }
        // Not answered yet: neither a refusal nor another frame, and no reason to ask again. The deadline
        // counts from the answer; past the longest wait for it, the window is left without a verdict.
        if (ax().isFrameWriteUnanswered(p.window)) {
            if (now >= p.answerDeadline) {
                it = pendingFrames_.erase(it);
                continue;
            }
            p.deadline = std::max(p.deadline, now + pendingFrameDeadline);
            p.lastSeen = frame;
            ++it;
            continue;
        }
        const bool answered = !p.before || !rectsMatchApproximately(*frame, *p.before, frameTolerance);
        const bool steady = p.lastSeen && rectsMatchApproximately(*frame, *p.lastSeen, frameTolerance);
        if (answered && steady && p.retries > 0 && isAdjustmentOf(*frame, p.target)) {
            acceptFrame(p.window, p.target, *frame, p.retries + 1);
            it = pendingFrames_.erase(it);
            continue;
        }
        if (now >= p.deadline) {
            const std::string details[] = {"target=" + platform::toString(p.target),
                                           "resulting=" + platform::toString(*frame),
                                           "delta=" + frameDelta(*frame, p.target)};
            reportFrameIncident(p.window, FrameIncident::notSettled, details);
            if (givenUpFrames_.size() >= identityCacheLimit) givenUpFrames_.clear();
            givenUpFrames_[it->first] = *frame;
            it = pendingFrames_.erase(it);
            continue;
        }
        if (answered && steady && p.retries < pendingFrameRetries && !allScreens.empty()) {
            ++p.retries;
            retries.push_back(
                {p.window, axPosition(p.target, allScreens), Size{p.target.width(), p.target.height()}});
        }
        p.lastSeen = frame;
        ++it;
    }
    // Sent without waiting: the next check sees the answer.
    if (!retries.empty()) ax().setFrames(retries, 0);
    if (pendingFrames_.empty() || pendingCheckScheduled_) return;
    pendingCheckScheduled_ = true;
    std::weak_ptr<WindowManager> weak = weak_from_this();
    deps_.mainQueue->asyncAfter(pendingFrameCheckInterval, [weak] {
        if (auto self = weak.lock()) self->checkPendingFrames();
    });
}

void WindowManager::whenFramesAnswered(std::vector<AXElement> windows, std::function<void()> then) {
    const double now = deps_.mainQueue->uptime();
    checkFramesAnswered(std::move(windows), now + pendingFrameDeadline, now + unansweredFrameDeadline,
                        std::move(then));
}

// At the pace the windows of a batch are checked, and no longer than they are waited for.
void WindowManager::checkFramesAnswered(std::vector<AXElement> windows, double deadline,
                                        double answerDeadline, std::function<void()> then) {
    std::erase_if(windows, [&](const AXElement& window) { return !isFrameOnItsWay(window); });
    const double now = deps_.mainQueue->uptime();
    if (std::any_of(windows.begin(), windows.end(), [&](const AXElement& w) { return isFrameUnanswered(w); }))
        deadline = std::min(std::max(deadline, now + pendingFrameDeadline), answerDeadline);
    if (windows.empty() || now >= deadline) return then();
    std::weak_ptr<WindowManager> weak = weak_from_this();
    deps_.mainQueue->asyncAfter(pendingFrameCheckInterval, [weak, windows, deadline, answerDeadline, then] {
        if (auto self = weak.lock()) self->checkFramesAnswered(windows, deadline, answerDeadline, then);
    });
}

double WindowManager::frameWaitLeft(std::optional<double> deadline) {
    const double now = deps_.mainQueue->uptime();
    if (!actionFrameWaitDeadline_) {
        actionFrameWaitDeadline_ = now + actionFrameWait;
        // The action is over once the main queue gets back to the work queued meanwhile.
        std::weak_ptr<WindowManager> weak = weak_from_this();
        deps_.mainQueue->async([weak] {
            if (auto self = weak.lock()) self->actionFrameWaitDeadline_.reset();
        });
    }
    const double end = deadline ? std::min(*deadline, *actionFrameWaitDeadline_) : *actionFrameWaitDeadline_;
    return std::max(0.0, end - now);
}

bool WindowManager::applyFrame(const AXElement& window, const Rect& rect, std::optional<double> waitDeadline,
                               LateFrame late) {
    configureMessagingTimeout(window);
    const auto allScreens = screens();
    if (allScreens.empty()) return false;
    const Point position = axPosition(rect, allScreens);
    const Size size{rect.width(), rect.height()};
    auto matches = [&](const std::optional<Rect>& frame) { return hasLanded(window, frame, rect); };

    // A newer write replaces what an earlier batch still watched.
    pendingFrames_.erase(window.hash());
    noteFrameWritten(window, rect);
    // Put in place with other windows just before.
    if (auto it = preparedFrames_.find(window.hash()); it != preparedFrames_.end()) {
        const PreparedFrame prepared = it->second;
        preparedFrames_.erase(it);
        if (prepared.target == rect) {
            if (matches(currentFrame(window))) return true;
            // Sent with its batch and still on its way: checked later, without waiting for it here.
            if (prepared.underWay) {
                if (!isReachable(window, rect, allScreens)) return false;
                if (late == LateFrame::watched) watchPendingFrame(window, rect, prepared.before);
                return true;
            }
        }
    }
    const auto before = currentFrame(window);
    const bool followsEarlierWrite = ax().isFrameWriteUnderWay(window);
    if (holdsAcceptedFrame(window, rect, before) && !followsEarlierWrite) return true;
    // One request for the whole frame where the desktop has one, confirmed by the window itself.
    if (canPrepareFrames()) {
        // Whether the window took the frame asked for, if only for a moment (its application may move it
        // away again).
        const auto took = [](const std::optional<std::vector<bool>>& confirmed) {
            return confirmed && !confirmed->empty() && confirmed->front();
        };
        const auto confirmed = ax().setFrames({{window, position, size}}, frameWaitLeft(waitDeadline));
        const auto first = currentFrame(window);
        if (matches(first)) return true;
        // Taken and left again, or still on its way: not a refusal, which the writes below would tell.
        bool answeredOrOnItsWay = took(confirmed) || ax().isFrameWriteUnderWay(window);
        // An animation's step, or a final check's write: those checks see where the window goes (a step
        // between two screens lies on neither).
        if (late == LateFrame::leftToCaller && answeredOrOnItsWay) return true;
        // A frame the window manager cannot give: the ordered writes below would only wait for it.
        if (!isReachable(window, rect, allScreens)) return false;
        // A window manager that answered with another frame gets one more request; the same answer
        // again means it keeps the window there, and that frame is taken. Behind an earlier write still on
        // its way, another frame may be that write's answer instead.
        if (!followsEarlierWrite && first && before &&
            !rectsMatchApproximately(*first, *before, frameTolerance)) {
            const auto again = ax().setFrames({{window, position, size}}, frameWaitLeft(waitDeadline));
            const auto second = currentFrame(window);
            if (matches(second)) return true;
            if (second && rectsMatchApproximately(*first, *second, frameTolerance) &&
                isAdjustmentOf(*second, rect)) {
                acceptFrame(window, rect, *second, 2);
                return true;
            }
            answeredOrOnItsWay = answeredOrOnItsWay || took(again) || ax().isFrameWriteUnderWay(window);
        }
        // Once the action's waits are over: looked at again later, as a window of a batch is, rather than
        // waited for here by the writes below.
        if (ax().isFrameWriteUnderWay(window)) {
            if (late == LateFrame::watched) watchPendingFrame(window, rect, before);
            return true;
        }
        // Taken, then moved away by its application: an answer, the caller's to judge; asking again would
        // only move it to and fro.
        if (answeredOrOnItsWay) return true;
        // The ordered writes below stay for a window that refused the request, within the action's waits
        // (a timeout of 0 would be the desktop's default).
        ax().setMessagingTimeout(window, std::max(0.001f, static_cast<float>(frameWaitLeft(waitDeadline))));
    }
    // The window's own timeout again for what comes after this write.
    struct RestoreTimeout {
        WindowManager& manager;
        const AXElement& window;
        ~RestoreTimeout() { manager.configureMessagingTimeout(window); }
    } restoreTimeout{*this, window};

    const bool sizeFirstApplied = orderedWrite(window, FrameWriteOrder::sizeFirst, position, size);
    const auto afterSizeFirst = currentFrame(window);
    if (sizeFirstApplied && matches(afterSizeFirst)) return true;

    const bool positionFirstApplied = orderedWrite(window, FrameWriteOrder::positionFirst, position, size);
    const auto afterPositionFirst = currentFrame(window);
    if (positionFirstApplied && matches(afterPositionFirst)) return true;

    const std::optional<Rect> current = afterPositionFirst ? afterPositionFirst : afterSizeFirst;
    if (current) {
        // The size alone, when that is what is off.
        std::optional<Rect> resized = current;
        if (std::fabs(current->width() - rect.width()) > frameTolerance ||
            std::fabs(current->height() - rect.height()) > frameTolerance) {
            ax().setAttributeValue(window, ax::size, size);
            resized = currentFrame(window);
        }
        if (matches(resized)) return true;

        // The whole frame in both orders, starting again from the same reading.
        std::optional<Rect> latest = current;
        if (!matches(latest)) {
            for (FrameWriteOrder order : {FrameWriteOrder::positionFirst, FrameWriteOrder::sizeFirst}) {
                orderedWrite(window, order, position, size);
                if (auto readBack = currentFrame(window)) latest = readBack;
                if (matches(latest)) break;
            }
        }
        if (matches(latest)) return true;
    }
    return sizeFirstApplied || positionFirstApplied;
}

// ---- Animation tables

void WindowManager::cancelAnimation(const std::string& key) {
    platform::RepeatingTimer timer;
    {
        std::lock_guard lock(animationStateMutex_);
        animationOwners_.erase(key);
        auto it = activeAnimations_.find(key);
        if (it == activeAnimations_.end()) return;
        timer = it->second;
        activeAnimations_.erase(it);
    }
    timer.cancel();
}

void WindowManager::supersedeAnimation(const std::string& key) {
    cancelAnimation(key);
    std::lock_guard lock(animationStateMutex_);
    // Only windows that were animated have a generation; a newer one ends their final check.
    if (auto it = animationGenerations_.find(key); it != animationGenerations_.end()) ++it->second;
}

uint64_t WindowManager::beginAnimationGeneration(const std::string& key) {
    std::lock_guard lock(animationStateMutex_);
    auto [it, inserted] = animationGenerations_.try_emplace(key, 1);
    if (!inserted) ++it->second;  // wraps
    return it->second;
}

bool WindowManager::isCurrentAnimationGeneration(const std::string& key, uint64_t generation) {
    std::lock_guard lock(animationStateMutex_);
    auto it = animationGenerations_.find(key);
    return it != animationGenerations_.end() && it->second == generation;
}

void WindowManager::storeAnimation(const platform::RepeatingTimer& timer, const std::string& key) {
    std::lock_guard lock(animationStateMutex_);
    activeAnimations_[key] = timer;
    if (currentAnimationOwner_ != 0) animationOwners_[key] = currentAnimationOwner_;
}

void WindowManager::clearAnimation(const std::string& key, const platform::RepeatingTimer& timer) {
    std::lock_guard lock(animationStateMutex_);
    auto it = activeAnimations_.find(key);
    if (it != activeAnimations_.end() && it->second == timer) {
        activeAnimations_.erase(it);
        animationOwners_.erase(key);
    }
}

bool WindowManager::shouldAnimatePremium(SnapAnimationStyle style) {
    if (style != SnapAnimationStyle::premium) return false;
    const double now = deps_.mainQueue->uptime();
    std::lock_guard lock(animationStateMutex_);
    return now >= premiumAnimationDisabledUntil_;
}

void WindowManager::disablePremiumAnimationIfNeeded(double elapsed) {
    if (elapsed < slowAnimationDuration) return;
    const double until = deps_.mainQueue->uptime() + premiumAnimationPause;
    std::lock_guard lock(animationStateMutex_);
    premiumAnimationDisabledUntil_ = std::max(premiumAnimationDisabledUntil_, until);
}

bool WindowManager::isAnimating(const AXElement& window) const {
    std::lock_guard lock(animationStateMutex_);
    return activeAnimations_.contains(windowIdentifier(window));
}

bool WindowManager::isFrameOnItsWay(const AXElement& window) {
    return isAnimating(window) || pendingFrames_.contains(window.hash()) || ax().isFrameWriteUnderWay(window);
}

bool WindowManager::isFrameUnanswered(const AXElement& window) {
    return ax().isFrameWriteUnanswered(window);
}

bool WindowManager::wasGivenUp(const AXElement& window) {
    const auto it = givenUpFrames_.find(window.hash());
    if (it == givenUpFrames_.end()) return false;
    const auto frame = currentFrame(window);
    return frame && rectsMatchApproximately(*frame, it->second, frameTolerance);
}

void WindowManager::noteFrameWritten(const AXElement& window, const Rect& rect) {
    givenUpFrames_.erase(window.hash());
    // Bounded like the identity caches; a window whose entry went is reconciled once more when it moves.
    if (writtenFrames_.size() >= identityCacheLimit) writtenFrames_.clear();
    writtenFrames_[window.hash()] = rect;
}

bool WindowManager::hasFrameWrittenForIt(const AXElement& window) {
    const auto it = writtenFrames_.find(window.hash());
    if (it == writtenFrames_.end()) return false;
    const auto frame = currentFrame(window);
    return frame && rectsMatchApproximately(*frame, it->second, frameTolerance);
}

bool WindowManager::isPremiumAnimationSuspended() const {
    const double now = deps_.mainQueue->uptime();
    std::lock_guard lock(animationStateMutex_);
    return now < premiumAnimationDisabledUntil_;
}

}  // namespace quenvale
