// The small floating window that explains the Accessibility permission and leads the user to it.
#pragma once

#include <functional>
#include <memory>

#include "Features/AccessibilityOnboarding/AccessibilityOnboardingViewModel.hpp"
#include "Platform/ChangeSignal.hpp"

class QWidget;

namespace quenvale {

class AppLanguageStore;

// Decides nothing: the permission gate makes it, picks the mode, shows, updates and closes it. Closing
// only hides the window, so present() shows the same one again. Main thread only.
class AccessibilityOnboardingWindowController {
  public:
    using Mode = AccessibilityOnboardingViewModel::Mode;

    // Needs the QApplication. A null language store reads the shared one.
    AccessibilityOnboardingWindowController(Mode mode, std::function<void()> onRetry,
                                            std::function<void()> onOpenSettings,
                                            AppLanguageStore* languageStore = nullptr);
    ~AccessibilityOnboardingWindowController();
    AccessibilityOnboardingWindowController(const AccessibilityOnboardingWindowController&) = delete;
    AccessibilityOnboardingWindowController& operator=(const AccessibilityOnboardingWindowController&) =
        delete;

    // Shows another mode's texts; size, place, title and visibility stay.
    void update(Mode mode);
    // Shows the window centred on the screen, in front and active.
    void present();
    void dismiss();

    Mode mode() const { return model_.mode(); }
    QWidget* window() const;

  private:
    class Window;
    void retext();

    AppLanguageStore* languageStore_;
    AccessibilityOnboardingViewModel model_;
    std::unique_ptr<Window> window_;
    platform::ChangeSignal::Token languageToken_ = 0;
};

}  // namespace quenvale
