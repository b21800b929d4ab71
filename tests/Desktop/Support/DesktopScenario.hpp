// One user's desktop per test: Xvfb with LEFT 1280x1024 and RIGHT 1920x1080, openbox with a minimal or
// Debian's default configuration, metacity or mutter, trayer as the system tray, the built quenvale program
// with its own home, test clients, XTest input and the server's view of the result. A failing test leaves its
// screenshots, the program's session logs and its stderr in desktop-artifacts/<suite>.<test>/ (every
// test does when QUENVALE_DESKTOP_KEEP_ARTIFACTS is set).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Desktop/Support/QuenvaleProgram.hpp"
#include "Desktop/Support/ScreenReader.hpp"
#include "Desktop/Support/UserInput.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace quenvale::testing::desktop {

using quenvale::testing::x11::ClientSetup;
using quenvale::testing::x11::FrameReading;
using quenvale::testing::x11::kLeftHeight;
using quenvale::testing::x11::kLeftWidth;
using quenvale::testing::x11::kRightHeight;
using quenvale::testing::x11::kRightWidth;
using quenvale::testing::x11::pollUntil;
using quenvale::testing::x11::ServerProbe;
using quenvale::testing::x11::TestClient;
using quenvale::testing::x11::WindowManagerKind;
using quenvale::testing::x11::XvfbSession;

enum class WindowManager {
    openboxMinimal,  // openbox without key bindings; a title-bar drag moves, a click focuses
    openboxDebian,   // openbox with /etc/xdg/openbox/rc.xml as Debian ships it
    metacity,        // metacity with its own defaults; Super+drag or a title-bar drag moves
    mutter,          // mutter (compositing) with its own defaults; Super+drag or a title-bar drag moves
};

enum class Monitor { left, right };

struct DesktopSetup {
    WindowManager windowManager = WindowManager::openboxMinimal;
    // Where the window manager keeps Ctrl+Alt+arrows (metacity, mutter), the program's snap and focus arrows
    // move to Ctrl+Super(+Shift), as a user picks other keys in the settings; false keeps the defaults.
    bool avoidWindowManagerKeys = true;
    bool tray = true;
    // The interface language stored before the first start ("en"); empty keeps the default.
    std::string language{};
    // Settings written before the first start, merged into the settings file.
    std::optional<nlohmann::json> settings{};
};

// A zone as the program stored it, placed on its screen.
struct SavedZone {
    std::string id;
    Box box;
    friend bool operator==(const SavedZone&, const SavedZone&) = default;
};

// A rectangle as fractions of a monitor's visible frame.
struct Cell {
    double x = 0, y = 0, width = 1, height = 1;
};

class DesktopScenario : public ::testing::Test {
  protected:
    void TearDown() override;

    // Starts the desktop and the program; fails the test fatally when either cannot start.
    void startDesktop(const DesktopSetup& setup = {});
    // Starts the program again on the same desktop and home.
    void restartProgram();

    WindowManager windowManager() const { return windowManager_; }
    // The modifiers of the snap arrows and the focus arrows on this desktop (Ctrl+Alt and
    // Ctrl+Alt+Shift unless moved off the window manager's keys); the centre snap stays Ctrl+Alt+Return.
    std::vector<Key> snapModifiers() const;
    std::vector<Key> focusModifiers() const;

    // What the program records against what the server shows, once both have settled after an action:
    // every window list-windows records in a zone has its frame in that zone (give or take its resize
    // increments and the gaps between zones), and every window it lists is viewable on the current
    // desktop and on its screen. Waits up to the timeout for the two to agree; a failure shows both.
    ::testing::AssertionResult recordMatchesScreen(double timeoutSeconds = 10);

    TestClient openClient(ClientSetup setup);
    // Waits until the program watches the process's windows, as it does for the application in front
    // a moment after it came there; a drag or focus change before that goes unseen.
    ::testing::AssertionResult waitUntilWatched(pid_t pid);
    // Whether the application the program watches now is that process.
    bool isWatched(pid_t pid) const;
    // The process that owns an xterm window, and the window.
    struct Terminal {
        quenvale::testing::x11::ChildProcess process;
        unsigned long window = 0;
    };
    Terminal openTerminal(const std::string& title, ScreenPoint at);

    // Takes a monitor away and gives it back, as xrandr does when a display is unplugged and plugged in.
    void removeMonitor(Monitor monitor);
    void addMonitor(Monitor monitor);

