// Keyboard shortcuts taken on the X server: each combination is a passive key grab on the root window
// of the desktop's connection, with every lock-key variant (a grab with explicit modifiers matches only
// that exact state), so that the key reaches this program and no other client. A window manager may
// hold a key with a core grab or with an XInput2 passive grab, which do not exclude each other: each
// combination is grabbed both ways. A refusal of either (BadAccess, or a refused XInput2 modifier set)
// without Caps Lock makes the combination a conflict, of which no variant stays grabbed; Caps Lock
// variants refused alone are left to the other client, and the combination is held without them. A conflict
// is never retried on a press of its key (a window manager that lets go of its keys for a moment would lose
// them for good), only on a keyboard mapping change, a change of the bindings, or a window manager's
// reconfiguration.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Platform/KeyGrabs.hpp"

union _XEvent;

namespace quenvale::platform::x11 {

class X11Connection;
class X11KeyMap;

// Main thread only.
class X11KeyGrabber final : public KeyGrabs {
  public:
    // How long after a keyboard mapping change or a window manager's reconfiguration the conflicts are
    // tried again: window managers take their own keys back in that time.
    static constexpr double conflictRetryDelay = 1.0;

    X11KeyGrabber(X11Connection& connection, X11KeyMap& keyMap);
    // Releases every grab.
    ~X11KeyGrabber() override;
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    // Combinations new to the set are tried at once; those that stay keep what they had, conflicts
    // included.
    void setGrabbedKeys(const std::set<KeyCombination>& keys) override;
    std::set<KeyCombination> grabbedKeys() const override { return wanted_; }
    void setDragEndingKeys(const std::set<KeyCombination>& keys) override;
    std::set<KeyCombination> conflictingKeys() const override { return conflicts_; }
    std::set<KeyCombination> keysHeldWithoutCapsLock() const override { return withoutCapsLock_; }
    ChangeSignal& conflictsChanged() override { return conflictsChanged_; }
    // Whether the combination (the four modifier bits) is one of the set, held or not, and one that ends a
    // drag.
    bool wants(KeyCombination key) const;
    bool endsDrag(KeyCombination key) const;

    // Keys may sit on other keycodes, and num lock on another modifier, after a mapping change: the grabs
    // of the combinations it moved are made anew, the others stay in place. Call after the key map was
    // reloaded; conflicts wait for retryConflicts().
    void keyboardMappingChanged();
    // Tries the conflicting combinations again: another client may have let go of them.
    void retryConflicts();
    // Grabs the wanted combinations held by no one that a server which did not answer left ungrabbed.
    void retryMissing();
    // A root event by which a window manager says it re-read its bindings (openbox's reconfigure
    // request); a new window manager shows as a change of the root's check window instead.
    bool isWindowManagerReconfiguration(const _XEvent& event) const;

  private:
    // One combination's grabs: a core grab per lock variant, and the same variants through XInput2.
    struct Grab {
        unsigned int keycode = 0;
        std::vector<unsigned int> modifiers;
        std::set<unsigned int> refused;  // Caps Lock variants another client holds
        bool core = false;
        bool xi = false;
    };
    enum class Attempt { all, missing, conflicts };
    void apply(Attempt attempt);
    void release(Grab& grab);

    X11Connection& connection_;
    X11KeyMap& keyMap_;
    unsigned long reconfigureAtom_ = 0;
    std::set<KeyCombination> wanted_;
    std::set<KeyCombination> dragEnding_;
    std::map<KeyCombination, Grab> held_;
    std::set<KeyCombination> conflicts_;
    std::set<KeyCombination> withoutCapsLock_;
    ChangeSignal conflictsChanged_;
};

}  // namespace quenvale::platform::x11
