// Windows taken out of the layout, per screen key, kept in the user defaults across restarts.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"

namespace quenvale {

// Loaded once; afterwards memory is the truth and every change is written through. No screen key
// maps to an empty set. Stored data that cannot be read is set aside before the first write replaces it.
class FloatStore {
  public:
    static constexpr const char* defaultsKey = "Quenvale.FloatingWindows.v1";

    explicit FloatStore(platform::UserDefaults& defaults);
    static FloatStore& shared();

    std::set<WindowID> floatingWindowIDs(const ScreenID& screenID) const;
    bool contains(const WindowID& windowID, const ScreenID& screenID) const;
    // Canonical texts, ascending.
    std::vector<std::string> floatingCanonicalIDs(const ScreenID& screenID) const;

    // Marks or clears the window on the screen and writes the store, even when nothing changed;
    // returns the flag given.
    bool setFloating(bool floating, const WindowID& windowID, const ScreenID& screenID);
    // Returns the new state.
    bool toggle(const WindowID& windowID, const ScreenID& screenID);
    // Clears the window on every screen; writes only when it floated somewhere.
    void remove(const WindowID& windowID);

  private:
    void load();
    void persist();

    platform::UserDefaults& defaults_;
    PersistenceIncidentLog incidents_{"FloatStore"};
    std::map<std::string, std::set<WindowID>> idsByScreen_;
};

}  // namespace quenvale
