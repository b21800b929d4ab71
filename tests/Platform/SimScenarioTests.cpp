// Loading scenario files into the simulated desktop, and refusing broken ones with one clear line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/Sim/SimScenario.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale::platform;
using namespace quenvale::platform::sim;
using namespace quenvale::testing;

namespace {

// Scenario text goes through SimScenario::parse, which yields either a scenario or an Error with
// one message, and apply then builds a desktop from the scenario. loadInto covers reading, parsing
// and applying in one call and returns an Error only when something fails. The tests use both
// routes, and the failure tests compare message text, so its wording is fixed here too. The path
// below is found from this source file: three steps up strip the file name, Platform and tests, so
// the source tree must be present at run time.
const std::string demoPath =
    (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "share/scenarios/demo.json")
        .string();

// Reduces a parse to one comparable string. The marker for success matches no expected message, so
// a broken text that is wrongly accepted shows up as an ordinary mismatch.
std::string errorOf(std::string_view text) {
    auto result = SimScenario::parse(text, "s.json");
    auto error = std::get_if<SimScenario::Error>(&result);
    return error ? error->message : "<parsed>";
}

TEST(SimScenario, TheDemoScenarioBuildsItsDesktop) {
    SimPlatform p;
    // An empty result means success. Substituting an Error that says "ok" lets a failed load print
    // its real message in the comparison.
    ASSERT_EQ(SimScenario::loadInto(demoPath, *p.files, p.desktop).value_or(SimScenario::Error{"ok"}).message,
              "ok");
    SimDesktop& d = p.desktop;

    const auto screens = d.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, 1440, 875));
    // The second screen begins at x 1440, where the 1440 points of the first one end, so the two
    // share an edge.
    EXPECT_EQ(screens[1].frame, Rect(1440, 0, 1920, 1080));
    EXPECT_EQ(d.displayUUID(2), "F4A9D0B3-6C21-4E7A-8B3D-1A2B3C4D5E6F");
    ASSERT_EQ(d.runningApplications().size(), 3u);
    EXPECT_EQ(d.frontmostApplication()->bundleIdentifier, "com.example.editor");
    EXPECT_EQ(d.mouseLocation(), (Point{700, 450}));

    // Shown: the editor's two windows and the browser's on the external screen; the mail window is
    // on the primary's other Space and the notes window is minimised. Activating the editor brought
    // its focused (last opened) window to the front.
    std::vector<int64_t> shown;
    // The result is held in a variable so that the windows outlive the loop; before C++23, ranging
    // over the value of a temporary would leave a dangling reference.
    const auto list = d.onScreenWindows(true);
    for (const auto& e : list.value()) shown.push_back(e.windowNumber.value());
    EXPECT_EQ(shown, (std::vector<int64_t>{102, 201, 101}));
    // The window covers the external screen's full width and stops 25 points short of its height
    // of 1080.
    EXPECT_EQ(d.screenFrame(WindowId{201}), Rect(1440, 0, 1920, 1055));
    EXPECT_EQ(d.windows(502).size(), 2u);
    EXPECT_TRUE(d.setup(WindowId{301}).minimized);

    // Faults and latency come along.
    ASSERT_EQ(d.setAttributeValue(d.element(WindowId{102}), ax::size, Size{100, 100}), AXError::success);
    // The write above reported success, yet the window is 500 by 400 and not 100 by 100. The
    // scenario's fault shows that a success code does not prove that a resize took place.
    EXPECT_EQ(d.frame(WindowId{102}).size, (Size{500, 400}));
    AXValue title;
    ASSERT_EQ(d.copyAttributeValue(d.element(WindowId{201}), ax::title, title), AXError::success);
    // Simulated waits are added to a running total, which stands at 0.02 after the calls above;
    // the tolerance absorbs floating-point rounding.
    EXPECT_NEAR(d.totalSimulatedWait(), 0.02, 1e-9);

    const auto spaces = d.copyManagedDisplaySpaces();
    // Checks the pointers and the length first, because the next line dereferences them.
    ASSERT_TRUE(spaces && spaces->asArray() && spaces->asArray()->size() == 2);
    EXPECT_EQ(*(*spaces->asArray())[0].member("Current Space")->member("id64")->asInteger(), 3);
}

