// Takes the keyboard shortcuts from the desktop while the key monitor runs, so that the focused
// application does not receive them too: every bound shortcut, the join only while the grid editor is
// open, and Escape only while something it ends is under way (a drag, the grid editor, the preset
// picker); during a drag its Escape acts while a button is held even when no grab delivers it. Drag-role
// modifiers are never taken: a drag only observes them. Shortcuts another client holds are reported once
// per binding and run and marked while held; one taken back later is logged.
// Those it holds only with Caps Lock on are no conflict: noted once, they act while Caps Lock is off.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/State/StateManager.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/KeyGrabs.hpp"

namespace quenvale {

class ShortcutGrabConflicts;

// Main thread only. Made with create(): the subscriptions hold it weakly.
class ShortcutGrabber : public std::enable_shared_from_this<ShortcutGrabber> {
  public:
    struct Dependencies {
        platform::KeyGrabs* keyGrabs = nullptr;  // none: shortcuts are only observed
        std::shared_ptr<ShortcutManager> shortcutManager;
        std::shared_ptr<StateManager> stateManager;
        std::function<bool()> isPresetPickerVisible;
        // Calls the handler after each change of the picker's visibility; returns what stops that.
        std::function<std::function<void()>(std::function<void()>)> observePresetPickerVisibility;
        std::shared_ptr<ShortcutGrabConflicts> conflicts;
    };

    // A shortcut as the grabs see it: its definition, named only when a conflict is reported, its
    // action, and the combinations that trigger it.
    struct Binding {
        ShortcutManager::ShortcutDefinition definition;
        std::string action;
        std::set<platform::KeyCombination> keys;
    };

    static std::shared_ptr<ShortcutGrabber> create(Dependencies dependencies);
    // Releases the grabs.
    ~ShortcutGrabber();
    ShortcutGrabber(const ShortcutGrabber&) = delete;
    ShortcutGrabber& operator=(const ShortcutGrabber&) = delete;

    // Grabs and keeps the grabs in step with the bindings, the keyboard profile and the state.
    void start();
    // Releases every grab and stops following changes.
    void stop();

    // What the current bindings and state ask to take.
    std::vector<Binding> bindings() const;

  private:
    struct Passkey {};

  public:
    ShortcutGrabber(Passkey, Dependencies dependencies);

  private:
    bool isEditing() const;
    bool escapeEndsSomething() const;
    // The combinations of the shortcuts that are always taken, and of the join.
    void reloadBindings();
    void refresh();
    void reportConflicts();

    Dependencies deps_;
    bool started_ = false;
    bool settingGrabs_ = false;  // the conflicts a new set causes are reported once it is in place
    std::optional<platform::ChangeSignal::Token> shortcutsToken_;
    std::optional<platform::ChangeSignal::Token> conflictsToken_;
    std::optional<StateManager::Subscription> stateSubscription_;
    std::function<void()> stopObservingPicker_;
    std::set<platform::KeyCombination> boundKeys_;
    std::set<platform::KeyCombination> joinKeys_;
    std::optional<std::set<platform::KeyCombination>> pushed_;  // what the desktop was last asked to hold
    std::set<platform::KeyCombination> pushedDragEnding_;
    std::set<platform::KeyCombination> lastConflicts_;  // as last reported
};

}  // namespace quenvale
