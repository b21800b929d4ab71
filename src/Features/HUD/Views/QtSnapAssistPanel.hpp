// The snap assist panel drawn with Qt: a small dark floating panel centred on a screen that offers, per
// free zone, tiles of visible and minimised windows. It reports choices; the HUD controller decides.
#pragma once

#include <functional>
#include <memory>

#include <QRegion>

#include "Features/HUD/SnapAssistPanel.hpp"

class QFrame;
class QWidget;

namespace quenvale {
class AppLanguageStore;
}

namespace quenvale::platform {
class Compositing;
}

namespace quenvale::hud_views {

class OverlayShape;
class SnapAssistIconCache;

class QtSnapAssistPanel final : public SnapAssistPanel {
  public:
    struct Collaborators {
        AppLanguageStore* languageStore = nullptr;
        std::function<bool()> reduceTransparency;
        // Null: the desktop composites.
        platform::Compositing* compositing = nullptr;
        // Null: tiles show the placeholder symbol.
        std::shared_ptr<SnapAssistIconCache> icons;
        // The shared language store, the workspace's display setting, the desktop's compositing and
        // the shared icon cache.
        static Collaborators current();
    };

    explicit QtSnapAssistPanel(Collaborators collaborators = Collaborators::current());
    ~QtSnapAssistPanel() override;

    // Sized at every presentation from its tile counts; a click into it makes it the keyboard's
    // target, so that Tab moves between tiles and Space chooses one.
    void present(const std::vector<Slot>& slots, const std::optional<std::string>& emptyMessage,
                 const platform::Screen& screen, SelectHandler onSelect, SelectHandler onSelectDocked,
                 std::function<void()> onClose) override;
    void hide() override;
    bool isVisible() const override;

    // ---- What tests look at ----
    QWidget* window() const;
    // The current content, rebuilt at each presentation. Tiles are "openTile" and "dockedTile"
    // buttons holding a "tileIcon" label and, while hovered, focused or pressed, a "tileBadge".
    QWidget* content() const { return content_; }
    // The tinted layer behind the content; black at 0.92 with reduced transparency, else at 0.45,
    // and opaque where the desktop does not composite.
    double scrimAlpha() const { return scrimAlpha_; }
    // Without a compositing manager the panel is cut to its rounded rectangle.
    bool isShaped() const;
    QRegion drawnRegion() const;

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
    std::unique_ptr<OverlayShape> shape_;
};

// Makes the Qt panel the current platform's shared snap assist panel; whoever starts the UI calls it once.
void installSnapAssistPanel();

}  // namespace quenvale::hud_views
