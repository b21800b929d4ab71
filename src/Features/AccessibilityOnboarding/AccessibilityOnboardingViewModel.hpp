// What the Accessibility onboarding window says in each of its two modes, and its two buttons.
#pragma once

#include <functional>
#include <string>

namespace quenvale {

class AppLanguageStore;

class AccessibilityOnboardingViewModel {
  public:
    // `initial` until the permission was granted once; `revoked` after it was taken away while running.
    enum class Mode { initial, revoked };

    // The same in both languages, and set once when the window is made.
    static constexpr const char* windowTitle = "Autoriser l’accessibilité";
    static constexpr double contentWidth = 420;
    static constexpr double contentHeight = 280;

    struct Texts {
        std::string title;
        std::string message;
        std::string instructions;
        std::string openSettingsTitle;  // the prominent button
        std::string retryTitle;
        friend bool operator==(const Texts&, const Texts&) = default;
    };

    // A null language store reads French.
    AccessibilityOnboardingViewModel(const AppLanguageStore* languageStore, Mode mode,
                                     std::function<void()> onRetry, std::function<void()> onOpenSettings);

    Mode mode() const { return mode_; }
    void setMode(Mode mode) { mode_ = mode; }
    // Read afresh from the language store at each call.
    Texts texts() const;
    static Texts texts(Mode mode, bool isEnglish);

    void openSettings() const;
    void retry() const;

  private:
    const AppLanguageStore* languageStore_;
    Mode mode_;
    std::function<void()> onRetry_;
    std::function<void()> onOpenSettings_;
};

}  // namespace quenvale
