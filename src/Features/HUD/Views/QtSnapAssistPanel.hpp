// The snap assist panel drawn with Qt: a small dark floating panel centred on a screen that offers, per
// free zone, tiles of visible and minimised windows. It reports choices; the HUD controller decides.
#pragma once

#include <functional>
#include <memory>

#include "Features/HUD/SnapAssistPanel.hpp"

class QFrame;
class QWidget;

namespace quenvale {
class AppLanguageStore;
}

namespace quenvale::hud_views {

class QtSnapAssistPanel final : public SnapAssistPanel {
  public:
    struct Collaborators {
        AppLanguageStore* languageStore = nullptr;
        std::function<bool()> reduceTransparency;
        // The shared language store and the workspace's display setting.
        static Collaborators current();
    };

    explicit QtSnapAssistPanel(Collaborators collaborators = Collaborators::current());
    ~QtSnapAssistPanel() override;

    void present(const std::vector<Slot>& slots, const std::optional<std::string>& emptyMessage,
                 const platform::Screen& screen, SelectHandler onSelect, SelectHandler onSelectDocked,
                 std::function<void()> onClose) override;
    void hide() override;
    bool isVisible() const override;

    // ---- What tests look at ----
    QWidget* window() const;
    // The current content, rebuilt at each presentation.
    QWidget* content() const { return content_; }
    // The tinted layer behind the content; black at 0.92 with reduced transparency, else at 0.45.
    double scrimAlpha() const { return scrimAlpha_; }

  private:
    void applyBackgroundAppearance();

    Collaborators collaborators_;
    std::unique_ptr<QWidget> window_;
    QFrame* scrim_ = nullptr;
    QWidget* content_ = nullptr;
    double scrimAlpha_ = 0.45;
    // Handlers of the current content, replaced with it.
    std::shared_ptr<SelectHandler> onSelect_;
    std::shared_ptr<SelectHandler> onSelectDocked_;
    std::shared_ptr<std::function<void()>> onClose_;
};

// Makes the Qt panel the current platform's shared snap assist panel; whoever starts the UI calls it once.
void installSnapAssistPanel();

}  // namespace quenvale::hud_views
