// The user's mouse configuration as the settings window sees it: the on/off switch, the bindings and the
// Input Monitoring state, loaded from "mouse.json", written back on every change and pushed to the tap.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Input/MouseBinding.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Services/Persistence/MouseBindingStore.hpp"

namespace quenvale {

// Main thread only.
class MouseSettingsStore {
  public:
    // What the store needs of the mouse event tap and of the system's listen-event access.
    struct EventTap {
        // Takes the switch and the bindings; starts or stops the tap.
        std::function<void(bool isEnabled, const std::vector<MouseBinding>& bindings)> update;
        // Starts the tap when mouse input is on and none runs.
        std::function<void()> reevaluate;
        std::function<bool()> isInputMonitoringGranted;
        // Asks the system for access when it is missing.
        std::function<void()> requestInputMonitoring;

        // The current platform's mouse event tap controller.
        static EventTap current();
    };

    // Reads the file at `fileURL` once: a missing file gives the defaults, a damaged one is set aside
    // and gives the defaults; nothing is written and the tap is not reached.
    MouseSettingsStore(std::string fileURL, EventTap tap,
                       ConfigurationFile::Context context = ConfigurationFile::Context::current());
    MouseSettingsStore(const MouseSettingsStore&) = delete;
    MouseSettingsStore& operator=(const MouseSettingsStore&) = delete;

    // On "mouse.json" of the application's folder and the current platform.
    static std::shared_ptr<MouseSettingsStore> shared();

    bool inputMonitoringGranted() const { return inputMonitoringGranted_; }
    bool isEnabled() const { return isEnabled_; }
    // In stored order; the tap takes the first binding that matches.
    const std::vector<MouseBinding>& bindings() const { return bindings_; }

    // Emitted after each change of isEnabled or bindings.
    platform::ChangeSignal& configurationDidChange() { return configurationDidChange_; }
    // Emitted every time the Input Monitoring state is read again, changed or not.
    platform::ChangeSignal& inputMonitoringGrantedDidChange() { return inputMonitoringGrantedDidChange_; }

    // Both write the file and update the tap only when the value differs from the current one.
    void setEnabled(bool enabled);
    void setBindings(std::vector<MouseBinding> bindings);

    // Hands the current switch and bindings to the tap; writes nothing.
    void activate();
    void refreshInputMonitoringStatus();
    void requestInputMonitoring();

    // A trigger that is already bound is left as it is; a new one is bound to `center`.
    void addBinding(const MouseTrigger& trigger);
    void removeBinding(const MouseTrigger& trigger);
    std::optional<MouseAction> action(const MouseTrigger& trigger) const;
    // Drops every binding of the trigger and, with an action, binds it again at the end of the list.
    void setAction(std::optional<MouseAction> action, const MouseTrigger& trigger);
    // Puts the default bindings back and writes the file in any case; the switch stays as it is.
    void resetToDefaults();

  private:
    void persistAndApply();

    std::string fileURL_;
    EventTap tap_;
    ConfigurationFile::Context context_;
    bool inputMonitoringGranted_ = false;
    bool isEnabled_ = false;
    std::vector<MouseBinding> bindings_;
    platform::ChangeSignal configurationDidChange_;
    platform::ChangeSignal inputMonitoringGrantedDidChange_;
};

}  // namespace quenvale
