// The desktop tests' fixture: start-up, geometry of what the user sees, and the artifacts of a failure.
#include "Desktop/Support/DesktopScenario.hpp"

#include <QByteArray>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quenvale::testing::desktop {

namespace fs = std::filesystem;

// The search resumes one character after each match, so overlapping matches count too: "aa" in
// "aaa" gives 2. An absent needle gives 0. The drag below counts a log mark this way before and
// after, and compares the two numbers.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// googletest appends this to the instantiated test's name, so the strings hold letters alone.
// Names must be unique within one instantiation: metacity and mutter both give "Defaults" and
// therefore need separate instantiations.
std::string windowManagerName(const ::testing::TestParamInfo<WindowManager>& info) {
    switch (info.param) {
        case WindowManager::openboxMinimal:
            return "MinimalConfiguration";
        case WindowManager::openboxDebian:
            return "DebianConfiguration";
        case WindowManager::metacity:
        case WindowManager::mutter:
            return "Defaults";
    }
    // Reached when the enum holds a value outside its enumerators; the switch has no default.
    return "";
}

// googletest finds this overload by argument-dependent lookup and uses it to print a test's
// parameter in its messages, instead of the raw value.
void PrintTo(WindowManager windowManager, std::ostream* out) {
    switch (windowManager) {
        case WindowManager::openboxMinimal:
            *out << "openbox, minimal configuration";
            return;
        case WindowManager::openboxDebian:
            *out << "openbox, Debian's configuration";
            return;
        case WindowManager::metacity:
            *out << "metacity";
            return;
        case WindowManager::mutter:
            *out << "mutter";
            return;
    }
}

std::string artifactsFolder() {
    return QUENVALE_DESKTOP_ARTIFACTS;
}

