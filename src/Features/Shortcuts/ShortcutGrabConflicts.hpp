// The shortcuts another client held when this program tried to take them: each reported once per run,
// and listed in the diagnostics file; and the actions whose shortcut another client holds now, which the
// settings' Shortcuts tab marks.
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
    // One line per conflict, for the diagnostics file.
    std::vector<std::string> diagnosticsLines() const;

    // The settings labels of the actions whose shortcut another client holds at the moment.
    void setHeldElsewhere(std::set<std::string> actions);
    bool isHeldElsewhere(const std::string& action) const { return heldElsewhere_.count(action) > 0; }
    // Emitted when the actions held elsewhere change.
    platform::ChangeSignal& heldElsewhereChanged() { return heldElsewhereChanged_; }

  private:
    std::vector<Entry> entries_;
    std::set<std::string> heldElsewhere_;
    platform::ChangeSignal heldElsewhereChanged_;
};

}  // namespace quenvale
