// The desktop tests' fixture: start-up, geometry of what the user sees, and the artifacts of a failure.
#include "Desktop/Support/DesktopScenario.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quenvale::testing::desktop {

namespace fs = std::filesystem;

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string artifactsFolder() {
    return QUENVALE_DESKTOP_ARTIFACTS;
}

namespace {

std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

void DesktopScenario::startDesktop(const DesktopSetup& setup) {
    char folder[] = "/tmp/quenvale-desktop-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    workFolder_ = folder;
    shotsFolder_ = workFolder_ + "/shots";
    fs::create_directories(shotsFolder_);

    XvfbSession::Options options;
    options.openboxConfigFile =
        setup.openbox == Openbox::minimal ? QUENVALE_DESKTOP_OPENBOX_MINIMAL : "/etc/xdg/openbox/rc.xml";
    options.tray = setup.tray;
    session = XvfbSession::start(options);
    probe = std::make_unique<ServerProbe>(session->display());
    reader = std::make_unique<ScreenReader>(session->display());
    input = std::make_unique<UserInput>(session->display());
    // The pointer starts where no window will be.
    input->jumpTo({kLeftWidth + kRightWidth - 2, kRightHeight - 2});

    program = std::make_unique<QuenvaleProgram>(session->display(), workFolder_ + "/user");
    nlohmann::json settings = setup.settings.value_or(nlohmann::json::object());
    if (!setup.language.empty()) settings["Quenvale.Language"] = setup.language;
    if (!settings.empty()) mergeSettings(settings);
    ASSERT_TRUE(program->start()) << program->failure();
    if (setup.tray) {
        ASSERT_TRUE(pollUntil([&] { return reader->trayIcon(program->pid()).has_value(); }, 20, 0.01))
            << "the tray shows no icon of the program";
    }
}

void DesktopScenario::restartProgram() {
    ASSERT_TRUE(program->start()) << program->failure();
}

void DesktopScenario::TearDown() {
    const bool failed = HasFailure();
    if (failed && reader) shoot("at-failure");
    if (program) program->stop(10);
    const bool keep = failed || std::getenv("QUENVALE_DESKTOP_KEEP_ARTIFACTS") != nullptr;
    if (keep && !workFolder_.empty()) {
        const std::string target = artifactsFolder() + "/" + testName();
        std::error_code error;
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
    program.reset();
    input.reset();
    reader.reset();
    probe.reset();
    session.reset();
    if (!workFolder_.empty()) {
        std::error_code error;
        fs::remove_all(workFolder_, error);
    }
}

TestClient DesktopScenario::openClient(ClientSetup setup) {
    return session->launch(setup);
}

bool DesktopScenario::isWatched(pid_t pid) const {
    const std::string log = program->sessionLog();
    const std::string mark = "Démarrage observation name=<redacted> pid=";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    const std::string expected = std::to_string(pid) + " ";
    return log.compare(at + mark.size(), expected.size(), expected) == 0;
}

::testing::AssertionResult DesktopScenario::waitUntilWatched(pid_t pid) {
    if (pollUntil([&] { return isWatched(pid); }, 10, 0.02)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never watched process " << pid;
}

DesktopScenario::Terminal DesktopScenario::openTerminal(const std::string& title, ScreenPoint at) {
    Terminal terminal;
    terminal.process = quenvale::testing::x11::ChildProcess::spawn(
        {"xterm", "-T", title, "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry",
         "80x20+" + std::to_string(at.x) + "+" + std::to_string(at.y)},
        session->display());
    pollUntil(
        [&] {
            for (unsigned long w : probe->clientList()) {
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
    const std::string geometry = std::to_string(f.width) + "/" + std::to_string(f.width * 254 / 960) + "x" +
                                 std::to_string(f.height) + "/" + std::to_string(f.height * 254 / 960) + "+" +
                                 std::to_string(f.x) + "+" + std::to_string(f.y);
    ASSERT_TRUE(session->runTool({"xrandr", "--setmonitor", monitorName(monitor), geometry, "none"}));
}

Box DesktopScenario::monitorFrame(Monitor monitor) {
    return monitor == Monitor::left ? Box{0, 0, kLeftWidth, kLeftHeight}
                                    : Box{kLeftWidth, 0, kRightWidth, kRightHeight};
}

Box DesktopScenario::visibleFrame(Monitor monitor) const {
    Box frame = monitorFrame(monitor);
    // Docks along the top edge push the visible frame down.
    for (const Box& dock : reader->docks()) {
        const bool overlaps = dock.x < frame.x + frame.width && dock.x + dock.width > frame.x;
        if (overlaps && dock.y == frame.y && dock.height < frame.height / 4) {
            frame.y += dock.height;
            frame.height -= dock.height;
        }
    }
    return frame;
}

Box DesktopScenario::cellBox(Monitor monitor, const Cell& cell) const {
    const Box v = visibleFrame(monitor);
    const auto at = [](long origin, long length, double fraction) {
        return origin + static_cast<long>(fraction * static_cast<double>(length) + 0.5);
    };
    const long x0 = at(v.x, v.width, cell.x), x1 = at(v.x, v.width, cell.x + cell.width);
    const long y0 = at(v.y, v.height, cell.y), y1 = at(v.y, v.height, cell.y + cell.height);
    return Box{x0, y0, x1 - x0, y1 - y0};
}

bool DesktopScenario::near(const std::optional<Box>& a, const std::optional<Box>& b, long tolerance) {
    if (!a || !b) return false;
    return std::labs(a->x - b->x) <= tolerance && std::labs(a->y - b->y) <= tolerance &&
           std::labs(a->width - b->width) <= tolerance && std::labs(a->height - b->height) <= tolerance;
}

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

namespace {
std::string describe(const std::optional<Box>& box) {
    if (!box) return "none";
    return std::to_string(box->x) + "," + std::to_string(box->y) + " " + std::to_string(box->width) + "x" +
           std::to_string(box->height);
}
}  // namespace

::testing::AssertionResult DesktopScenario::waitUntilIn(unsigned long client, Monitor monitor,
                                                        const Cell& cell, double timeoutSeconds) {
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
            steady = frame && last && *frame == *last ? steady + 1 : 0;
            last = frame;
            return frame && test(*frame) && steady >= 2;
        },
        timeoutSeconds, 0.03);
    if (held) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window " << client << " expected " << what << ", its frame is "
                                         << describe(probe->frame(client));
}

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
            return std::none_of(windows.begin(), windows.end(), test);
        },
        timeoutSeconds, 0.005);
}

void DesktopScenario::drag(const Drag& d, const std::function<void()>& whileHovering) {
    const auto settled = [&] { return countOf(program->sessionLog(), "to=idle"); };
    const size_t idleBefore = settled();
    input->glideTo(d.from, 8);
    for (Key k : d.heldBeforePress) input->keyDown(k);
    // What the program showed before the press (snap assist, say) is not the drag's overlay.
    std::vector<unsigned long> shownBefore;
    for (const auto& w : programWindows()) shownBefore.push_back(w.id);
    input->buttonDown(1);
    if (d.owner) {
        EXPECT_TRUE(waitUntilWatched(*d.owner));
    }
    const auto moveBy = [&](int dx, int dy) {
        if (!d.absolute) return input->moveBy(dx, dy);
        const ScreenPoint at = input->pointer();
        input->jumpTo({at.x + dx, at.y + dy});
    };
    for (int i = 0; i < 3; ++i) moveBy(6, 3);
    for (Key k : d.heldDuringDrag) input->keyDown(k);
    if (d.absolute) {
        input->jumpAlong(d.to, 24);
    } else {
        input->glideTo(d.to, 24);
    }
    for (Key k : d.heldOverTarget) input->keyDown(k);
    if (d.overlay) {
        const Box m = monitorFrame(*d.overlay);
        // A hand goes on moving a little while it waits for the zones, and the program may take the
        // window's move into account only at the next motion.
        int step = 1;
        const bool shown = pollUntil(
            [&] {
                moveBy(step, 0);
                step = -step;
                for (const auto& w : programWindows()) {
                    const bool fresh =
                        std::find(shownBefore.begin(), shownBefore.end(), w.id) == shownBefore.end();
                    if (fresh && covers(w.box, m)) return true;
                }
                return false;
            },
            10, 0.05);
        EXPECT_TRUE(shown) << "no zones over the hovered monitor; the program shows "
                           << describeProgramWindows();
    }
    if (whileHovering) whileHovering();
    moveBy(3, 0);
    moveBy(-3, 0);
    input->buttonUp(1);
    const bool done = !d.session || pollUntil([&] { return settled() > idleBefore; }, 10, 0.02);
    for (auto it = d.heldOverTarget.rbegin(); it != d.heldOverTarget.rend(); ++it) input->keyUp(*it);
    for (auto it = d.heldDuringDrag.rbegin(); it != d.heldDuringDrag.rend(); ++it) input->keyUp(*it);
    for (auto it = d.heldBeforePress.rbegin(); it != d.heldBeforePress.rend(); ++it) input->keyUp(*it);
    EXPECT_TRUE(done) << "the program never went back to idle after the drop";
    // Whatever the program does with the drop, it starts within its next turn.
    program->result("ping");
}

bool DesktopScenario::covers(const Box& window, const Box& monitor) {
    // The overlay may leave out a top strip the size of the tray's.
    return window.x <= monitor.x && window.y <= monitor.y + 28 &&
           window.x + window.width >= monitor.x + monitor.width &&
           window.y + window.height >= monitor.y + monitor.height;
}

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
            for (long y = box.y; y < box.y + box.height; y += 4)
                for (long x = box.x; x < box.x + box.width; x += 4) pixels.push_back(shot.at(int(x), int(y)));
            const bool same = pixels == last;
            last = std::move(pixels);
            return same && shot.colours(box, 16) >= 8;
        },
        timeoutSeconds, 0.05);
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "nothing steady drawn at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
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

void DesktopScenario::mergeSettings(const nlohmann::json& values) {
    nlohmann::json settings = readSettings();
    if (!settings.is_object()) settings = nlohmann::json::object();
    settings.update(values);
    fs::create_directories(program->configFolder());
    std::ofstream(program->settingsFile()) << settings.dump(2);
}

nlohmann::json DesktopScenario::readSettings() const {
    const std::string text = readFile(program->settingsFile());
    if (text.empty()) return nlohmann::json::object();
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json DesktopScenario::listedWindow(unsigned long client) const {
    // list-windows answers for one screen at a time.
    for (const char* screen : {"LEFT", "RIGHT"}) {
        const auto windows = program->request("list-windows", {{"screen", screen}});
        if (!windows.is_object() || !windows["result"].is_array()) continue;
        for (const auto& w : windows["result"]) {
            if (w.value("id", "") == windowID(client)) return w;
        }
    }
    return nlohmann::json::object();
}

}  // namespace quenvale::testing::desktop
