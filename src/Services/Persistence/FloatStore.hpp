// Windows taken out of the layout, per screen key, and the zone each left, kept in the user defaults
// across restarts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// Loaded once; afterwards memory is the truth and every change is written through. No screen key
// maps to an empty set, and only a window that floats on a screen has a zone it left there. Stored data
// that cannot be read is set aside before the first write replaces it.
class FloatStore {
  public:
    static constexpr const char* defaultsKey = "Quenvale.FloatingWindows.v1";
    // Under a key of its own, so that the marks keep the form every earlier version reads.
    static constexpr const char* zonesLeftDefaultsKey = "Quenvale.FloatingWindowZonesLeft.v1";

    explicit FloatStore(platform::UserDefaults& defaults);
    static FloatStore& shared();

    std::set<WindowID> floatingWindowIDs(const ScreenID& screenID) const;
    bool contains(const WindowID& windowID, const ScreenID& screenID) const;
    // Canonical texts, ascending.
    std::vector<std::string> floatingCanonicalIDs(const ScreenID& screenID) const;

    // Marks or clears the window on the screen and writes the store, even when nothing changed;
    // returns the flag given. A window cleared forgets the zone it left there.
    bool setFloating(bool floating, const WindowID& windowID, const ScreenID& screenID);
    // Returns the new state.
    bool toggle(const WindowID& windowID, const ScreenID& screenID);
    // Clears the window on every screen; writes only when it floated somewhere.
    void remove(const WindowID& windowID);

    // The zone the floating window left on the screen, to tile it there again.
    std::optional<std::string> zoneLeft(const WindowID& windowID, const ScreenID& screenID) const;
    // Kept only for a window that floats on the screen; none forgets it. Writes when it changed.
    void setZoneLeft(const WindowID& windowID, const ScreenID& screenID,
                     const std::optional<std::string>& zoneID);

  private:
    void load();
    void persist();
    void persistZonesLeft();
    // Forgets what the window left on the screens `which` accepts; whether anything went.
    bool forgetZonesLeft(const WindowID& windowID, const std::function<bool(const std::string&)>& which);

    platform::UserDefaults& defaults_;
    PersistenceIncidentLog incidents_{"FloatStore"};
    std::map<std::string, std::set<WindowID>> idsByScreen_;
    std::map<std::string, std::map<WindowID, std::string>> zoneLeftByScreen_;
};

}  // namespace quenvale
