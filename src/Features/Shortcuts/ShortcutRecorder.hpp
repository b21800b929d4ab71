// What a shortcut recorder button does for one action: shows the action's shortcut, and while listening
// takes the next key press of this program as the action's new shortcut (Escape records nothing).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Events.hpp"

namespace quenvale {

// Main thread only. The view that shows it keeps it for as long as it is on screen.
class ShortcutRecorder {
  public:
    // The action whose shortcut is shown and recorded.
    struct Target {
        std::variant<LayoutEngine::Direction, ShortcutManager::EditingAction,
                     ShortcutManager::WorkspaceAction, ShortcutManager::GlobalAction>
            value;

        static Target direction(LayoutEngine::Direction direction) { return {direction}; }
        static Target editing(ShortcutManager::EditingAction action) { return {action}; }
        static Target workspace(ShortcutManager::WorkspaceAction action) { return {action}; }
        static Target global(ShortcutManager::GlobalAction action) { return {action}; }
        friend bool operator==(const Target&, const Target&) = default;
    };

    // The label while listening, in both interface languages.
    static constexpr const char* listeningLabel = "Écoute…";
    static constexpr uint16_t escapeKeyCode = 53;

    // Null entries take the shared shortcut manager and the current platform's event monitors.
    explicit ShortcutRecorder(Target target, std::shared_ptr<ShortcutManager> shortcutManager = nullptr,
                              platform::EventMonitors* events = nullptr);
    // Leaving the screen ends listening.
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    const Target& target() const { return target_; }
    bool isRecording() const { return isRecording_; }
    // What the button shows.
    std::string label() const;
    ShortcutManager::ShortcutDefinition currentShortcut() const;
    std::string currentDisplayString() const;

    // A click on the button.
    void toggleRecording();
    void startRecording();
    void stopRecording();
    // The view left the screen (another tab, the window closed).
    void viewDidDisappear() { stopRecording(); }

  private:
    std::optional<platform::Event> handleKeyDown(const platform::Event& event);
    void store(const ShortcutManager::ShortcutDefinition& definition);

    Target target_;
    std::shared_ptr<ShortcutManager> shortcutManager_;
    platform::EventMonitors* events_;
    bool isRecording_ = false;
    std::optional<platform::EventMonitors::Token> localMonitor_;
};

}  // namespace quenvale
