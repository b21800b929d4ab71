// One Quenvale per X display: a manager selection named after the program and the screen, owned while the
// program runs, in the manner of window and compositing managers. A program that finds it owned learns the
// owner's pid from the server and asks the owner for its pid, which only a Quenvale instance answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/EventSourceHost.hpp"

union _XEvent;

namespace quenvale::platform::x11 {

class X11Connection;

class X11ManagerSelection {
  public:
    struct Outcome {
        // Owned now.
        std::unique_ptr<X11ManagerSelection> selection;
        // Another program owns it and no take-over was asked; its pid as the server knows it (X-Resource),
        // and whether it answered as a Quenvale instance does, within the answer's wait.
        bool heldElsewhere = false;
        std::optional<long> ownerPid;
        bool ownerIsInstance = false;
        // Why neither happened (the display cannot be opened, or did not answer within the reply bound).
        std::string error;
    };

    // "_QUENVALE_S" and the screen's number.
    static std::string selectionName(int screen);
    // The target an owner converts the selection to: its pid, as a CARDINAL.
    static constexpr const char* pidTarget = "_QUENVALE_PID";

    // Takes the selection of the display's default screen when nobody owns it. With `replace`, takes it
    // from its owner too, and waits up to `replaceWaitSeconds` for the owner's window to go (the owner
    // ends when it loses the selection; a program that is no instance may never let go of its window).
    // Without, waits up to `answerWaitSeconds` for the owner to answer as an instance.
    static Outcome acquire(const std::optional<std::string>& displayName, bool replace,
                           double replaceWaitSeconds = 10, double answerWaitSeconds = 2);

    ~X11ManagerSelection();
    X11ManagerSelection(const X11ManagerSelection&) = delete;
    X11ManagerSelection& operator=(const X11ManagerSelection&) = delete;

    // `onLost` runs once on the host's loop when another program takes the selection over; it must not
    // destroy the selection. While watched, the selection answers a starting program's question for its
    // pid. Watching ends with stopWatching(), before the host goes.
    void watch(EventSourceHost& host, std::function<void()> onLost);
    void stopWatching();
    unsigned long ownerWindow() const { return window_; }

  private:
    X11ManagerSelection(std::unique_ptr<X11Connection> connection, unsigned long atom, unsigned long window,
                        unsigned long pidAtom);
    void handleEvents();
    // Answers a SelectionRequest event.
    void answer(const _XEvent& request);

    std::unique_ptr<X11Connection> connection_;
    unsigned long atom_;
    unsigned long window_;
    unsigned long pidAtom_;
    EventSourceHost* host_ = nullptr;
    EventSourceHost::Token token_ = 0;
    std::function<void()> onLost_;
};

}  // namespace quenvale::platform::x11
