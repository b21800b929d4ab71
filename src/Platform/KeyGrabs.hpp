// Keyboard shortcuts taken from the desktop: a grabbed key combination reaches this program's key
// monitors and no other application.
#pragma once

#include <compare>
#include <cstdint>
#include <set>

#include "Platform/ChangeSignal.hpp"

namespace quenvale::platform {

struct KeyCombination {
    uint16_t keyCode = 0;        // the desktop's virtual key code
    uint64_t modifierFlags = 0;  // shift, control, option and command bits; other bits are ignored
    friend auto operator<=>(const KeyCombination&, const KeyCombination&) = default;
};

// Main thread only.
class KeyGrabs {
  public:
    virtual ~KeyGrabs() = default;

    // Holds exactly these combinations from now on, whatever lock keys (caps lock, num lock) are on,
    // and keeps holding them across keyboard mapping changes. An empty set releases everything.
    virtual void setGrabbedKeys(const std::set<KeyCombination>& keys) = 0;
    virtual std::set<KeyCombination> grabbedKeys() const = 0;
    // Of the combinations held, the ones that end a drag: while a pointer button is held, their press acts
    // even when no grab of this program delivers it, since a window manager holds the whole keyboard while
    // it moves a window itself (the drag they end) and may bind some of them for its own use. Each press
    // still acts once.
    virtual void setDragEndingKeys(const std::set<KeyCombination>& keys) = 0;
    // The combinations of the current set that another client holds, so that this program does not.
    virtual std::set<KeyCombination> conflictingKeys() const = 0;
    // The combinations of the current set held only while Caps Lock is off: another client holds their
    // Caps Lock variants. They are no conflict.
    virtual std::set<KeyCombination> keysHeldWithoutCapsLock() const = 0;
    // Emitted whenever either of the two sets above changes, by a new set or by a mapping change.
    virtual ChangeSignal& conflictsChanged() = 0;
};

}  // namespace quenvale::platform
