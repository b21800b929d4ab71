// What whoever starts the UI calls once to put the Qt overlays in place of the headless ones.
#pragma once

#include "Features/Shortcuts/ShortcutMonitor.hpp"

namespace quenvale::hud_views {

// Installs the Qt snap HUD panel and snap assist panel as the current platform's shared panels; call it
// before anything asks for SnapHUDPanel::shared() or SnapAssistPanel::shared().
void installHUDViews();

// Points the key monitor's preset picker entries at the shared Qt preset picker panel.
void connectPresetPicker(ShortcutMonitor::Overlays& overlays);

}  // namespace quenvale::hud_views
