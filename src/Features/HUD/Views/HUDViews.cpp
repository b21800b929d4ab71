// Installing the Qt overlays.
#include "Features/HUD/Views/HUDViews.hpp"

#include "Features/HUD/Views/PresetPickerHUDPanel.hpp"
#include "Features/HUD/Views/QtSnapAssistPanel.hpp"
#include "Features/HUD/Views/QtSnapHUDPanel.hpp"

namespace quenvale::hud_views {

void installHUDViews() {
    installSnapHUDPanel();
    installSnapAssistPanel();
}

void connectPresetPicker(ShortcutMonitor::Overlays& overlays) {
    overlays.isPresetPickerVisible = [] { return PresetPickerHUDPanel::shared()->isVisible(); };
    overlays.hidePresetPicker = [] { PresetPickerHUDPanel::shared()->hide(); };
    overlays.observePresetPickerVisibility = [](std::function<void()> handler) -> std::function<void()> {
        auto panel = PresetPickerHUDPanel::shared();
        const auto token = panel->visibilityChanged().subscribe(std::move(handler));
        std::weak_ptr<PresetPickerHUDPanel> weak = panel;
        return [weak, token] {
            if (auto p = weak.lock()) p->visibilityChanged().unsubscribe(token);
        };
    };
    overlays.showPresetPicker = [](const ShortcutMonitor::PresetPickerRequest& r) {
        PresetPickerHUDPanel::shared()->show({r.screen, r.activePreset, r.snapGroupsProvider, r.onSelect,
                                              r.onSelectGroup, r.onRenameGroup, r.onRemoveGroup});
    };
}

}  // namespace quenvale::hud_views
