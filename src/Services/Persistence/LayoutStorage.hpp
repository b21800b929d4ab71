// Layout storage: screen keys, and the settings and custom zones kept in the user defaults.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/ScreenID.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

class ActiveSpaceResolver;

class LayoutStorage {
public:
    // ---- Screen keys ----

    // A screen key taken apart. The display UUID is not part of it (see displayUUID).
    struct ParsedScreenIdentifier {
        std::string localizedName;
        std::string screenNumber;
        platform::Rect frame;  // zero for the display form
        std::optional<std::string> activeSpaceID;
        friend bool operator==(const ParsedScreenIdentifier&, const ParsedScreenIdentifier&) = default;
    };

    // The key of the screen now, with its current Space.
    static ScreenID screenID(const platform::Screen& screen, ActiveSpaceResolver& resolver);
    static ScreenID screenID(const platform::Screen& screen);
    static std::string screenIdentifier(const platform::Screen& screen, ActiveSpaceResolver& resolver);

    // "display:<uuid>|<name>|<number>[|space:<id>]"
    static std::string screenIdentifier(const std::string& localizedName, const std::string& displayUUID,
                                        const std::string& screenNumber,
                                        const std::optional<std::string>& activeSpaceID);
    // "<name>|<number>|<X>x<Y>|<W>x<H>[|space:<id>]", the frame made integral first.
    static std::string screenIdentifier(const std::string& localizedName, const std::string& screenNumber,
                                        const platform::Rect& frame, const std::optional<std::string>& activeSpaceID);

    static std::optional<std::string> displayUUID(const std::string& key);
    static std::optional<ParsedScreenIdentifier> parsedScreenIdentifier(const std::string& key);
    // The key without its Space part; an unparsable key is its own physical key.
    static std::string physicalScreenIdentifier(const ScreenID& id);
    // Whether a stored key still denotes one of the connected screens.
    static bool isScreenIdentifierPresent(const ScreenID& id, const std::set<ScreenID>& active);
    // The stored key whose data should serve the requested screen, or none.
    static std::optional<std::string> migratableScreenIdentifier(const std::string& requested,
                                                                 const std::optional<std::string>& requestedName,
                                                                 const std::optional<platform::Size>& requestedSize,
                                                                 const std::vector<std::string>& stored);
};

}  // namespace quenvale
