// The shortcuts another client held when this program tried to take them, each reported once per run;
// those it holds now, which the settings' Shortcuts tab marks and the diagnostics file lists; and those
// another client holds only with Caps Lock on, noted once per run and otherwise taken.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/ChangeSignal.hpp"

namespace quenvale {

// Main thread only.
class ShortcutGrabConflicts {
  public:
    struct Entry {
        std::string shortcut;  // as the settings show it
        std::string action;    // the action's settings label
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr const char* logCategory = "ShortcutMonitor";

    // The current platform's record, which lives as long as the run.
    static std::shared_ptr<ShortcutGrabConflicts> shared();

    // Logs the conflict as a warning unless this binding was already reported; whether it was new.
    bool report(const Entry& entry);
    const std::vector<Entry>& entries() const { return entries_; }
    // Logs once, as information, the shortcuts of these not noted before in the run: they act here while
    // Caps Lock is off.
    void noteHeldWithCapsLockElsewhere(const std::vector<Entry>& entries);
    // One line per shortcut another client holds at the moment, for the diagnostics file.
    std::vector<std::string> diagnosticsLines() const;

    // The shortcuts another client holds at the moment.
    void setHeldElsewhere(std::vector<Entry> held);
    bool isHeldElsewhere(const std::string& action) const { return heldActions_.count(action) > 0; }
    // Emitted when the actions held elsewhere change.
    platform::ChangeSignal& heldElsewhereChanged() { return heldElsewhereChanged_; }

  private:
    std::vector<Entry> entries_;
    std::vector<Entry> notedWithCapsLock_;
    std::vector<Entry> heldElsewhere_;
    std::set<std::string> heldActions_;
    platform::ChangeSignal heldElsewhereChanged_;
};

}  // namespace quenvale