namespace {

// Gives position, then size: a box at 10,20 that is 300 wide and 200 high reads "10,20 300x200".
// An absent box reads "none", so failure messages can pass a lookup's result straight in.
std::string describe(const std::optional<Box>& box) {
    if (!box) return "none";
    return std::to_string(box->x) + "," + std::to_string(box->y) + " " + std::to_string(box->width) + "x" +
           std::to_string(box->height);
}

// Needs a running test, since current_test_info() is null outside one. Parameterised names hold
// slashes, which would nest folders: Openbox/PresetPickerScenario.X/MinimalConfiguration becomes
// Openbox_PresetPickerScenario.X_MinimalConfiguration, a single folder name.
std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A stored value as the program's settings file holds it: JSON text in base64 under "$data".
nlohmann::json storedData(const nlohmann::json& value) {
    // For example {"a":1} is dumped to text and stored as {"$data": "eyJhIjoxfQ=="}. decodedData
    // is the reverse.
    const std::string text = value.dump();
    return {{"$data", QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64().toStdString()}};
}

// The reverse of storedData. A value that is no object, lacks a string under "$data", or decodes
// to something other than JSON gives nullopt, so a setting that was not stored yet needs no
// separate test by the caller.
std::optional<nlohmann::json> decodedData(const nlohmann::json& stored) {
    if (!stored.is_object() || !stored.contains("$data") || !stored["$data"].is_string()) return std::nullopt;
    const std::string encoded = stored["$data"].get<std::string>();
    const QByteArray text = QByteArray::fromBase64(QByteArray(encoded.data(), qsizetype(encoded.size())));
    // The last argument turns exceptions off: text that does not parse comes back as a discarded
    // value, which the next line turns into nullopt.
    auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// The snap arrows on Control+Super and the focus arrows on Control+Shift+Super, the rest as shipped.
nlohmann::json shortcutsOffTheWindowManagersKeys() {
    // The desktop's key codes and modifier bits: arrows 123-126, Return 36, L 37, P 35, R 15, = 24,
    // - 27, A 0, F 3; shift 0x20000, control 0x40000, option 0x80000, command 0x100000.
    const auto key = [](int code, long flags) {
        return nlohmann::json{{"keyCode", code}, {"modifierFlagsRawValue", flags}};
    };
    // Sums of the modifier bits above: control and option make 0x40000 + 0x80000 = 0xC0000,
    // control and command 0x140000, and adding shift to that gives 0x160000.
    const long controlOption = 0xC0000, controlCommand = 0x140000, controlShiftCommand = 0x160000,
               optionCommand = 0x180000, shiftOptionCommand = 0x1A0000;
    // The four arrows move to control and command, while "center" stays on control and option. A
    // test that presses Return for a snap must therefore not take its modifiers from
    // snapModifiers() when the shortcuts are moved.
    const nlohmann::json snaps = {{"left", key(123, controlCommand)},
                                  {"right", key(124, controlCommand)},
                                  {"bottom", key(125, controlCommand)},
                                  {"top", key(126, controlCommand)},
                                  {"center", key(36, controlOption)}};
    const nlohmann::json global = {{"cyclePresetBackward", key(35, shiftOptionCommand)},
                                   {"cyclePresetForward", key(35, optionCommand)},
                                   {"focusLeft", key(123, controlShiftCommand)},
                                   {"focusRight", key(124, controlShiftCommand)},
                                   {"focusDown", key(125, controlShiftCommand)},
                                   {"focusUp", key(126, controlShiftCommand)},
                                   {"openLayoutPicker", key(35, controlOption)},
                                   {"rebalance", key(15, controlOption)},
                                   {"resizeEnlarge", key(24, optionCommand)},
                                   {"resizeShrink", key(27, optionCommand)},
                                   {"toggleAutoTiling", key(0, optionCommand)},
                                   {"toggleFloat", key(3, optionCommand)}};
    // startDesktop merges these two keys at the top level, which replaces each stored value whole.
    // That is why the shortcuts left unmoved are listed here as well.
    return {{"Quenvale.Shortcuts.v1", storedData(snaps)},
            {"Quenvale.GlobalShortcuts.v1", storedData(global)}};
}

}  // namespace

// Builds the desktop in order of dependence: work folder, X session, the helpers that connect to
// its display, settings, then the program. A failed ASSERT leaves this function alone, not the
// test, so the caller has to check HasFatalFailure() before it uses any of the members.
void DesktopScenario::startDesktop(const DesktopSetup& setup) {
    // mkdtemp writes the unique suffix over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/quenvale-desktop-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    workFolder_ = folder;
    shotsFolder_ = workFolder_ + "/shots";
    fs::create_directories(shotsFolder_);

    windowManager_ = setup.windowManager;
    // metacity and mutter share their defaults, their key bindings and their frames with invisible borders.
    const bool gnome =
        setup.windowManager == WindowManager::metacity || setup.windowManager == WindowManager::mutter;
    XvfbSession::Options options;
    options.windowManagerKind = setup.windowManager == WindowManager::metacity ? WindowManagerKind::metacity
                                : setup.windowManager == WindowManager::mutter ? WindowManagerKind::mutter
                                                                               : WindowManagerKind::openbox;
    // The minimal file is chosen for openboxMinimal; the other kinds get the system's openbox
    // file, metacity and mutter included, though their own kind is what is set above.
    options.openboxConfigFile = setup.windowManager == WindowManager::openboxMinimal
                                    ? QUENVALE_DESKTOP_OPENBOX_MINIMAL
                                    : "/etc/xdg/openbox/rc.xml";
    options.tray = setup.tray;
    // Comes first because the probe, the reader, the input and the program all take their display
    // from the session.
    session = XvfbSession::start(options);
    // How a frame is measured depends on the window manager: metacity and mutter have invisible
    // borders around their frames, so there the probe goes by the frame extents rather than by the
    // frame window.
    probe = std::make_unique<ServerProbe>(session->display(),
                                          gnome ? FrameReading::frameExtents : FrameReading::frameWindow);
    reader = std::make_unique<ScreenReader>(session->display());
    input = std::make_unique<UserInput>(session->display());
    // The pointer starts where no window will be.
    input->jumpTo({kLeftWidth + kRightWidth - 2, kRightHeight - 2});

    // The program's user folder lies inside this test's own work folder, so settings and logs do
    // not carry over from one test to the next.
    program = std::make_unique<QuenvaleProgram>(session->display(), workFolder_ + "/user");
    // Later entries win: the test's own settings first, then the language, then the moved
    // shortcuts. Shortcuts passed in setup.settings are thus overwritten when
    // avoidWindowManagerKeys applies under metacity or mutter.
    nlohmann::json settings = setup.settings.value_or(nlohmann::json::object());
    if (!setup.language.empty()) settings["Quenvale.Language"] = setup.language;
    shortcutsMoved_ = gnome && setup.avoidWindowManagerKeys;
    if (shortcutsMoved_) settings.update(shortcutsOffTheWindowManagersKeys());
    // Written before the program starts, so that the file is in place when it comes up. With
    // nothing to set, no file is created and the program starts without one.
    if (!settings.empty()) mergeSettings(settings);
    ASSERT_TRUE(program->start()) << program->failure();
    tray_ = setup.tray;
    // The icon can be embedded before the dock has reached its final place, so a click position
    // read too early could be stale by the time it is used.
    if (setup.tray) {
        ASSERT_TRUE(waitUntilTrayIconPlaced());
    }
}

// Starts the program again on the same display and in the same user folder, so the settings of the
// earlier run are found again. No stop is requested here; a test that wants a clean end calls
// program->stop() first.
void DesktopScenario::restartProgram() {
    ASSERT_TRUE(program->start()) << program->failure();
    if (tray_) {
        ASSERT_TRUE(waitUntilTrayIconPlaced());
    }
}

// Returns the icon once its dock sits at the top of the left monitor with its right edge on the
// monitor's right edge, and the icon lies wholly inside that dock. An icon that exists but is
// still on its way, or in a dock elsewhere, gives nullopt, which lets callers poll on this.
std::optional<Box> DesktopScenario::placedTrayIcon() const {
    const auto icon = reader->trayIcon(program->pid());
    if (!icon) return std::nullopt;
    const Box monitor = monitorFrame(Monitor::left);
    for (const Box& dock : reader->docks()) {
        const bool inPlace =
            dock.y == monitor.y && dock.x >= monitor.x && dock.x + dock.width == monitor.x + monitor.width;
        const bool holdsIcon = icon->x >= dock.x && icon->y >= dock.y &&
                               icon->x + icon->width <= dock.x + dock.width &&
                               icon->y + icon->height <= dock.y + dock.height;
        if (inPlace && holdsIcon) return icon;
    }
    return std::nullopt;
}

::testing::AssertionResult DesktopScenario::waitUntilTrayIconPlaced(double timeoutSeconds) {
    // Polls every 10 ms. On a timeout the icon and the docks are read afresh for the message, so
    // it shows the state after the wait and tells a missing icon from a misplaced dock.
    if (pollUntil([&] { return placedTrayIcon().has_value(); }, timeoutSeconds, 0.01))
        return ::testing::AssertionSuccess();
    std::string docks;
    for (const Box& dock : reader->docks()) docks += " " + describe(dock);
    return ::testing::AssertionFailure()
           << "the tray never showed the program's icon in its place: the icon is at "
           << describe(reader->trayIcon(program->pid())) << ", the docks at"
           << (docks.empty() ? " none" : docks);
}

// Also runs after a start that failed half way, hence the null and empty checks. The order
// matters: picture, stop, copy, release, delete.
void DesktopScenario::TearDown() {
    const bool failed = HasFailure();
    // Taken before the program is stopped, while its windows are still on the screen.
    if (failed && reader) shoot("at-failure");
    // Stopped before the files are copied, so that the log and the settings hold what the program
    // writes on its way out.
    if (program) program->stop(10);
    const bool keep = failed || std::getenv("QUENVALE_DESKTOP_KEEP_ARTIFACTS") != nullptr;
    if (keep && !workFolder_.empty()) {
        const std::string target = artifactsFolder() + "/" + testName();
        // The error_code overloads let the copying go on when a file is missing, as the settings
        // file is when a run ended before writing one.
        std::error_code error;
        // Results of an earlier run of the same test are removed first, so the folder does not mix
        // the artifacts of two runs.
        fs::remove_all(target, error);
        fs::create_directories(target, error);
        for (const auto& entry : fs::directory_iterator(shotsFolder_, error))
            fs::copy_file(entry.path(), target + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing, error);
        if (program) {
            for (const auto& log : program->sessionLogs())
                fs::copy_file(log, target + "/" + fs::path(log).filename().string(),
                              fs::copy_options::overwrite_existing, error);
            fs::copy_file(program->stderrPath(), target + "/quenvale-stderr.txt",
                          fs::copy_options::overwrite_existing, error);
            fs::copy_file(program->settingsFile(), target + "/com.vesk.quenvale.json",
                          fs::copy_options::overwrite_existing, error);
        }
        std::fprintf(stderr, "desktop artifacts: %s\n", target.c_str());
    }
    // The program and the display's users are released before the session, which owns the X server
    // they talk to.
    program.reset();
    input.reset();
    reader.reset();
    probe.reset();
    session.reset();
    // The work folder goes even when artifacts are kept: what is worth keeping has been copied to
    // the artifacts folder by now.
    if (!workFolder_.empty()) {
        std::error_code error;
        fs::remove_all(workFolder_, error);
    }
}

// The modifiers for the snap arrows, matching what startDesktop wrote: Control+Super after the
// shortcuts were moved, Control+Alt otherwise. Change this together with the codes in
// shortcutsOffTheWindowManagersKeys, or tests will press chords the program does not listen to.
std::vector<Key> DesktopScenario::snapModifiers() const {
    if (shortcutsMoved_) return {keys::control, keys::super};
    return {keys::control, keys::alt};
}

// The counterpart for the focus arrows: the snap modifiers with Shift added, in both cases.
std::vector<Key> DesktopScenario::focusModifiers() const {
    if (shortcutsMoved_) return {keys::control, keys::shift, keys::super};
    return {keys::control, keys::alt, keys::shift};
}

TestClient DesktopScenario::openClient(ClientSetup setup) {
    return session->launch(setup);
}

// Looks at the last observation mark in the log alone, so an earlier observation of the same
// process does not count once another process has been observed since.
bool DesktopScenario::isWatched(pid_t pid) const {
    const std::string log = program->sessionLog();
    const std::string mark = "Démarrage observation name=<redacted> pid=";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    // The space after the number ends it: without it, process 12 would match a log line for 123. A
    // line that is still being written fails the comparison and is read again at the next poll.
    const std::string expected = std::to_string(pid) + " ";
    return log.compare(at + mark.size(), expected.size(), expected) == 0;
}

::testing::AssertionResult DesktopScenario::waitUntilWatched(pid_t pid) {
    if (pollUntil([&] { return isWatched(pid); }, 10, 0.02)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never watched process " << pid;
}

// Waits up to 20 s for a window with this title to be listed and active, then returns whether or
// not that happened. The window is recorded as soon as the title matches, so a filled-in window
// does not prove it has the focus.
DesktopScenario::Terminal DesktopScenario::openTerminal(const std::string& title, ScreenPoint at) {
    Terminal terminal;
    terminal.process = quenvale::testing::x11::ChildProcess::spawn(
        {"xterm", "-T", title, "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry",
         "80x20+" + std::to_string(at.x) + "+" + std::to_string(at.y)},
        session->display());
    pollUntil(
        [&] {
            for (unsigned long w : probe->clientList()) {
                // The first window with the title decides this look, even if it is not active;
                // titles must therefore be unique among the open windows.
                if (reader->title(w) == title) {
                    terminal.window = w;
                    return probe->activeWindow() == w;
                }
            }
            return false;
        },
        20, 0.005);
    return terminal;
}

namespace {
// These are both the xrandr monitor names and the screen names used in the program's requests, so
// the two have to stay alike.
std::string monitorName(Monitor monitor) {
    return monitor == Monitor::left ? "LEFT" : "RIGHT";
}
}  // namespace

void DesktopScenario::removeMonitor(Monitor monitor) {
    ASSERT_TRUE(session->runTool({"xrandr", "--delmonitor", monitorName(monitor)}));
}

void DesktopScenario::addMonitor(Monitor monitor) {
    // The same geometry as at start, about 96 dpi.
    const Box f = monitorFrame(monitor);
    // xrandr takes width/mm x height/mm + x + y. 960 pixels become 254 mm, which is ten inches,
    // hence 96 dpi; 1920 pixels become 508 mm. The "none" below defines the monitor without tying
    // it to an output.
    const std::string geometry = std::to_string(f.width) + "/" + std::to_string(f.width * 254 / 960) + "x" +
                                 std::to_string(f.height) + "/" + std::to_string(f.height * 254 / 960) + "+" +
                                 std::to_string(f.x) + "+" + std::to_string(f.y);
    ASSERT_TRUE(session->runTool({"xrandr", "--setmonitor", monitorName(monitor), geometry, "none"}));
}

// The monitors stand side by side with their tops at y = 0: RIGHT begins at x = kLeftWidth, the
// first column past LEFT. This is the full frame; visibleFrame takes the docks off.
Box DesktopScenario::monitorFrame(Monitor monitor) {
    return monitor == Monitor::left ? Box{0, 0, kLeftWidth, kLeftHeight}
                                    : Box{kLeftWidth, 0, kRightWidth, kRightHeight};
}

Box DesktopScenario::visibleFrame(Monitor monitor) const {
    Box frame = monitorFrame(monitor);
    // Docks along the top edge push the visible frame down.
    for (const Box& dock : reader->docks()) {
        // Strict comparisons: a dock that merely touches the monitor's side edge belongs to the
        // neighbour.
        const bool overlaps = dock.x < frame.x + frame.width && dock.x + dock.width > frame.x;
        // The height limit leaves out tall docks standing at a side. frame.y moves as docks are
        // taken off, so two docks at the same top push the frame down once, and one lying right
        // below the first counts if it is listed later. A dock 28 high turns y 0, height 900 into
        // y 28, height 872.
        if (overlaps && dock.y == frame.y && dock.height < frame.height / 4) {
            frame.y += dock.height;
            frame.height -= dock.height;
        }
    }
    return frame;
}

// Cells are fractions of the visible frame with y measured from the top, unlike the stored zones,
// whose y is measured from the bottom.
Box DesktopScenario::cellBox(Monitor monitor, const Cell& cell) const {
    const Box v = visibleFrame(monitor);
    const auto at = [](long origin, long length, double fraction) {
        return origin + static_cast<long>(fraction * static_cast<double>(length) + 0.5);
    };
    // Both edges are rounded and the size is their difference, so neighbouring cells share an edge
    // without a gap or an overlap. Thirds of a width of 1000 have edges at 333 and 667 and come
    // out 333, 334 and 333 wide.
    const long x0 = at(v.x, v.width, cell.x), x1 = at(v.x, v.width, cell.x + cell.width);
    const long y0 = at(v.y, v.height, cell.y), y1 = at(v.y, v.height, cell.y + cell.height);
    return Box{x0, y0, x1 - x0, y1 - y0};
}

// Compares position and size, each within the tolerance. A missing box is near nothing, so two
// missing ones do not count as equal.
bool DesktopScenario::near(const std::optional<Box>& a, const std::optional<Box>& b, long tolerance) {
    if (!a || !b) return false;
    return std::labs(a->x - b->x) <= tolerance && std::labs(a->y - b->y) <= tolerance &&
           std::labs(a->width - b->width) <= tolerance && std::labs(a->height - b->height) <= tolerance;
}

// Two conditions: the frame sticks out of the cell by no more than the slack, and falls short of
// each edge by no more than the gap. With a gap of 16 and a cell from 0 to 1000, a frame from 8 to
// 992 passes, one starting at 17 falls short and one starting at -3 sticks out.
bool DesktopScenario::fillsCell(const Box& frame, const Box& cell, long gap) {
    const long slack = 2;  // rounding to whole pixels
    const bool inside = frame.x >= cell.x - slack && frame.y >= cell.y - slack &&
                        frame.x + frame.width <= cell.x + cell.width + slack &&
                        frame.y + frame.height <= cell.y + cell.height + slack;
    const bool reaches = frame.x - cell.x <= gap && frame.y - cell.y <= gap &&
                         (cell.x + cell.width) - (frame.x + frame.width) <= gap &&
                         (cell.y + cell.height) - (frame.y + frame.height) <= gap;
    return inside && reaches;
}

::testing::AssertionResult DesktopScenario::waitUntilIn(unsigned long client, Monitor monitor,
                                                        const Cell& cell, double timeoutSeconds) {
    // Computed once before the wait, so a dock that appears or goes while waiting does not shift
    // the target.
    const Box target = cellBox(monitor, cell);
    return waitUntilFrame(
        client, [&](const Box& frame) { return fillsCell(frame, target); }, "to fill " + describe(target),
        timeoutSeconds);
}

::testing::AssertionResult DesktopScenario::waitUntilFrame(unsigned long client,
                                                           const std::function<bool(const Box&)>& test,
                                                           const std::string& what, double timeoutSeconds) {
    // Snaps are animated: the frame must pass and have come to rest (the same over three reads 30 ms
    // apart), so that the next step starts from where the window really ends up.
    std::optional<Box> last;
    int steady = 0;
    const bool held = pollUntil(
        [&] {
            const auto frame = probe->frame(client);
            // Counts reads equal to the one before: frames A, B, B, B give 0, 0, 1, 2, and the
            // wait ends at the last. A read without a frame sets the count back to zero.
            steady = frame && last && *frame == *last ? steady + 1 : 0;
            last = frame;
            return frame && test(*frame) && steady >= 2;
        },
        timeoutSeconds, 0.03);
    if (held) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window " << client << " expected " << what << ", its frame is "
                                         << describe(probe->frame(client));
}

// For a frame at 300,100 that is 600 wide, with its client starting at y 124, the point is
// 500,112. A window that lacks a frame or client box gives a default point, so callers should be
// sure the window is there.
ScreenPoint DesktopScenario::titleBarOf(unsigned long client) const {
    const auto frame = probe->frame(client);
    const auto inner = probe->clientBox(client);
    if (!frame || !inner) return {};
    // Between the frame's top and the client's top, a third of the way in from the left.
    return {int(frame->x + frame->width / 3), int(frame->y + (inner->y - frame->y) / 2)};
}

std::vector<ProgramWindow> DesktopScenario::programWindows() const {
    return reader->windowsOf(program->pid());
}

// Returns a copy of the first window that passes, with its box as it was at that look; a window
// that moves afterwards has to be asked for again. At the timeout the result is nullopt, and
// reporting that is left to the caller.
std::optional<ProgramWindow> DesktopScenario::waitForProgramWindow(
    const std::function<bool(const ProgramWindow&)>& test, double timeoutSeconds) const {
    std::optional<ProgramWindow> found;
    pollUntil(
        [&] {
            for (const auto& w : programWindows()) {
                if (test(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutSeconds, 0.005);
    return found;
}

bool DesktopScenario::waitUntilNoProgramWindow(const std::function<bool(const ProgramWindow&)>& test,
                                               double timeoutSeconds) const {
    return pollUntil(
        [&] {
            const auto windows = programWindows();
            // True at once when the program shows no windows at all.
            return std::none_of(windows.begin(), windows.end(), test);
        },
        timeoutSeconds, 0.005);
}

// Plays a whole drag: glide to the start, press, wait for the program to watch the owner, move,
// wait for the overlay, run the callback, release and wait for idle. With d.strict, a stage that
// is not reached fails the test here; without it, the caller reads the outcome instead.
DesktopScenario::DragOutcome DesktopScenario::drag(const Drag& d,
                                                   const std::function<void()>& whileHovering) {
    DragOutcome outcome;
    // The end of a drag is seen as one more "to=idle" in the log. The count before the press is
    // kept because earlier drags leave the same text behind.
    const auto settled = [&] { return countOf(program->sessionLog(), "to=idle"); };
    const size_t idleBefore = settled();
    input->glideTo(d.from, 8);
    for (Key k : d.heldBeforePress) input->keyDown(k);
    // What the program showed before the press (snap assist, say) is not the drag's overlay.
    std::vector<unsigned long> shownBefore;
    for (const auto& w : programWindows()) shownBefore.push_back(w.id);
    input->buttonDown(1);
    // The moves start after the program has begun to watch the dragged window's process, or after
    // that wait has timed out. The button is already down, so the wait happens inside the drag.
    if (d.owner) {
        const auto watched = waitUntilWatched(*d.owner);
        outcome.watched = watched;
        if (d.strict) {
            EXPECT_TRUE(watched);
        }
    }
    // Both kinds shift the pointer by the same amount; the absolute one reads where the pointer
    // stands and jumps to the sum, for drags that should not send relative motion.
    const auto moveBy = [&](int dx, int dy) {
        if (!d.absolute) return input->moveBy(dx, dy);
        const ScreenPoint at = input->pointer();
        input->jumpTo({at.x + dx, at.y + dy});
    };
    // Brings the pointer 18 pixels right and 9 down, so that the drag is under way before the keys
    // of heldDuringDrag go down.
    for (int i = 0; i < 3; ++i) moveBy(6, 3);
    for (Key k : d.heldDuringDrag) input->keyDown(k);
    // Goes through the optional waypoint and then the target; an absent waypoint is skipped.
    for (const auto& target : {d.via, std::optional(d.to)}) {
        if (!target) continue;
        if (d.absolute) {
            input->jumpAlong(*target, 24);
        } else {
            input->glideTo(*target, 24);
        }
    }
    for (Key k : d.heldOverTarget) input->keyDown(k);
    if (d.overlay) {
        const Box m = monitorFrame(*d.overlay);
        // A hand goes on moving a little while it waits for the zones, and the program may take the
        // window's move into account only at the next motion.
        int step = 1;
        const bool shown = pollUntil(
            [&] {
                // Alternates one pixel right and one pixel left, so that each poll sends a motion
                // while the pointer stays within a pixel of the target.
                moveBy(step, 0);
                step = -step;
                for (const auto& w : programWindows()) {
                    // A window already shown before the press does not count, even if it covers
                    // the whole monitor.
                    const bool fresh =
                        std::find(shownBefore.begin(), shownBefore.end(), w.id) == shownBefore.end();
                    if (fresh && covers(w.box, m)) return true;
                }
                return false;
            },
            10, 0.05);
        outcome.overlayShown = shown;
        if (d.strict) {
            EXPECT_TRUE(shown) << "no zones over the hovered monitor; the program shows "
                               << describeProgramWindows();
        }
    }
    // Runs with the button and the held keys still down, so it may take pictures or glide on to
    // another drop point.
    if (whileHovering) whileHovering();
    // A last motion whose two halves cancel out: the release falls where the pointer stood before
    // it.
    moveBy(3, 0);
    moveBy(-3, 0);
    input->buttonUp(1);
    // Without d.session no return to idle is expected, so the wait is left out and the drag counts
    // as done.
    const bool done = !d.session || pollUntil([&] { return settled() > idleBefore; }, 10, 0.02);
    // The keys stay down until the program is idle again, so that it still finds them held while
    // it handles the drop. They are let go in the reverse of the order they were pressed in.
    for (auto it = d.heldOverTarget.rbegin(); it != d.heldOverTarget.rend(); ++it) input->keyUp(*it);
    for (auto it = d.heldDuringDrag.rbegin(); it != d.heldDuringDrag.rend(); ++it) input->keyUp(*it);
    for (auto it = d.heldBeforePress.rbegin(); it != d.heldBeforePress.rend(); ++it) input->keyUp(*it);
    outcome.backToIdle = done;
    if (d.strict) {
        EXPECT_TRUE(done) << "the program never went back to idle after the drop";
    }
    // Whatever the program does with the drop, it starts within its next turn.
    program->result("ping");
    return outcome;
}

// The window may be larger than the monitor but must reach its left, right and bottom edges. At
// the top it may start up to 28 pixels lower: on a monitor at y = 0, a window at y 28 passes and
// one at 29 does not.
bool DesktopScenario::covers(const Box& window, const Box& monitor) {
    // The overlay may leave out a top strip the size of the tray's.
    return window.x <= monitor.x && window.y <= monitor.y + 28 &&
           window.x + window.width >= monitor.x + monitor.width &&
           window.y + window.height >= monitor.y + monitor.height;
}

// Unlike the check in drag, this accepts a window that was there before the call.
std::optional<ProgramWindow> DesktopScenario::overlayOn(Monitor monitor, double timeoutSeconds) {
    const Box m = monitorFrame(monitor);
    return waitForProgramWindow([&](const ProgramWindow& w) { return covers(w.box, m); }, timeoutSeconds);
}

::testing::AssertionResult DesktopScenario::waitUntilDrawn(const Box& box, double timeoutSeconds) {
    // Drawn: more than a handful of colours, and the same pixels over two reads.
    std::vector<uint32_t> last;
    const bool drawn = pollUntil(
        [&] {
            const auto shot = reader->screenshot();
            std::vector<uint32_t> pixels;
            // Samples every fourth pixel in both directions, which keeps a look quick; a change
            // that falls between the samples goes unnoticed.
            for (long y = box.y; y < box.y + box.height; y += 4)
                for (long x = box.x; x < box.x + box.width; x += 4) pixels.push_back(shot.at(int(x), int(y)));
            // The first look has nothing to compare with, so a box with any samples needs at least
            // two screenshots, 50 ms apart, before it can pass.
            const bool same = pixels == last;
            last = std::move(pixels);
            return same && shot.colours(box, 16) >= 8;
        },
        timeoutSeconds, 0.05);
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "nothing steady drawn at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
}
::testing::AssertionResult DesktopScenario::waitUntilShown(const ProgramWindow& window,
                                                           const Screenshot& before, double timeoutSeconds) {
    // Compares the window's own picture with the screen, pixel by pixel, so it also notices a
    // window that is drawn but covered or not yet composited. The counters live outside the poll
    // so that the failure message can give them.
    std::optional<ScreenReader::WindowPicture> picture;
    std::vector<uint32_t> previous;
    size_t opaque = 0, differing = 0, changed = 0, colours = 0;
    const bool shown = pollUntil(
        [&] {
            picture = reader->windowPicture(window.id);
            if (!picture) return false;
            const Screenshot& drawn = picture->pixels;
            const Screenshot shot = reader->screenshot();
            opaque = differing = changed = 0;
            for (int y = 0; y < drawn.height; ++y) {
                for (int x = 0; x < drawn.width; ++x) {
                    const long sx = picture->box.x + x, sy = picture->box.y + y;
                    // Where the window is transparent the screen shows what lies behind it, so
                    // those pixels say nothing about the window. Pixels off the screen are left
                    // out for a similar reason: there is nothing to compare them with.
                    if (!picture->opaque[static_cast<size_t>(y) * drawn.width + x]) continue;
                    if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
                    ++opaque;
                    if (shot.at(int(sx), int(sy)) != drawn.at(x, y)) ++differing;
                    // Counts pixels that the window changed against the screenshot from before it
                    // opened; pixels outside that screenshot do not count as changed.
                    if (sx < before.width && sy < before.height &&
                        before.at(int(sx), int(sy)) != drawn.at(x, y))
                        ++changed;
                }
            }
            colours = drawn.colours(Box{0, 0, drawn.width, drawn.height}, 16);
            const bool still = drawn.pixels == previous;
            previous = drawn.pixels;
            // Passes when two looks in a row drew the same picture, it has at least 8 colours, no
            // opaque pixel differs on the screen, and at least half of them were different before:
            // with 1000 opaque pixels, 500. The last condition rules out a match with what was
            // already there.
            return still && colours >= 8 && opaque > 0 && differing == 0 && changed * 2 >= opaque;
        },
        timeoutSeconds, 0.05);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the screen never showed window " << window.id << " as drawn"
           << (picture ? ": " : " (it has no picture): ") << colours << " colours; of its " << opaque
           << " opaque pixels " << differing << " differ on screen and " << changed << " from before it came";
}

std::string DesktopScenario::describeProgramWindows() {
    std::string out;
    for (const auto& w : programWindows()) {
        out += "[" + std::to_string(w.box.x) + "," + std::to_string(w.box.y) + " " +
               std::to_string(w.box.width) + "x" + std::to_string(w.box.height) +
               (w.overrideRedirect ? " override" : "") + " '" + w.title + "'] ";
    }
    return out.empty() ? "nothing" : out;
}

// Notes the windows and the screen before the click, since both are needed to recognise the new
// window and to see it appear. When the window opens but is not shown as drawn, the test fails yet
// the window is still returned.
std::optional<ProgramWindow> DesktopScenario::openFromTray(unsigned button) {
    EXPECT_TRUE(waitUntilTrayIconPlaced());
    const auto icon = placedTrayIcon();
    if (!icon) return std::nullopt;
    std::vector<unsigned long> before;
    for (const auto& w : reader->windowsOf(program->pid())) before.push_back(w.id);
    const Screenshot screenBefore = reader->screenshot();
    input->click(centreOf(*icon), button);
    // A window that was not there before the click: the settings window may be open meanwhile.
    const auto panel = waitForProgramWindow([&](const ProgramWindow& w) {
        // Windows of 80 pixels or narrower are passed over, as are those listed before the click.
        return w.box.width > 80 && std::find(before.begin(), before.end(), w.id) == before.end();
    });
    EXPECT_TRUE(panel) << "nothing opened from the tray; the program shows " << describeProgramWindows();
    if (panel) {
        EXPECT_TRUE(waitUntilShown(*panel, screenBefore));
    }
    return panel;
}

// Finds runs of pixel rows holding at least one light pixel, brightness over 150 of 255. Lit rows
// 10 to 18 and 25 to 33 give two lines, each 9 high; one dark row is enough to part them. The
// boxes span the panel's full width, not the text's, and the 4 outer columns on each side are left
// out.
std::vector<Box> DesktopScenario::textLines(const Box& panel) {
    const Screenshot shot = reader->screenshot();
    std::vector<Box> lines;
    bool inLine = false;
    for (int y = panel.y; y < panel.y + panel.height && y < shot.height; ++y) {
        bool lit = false;
        for (int x = panel.x + 4; x < panel.x + panel.width - 4 && x < shot.width && !lit; ++x) {
            const uint32_t rgb = shot.at(x, y);
            lit = (((rgb >> 16) & 0xff) * 299 + ((rgb >> 8) & 0xff) * 587 + (rgb & 0xff) * 114) / 1000 > 150;
        }
        if (lit && !inLine) lines.push_back(Box{panel.x, y, panel.width, 1});
        if (lit) lines.back().height = y - lines.back().y + 1;
        inLine = lit;
    }
    return lines;
}

// Counts from the bottom, with 0 as the last line: of 5 lines, fromEnd 1 takes index 3. With too
// few lines the test is marked failed and the panel's centre is returned, so the caller still has
// a point to click.
ScreenPoint DesktopScenario::lineFromEnd(const Box& panel, size_t fromEnd) {
    const auto lines = textLines(panel);
    EXPECT_GT(lines.size(), fromEnd) << "the panel shows " << lines.size() << " lines of text";
    if (lines.size() <= fromEnd) return {int(panel.x + panel.width / 2), int(panel.y + panel.height / 2)};
    const Box& line = lines[lines.size() - 1 - fromEnd];
    return {int(panel.x + panel.width / 2), int(line.y + line.height / 2)};
}

void DesktopScenario::scrollToEnd(const Box& panel) {
    // Wheel events go to the window under the pointer, so the pointer has to be over the list
    // first.
    input->glideTo(centreOf(panel), 4);
    // At the end once more turns of the wheel move nothing. Two looks that agree are not enough: the
    // program may not have taken the turns in yet, or a compositor may show them a frame late.
    const auto settledLines = [&] {
        std::vector<Box> previous, now;
        int agreeing = 0;
        pollUntil(
            [&] {
                program->result("ping");
                now = textLines(panel);
                // Compares the number of lines and the place of the last one. A panel without text
                // does not agree with anything, so such a wait runs its 3 s and returns the empty
                // list.
                const bool same =
                    !now.empty() && now.size() == previous.size() && now.back().y == previous.back().y;
                previous = now;
                // Two agreements in a row, which means three looks alike; one difference starts
                // the count again.
                return (agreeing = same ? agreeing + 1 : 0) >= 2;
            },
            3, 0.1);
        return now;
    };
    std::optional<int> lastLineAt;
    EXPECT_TRUE(pollUntil(
        [&] {
            // Button 5 is a turn of the wheel downwards in X. Sending 40 at a time covers a long
            // list in few rounds, as each round waits for the lines to settle.
            for (int i = 0; i < 40; ++i) {
                input->buttonDown(5);
                input->buttonUp(5);
            }
            const auto lines = settledLines();
            if (lines.empty()) return false;
            // The optional is empty in the first round and equals no number, so at least two
            // batches of turns are sent: one to reach the end and one to show that nothing moves
            // any more.
            const bool atEnd = lastLineAt == lines.back().y;
            lastLineAt = lines.back().y;
            return atEnd;
        },
        15, 0))
        << "the popover's list never came to rest at its end";
}

// Accepts the French and the English title, as the test may have set the language.
// Override-redirect windows, which the window manager leaves alone, are not taken for it.
std::optional<ProgramWindow> DesktopScenario::settingsWindow(double timeoutSeconds) {
    return waitForProgramWindow(
        [](const ProgramWindow& w) {
            return (w.title == "Réglages" || w.title == "Settings") && !w.overrideRedirect;
        },
        timeoutSeconds);
}

std::optional<ProgramWindow> DesktopScenario::openSettingsFromTray() {
    const auto menu = openFromTray(3);
    if (!menu) return std::nullopt;
    // Relies on the settings item being the last but one line of text in the menu; an item added
    // below it would shift this index.
    input->click(lineFromEnd(menu->box, 1));
    const auto settings = settingsWindow();
    EXPECT_TRUE(settings) << "the tray menu's settings item opened no settings window; the program shows "
                          << describeProgramWindows();
    return settings;
}

// The full picture goes to the work folder, which TearDown deletes unless it copies the shots out.
// With forDocs, a crop also goes straight to the artifacts folder and stays there after a passing
// test.
Screenshot DesktopScenario::shoot(const std::string& name, const std::optional<Box>& forDocs) {
    Screenshot shot = reader->screenshot();
    if (!shotsFolder_.empty()) shot.savePNG(shotsFolder_ + "/" + name + ".png");
    if (forDocs) {
        const std::string folder = artifactsFolder() + "/screenshots";
        std::error_code error;
        fs::create_directories(folder, error);
        shot.cropped(*forDocs).savePNG(folder + "/" + name + ".png");
    }
    return shot;
}

// Merges at the top level: a key in values replaces the stored value whole, nested objects
// included, and keys it does not name are kept. A file that is missing or does not parse counts as
// empty.
void DesktopScenario::mergeSettings(const nlohmann::json& values) {
    nlohmann::json settings = readSettings();
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings.update(values);
    fs::create_directories(program->configFolder());
    std::ofstream(program->settingsFile()) << settings.dump(2);
}

// An empty text gives an empty object. Text that is not JSON gives a discarded value instead of an
// exception, which is_object() answers with false.
nlohmann::json DesktopScenario::readSettings() const {
    const std::string text = readFile(program->settingsFile());
    if (text.empty()) return nlohmann::json::object();
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json DesktopScenario::listedWindow(unsigned long client) const {
    // list-windows answers for one screen at a time.
    for (const char* screen : {"LEFT", "RIGHT"}) {
        const auto windows = program->request("list-windows", {{"screen", screen}});
        // Reading a missing key of a const object is undefined: an error answer has no "result".
        if (!windows.is_object() || !windows.contains("result") || !windows.at("result").is_array()) continue;
        for (const auto& w : windows.at("result")) {
            if (w.value("id", "") == windowID(client)) return w;
        }
    }
    return nlohmann::json::object();
}

namespace {

// A missing key counts as 0, and each of the four numbers is rounded to a whole pixel by itself.
Box boxOf(const nlohmann::json& frame) {
    const auto value = [&](const char* key) { return std::lround(frame.value(key, 0.0)); };
    return Box{value("x"), value("y"), value("width"), value("height")};
}

// The zones the program stored for a screen, placed on its visible frame as the program places them:
// fractions of the frame, y measured from its bottom edge.
std::optional<std::vector<SavedZone>> savedZones(const nlohmann::json& settings, const std::string& screenID,
                                                 const Box& visible) {
    // Reads the stored layouts through decodedData. No layouts at all, or none for this screen,
    // gives nullopt, whereas a screen stored with no zones gives an empty list.
    const auto layouts = decodedData(settings.value("Quenvale.CustomZones.v2", nlohmann::json()));
    if (!layouts) return std::nullopt;
    const auto byScreen = layouts->value("layoutsByScreenIdentifier", nlohmann::json());
    if (!byScreen.is_object() || !byScreen.contains(screenID)) return std::nullopt;
    std::vector<SavedZone> zones;
    for (const auto& z : byScreen.at(screenID).value("zones", nlohmann::json::array())) {
        const double w = visible.width, h = visible.height;
        // With a visible frame at 0,28 of 1000x800, a zone with x 0.5, y 0 and both sizes 0.5 is
        // the bottom right quarter: y0 = 28 + (1 - 0 - 0.5) * 800 = 428 and y1 = 828, so the box
        // is 500,428 500x400. As in cellBox, edges are rounded rather than sizes, so neighbours
        // meet exactly.
        const double x0 = visible.x + z.value("x", 0.0) * w;
        const double x1 = x0 + z.value("width", 0.0) * w;
        const double y0 = visible.y + (1 - z.value("y", 0.0) - z.value("height", 0.0)) * h;
        const double y1 = y0 + z.value("height", 0.0) * h;
        zones.push_back(
            {z.value("id", ""), Box{std::lround(x0), std::lround(y0), std::lround(x1) - std::lround(x0),
                                    std::lround(y1) - std::lround(y0)}});
    }
    return zones;
}

// "window-42" gives 42. Another prefix, or no digits after it, gives 0, which is no window in X
// and is what recordMatchesScreen tests for.
unsigned long serverWindowOf(const std::string& id) {
    const std::string prefix = "window-";
    if (id.rfind(prefix, 0) != 0) return 0;
    return std::strtoul(id.c_str() + prefix.size(), nullptr, 10);
}

// Boxes that merely share an edge do not intersect: one from 0 to 100 and one from 100 to 200 are
// apart.
bool intersects(const Box& a, const Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether a frame lies in its zone as a snap leaves it: inside (give or take the rounding), and off each
// edge by no more than the gap between zones and one resize increment. Where the client's minimum size
// does not fit the zone, the window manager keeps the larger size, anchored at the zone's corner.
bool liesInZone(const Box& frame, const Box& client, const Box& zone, const ScreenReader::SizeHints& hints) {
    const long slack = 3;
    // The client's minimum plus its decorations can exceed the zone. With a zone 300 wide, a
    // minimum of 400 and 10 pixels of borders, the frame may reach 410 pixels, and the slack, from
    // the zone's left edge.
    const long width = std::max(zone.width, hints.minWidth + (frame.width - client.width));
    const long height = std::max(zone.height, hints.minHeight + (frame.height - client.height));
    const bool inside = frame.x >= zone.x - slack && frame.y >= zone.y - slack &&
                        frame.x + frame.width <= zone.x + width + slack &&
                        frame.y + frame.height <= zone.y + height + slack;
    // A client that resizes in steps stops short of the zone by up to one step: an increment of 8
    // allows 24 pixels. A frame wider than the zone gives a negative distance at the right and
    // passes this part.
    const long gapX = 16 + hints.widthIncrement, gapY = 16 + hints.heightIncrement;
    const bool reaches = frame.x - zone.x <= gapX && frame.y - zone.y <= gapY &&
                         (zone.x + zone.width) - (frame.x + frame.width) <= gapX &&
                         (zone.y + zone.height) - (frame.y + frame.height) <= gapY;
    return inside && reaches;
}

}  // namespace

// Asks the program for the screen's identifier and visible frame, then reads the zones from the
// settings file. An unknown name and a screen without stored zones both give an empty list.
std::vector<SavedZone> DesktopScenario::savedZonesOn(const std::string& screenName) const {
    const auto screens = program->request("list-screens");
    if (!screens.is_object() || !screens["result"].is_array()) return {};
    for (const auto& screen : screens["result"]) {
        if (screen.value("name", "") != screenName) continue;
        return savedZones(readSettings(), screen.value("id", ""), boxOf(screen["visibleFrame"]))
            .value_or(std::vector<SavedZone>{});
    }
    return {};
}

// Works from the settings file and the caller's frame without a request to the program, so it can
// still be used after the program has been told to end.
std::vector<SavedZone> DesktopScenario::savedZonesIn(const std::string& screenID, const Box& visible) const {
    return savedZones(readSettings(), screenID, visible).value_or(std::vector<SavedZone>{});
}

// Joins the program's window list with the stored zones. A window that is not listed, has no zone,
// or names a zone missing from its screen's stored ones is left out of the map, so callers must
// expect fewer entries than windows. If both screens list a window, LEFT is kept.
std::map<unsigned long, DesktopScenario::ZoneRecord> DesktopScenario::zoneRecords(
    const std::vector<unsigned long>& windows) const {
    std::map<unsigned long, ZoneRecord> records;
    for (const char* screen : {"LEFT", "RIGHT"}) {
        const auto listed = program->request("list-windows", {{"screen", screen}});
        if (!listed.is_object() || !listed.contains("result") || !listed.at("result").is_array()) continue;
        const auto zones = savedZonesOn(screen);
        for (const auto& w : listed.at("result")) {
            const unsigned long client = serverWindowOf(w.value("id", ""));
            const auto zoneID = w.value("zoneID", nlohmann::json());
            if (std::find(windows.begin(), windows.end(), client) == windows.end() || !zoneID.is_string() ||
                records.contains(client))
                continue;
            const auto zone = std::find_if(zones.begin(), zones.end(), [&](const SavedZone& z) {
                return z.id == zoneID.get<std::string>();
            });
            if (zone != zones.end()) records.emplace(client, ZoneRecord{screen, *zone});
        }
    }
    return records;
}

::testing::AssertionResult DesktopScenario::waitUntilInRecordedZones(
    const std::map<unsigned long, ZoneRecord>& expected, double timeoutSeconds, double stillSeconds,
    bool anyId) {
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned long> windows;
    for (const auto& [w, record] : expected) windows.push_back(w);
    std::string state;
    // One look: whether every window is recorded and shown in its zone, and what each one's frame is.
    const auto look = [&](std::vector<std::optional<Box>>& frames) {
        const auto records = zoneRecords(windows);
        state.clear();
        bool all = true;
        for (const auto& [w, record] : expected) {
            const auto frame = probe->frame(w);
            frames.push_back(frame);
            const auto now = records.find(w);
            // With anyId the recorded zone may carry another identifier as long as the screen and
            // the box are the same; otherwise the whole record must match. In both cases the real
            // frame must fill the expected box, so a correct record alone is not enough.
            const bool in =
                now != records.end() &&
                (anyId ? now->second.screen == record.screen && now->second.zone.box == record.zone.box
                       : now->second == record) &&
                frame && fillsCell(*frame, record.zone.box);
            all = all && in;
            state += "\n  window " + std::to_string(w) + " recorded in " +
                     (now == records.end() ? std::string("no zone")
                                           : now->second.zone.id + " " + describe(now->second.zone.box) +
                                                 " on " + now->second.screen) +
                     ", its frame " + describe(frame) + "; expected in " + record.zone.id + " " +
                     describe(record.zone.box) + " on " + record.screen;
        }
        return all;
    };
    std::optional<Clock::time_point> since;
    std::vector<std::optional<Box>> last;
    const bool held = pollUntil(
        [&] {
            std::vector<std::optional<Box>> frames;
            const bool in = look(frames);
            // The clock starts at the first look with every window in place and starts again when
            // any frame changes. Leaving a zone clears it without a new start, so stillSeconds is
            // measured over an unbroken stretch; with 0 the first good look is enough.
            if (!in || frames != last) since.reset();
            if (in && !since) since = Clock::now();
            last = std::move(frames);
            return since && std::chrono::duration<double>(Clock::now() - *since).count() >= stillSeconds;
        },
        timeoutSeconds, 0.1);
    if (held) return ::testing::AssertionSuccess();
    // One more look after the timeout, so the message describes where the windows ended up.
    std::vector<std::optional<Box>> frames;
    look(frames);
    return ::testing::AssertionFailure() << "the windows are not all in their zones and still:" << state;
}

::testing::AssertionResult DesktopScenario::recordMatchesScreen(double timeoutSeconds) {
    // Holds the facts of the latest look, and the disagreements in front of them when there are
    // any. It lives outside the lambda so that the last look can be printed after the wait.
    std::string report;
    // One look at both sides; false with the first disagreement named in the report.
    const auto agree = [&] {
        report.clear();
        // Kept apart from the report: the report lists what was read for every window, while this
        // gathers the disagreements, and it alone decides the verdict.
        std::string problems;
        const auto screens = program->request("list-screens");
        if (!screens.is_object() || !screens.value("ok", false)) {
            report = "list-screens answered " + screens.dump();
            return false;
        }
        // Read once per look, so both screens are compared with the same state of the file.
        const nlohmann::json settings = readSettings();
        const auto currentDesktop = probe->currentDesktop();
        for (const auto& screen : screens["result"]) {
            const std::string screenID = screen.value("id", ""), name = screen.value("name", "");
            const Box screenFrame = boxOf(screen["frame"]), visible = boxOf(screen["visibleFrame"]);
            const auto zones = savedZones(settings, screenID, visible);
            // The preset goes into the report to help explain a difference; it is not checked.
            const auto state = program->request("get-state", {{"screen", name}});
            const auto preset = state.is_object() && state.contains("result")
                                    ? state.at("result").value("currentPreset", nlohmann::json())
                                    : nlohmann::json();
            report += "screen " + name + " (" + screen.value("activeWorkspaceID", nlohmann::json()).dump() +
                      ", preset " + preset.dump() + ") visible " + describe(visible) + ", zones:";
            for (const auto& z : zones.value_or(std::vector<SavedZone>{}))
                report += " " + z.id + "=" + describe(z.box);
            report += "\n";
            const auto windows = program->request("list-windows", {{"screen", name}});
            if (!windows.is_object() || !windows.value("ok", false)) {
                problems += "  list-windows " + name + " answered " + windows.dump() + "\n";
                continue;
            }
            for (const auto& w : windows["result"]) {
                const std::string id = w.value("id", "");
                const unsigned long client = serverWindowOf(id);
                const auto zoneID = w.value("zoneID", nlohmann::json());
                const bool floating = w.value("isFloating", false);
                // An id that yields no window number leaves all the server's answers empty, and
                // the check for a missing frame below reports it.
                const auto frame = client ? probe->frame(client) : std::nullopt;
                const auto inner = client ? probe->clientBox(client) : std::nullopt;
                const auto desktop = client ? reader->desktopOf(client) : std::nullopt;
                const bool viewable = client && reader->isViewable(client);
                const bool hidden = client && probe->hasState(client, "_NET_WM_STATE_HIDDEN");
                report += "  " + id + " '" + w.value("title", "") + "' zone " +
                          (zoneID.is_string() ? zoneID.get<std::string>() : "none") +
                          (floating ? " floating" : "") + ", listed at " + describe(boxOf(w["frame"])) +
                          "; server: frame " + describe(frame) + (viewable ? " viewable" : " not viewable") +
                          (hidden ? " hidden" : "") + " desktop " +
                          (desktop ? std::to_string(*desktop) : "none") + "\n";
                const auto problem = [&](const std::string& what) {
                    problems += "  " + id + ": " + what + "\n";
                };
                // The remaining checks need both boxes, so this window is done once it is
                // reported.
                if (!frame || !inner) {
                    problem("listed, but the server has no such window");
                    continue;
                }
                if (!viewable || hidden) problem("listed, but not shown on the server");
                // The window manager hints use 0xFFFFFFFF for a window on all desktops; read into
                // a signed or a wider type it shows up as -1 or as the full number, so both are
                // accepted.
                const bool everyDesktop = desktop && (*desktop == 0xFFFFFFFFL || *desktop == -1);
                // Skipped when either desktop number is unknown, so a window manager that does not
                // publish them causes no failure here.
                if (desktop && currentDesktop && !everyDesktop && *desktop != *currentDesktop)
                    problem("listed, but on desktop " + std::to_string(*desktop) +
                            " while the current one is " + std::to_string(*currentDesktop));
                if (!intersects(*frame, screenFrame))
                    problem("listed on " + name + ", but its frame is off it");
                // A window without a zone is free to lie anywhere on its screen, so its checks end
                // here.
                if (!zoneID.is_string()) continue;
                const std::string zone = zoneID.get<std::string>();
                // Floating and zoned exclude each other in the program's record; the place of such
                // a window is not checked any further.
                if (floating) {
                    problem("floating, and recorded in zone " + zone);
                    continue;
                }
                const auto& known = zones.value_or(std::vector<SavedZone>{});
                const auto found = std::find_if(known.begin(), known.end(),
                                                [&](const SavedZone& z) { return z.id == zone; });
                // Also the outcome when the screen has no stored zones at all, since the list is
                // then empty.
                if (found == known.end()) {
                    problem("recorded in zone " + zone + ", which " + name + " does not have");
                } else if (!liesInZone(*frame, *inner, found->box, reader->sizeHints(client))) {
                    problem("recorded in zone " + zone + " " + describe(found->box) + ", its frame is " +
                            describe(frame));
                }
            }
        }
        if (problems.empty()) return true;
        report = "the program's record and the screen differ:\n" + problems + "the record and the server:\n" +
                 report;
        return false;
    };
    // Both sides at rest: the same verdict over two looks.
    int agreeing = 0;
    // One disagreement sets the count back to zero, so a single lucky look during an animation is
    // not taken for agreement.
    const bool held =
        pollUntil([&] { return (agreeing = agree() ? agreeing + 1 : 0) >= 2; }, timeoutSeconds, 0.05);
    if (held) return ::testing::AssertionSuccess();
    // Taken at once, as the screen may have changed by the time TearDown makes its own picture.
    shoot("record-and-screen-differ");
    return ::testing::AssertionFailure() << report;
}

}  // namespace quenvale::testing::desktop
