// Whether the desktop composites windows: with a compositing manager, translucent pixels of a window
// show what lies behind it; without one they show black, so overlays draw only what they show.
#pragma once

#include "Platform/ChangeSignal.hpp"

namespace quenvale::platform {

class Compositing {
  public:
    virtual ~Compositing() = default;
    virtual bool isCompositing() const = 0;
    // Emitted on the main thread when a compositing manager starts or stops.
    virtual ChangeSignal& compositingChanged() = 0;
};

// Compositing switched by hand: the simulated desktop's (compositing unless told otherwise).
class ManualCompositing : public Compositing {
  public:
    explicit ManualCompositing(bool compositing = true) : compositing_(compositing) {}
    bool isCompositing() const override { return compositing_; }
    ChangeSignal& compositingChanged() override { return changed_; }
    // Switches at once and tells the observers.
    void setCompositing(bool compositing) {
        if (compositing == compositing_) return;
        compositing_ = compositing;
        changed_.emit();
    }

  private:
    bool compositing_;
    ChangeSignal changed_;
};

}  // namespace quenvale::platform
