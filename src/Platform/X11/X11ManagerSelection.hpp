// One Quenvale per X display: a manager selection named after the program and the screen, owned while the
// program runs, in the manner of window and compositing managers. Its owner window carries the owner's pid.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/EventSourceHost.hpp"

namespace quenvale::platform::x11 {

class X11Connection;

class X11ManagerSelection {
  public:
    struct Outcome {
        // Owned now.
        std::unique_ptr<X11ManagerSelection> selection;
        // Another program owns it and no take-over was asked; its pid when its window names one.
        bool heldElsewhere = false;
        std::optional<long> ownerPid;
        // Why neither happened (the display cannot be opened).
        std::string error;
    };

    // "_QUENVALE_S" and the screen's number.
    static std::string selectionName(int screen);

    // Takes the selection of the display's default screen when nobody owns it. With `replace`, takes it
    // from its owner too, and waits up to `replaceWaitSeconds` for the owner's window to go (the owner
    // ends when it loses the selection).
    static Outcome acquire(const std::optional<std::string>& displayName, bool replace,
                           double replaceWaitSeconds = 10);

    ~X11ManagerSelection();
    X11ManagerSelection(const X11ManagerSelection&) = delete;
    X11ManagerSelection& operator=(const X11ManagerSelection&) = delete;

    // `onLost` runs once on the host's loop when another program takes the selection over; it must not
    // destroy the selection. Watching ends with stopWatching(), before the host goes.
    void watch(EventSourceHost& host, std::function<void()> onLost);
    void stopWatching();
    unsigned long ownerWindow() const { return window_; }

  private:
    X11ManagerSelection(std::unique_ptr<X11Connection> connection, unsigned long atom, unsigned long window);
    void handleEvents();

    std::unique_ptr<X11Connection> connection_;
    unsigned long atom_;
    unsigned long window_;
    EventSourceHost* host_ = nullptr;
    EventSourceHost::Token token_ = 0;
    std::function<void()> onLost_;
};

}  // namespace quenvale::platform::x11
