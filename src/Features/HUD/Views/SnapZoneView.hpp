// One zone of the snap HUD: a rounded outline whose border, fill, shadow and gradient say what the zone
// means at the moment. It draws no text and handles no pointer event; the HUD controller does that.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QRect>
#include <QRegion>
#include <QWidget>

class QPainter;
class QVariantAnimation;

#include "Core/Layout/LayoutEngine.hpp"
#include "Features/HUD/ZoneViewState.hpp"

namespace quenvale::hud_views {

class SnapZoneView : public QWidget {
  public:
    struct ZoneChrome {
        enum class Tint { white, accent, highlightBlue };
        enum class Shadow { none, glow, contrast };

        std::optional<Tint> borderTint;  // none: a clear border
        bool showsGradientBorder = false;
        double borderWidth = 0;
        double borderAlpha = 0;
        Tint fillTint = Tint::white;
        double fillAlpha = 0;
        Shadow shadow = Shadow::none;
        friend bool operator==(const ZoneChrome&, const ZoneChrome&) = default;
    };

    static constexpr double cornerRadius = 20;
    static constexpr double plainInset = 1.5;
    static constexpr double gradientLineWidth = 2.5;

    struct Environment {
        // Read at each layout, so that a drop target shows the frame a window placed in it would take.
        std::function<double()> windowPadding;
        // The desktop's reduce-motion setting: state changes then apply at once.
        std::function<bool()> reduceMotion;
    };

    static constexpr int stateChangeMilliseconds = 140;

    SnapZoneView(const LayoutEngine::Zone& zone, const QRect& frame, Environment environment,
                 QWidget* parent = nullptr);

    static ZoneChrome chrome(ZoneViewState state, bool editingChrome);
    static QColor colour(ZoneChrome::Tint tint, double alpha);

    const std::string& zoneID() const { return zoneID_; }
    const std::string& zoneTitle() const { return zoneTitle_; }
    ZoneViewState zoneViewState() const { return state_; }
    bool usesEditingChrome() const { return editingChrome_; }
    const ZoneChrome& appliedChrome() const { return applied_; }
    // Where the outline is drawn, in the view's own coordinates; set at each layout.
    QRectF outlineRect() const { return outline_; }
    // How many times a chrome was applied; a repeated state applies nothing.
    int appearanceUpdateCount() const { return appearanceUpdates_; }
    // A state change fades from the previous chrome to the new one.
    bool isAnimating() const;
    int animationStartCount() const { return animationStarts_; }

    void setZoneViewState(ZoneViewState state);
    void setUsesEditingChrome(bool editingChrome);
    // Where nothing behind the overlay can show through (no compositing manager): the zone is drawn
    // as an opaque band along its outline, with no fill and no glow, and state changes do not fade.
    void setOpaqueChrome(bool opaque);
    bool usesOpaqueChrome() const { return opaque_; }
    // What the zone draws in opaque chrome, in its own coordinates: the band along its outline.
    QRegion drawnRegion() const;
    // The opaque band: its colour's line and the dark edges on both sides, in points.
    static double opaqueLineWidth(ZoneViewState state);
    static constexpr double opaqueEdgeWidth = 1;
    // Places the outline for the current state and padding; runs at every resize, and the panel runs it
    // once a new view is in its host.
    void updateDecorationLayout();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateAppearance(bool animated);
    void paintChrome(QPainter& painter, const ZoneChrome& chrome) const;
    void paintOpaqueChrome(QPainter& painter) const;

    std::string zoneID_;
    std::string zoneTitle_;
    Environment environment_;
    ZoneViewState state_ = ZoneViewState::passiveContext;
    bool editingChrome_ = false;
    bool opaque_ = false;
    ZoneChrome applied_;
    ZoneChrome previous_;
    double progress_ = 1;
    QVariantAnimation* animation_ = nullptr;
    int animationStarts_ = 0;
    QRectF outline_;
    int appearanceUpdates_ = 0;
};

}  // namespace quenvale::hud_views