    // The monitor's frame and the part of it that no dock covers.
    static Box monitorFrame(Monitor monitor);
    Box visibleFrame(Monitor monitor) const;
    Box cellBox(Monitor monitor, const Cell& cell) const;
    // Whether a window frame fills the cell as a zone does: within it (give or take the rounding)
    // and no farther than `gap` from each of its edges.
    static bool fillsCell(const Box& frame, const Box& cell, long gap = 16);
    // Equal give or take a few pixels (a window's size increments, the rounding of zones).
    static bool near(const std::optional<Box>& a, const std::optional<Box>& b, long tolerance = 3);
    // Waits until the client's frame fills the cell; false (with a message) otherwise.
    ::testing::AssertionResult waitUntilIn(unsigned long client, Monitor monitor, const Cell& cell,
                                           double timeoutSeconds = 10);
    ::testing::AssertionResult waitUntilFrame(unsigned long client,
                                              const std::function<bool(const Box&)>& test,
                                              const std::string& what, double timeoutSeconds = 10);
    ScreenPoint titleBarOf(unsigned long client) const;
    ScreenPoint centreOf(const Box& box) const {
        return {int(box.x + box.width / 2), int(box.y + box.height / 2)};
    }

    struct Drag {
        ScreenPoint from;
        ScreenPoint to;
        // A point the pointer passes on its way to `to` (a window already at the top edge is dragged
        // down before it goes back up to the edge).
        std::optional<ScreenPoint> via{};
        std::vector<Key> heldBeforePress{};
        std::vector<Key> heldDuringDrag{};
        // Pressed once the pointer is over the target, the window moved there by the window manager.
        std::vector<Key> heldOverTarget{};
        // The monitor whose zones the drag shows, waited for before the drop.
        std::optional<Monitor> overlay{};
        // The process of the dragged window: the press brings it to the front, and the drag goes on
        // once the program watches it (as a hand pressing and then moving gives it time to).
        std::optional<pid_t> owner{};
        // Whether the program runs a drag session that goes back to idle after the drop.
        bool session = true;
        // The pointer moves by absolute motion, not as a mouse does.
        bool absolute = false;
        // Whether a drag the program never watched, zones that never came or a drop that never went
        // back to idle fail the test; a random walk only notes them.
        bool strict = true;
    };
    // What came of a drag: what the program showed and did, as a random walk notes it.
    struct DragOutcome {
        bool watched = true;
        bool overlayShown = true;
        bool backToIdle = true;
    };
    // Presses, moves past the window manager's drag threshold, takes the modifiers, glides to the target
    // the way a mouse does, waits for the zones, runs `whileHovering` with the button still down, nudges
    // the pointer once more as a hand does before it lets go (XTest delivers the whole glide before the
    // program has seen the window move), lets go of the button and, once the program is done with the
    // drop (as a user keeps the keys down until the window lands), of the keys.
    DragOutcome drag(const Drag& d, const std::function<void()>& whileHovering = {});

    // The drag overlay: a window of the program over the whole monitor.
    std::optional<ProgramWindow> overlayOn(Monitor monitor, double timeoutSeconds = 10);
    static bool covers(const Box& window, const Box& monitor);
    // Waits until a panel has drawn itself and holds still, as a user waits before clicking into it.
    ::testing::AssertionResult waitUntilDrawn(const Box& box, double timeoutSeconds = 5);
    // Waits until the screen shows a new window of the program as the program drew it, unlike what the
    // screen showed there `before` it came, and its drawing holds still. Until the program has drawn it, a
    // new window shows what lay beneath; a compositing window manager shows it some frames after it is drawn,
    // and until then the screen shows what lay beneath too. What lay beneath may hold many colours (the tray
    // icon under the tray's menu) and hold still while the machine is busy.
    ::testing::AssertionResult waitUntilShown(const ProgramWindow& window, const Screenshot& before,
                                              double timeoutSeconds = 10);
    // The program's windows, for failure messages.
    std::string describeProgramWindows();

    // The program's windows that are on screen now, and a wait for one that passes `test`.
    std::vector<ProgramWindow> programWindows() const;
    std::optional<ProgramWindow> waitForProgramWindow(const std::function<bool(const ProgramWindow&)>& test,
                                                      double timeoutSeconds = 10) const;
    bool waitUntilNoProgramWindow(const std::function<bool(const ProgramWindow&)>& test,
                                  double timeoutSeconds = 10) const;

