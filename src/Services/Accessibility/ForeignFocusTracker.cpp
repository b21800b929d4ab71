// The last application other than this program that was frontmost, and its focused window.
#include "Services/Accessibility/ForeignFocusTracker.hpp"

#include <unistd.h>

#include <utility>

#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"

namespace quenvale {

// Answers from the workspace's current frontmost application when it is a foreign one, and from
// memory otherwise. noteFocusChange fills that memory; application() runs it before answering, and
// focusedWindow() reaches it through application(). Creation takes a first note, so an application
// already in front is known before any focus change is told.
std::shared_ptr<ForeignFocusTracker> ForeignFocusTracker::create(Dependencies dependencies) {
    auto tracker = std::make_shared<ForeignFocusTracker>(Token{}, std::move(dependencies));
    tracker->noteFocusChange();
    return tracker;
}

std::shared_ptr<ForeignFocusTracker> ForeignFocusTracker::shared() {
    return platform::sharedService<ForeignFocusTracker>([] {
        return create(
            {platform::current().workspace, WindowManager::shared(), static_cast<int32_t>(::getpid())});
    });
}

ForeignFocusTracker::ForeignFocusTracker(Token, Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::optional<platform::RunningApplication> ForeignFocusTracker::foreignFrontmostApplication() const {
    auto front = deps_.workspace->frontmostApplication();
    if (!front || front->processIdentifier == deps_.ownProcessIdentifier) return std::nullopt;
    return front;
}

void ForeignFocusTracker::noteFocusChange() {
    const auto front = foreignFrontmostApplication();
    if (!front) return;
    // The old window belongs to another process, and must not be paired with the new application
    // if the read below finds none.
    if (!lastApplication_ || lastApplication_->processIdentifier != front->processIdentifier)
        lastWindow_.reset();
    lastApplication_ = front;
    // When no window is found, the one remembered for the same application stays.
    if (auto window = deps_.windowManager->getFrontmostWindow()) lastWindow_ = window;
}

std::optional<platform::RunningApplication> ForeignFocusTracker::application() {
    noteFocusChange();
    if (!lastApplication_) return std::nullopt;
    // Gone since: nothing to offer.
    if (!deps_.workspace->runningApplication(lastApplication_->processIdentifier)) return std::nullopt;
    return lastApplication_;
}

std::optional<platform::AXElement> ForeignFocusTracker::focusedWindow() {
    if (foreignFrontmostApplication()) return deps_.windowManager->getFrontmostWindow();
    // The call also checks that the remembered application is still running.
    if (!application() || !lastWindow_) return std::nullopt;
    // A frame that no longer reads is taken to mean that the window is gone.
    if (!deps_.windowManager->currentFrame(*lastWindow_)) return std::nullopt;
    return lastWindow_;
}

}  // namespace quenvale
