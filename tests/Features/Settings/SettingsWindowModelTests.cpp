// The settings window's tab list in both interface languages.
#include <gtest/gtest.h>

#include "Features/Settings/SettingsWindowModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;

// Builds the tab list on fresh defaults, where the labels are French, then again after a switch to
// English: tabs() reads the language at each call, and the order and icons stay the same.
TEST(SettingsWindowModel, FourTabsInOrderRelabelledByTheLanguage) {
    platform::UserDefaults defaults;
    AppLanguageStore language(defaults);
    const auto labels = [&] {
        std::vector<std::string> out;
        // Label and icon are joined so that one comparison covers both and their order.
        for (const auto& item : SettingsWindowModel::tabs(language))
            out.push_back(item.label + "|" + item.icon);
        return out;
    };
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Général|gearshape", "Exclusions|shield", "Raccourcis|keyboard",
                                        "Règles|line.3.horizontal.decrease.circle"}));
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"General|gearshape", "Exclusions|shield", "Shortcuts|keyboard",
                                        "Rules|line.3.horizontal.decrease.circle"}));
}
