// The tab list of the settings window.
#include "Features/Settings/SettingsWindowModel.hpp"

#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

// Supplies the tab entries in display order, with labels in the language at the time of the call,
// and page names that do not depend on language. The labels are stored as strings, so a language
// change needs a fresh call.
std::vector<SettingsWindowModel::TabItem> SettingsWindowModel::tabs(const AppLanguageStore& language) {
    return {
        {Tab::general, language.text("Général", "General"), "gearshape"},
        {Tab::exclusions, language.text("Exclusions", "Exclusions"), "shield"},
        {Tab::shortcuts, language.text("Raccourcis", "Shortcuts"), "keyboard"},
        {Tab::rules, language.text("Règles", "Rules"), "line.3.horizontal.decrease.circle"},
    };
}

const char* SettingsWindowModel::identifier(Tab tab) {
    switch (tab) {
        case Tab::general:
            return "generalTab";
        case Tab::exclusions:
            return "exclusionsTab";
        case Tab::shortcuts:
            return "shortcutsTab";
        case Tab::rules:
            return "rulesTab";
    }
    // Reached only by a value outside the listed enumerators.
    return "";
}

}  // namespace quenvale
