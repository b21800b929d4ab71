// The onboarding window's texts by mode and language.
#include "Features/AccessibilityOnboarding/AccessibilityOnboardingViewModel.hpp"

#include <utility>

#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

// Supplies the onboarding window's wording for a mode and a language, and forwards its two button
// presses to the callbacks given at construction. The member texts() reads the current mode and
// language and hands both to the static texts(), which builds a fresh set of strings from nothing
// else. The language store is held as a plain pointer and not owned, so a non-null one must
// outlive this object.
AccessibilityOnboardingViewModel::AccessibilityOnboardingViewModel(const AppLanguageStore* languageStore,
                                                                   Mode mode, std::function<void()> onRetry,
                                                                   std::function<void()> onOpenSettings)
    : languageStore_(languageStore),
      mode_(mode),
      onRetry_(std::move(onRetry)),
      onOpenSettings_(std::move(onOpenSettings)) {}

AccessibilityOnboardingViewModel::Texts AccessibilityOnboardingViewModel::texts() const {
    // The null test comes first, so without a store isEnglish is false and the French side of each
    // pair is used.
    return texts(mode_, languageStore_ && languageStore_->language() == AppLanguage::english);
}

AccessibilityOnboardingViewModel::Texts AccessibilityOnboardingViewModel::texts(Mode mode, bool isEnglish) {
    // French comes first, English second. Both have the same type, so swapped arguments would
    // compile and show the wrong language.
    const auto pick = [isEnglish](const char* french, const char* english) {
        return std::string(isEnglish ? english : french);
    };
    Texts t;
    // Any mode other than initial lands in the revoked branch, so a new Mode value would silently
    // get those texts.
    if (mode == Mode::initial) {
        t.title = pick("Autorise Quenvale à gérer les fenêtres", "Allow Quenvale to manage windows");
        t.message = pick(
            "Quenvale a besoin de l’accès Accessibilité pour détecter les fenêtres actives, afficher "
            "le HUD et appliquer les snaps.",
            "Quenvale needs Accessibility access to detect active windows, show the HUD, and "
            "position windows.");
        t.instructions = pick(
            "Ouvre Réglages Système > Confidentialité et sécurité > Accessibilité, puis active "
            "Quenvale.",
            "Open System Settings > Privacy & Security > Accessibility, then enable Quenvale.");
    } else {
        t.title = pick("Réactive l’accès pour reprendre Quenvale", "Re-enable access to resume Quenvale");
        t.message = pick(
            "L’accès Accessibilité a été retiré après le démarrage. Quenvale est actuellement en "
            "pause tant que cette autorisation n’est pas rétablie.",
            "Accessibility access was revoked after launch. Quenvale is paused until access is "
            "restored.");
        // Points the user to the retry button, so the wording has to keep matching retryTitle
        // below.
        t.instructions = pick(
            "Rouvre Réglages Système > Confidentialité et sécurité > Accessibilité, réactive "
            "Quenvale, puis clique sur réessayer.",
            "Reopen System Settings > Privacy & Security > Accessibility, re-enable Quenvale, "
            "then try again.");
    }
    t.openSettingsTitle = pick("Ouvrir les Réglages Système", "Open System Settings");
    t.retryTitle = pick("J’ai activé, réessayer", "I enabled it, try again");
    return t;
}

void AccessibilityOnboardingViewModel::openSettings() const {
    // Calling an empty std::function throws, so a callback that was not given makes the button do
    // nothing.
    if (onOpenSettings_) onOpenSettings_();
}

void AccessibilityOnboardingViewModel::retry() const {
    if (onRetry_) onRetry_();
}

}  // namespace quenvale
