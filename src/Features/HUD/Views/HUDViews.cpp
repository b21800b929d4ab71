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

namespace {

// The key monitor's hold on the picker, which is made when first shown: until then it is hidden, and
// whoever watches its visibility is told through the link once it is made.
struct PresetPickerLink {
    std::weak_ptr<PresetPickerHUDPanel> panel;
    platform::ChangeSignal visibilityChanged;
};

}  // namespace

void connectPresetPicker(ShortcutMonitor::Overlays& overlays) {
    auto link = std::make_shared<PresetPickerLink>();
    overlays.isPresetPickerVisible = [link] {
        const auto panel = link->panel.lock();
        return panel && panel->isVisible();
    };
    overlays.hidePresetPicker = [link] {
        if (const auto panel = link->panel.lock()) panel->hide();
    };
    overlays.observePresetPickerVisibility = [link](std::function<void()> handler) -> std::function<void()> {
        const auto token = link->visibilityChanged.subscribe(std::move(handler));
        std::weak_ptr<PresetPickerLink> weak = link;
        return [weak, token] {
            if (auto l = weak.lock()) l->visibilityChanged.unsubscribe(token);
        };
    };
    overlays.showPresetPicker = [link](const ShortcutMonitor::PresetPickerRequest& r) {
        const auto panel = PresetPickerHUDPanel::shared();
        if (link->panel.lock() != panel) {
            link->panel = panel;
            std::weak_ptr<PresetPickerLink> weak = link;
            panel->visibilityChanged().subscribe([weak] {
                if (auto l = weak.lock()) l->visibilityChanged.emit();
            });
        }
        panel->show({r.screen, r.activePreset, r.snapGroupsProvider, r.onSelect, r.onSelectGroup,
                     r.onRenameGroup, r.onRemoveGroup});
    };
}

}  // namespace quenvale::hud_views
