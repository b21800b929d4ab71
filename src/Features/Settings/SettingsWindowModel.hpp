// The settings window's frame: its four tabs with their labels and icons, and its size limits.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace quenvale {

class AppLanguageStore;

class SettingsWindowModel {
  public:
    enum class Tab { general, exclusions, shortcuts, rules };
    static constexpr std::array<Tab, 4> allTabs{Tab::general, Tab::exclusions, Tab::shortcuts, Tab::rules};

    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 460;
    static constexpr int idealWidth = 580;
    static constexpr int idealHeight = 540;

    struct TabItem {
        Tab tab;
        std::string label;  // in the interface language of the moment
        std::string icon;   // a symbol name
    };

    // In order; the window opens on the first.
    static std::vector<TabItem> tabs(const AppLanguageStore& language);
    // Object names of the tab pages, stable across languages.
    static const char* identifier(Tab tab);
};

}  // namespace quenvale
