// The mouse settings store.
#include "Services/Input/MouseSettingsStore.hpp"

#include <utility>

#include "Platform/Platform.hpp"
#include "Services/Input/MouseEventTapController.hpp"

namespace quenvale {

// Holds the mouse configuration in memory and passes a change on to the listeners, the file and
// the tap, in that order. The edits of single bindings build a new list and hand it to
// setBindings, where the comparison with the current list decides whether anything happens. The
// tap is reached through functions that may be empty; the ones made here do nothing once the
// controller is gone. Construction loads the configuration without applying it, so activate has to
// follow before the tap learns of it.
MouseSettingsStore::EventTap MouseSettingsStore::EventTap::current() {
    // Weak: the store may outlive the controller when the platform's services are torn down.
    std::weak_ptr<MouseEventTapController> weak = MouseEventTapController::shared();
    EventTap tap;
    tap.update = [weak](bool isEnabled, const std::vector<MouseBinding>& bindings) {
        if (auto controller = weak.lock()) controller->update(isEnabled, bindings);
    };
    tap.reevaluate = [weak] {
        if (auto controller = weak.lock()) controller->reevaluate();
    };
    tap.isInputMonitoringGranted = [weak] {
        auto controller = weak.lock();
        return controller && controller->isInputMonitoringGranted();
    };
    tap.requestInputMonitoring = [weak] {
        if (auto controller = weak.lock()) controller->requestInputMonitoring();
    };
    return tap;
}

MouseSettingsStore::MouseSettingsStore(std::string fileURL, EventTap tap, ConfigurationFile::Context context)
    : fileURL_(std::move(fileURL)), tap_(std::move(tap)), context_(std::move(context)) {
    inputMonitoringGranted_ = tap_.isInputMonitoringGranted && tap_.isInputMonitoringGranted();
    const auto configuration = MouseBindingStore::load(fileURL_, context_)
                                   .value_or(MouseBindingStore::Configuration::defaultConfiguration());
    isEnabled_ = configuration.isEnabled;
    bindings_ = configuration.bindings;
}

std::shared_ptr<MouseSettingsStore> MouseSettingsStore::shared() {
    return platform::sharedService<MouseSettingsStore>([] {
        return std::make_shared<MouseSettingsStore>(MouseBindingStore::defaultFileURL(), EventTap::current());
    });
}

void MouseSettingsStore::setEnabled(bool enabled) {
    if (enabled == isEnabled_) return;
    // Set before the signal, so listeners read the new value. If a listener changes it again,
    // persistAndApply below still writes the latest state, because it reads the fields.
    isEnabled_ = enabled;
    configurationDidChange_.emit();
    persistAndApply();
}

void MouseSettingsStore::setBindings(std::vector<MouseBinding> bindings) {
    // The comparison includes the order, which matters because the first matching binding wins.
    if (bindings == bindings_) return;
    bindings_ = std::move(bindings);
    configurationDidChange_.emit();
    persistAndApply();
}

void MouseSettingsStore::activate() {
    if (tap_.update) tap_.update(isEnabled_, bindings_);
}

void MouseSettingsStore::refreshInputMonitoringStatus() {
    inputMonitoringGranted_ = tap_.isInputMonitoringGranted && tap_.isInputMonitoringGranted();
    inputMonitoringGrantedDidChange_.emit();
    // Access may have been granted since a tap start was skipped; this gives the tap another
    // chance.
    if (tap_.reevaluate) tap_.reevaluate();
}

void MouseSettingsStore::requestInputMonitoring() {
    if (tap_.requestInputMonitoring) tap_.requestInputMonitoring();
    // Reads the state back at once, so access that is already in force starts the tap. A grant
    // that comes later needs another refresh.
    refreshInputMonitoringStatus();
}

void MouseSettingsStore::addBinding(const MouseTrigger& trigger) {
    // A second binding for the same trigger would sit behind the first and never be chosen.
    if (MouseBindingSet::contains(trigger, bindings_)) return;
    auto bindings = bindings_;
    bindings.push_back({trigger, MouseAction::center});
    setBindings(std::move(bindings));
}

void MouseSettingsStore::removeBinding(const MouseTrigger& trigger) {
    setBindings(MouseBindingSet::removing(trigger, bindings_));
}

std::optional<MouseAction> MouseSettingsStore::action(const MouseTrigger& trigger) const {
    return MouseBindingResolver::resolve(trigger, bindings_);
}

void MouseSettingsStore::setAction(std::optional<MouseAction> action, const MouseTrigger& trigger) {
    // With bindings for A and then B, a new action for A gives B, then A. Setting B to the action
    // it already has rebuilds the same list, so setBindings returns without writing.
    auto bindings = MouseBindingSet::removing(trigger, bindings_);
    if (action) bindings.push_back({trigger, *action});
    setBindings(std::move(bindings));
}

void MouseSettingsStore::resetToDefaults() {
    setBindings(MouseBinding::defaultBindings());
    // Written even when the list already was the default one, so the file and the tap agree with it.
    persistAndApply();
}

void MouseSettingsStore::persistAndApply() {
    MouseBindingStore::save({isEnabled_, bindings_}, fileURL_, context_);
    if (tap_.update) tap_.update(isEnabled_, bindings_);
}

}  // namespace quenvale
