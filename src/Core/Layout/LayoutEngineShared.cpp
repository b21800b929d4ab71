// The program's layout engine, wired to the layout storage for zones, screen keys and the padding,
// to the window manager for the windows on screen, and to the live assignments.
#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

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
        collaborators.visibleWindows = [](const platform::Screen& screen,
                                          const std::optional<platform::AXElement>& excluding) {
            std::vector<std::pair<platform::AXElement, Rect>> windows;
            for (const auto& w : WindowManager::shared()->visibleWindows(screen, excluding)) {
                windows.emplace_back(w.windowElement, w.rect);
            }
            return windows;
        };
        // Re-snapping does not look at whether a move went in.
        collaborators.snapWindow = [](const platform::AXElement& window, const Rect& rect) {
            WindowManager::shared()->snapWindow(window, rect, WindowManager::SnapAnimationStyle::instant);
        };
        collaborators.assignments = [](const ScreenID& screenID) {
            return WindowAssignmentStore::shared().assignments(screenID);
        };
        collaborators.accessibility = platform::current().accessibility;
        return std::make_shared<LayoutEngine>(std::move(collaborators));
    });
}

}  // namespace quenvale
