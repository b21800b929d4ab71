// The live answer to which window is in which zone of which screen; kept in memory only.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// Two maps that mirror each other: a window holds at most one zone on at most one screen, a zone
// holds at most one window, and no screen keeps an empty entry. Ordered maps make every listing
// (and the choice among screens) follow ascending key order.
class WindowAssignmentStore {
  public:
    using ZoneByWindow = std::map<WindowID, std::string>;
    using WindowByZone = std::map<std::string, WindowID>;

    WindowAssignmentStore() = default;
    static WindowAssignmentStore& shared();

    // The window's zone on that screen.
    std::optional<WindowAssignment> assignment(const WindowID& windowID, const ScreenID& screenID) const;
    // The window occupying that zone of the screen.
    std::optional<WindowID> assignment(const std::string& zoneID, const ScreenID& screenID) const;
    // The window's assignment on whichever screen holds it.
    std::optional<WindowAssignment> assignment(const WindowID& windowID) const;
    // Every assignment of the screen, in ascending window order.
    std::vector<WindowAssignment> assignments(const ScreenID& screenID) const;
    std::map<ScreenID, ZoneByWindow> snapshot() const { return zoneByWindowByScreen_; }

    // Places the window in the zone; the window leaves any zone it held and the zone's previous
    // occupant ends unassigned.
    void assign(const WindowID& windowID, const std::string& zoneID, const ScreenID& screenID);
    void unassign(const WindowID& windowID);
    void unassign(const WindowID& windowID, const ScreenID& screenID);
    // Sets the screen's assignments to the list; elements of other screens are skipped and later
    // elements win over earlier ones.
    void replaceAssignments(const ScreenID& screenID, const std::vector<WindowAssignment>& assignments);
    // Forgets screens that are gone (not even present under another key form or Space); returns
    // their keys in ascending order.
    std::vector<ScreenID> pruneAssignments(const std::set<ScreenID>& activeScreenIDs);

  private:
    std::set<ScreenID> allScreenIDs() const;

    std::map<ScreenID, ZoneByWindow> zoneByWindowByScreen_;
    std::map<ScreenID, WindowByZone> windowByZoneByScreen_;
};

}  // namespace quenvale