    // The program's icon where the tray finally puts it, or none. The tray's panel stands at the top right
    // of the left monitor and grows by each icon it takes in: the icon shows first where the narrow panel
    // stood, across the monitors' edge, until the window manager has moved the grown panel into place.
    std::optional<Box> placedTrayIcon() const;
    ::testing::AssertionResult waitUntilTrayIconPlaced(double timeoutSeconds = 20);

    // The tray: a click on the program's icon with `button` (1 the panel, 3 the menu) and the panel or menu
    // that opens, shown; the lines of text a panel shows, top to bottom, as the rows of light pixels they
    // cover (the items of a list are found by what they read, not by pixels measured once); the centre of
    // the line `fromEnd` lines above its last one; the panel's list scrolled to its end.
    std::optional<ProgramWindow> openFromTray(unsigned button);
    std::vector<Box> textLines(const Box& panel);
    ScreenPoint lineFromEnd(const Box& panel, size_t fromEnd);
    void scrollToEnd(const Box& panel);
    // The settings window: a managed window of the program titled "Réglages" ("Settings" in English), and
    // the same opened as a user does, from the tray menu's item above "Quitter Quenvale".
    std::optional<ProgramWindow> settingsWindow(double timeoutSeconds = 10);
    std::optional<ProgramWindow> openSettingsFromTray();

    // Takes a screenshot named for this test (kept with the artifacts when the test fails); with
    // `forDocs`, that part of it is also kept in desktop-artifacts/screenshots/ for scripts/screenshots.sh.
    Screenshot shoot(const std::string& name, const std::optional<Box>& forDocs = std::nullopt);

    // Writes keys into the settings file (the program reads it at start).
    void mergeSettings(const nlohmann::json& values);
    nlohmann::json readSettings() const;

    // The zones the program stored for a screen ("LEFT", "RIGHT"), where they lie on it, in stored order;
    // none when the screen is not plugged or has no stored layout.
    std::vector<SavedZone> savedZonesOn(const std::string& screenName) const;
    // The same from the settings file alone, for a screen known by its id and visible frame: also once the
    // program has ended.
    std::vector<SavedZone> savedZonesIn(const std::string& screenID, const Box& visible) const;

    // Where the program records a window: the screen list-windows lists it on and the stored zone there.
    struct ZoneRecord {
        std::string screen;
        SavedZone zone;
        friend bool operator==(const ZoneRecord&, const ZoneRecord&) = default;
    };
    // The record of each of the windows that list-windows records in a zone of its screen's stored layout.
    std::map<unsigned long, ZoneRecord> zoneRecords(const std::vector<unsigned long>& windows) const;
    // Waits until each window is recorded in the zone `expected` gives it (the same id unless `anyId`,
    // lying where it lay on the same screen) and its frame fills that zone on the server, all of it
    // unchanged for `stillSeconds` (a later pass of the program would undo an early look); the failure
    // shows each window's record and frame. Tiles are numbered anew whenever windows come and go.
    ::testing::AssertionResult waitUntilInRecordedZones(const std::map<unsigned long, ZoneRecord>& expected,
                                                        double timeoutSeconds, double stillSeconds,
                                                        bool anyId = false);

    // The automation reply's entry for a window (list-windows), or null.
    nlohmann::json listedWindow(unsigned long client) const;
    static std::string windowID(unsigned long client) { return "window-" + std::to_string(client); }

    std::unique_ptr<XvfbSession> session;
    std::unique_ptr<ServerProbe> probe;
    std::unique_ptr<ScreenReader> reader;
    std::unique_ptr<UserInput> input;
    std::unique_ptr<QuenvaleProgram> program;

  private:
    WindowManager windowManager_ = WindowManager::openboxMinimal;
    bool tray_ = false;
    bool shortcutsMoved_ = false;
    std::string workFolder_;
    std::string shotsFolder_;
};

// How test names and failures show a window manager.
void PrintTo(WindowManager windowManager, std::ostream* out);

// A parameterised scenario's name for its window manager: "MinimalConfiguration" and
// "DebianConfiguration" (openbox), "Defaults" (metacity, mutter).
std::string windowManagerName(const ::testing::TestParamInfo<WindowManager>& info);

// How often `needle` occurs in `text`.
size_t countOf(const std::string& text, const std::string& needle);

// Where a failing test's files go, and the screenshots for the documentation.
std::string artifactsFolder();

}  // namespace quenvale::testing::desktop
