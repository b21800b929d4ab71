// Keyboard shortcuts taken on the X server: each combination is a passive key grab on the root window
// of the desktop's connection, with every lock-key variant (a grab with explicit modifiers matches only
// that exact state), so that the key reaches this program and no other client. A grab another client
// holds fails with BadAccess: that combination is a conflict, and none of its variants stays grabbed;
// it is tried again when its key is pressed, since the other client may have let go of it.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Platform/KeyGrabs.hpp"

namespace quenvale::platform::x11 {

class X11Connection;
class X11KeyMap;

// Main thread only.
class X11KeyGrabber final : public KeyGrabs {
  public:
    X11KeyGrabber(X11Connection& connection, X11KeyMap& keyMap);
    // Releases every grab.
    ~X11KeyGrabber() override;
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    void setGrabbedKeys(const std::set<KeyCombination>& keys) override;
    std::set<KeyCombination> grabbedKeys() const override { return wanted_; }
    std::set<KeyCombination> conflictingKeys() const override { return conflicts_; }
    ChangeSignal& conflictsChanged() override { return conflictsChanged_; }

    // Keys may sit on other keycodes, and num lock on another modifier, after a mapping change: every
    // grab is made anew. Call after the key map was reloaded.
    void keyboardMappingChanged();
    // A key pressed anywhere (a raw event): when another client held one of its combinations, it may
    // have let go since (a window manager whose binding was removed), so those are tried again.
    void keyPressed(unsigned int keycode);

  private:
    using Grab = std::pair<unsigned int, unsigned int>;  // keycode, modifiers
    void apply(bool anew);
    void release(std::vector<Grab>& grabs);

    X11Connection& connection_;
    X11KeyMap& keyMap_;
    std::set<KeyCombination> wanted_;
    std::map<KeyCombination, std::vector<Grab>> held_;
    std::set<KeyCombination> conflicts_;
    ChangeSignal conflictsChanged_;
};

}  // namespace quenvale::platform::x11
