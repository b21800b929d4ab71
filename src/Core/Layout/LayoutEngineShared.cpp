// The program's layout engine, wired to the layout storage for zones, screen keys and the padding.
#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Platform.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

LayoutEngine& LayoutEngine::shared() {
    return *platform::sharedService<LayoutEngine>([] {
        Collaborators collaborators;
        collaborators.screenID = [](const platform::Screen& screen) {
            return LayoutStorage::screenID(screen).rawValue;
        };
        collaborators.loadZones = [](const platform::Screen& screen) {
            return LayoutStorage::loadZones(screen);
        };
        collaborators.saveZones = [](const std::vector<Zone>& zones, const std::string& screenID,
                                     const Rect& visibleFrame) {
            LayoutStorage::save(zones, screenID, visibleFrame, *platform::current().standardDefaults);
        };
        collaborators.loadWindowPadding = [] { return LayoutStorage::loadSettings().windowPadding; };
        return std::make_shared<LayoutEngine>(std::move(collaborators));
    });
}

}  // namespace quenvale
