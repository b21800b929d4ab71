// An event tap on X11: passive synchronous grabs on the root window for the extra mouse buttons (with
// any modifiers) and the vertical scroll wheel (with at least one of shift, control, option and
// command held), on a connection and thread of its own. Each grabbed press freezes the pointer until
// the tap answers: a consumed press is kept from every application (its release with it), a passed
// one is replayed to the window under the pointer. Left and right buttons and plain scrolling are
// never grabbed, so they always pass.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Events.hpp"

namespace quenvale::platform::x11 {

class X11EventTap final : public EventTap {
  public:
    // None when the display cannot be opened. Returns once the grabs are in place. `uptime` gives the
    // events' time stamps and is called on the tap's thread.
    static std::shared_ptr<X11EventTap> start(const std::optional<std::string>& displayName, uint64_t mask,
                                              const std::string& threadName, Callback callback,
                                              std::function<double()> uptime);
    ~X11EventTap() override;
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    // Grabs or releases the buttons; returns once the tap's thread has done so (at once when called
    // from the tap's own callback).
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void invalidate() override;

    struct State;

  private:
    X11EventTap(std::shared_ptr<State> state, std::thread thread);
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quenvale::platform::x11
