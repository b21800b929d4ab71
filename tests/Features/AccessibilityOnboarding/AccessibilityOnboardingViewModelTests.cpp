// The onboarding window's texts by mode and interface language, and its two buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Features/AccessibilityOnboarding/AccessibilityOnboardingViewModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"

namespace accessibility_onboarding_view_model_tests {

using namespace quenvale;
using Model = AccessibilityOnboardingViewModel;

namespace {

// Checks the window's texts through two routes: the static lookup, which takes a mode and a flag
// that is true for English, and a model instance that derives the same texts from its own mode and
// a shared language store. The first test fixes some exact strings, and the second uses the static
// lookup as the expected value for the instance.
TEST(AccessibilityOnboardingViewModel, EachModeHasItsOwnTextsAndTheButtonsStayTheSame) {
    const auto initialFrench = Model::texts(Model::Mode::initial, false);
    EXPECT_EQ(initialFrench.title, "Autorise Quenvale à gérer les fenêtres");
    EXPECT_EQ(initialFrench.instructions,
              "Ouvre Réglages Système > Confidentialité et sécurité > Accessibilité, puis active Quenvale.");
    const auto revokedEnglish = Model::texts(Model::Mode::revoked, true);
    EXPECT_EQ(revokedEnglish.title, "Re-enable access to resume Quenvale");
    EXPECT_EQ(revokedEnglish.message,
              "Accessibility access was revoked after launch. Quenvale is paused until access is restored.");
    EXPECT_EQ(revokedEnglish.openSettingsTitle, "Open System Settings");
    // Title, message and instructions must differ between the modes in both languages, while the
    // two button labels must not change with the mode.
    for (const bool english : {false, true}) {
        const auto a = Model::texts(Model::Mode::initial, english);
        const auto b = Model::texts(Model::Mode::revoked, english);
        EXPECT_NE(a.title, b.title);
        EXPECT_NE(a.message, b.message);
        EXPECT_NE(a.instructions, b.instructions);
        EXPECT_EQ(a.retryTitle, b.retryTitle);
        EXPECT_EQ(a.openSettingsTitle, b.openSettingsTitle);
    }
    EXPECT_EQ(Model::texts(Model::Mode::revoked, false).retryTitle, "J’ai activé, réessayer");
}

TEST(AccessibilityOnboardingViewModel, TextsFollowTheLanguageAndModeAndButtonsCallTheirActions) {
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language(sim.defaults);
    std::vector<std::string> calls;
    // The first callback belongs to retry and the second to opening the settings. The model gets
    // the store by pointer and the lambdas capture calls by reference, so both are declared before
    // it and outlive it.
    Model model(
        &language, Model::Mode::initial, [&] { calls.push_back("retry"); }, [&] { calls.push_back("open"); });
    EXPECT_EQ(model.texts(), Model::texts(Model::Mode::initial, false));
    // Nothing is called on the model here: the next texts() must pick up the new language from the
    // store by itself.
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(model.texts(), Model::texts(Model::Mode::initial, true));
    model.setMode(Model::Mode::revoked);
    EXPECT_EQ(model.texts(), Model::texts(Model::Mode::revoked, true));
    model.openSettings();
    model.retry();
    // The buttons were pressed in the reverse of the constructor's order, so swapped callbacks
    // would give retry before open and fail.
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "retry"}));
}

}  // namespace

}  // namespace accessibility_onboarding_view_model_tests
