// Whether a compositing manager runs on the X screen: one owns the selection _NET_WM_CM_S<screen>
// exactly while it runs, and XFixes reports every change of that selection's owner.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "Platform/Compositing.hpp"

namespace quenvale::platform::x11 {

class X11Connection;

class X11CompositorWatch final : public Compositing {
  public:
    explicit X11CompositorWatch(X11Connection& connection);

    bool isCompositing() const override;
    ChangeSignal& compositingChanged() override { return changed_; }

    // Takes the selection events of the watch; false for every other event.
    bool handleEvent(const XEvent& event);

  private:
    bool readOwner() const;

    X11Connection& connection_;
    Atom selection_ = None;
    std::optional<int> eventBase_;  // none without XFixes: every question asks the server
    bool compositing_ = false;
    ChangeSignal changed_;
};

}  // namespace quenvale::platform::x11
