// The shortcuts another client held when this program tried to take them: each reported once per run,
// and listed in the diagnostics file.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quenvale {

// Main thread only.
class ShortcutGrabConflicts {
  public:
    struct Entry {
        std::string shortcut;  // as the settings show it
        std::string action;    // the action's settings label
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The current platform's record, which lives as long as the run.
    static std::shared_ptr<ShortcutGrabConflicts> shared();

    // Logs the conflict as a warning unless this binding was already reported; whether it was new.
    bool report(const Entry& entry);
    const std::vector<Entry>& entries() const { return entries_; }
    // One line per conflict, for the diagnostics file.
    std::vector<std::string> diagnosticsLines() const;

  private:
    std::vector<Entry> entries_;
};

}  // namespace quenvale