TEST(SimScenario, UnreadableFilesAreReportedWithTheirPath) {
    SimPlatform p;
    const std::string path = p.home.file("missing.json");
    auto error = SimScenario::loadInto(path, *p.files, p.desktop);
    ASSERT_TRUE(error.has_value());
    // The path comes first, so the message makes sense by itself; the rest ends with the system's
    // text for a file that does not exist.
    EXPECT_EQ(error->message, path + ": cannot read: No such file or directory");
}

TEST(SimScenario, InvalidJSONIsReportedOnOneLine) {
    SimPlatform p;
    const std::string path = p.home.file("broken.json");
    ASSERT_FALSE(p.files->writeFileAtomically(path, std::string_view("{\n  \"screens\": [\n}\n")));
    auto error = SimScenario::loadInto(path, *p.files, p.desktop);
    ASSERT_TRUE(error.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // What follows the line number is left open.
    EXPECT_EQ(error->message.rfind(path + ": invalid JSON: parse error at line 3", 0), 0u) << error->message;
    EXPECT_EQ(error->message.find('\n'), std::string::npos);
    // A file that fails to parse must leave the desktop as it was, with no screens.
    EXPECT_TRUE(p.desktop.screens().empty());
}

TEST(SimScenario, WrongShapesNameThePlaceAndTheProblem) {
    // A message has three parts: the file, the place as a path with indexes from 0, and the
    // problem. A missing key is reported on the object that lacks it, as in screens[0], while a
    // bad value is reported on the key itself, as in screens[0].frame.
    struct Case {
        // Some texts have the right types and still fail, because they refer to something absent
        // or taken: a Space called "nope", a frontmost pid of 9, or pid 5 given again, which is
        // reported at its second use.
        const char* text;
        const char* message;
    } cases[] = {
        {"[]", "s.json: document: expected an object"},
        {R"({"colour": 1})", "s.json: colour: unknown key"},
        {R"({"screens": {}})", "s.json: screens: expected an array"},
        {R"({"screens": [{"name": "A"}]})", R"(s.json: screens[0]: missing "frame")"},
        {R"({"screens": [{"frame": [0, 0, 100]}]})",
         "s.json: screens[0].frame: expected [x, y, width, height]"},
        {R"({"screens": [{"frame": [0, 0, -1, 5]}]})",
         "s.json: screens[0].frame: width and height must not be negative"},
        {R"({"screens": [{"frame": [0, 0, 9, 9], "currentSpace": "x"}]})",
         R"(s.json: screens[0].currentSpace: this screen has no Space named "x")"},
        {R"({"applications": [{"pid": 5}, {"pid": 5}]})", "s.json: applications[1].pid: pid 5 is used twice"},
        {R"({"applications": [{"pid": "5"}]})", "s.json: applications[0].pid: expected an integer"},
        {R"({"applications": [{"windows": [{"frame": [0, 0, 1, 1], "space": "nope"}]}]})",
         R"(s.json: applications[0].windows[0].space: no Space is named "nope")"},
        {R"({"applications": [{"windows": [{"title": "t"}]}]})",
         R"(s.json: applications[0].windows[0]: missing "frame")"},
        {R"({"applications": [{"windows": [{"frame": [0, 0, 1, 1], "faults": {"refuseMove": 12}}]}]})",
         "s.json: applications[0].windows[0].faults.refuseMove: expected an accessibility error code from "
         "-25214 "
         "to -25200"},
        {R"({"applications": [{"policy": "background"}]})",
         R"(s.json: applications[0].policy: expected "regular", "accessory" or "prohibited")"},
        {R"({"frontmost": 9})", "s.json: frontmost: no application has pid 9"},
        {R"({"spaceService": "maybe"})",
         R"(s.json: spaceService: expected "available", "unavailable" or "returnsNone")"},
        {R"({"windowManager": {"spaceWindowsShowDelay": -1}})",
         "s.json: windowManager.spaceWindowsShowDelay: expected a number of at least 0"},
        {R"({"windowManager": {"refusesWritesDuringScreenChange": {"wait": 1}}})",
         "s.json: windowManager.refusesWritesDuringScreenChange.wait: unknown key"},
    };
    // errorOf returns a std::string, so the comparison is of contents and not of pointers. A
    // failing case prints its JSON, and the remaining cases still run.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(SimScenario, OpenNumbersAndPidsAvoidOnesGivenLaterAndSpaceModesApply) {
    SimPlatform p;
    // The first application gives neither a pid nor a window number, and the second claims pid 500
    // and number 100. Numbers handed out must avoid claims that come later in the text.
    auto result = SimScenario::parse(R"({
        "screens": [{"frame": [0, 0, 800, 600], "uuid": "U"}],
        "applications": [
            {"windows": [{"frame": [0, 0, 100, 100]}]},
            {"pid": 500, "windows": [{"frame": [0, 0, 100, 100], "number": 100}]}
        ],
        "spaceService": "returnsNone"
    })",
                                     "s.json");
    // The operands streamed after the assertion are evaluated only when it fails, so taking the
    // Error out of the variant cannot throw on success.
    ASSERT_TRUE(std::holds_alternative<SimScenario>(result)) << std::get<SimScenario::Error>(result).message;
    std::get<SimScenario>(result).apply(p.desktop);
    EXPECT_EQ(p.desktop.runningApplications().size(), 2u);
    // Window 100 has to belong to the application that asked for it; the earlier window, which had
    // no number, must have received another.
    EXPECT_EQ(p.desktop.owner(WindowId{100}), 500);
    EXPECT_EQ(p.desktop.onScreenWindows(true)->size(), 2u);
    // With "returnsNone" the Space service counts as available but its query comes back empty,
    // which is a different state from "unavailable".
    EXPECT_TRUE(p.desktop.isAvailable());
    EXPECT_EQ(p.desktop.copyManagedDisplaySpaces(), std::nullopt);
}

