// The run's record of shortcuts held by another client.
#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"

#include <algorithm>

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Remembers which shortcuts another client holds and logs each new one. The lists of reported and
// Caps Lock entries only grow, which is what limits their messages to one per run, while the list
// of entries held now is replaced whole by each caller. The diagnostics lines join the reported
// list with the current one, so an entry has to be reported before it can appear there.
std::shared_ptr<ShortcutGrabConflicts> ShortcutGrabConflicts::shared() {
    return platform::sharedService<ShortcutGrabConflicts>(
        [] { return std::make_shared<ShortcutGrabConflicts>(); });
}

bool ShortcutGrabConflicts::report(const Entry& entry) {
    if (std::find(entries_.begin(), entries_.end(), entry) != entries_.end()) return false;
    entries_.push_back(entry);
    SnapLog(logCategory,
            "Raccourci déjà réservé par une autre application: " + entry.shortcut + " (" + entry.action +
                "); libérez-le dans cette application pour l'utiliser ici",
            SessionLogLevel::warn);
    return true;
}

void ShortcutGrabConflicts::noteHeldWithCapsLockElsewhere(const std::vector<Entry>& entries) {
    std::string named;
    for (const auto& e : entries) {
        if (std::find(notedWithCapsLock_.begin(), notedWithCapsLock_.end(), e) != notedWithCapsLock_.end())
            continue;
        notedWithCapsLock_.push_back(e);
        // The names are gathered so that one log line covers the whole batch; if all were noted
        // before, nothing is logged.
        named += (named.empty() ? "" : ", ") + e.shortcut + " (" + e.action + ")";
    }
    if (named.empty()) return;
    SnapLog(
        logCategory,
        "Raccourcis pris sans Verr. Maj, qu'une autre application garde quand Verr. Maj est activé: " + named,
        SessionLogLevel::info);
}

std::vector<std::string> ShortcutGrabConflicts::diagnosticsLines() const {
    // In the order they were first reported.
    std::vector<std::string> lines;
    for (const auto& e : entries_) {
        if (std::find(heldElsewhere_.begin(), heldElsewhere_.end(), e) != heldElsewhere_.end())
            lines.push_back(e.shortcut + " (" + e.action + ") held by another application");
    }
    return lines;
}

void ShortcutGrabConflicts::setHeldElsewhere(std::vector<Entry> held) {
    if (held == heldElsewhere_) return;
    std::set<std::string> actions;
    for (const auto& e : held) actions.insert(e.action);
    heldElsewhere_ = std::move(held);
    // Listeners hear only of a change in the set of actions. If Alt+Escape is held and Ctrl+Escape
    // joins it under the same action, the list changes but no signal goes out. Both members are
    // updated before the signal, so a listener asking isHeldElsewhere() gets the new answer.
    const bool changed = actions != heldActions_;
    heldActions_ = std::move(actions);
    if (changed) heldElsewhereChanged_.emit();
}

}  // namespace quenvale
