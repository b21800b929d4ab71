// A simulated desktop described in a JSON file: screens, Spaces, applications, windows with their
// attributes and faults, trust and the frontmost application (format: share/scenarios/README.md).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/FileSystem.hpp"
#include "Platform/Sim/SimDesktop.hpp"

namespace quenvale::platform::sim {

class SimScenario {
  public:
    // One line naming the file and the problem, e.g. "demo.json: screens[0].frame: expected [x, y, width,
    // height]".
    struct Error {
        std::string message;
    };

    // A file that cannot be read or parsed, or has the wrong shape, gives an error. The pids the file leaves
    // open are picked from 500 up, past `ownPid`: the program's own process (0: this one) is no other
    // application.
    static std::variant<SimScenario, Error> load(const std::string& path, const FileSystem& files,
                                                 int32_t ownPid = 0);
    static std::variant<SimScenario, Error> parse(std::string_view text, const std::string& fileName,
                                                  int32_t ownPid = 0);

    // Builds the described desktop into `desktop` (which is expected to be empty).
    void apply(SimDesktop& desktop) const;

    // load() then apply(), past the desktop's own pid; the desktop is untouched when the file is refused.
    static std::optional<Error> loadInto(const std::string& path, const FileSystem& files,
                                         SimDesktop& desktop);

    struct Space {
        std::string label;
        SimDesktop::SpaceSetup setup;
    };
    struct ScreenEntry {
        Screen screen;
        std::optional<std::string> uuid;
        std::vector<Space> spaces;
        std::optional<std::string> currentSpace;
    };
    struct WindowEntry {
        SimDesktop::WindowSetup setup;
        std::optional<std::string> spaceLabel;
        std::set<std::string> listOmissions;
    };
    struct AppEntry {
        SimDesktop::AppSetup setup;
        double latency = 0;
        std::map<std::string, AXError> readErrors;
        std::map<std::string, AXError> notificationErrors;
        std::optional<AXError> observerError;
        std::vector<WindowEntry> windows;
    };
    enum class SpaceServiceMode { available, unavailable, returnsNone };

    std::vector<ScreenEntry> screens;
    std::vector<AppEntry> applications;
    std::optional<int32_t> frontmost;
    std::optional<Point> pointer;
    bool trusted = true;
    bool inputMonitoring = true;
    bool windowListAvailable = true;
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool increaseContrast = false;
    SpaceServiceMode spaceService = SpaceServiceMode::available;
    std::optional<PropertyValue> managedDisplaySpaces;  // returned verbatim by the Space service
    // Switched on once the desktop is built, so that its own screens and Spaces are not held back.
    SimDesktop::WindowManagerFaults windowManager;
};

}  // namespace quenvale::platform::sim