TEST(SimScenario, TheWindowManagersMisbehavioursApplyOnceTheDesktopIsBuilt) {
    SimPlatform p;
    auto result = SimScenario::parse(R"({
        "screens": [{"frame": [0, 0, 800, 600], "uuid": "U",
                     "spaces": [{"name": "one"}, {"name": "two"}], "currentSpace": "two"}],
        "applications": [{"windows": [{"frame": [0, 0, 100, 100], "space": "two"},
                                      {"frame": [0, 0, 100, 100], "space": "one"}]}],
        "windowManager": {"spaceWindowsShowDelay": 0.2,
                          "refusesWritesDuringScreenChange": {"settle": 0.5, "error": -25204}}
    })",
                                     "s.json");
    ASSERT_TRUE(std::holds_alternative<SimScenario>(result)) << std::get<SimScenario::Error>(result).message;
    std::get<SimScenario>(result).apply(p.desktop);
    p.settle();
    // The two flags have no keys of their own in the file: giving a delay turns on late showing,
    // and giving the refusal object turns on refused writes. The error code -25204 arrives as
    // AXError::cannotComplete.
    EXPECT_EQ(p.desktop.windowManagerFaults(), (SimDesktop::WindowManagerFaults{
                                                   .showsSpaceWindowsLate = true,
                                                   .spaceWindowsShowDelay = 0.2,
                                                   .refusesWritesDuringScreenChange = true,
                                                   .screenChangeSettle = 0.5,
                                                   .screenChangeWriteError = AXError::cannotComplete,
                                               }));
    // The file's own switch to its current Space held nothing back, nor did its screen refuse writes.
    EXPECT_EQ(p.desktop.onScreenWindows(true)->size(), 1u);
    // Window 100 is the first in the file and lies on "two", the current Space, so it is the one
    // counted above. The write succeeds although the refusal fault is set, because applying the
    // scenario must not count as a screen change.
    EXPECT_EQ(p.desktop.setAttributeValue(p.desktop.element(WindowId{100}), ax::position, Point{10, 10}),
              AXError::success);
    EXPECT_EQ(p.desktop.frame(WindowId{100}).origin, (Point{10, 10}));
}

TEST(SimScenario, OpenPidsPassOverTheProgramsOwn) {
    // The last argument of parse is the running program's own pid. Two values are tried, so that
    // avoiding one fixed number is not enough.
    for (const int32_t own : {500, 501}) {
        // A fresh platform for each pass keeps the applications of the first out of the second
        // count.
        SimPlatform p;
        auto result = SimScenario::parse(R"({"applications": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})",
                                         "s.json", own);
        ASSERT_TRUE(std::holds_alternative<SimScenario>(result))
            << std::get<SimScenario::Error>(result).message;
        std::get<SimScenario>(result).apply(p.desktop);
        std::vector<int32_t> pids;
        for (const auto& app : p.desktop.runningApplications()) pids.push_back(app.processIdentifier);
        // Skipping a pid must move the numbering on, not lose an application: three go in without
        // pids and three must come out.
        EXPECT_EQ(pids.size(), 3u) << own;
        EXPECT_EQ(std::count(pids.begin(), pids.end(), own), 0) << own;
    }
}

}  // namespace
