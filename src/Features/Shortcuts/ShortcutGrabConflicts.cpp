// The run's record of shortcuts held by another client.
#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"

#include <algorithm>

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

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

std::vector<std::string> ShortcutGrabConflicts::diagnosticsLines() const {
    std::vector<std::string> lines;
    for (const auto& e : entries_)
        lines.push_back(e.shortcut + " (" + e.action + ") held by another application");
    return lines;
}

void ShortcutGrabConflicts::setHeldElsewhere(std::set<std::string> actions) {
    if (actions == heldElsewhere_) return;
    heldElsewhere_ = std::move(actions);
    heldElsewhereChanged_.emit();
}

}  // namespace quenvale
