// Remembers the last application other than this program that was frontmost, and the window it had
// focused, so that a command given from one of this program's own windows acts on where the user came from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Accessibility.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

class WindowManager;

// Main thread only. It observes nothing itself: the shell tells it of activations and focus changes,
// and every answer looks at the frontmost application first.
class ForeignFocusTracker : public std::enable_shared_from_this<ForeignFocusTracker> {
    struct Token {};

  public:
    // Every entry must be given.
    struct Dependencies {
        platform::Workspace* workspace = nullptr;
        std::shared_ptr<WindowManager> windowManager;
        int32_t ownProcessIdentifier = 0;
    };

    static std::shared_ptr<ForeignFocusTracker> create(Dependencies dependencies);
    // On the current platform, for this process.
    static std::shared_ptr<ForeignFocusTracker> shared();

    ForeignFocusTracker(Token, Dependencies dependencies);
    ForeignFocusTracker(const ForeignFocusTracker&) = delete;
    ForeignFocusTracker& operator=(const ForeignFocusTracker&) = delete;

    // The frontmost application unless it is this program; else the last other one, while it still runs.
    std::optional<platform::RunningApplication> application();
    // The focused window of application(): read now while it is frontmost, else the one it had when it
    // lost the front, while that window still exists.
    std::optional<platform::AXElement> focusedWindow();
    // Takes note of the frontmost application's focused window when it is another application's. The
    // shell calls it on every activation and focus change.
    void noteFocusChange();

  private:
    std::optional<platform::RunningApplication> foreignFrontmostApplication() const;

    Dependencies deps_;
    std::optional<platform::RunningApplication> lastApplication_;
    std::optional<platform::AXElement> lastWindow_;
};

}  // namespace quenvale
