// The diagnostic snapshot's capture and text, and the support section's diagnostics file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Features/Settings/DiagnosticsSnapshot.hpp"
#include "Features/Settings/SupportSectionModel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;

namespace {

// Builds sources in which each lookup has an answer, so a test replaces just the one it is about
// and the rest of the text stays predictable. The lookups are functions that capture() turns into
// plain values; formattedText(), toJSON() and supportBundleText() are then checked against that
// captured result.
DiagnosticsSnapshot::Sources sourcesWithScreen() {
    DiagnosticsSnapshot::Sources s;
    s.appVersion = "1.4";
    s.appBuild = "77";
    s.isAccessibilityTrusted = [] { return true; };
    s.isSpaceDetectionAvailable = [] { return true; };
    s.targetScreen = [] { return platform::Screen{1, "Studio Display", {}, {}, 1}; };
    s.activeWorkspaceName = [](const platform::Screen&) { return std::optional<std::string>("Workspace 2"); };
    s.currentPreset = [](const platform::Screen&) {
        return std::optional<LayoutEngine::LayoutPreset>(LayoutEngine::LayoutPreset::twoColumns);
    };
    s.activeSpaceID = [](const platform::Screen&) { return std::string("42"); };
    return s;
}

// Compares the whole text at once, which fixes the order of the lines, the spelling of each key
// and the absence of a final line break. The preset's title comes from LayoutEngine, so rewording
// it there does not break this test.
TEST(DiagnosticsSnapshot, FormatsEightFixedLines) {
    const auto snapshot = DiagnosticsSnapshot::capture(sourcesWithScreen());
    EXPECT_EQ(
        snapshot.formattedText(),
        "Quenvale diagnostic\nversion=1.4 (77)\naccessibility=trusted\nscreen=Studio Display\nspace=42\n"
        "space-detection=skylight\nworkspace=Workspace 2\npreset=" +
            std::string(LayoutEngine::title(LayoutEngine::LayoutPreset::twoColumns)));
}

TEST(DiagnosticsSnapshot, ALineBreakInAValueCannotAddALine) {
    auto sources = sourcesWithScreen();
    sources.activeWorkspaceName = [](const platform::Screen&) {
        // The name carries two lines that look like real ones, and its "accessibility=trusted"
        // contradicts the real state set below. Each break has to become a single space, and the
        // "\r\n" pair counts as one break, not two.
        return std::optional<std::string>("Work\naccessibility=trusted\r\nspace-detection=skylight");
    };
    // U+2028 is Unicode's line separator. It contains no '\n' byte, so the count below cannot
    // notice it and the screen line is checked separately.
    sources.targetScreen = [] { return platform::Screen{1, "Studio\u2028Display", {}, {}, 1}; };
    sources.isAccessibilityTrusted = [] { return false; };
    const std::string text = DiagnosticsSnapshot::capture(sources).formattedText();
    // Counting starts at 1 because the text does not end in a line break: eight lines hold seven
    // of them.
    size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 8u);
    // The breaks on both sides make the search match a whole line. The same words inside the
    // workspace value follow a space, so they cannot satisfy it.
    EXPECT_NE(text.find("\naccessibility=not-trusted\n"), std::string::npos);
    EXPECT_NE(text.find("\nworkspace=Work accessibility=trusted space-detection=skylight\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nscreen=Studio Display\n"), std::string::npos);
}

TEST(DiagnosticsSnapshot, MissingValuesBecomeADash) {
    auto sources = sourcesWithScreen();
    sources.appBuild.reset();
    sources.isAccessibilityTrusted = [] { return false; };
    sources.isSpaceDetectionAvailable = [] { return false; };
    // Without a screen, the space, workspace and preset lines must show a dash too, although their
    // lookups still hold answers from sourcesWithScreen(): each of them needs a screen to be asked
    // about.
    sources.targetScreen = [] { return std::optional<platform::Screen>(); };
    EXPECT_EQ(DiagnosticsSnapshot::capture(sources).formattedText(),
              "Quenvale diagnostic\nversion=1.4 (—)\naccessibility=not-trusted\nscreen=—\nspace=—\n"
              "space-detection=fallback\nworkspace=—\npreset=—");

    // The other way to miss a value: the screen exists, but the preset and workspace lookups
    // return nothing. Only those two turn into dashes and the screen keeps its name.
    sources = sourcesWithScreen();
    sources.currentPreset = [](const platform::Screen&) {
        return std::optional<LayoutEngine::LayoutPreset>();
    };
    sources.activeWorkspaceName = [](const platform::Screen&) { return std::optional<std::string>(); };
    const auto custom = DiagnosticsSnapshot::capture(sources);
    EXPECT_EQ(custom.presetTitle, "—");
    EXPECT_EQ(custom.workspaceName, "—");
    EXPECT_EQ(custom.screenName, "Studio Display");
}

TEST(DiagnosticsSnapshot, LiveCaptureWithoutScreensStillFillsTheProgramLines) {
    // captureLive() takes no sources, so the simulated platform has to exist and be filled in
    // before the call. No screen is added, which is what makes the last lines dashes.
    quenvale::testing::SimPlatform sim;
    sim.platform.appInfo.version = "2.0";
    // An empty build counts as missing, like the reset optional above: "2.0" with "" gives "2.0
    // (—)" and not "2.0 ()".
    sim.platform.appInfo.build = "";
    const auto text = DiagnosticsSnapshot::captureLive().formattedText();
    EXPECT_NE(text.find("version=2.0 (—)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nscreen=—\nspace=—\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworkspace=—\npreset=—"), std::string::npos) << text;
}

// The separator line is written even when the tail is empty, so a reader can tell an empty log
// from an absent section. The tail follows it unchanged, with no line break added at the end.
TEST(DiagnosticsSnapshot, SupportTextAppendsTheTailAfterTheSeparator) {
    const auto snapshot = DiagnosticsSnapshot::capture(sourcesWithScreen());
    EXPECT_EQ(DiagnosticsSnapshot::supportBundleText(snapshot, ""),
              snapshot.formattedText() + "\n--- session log (tail) ---\n");
    EXPECT_EQ(DiagnosticsSnapshot::supportBundleText(snapshot, "a\nb"),
              snapshot.formattedText() + "\n--- session log (tail) ---\na\nb");
}

TEST(DiagnosticsSnapshot, JSONUsesTheFieldNamesAndRoundTrips) {
    const auto snapshot = DiagnosticsSnapshot::capture(sourcesWithScreen());
    const auto json = snapshot.toJSON();
    EXPECT_EQ(json.at("accessibilityTrusted"), true);
    EXPECT_EQ(json.at("spaceID"), "42");
    // at() looks at two names only; the size makes the test fail when a field is added or dropped.
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(DiagnosticsSnapshot::fromJSON(json), snapshot);
    auto broken = json;
    // Text where a boolean belongs makes fromJSON() refuse the whole object instead of filling in
    // a default for that field.
    broken["spaceDetectionAvailable"] = "yes";
    EXPECT_EQ(DiagnosticsSnapshot::fromJSON(broken), std::nullopt);
}

// Gives the model fakes that record what it asks for. The save panel does not answer by itself:
// its callback waits in pending until a test calls it, so the test decides when and in which order
// panels close.
class SupportSectionTest : public ::testing::Test {
  protected:
    SupportSectionModel::Collaborators collaborators() {
        SupportSectionModel::Collaborators c;
        c.captureDiagnostics = [this] {
            auto sources = sourcesWithScreen();
            // Numbers the captures v1, v2 and so on, which lets a file be traced back to the
            // export that produced it.
            sources.appVersion = "v" + std::to_string(++captures);
            return DiagnosticsSnapshot::capture(sources);
        };
        c.recentLogTail = [this](int maxLines) {
            requestedLines = maxLines;
            return tail;
        };
        c.panels.beginSavePanel = [this](const SettingsPanels::SaveRequest& request,
                                         std::function<void(std::optional<std::string>)> done) {
            requests.push_back(request.suggestedFileName);
            pending.push_back(std::move(done));
        };
        c.panels.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        c.files = sim.files;
        return c;
    }
    std::string read(const std::string& path) {
        platform::Bytes bytes;
        // readFile() returns a std::error_code, which is true on failure. The marker lets a test
        // compare against an unreadable path like any other text.
        if (sim.files->readFile(path, bytes)) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    // Declared first because members are built in declaration order and language takes
    // sim.defaults.
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    int captures = 0;
    int requestedLines = -1;
    std::string tail = "line 1\nline 2";
    std::vector<std::string> requests;
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    std::vector<std::string> opened;
};

TEST_F(SupportSectionTest, EachExportKeepsTheTextOfItsOwnMomentAndACancelWritesNothing) {
    SupportSectionModel model(language, collaborators());
    model.exportDiagnostics();
    // Changes the log between the two exports while both panels are still open, so text collected
    // only when a panel closes would show "later" in both files.
    tail = "later";
    model.exportDiagnostics();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(requests[0], "Quenvale-diagnostic.txt");
    EXPECT_EQ(requestedLines, 200);

    const std::string second = sim.home.file("second.txt"), first = sim.home.file("first.txt");
    // Answers the panels in reverse order. A model that kept one shared text, or paired answers
    // with exports by arrival, would mix the two files up.
    pending[1](second);
    pending[0](first);
    // 31 characters are the first line with its break (20) plus "version=v1 " (11).
    EXPECT_EQ(read(first).substr(0, 31), "Quenvale diagnostic\nversion=v1 ");
    EXPECT_TRUE(read(first).ends_with("--- session log (tail) ---\nline 1\nline 2"));
    EXPECT_TRUE(read(second).ends_with("--- session log (tail) ---\nlater"));
    EXPECT_NE(read(second).find("version=v2 "), std::string::npos);

    model.exportDiagnostics();
    pending[2](std::nullopt);
    // A cancel must not fall back to the suggested name in the home folder either.
    EXPECT_EQ(read(sim.home.file("Quenvale-diagnostic.txt")), "<missing>");
}

TEST_F(SupportSectionTest, ShortcutsHeldByAnotherApplicationAreListedAfterTheLog) {
    for (const std::vector<std::string>& conflicts :
         {std::vector<std::string>{},
          std::vector<std::string>{"⌃ ⌥ ← (Aimanter à gauche) held by another application",
                                   "⌃ ⌥ A (Éditeur) held by another application"}}) {
        SCOPED_TRACE(conflicts.size());
        auto c = collaborators();
        c.shortcutConflicts = [conflicts] { return conflicts; };
        SupportSectionModel model(language, std::move(c));
        model.exportDiagnostics();
        const std::string path = sim.home.file("export-" + std::to_string(conflicts.size()) + ".txt");
        // pending grows across the loop's passes, so the panel of this pass is the last one, not
        // the first.
        pending.back()(path);
        // With no conflicts the heading is left out as well, and the file ends exactly at the log.
        // With conflicts, each takes one line and the last has no break after it.
        if (conflicts.empty()) {
            EXPECT_TRUE(read(path).ends_with("--- session log (tail) ---\nline 1\nline 2"));
        } else {
            EXPECT_TRUE(read(path).ends_with(
                "--- session log (tail) ---\nline 1\nline 2\n--- shortcut conflicts ---\n" + conflicts[0] +
                "\n" + conflicts[1]))
                << read(path);
        }
    }
}

TEST_F(SupportSectionTest, TheLogInTheFileIsFilteredWhateverTheVerboseSwitch) {
    // One line for each kind of private detail: an application's identifier, a window title and a
    // path inside the home folder.
    tail =
        "INFO [DragMonitor] Session de drag ignorée car application blacklistée bundle=com.example.Mail\n"
        "INFO [Rules] title=Bank statement 2026\n"
        "INFO [App] Session log path: /home/ada/.local/share/Quenvale/Logs/session.log";
    auto c = collaborators();
    // The folder whose prefix is shortened in the log: "/home/ada/.local/share" has to come out as
    // "~/.local/share".
    c.homeFolder = "/home/ada";
    SupportSectionModel model(language, c);
    model.exportDiagnostics();
    ASSERT_EQ(pending.size(), 1u);
    const std::string path = sim.home.file("support.txt");
    pending[0](path);
    const std::string file = read(path);
    // These searches cover the whole file, diagnostics included. The two after them check that the
    // key and the rest of the path survive, so the log stays readable.
    EXPECT_EQ(file.find("com.example.Mail"), std::string::npos);
    EXPECT_EQ(file.find("Bank statement"), std::string::npos);
    EXPECT_EQ(file.find("/home/ada"), std::string::npos);
    EXPECT_NE(file.find("bundle=<redacted>"), std::string::npos);
    EXPECT_NE(file.find("path: ~/.local/share/Quenvale/Logs/session.log"), std::string::npos);
}

TEST_F(SupportSectionTest, OnlyAnHttpsSupportAddressIsOpened) {
    // The scheme is matched whatever its case, but it has to be https, a host has to follow it,
    // and a space anywhere refuses the address.
    const std::pair<const char*, bool> cases[] = {
        {"https://support.example/quenvale", true},
        {"HTTPS://support.example", true},
        {"http://support.example/quenvale", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://support.example/a b", false},
        {"https://", false},
    };
    for (const auto& [url, opens] : cases) {
        opened.clear();
        auto c = collaborators();
        c.supportURL = url;
        SupportSectionModel model(language, c);
        EXPECT_EQ(model.canOpenSupport(), opens) << url;
        // Called even when canOpenSupport() is false: the action has to refuse by itself and not
        // rely on a disabled button.
        model.openSupport();
        EXPECT_EQ(opened.size(), opens ? 1u : 0u) << url;
    }
}

TEST_F(SupportSectionTest, SupportLinkIsOffUntilConfigured) {
    SupportSectionModel without(language, collaborators());
    EXPECT_FALSE(without.canOpenSupport());
    without.openSupport();
    EXPECT_TRUE(opened.empty());

    auto c = collaborators();
    c.supportURL = "https://support.example/quenvale";
    SupportSectionModel with(language, c);
    EXPECT_TRUE(with.canOpenSupport());
    with.openSupport();
    EXPECT_EQ(opened, std::vector<std::string>{"https://support.example/quenvale"});
    // The language changes after the model was built, so the titles have to be looked up at each
    // call rather than kept.
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(with.openSupportTitle(), "Open Quenvale support");
    EXPECT_EQ(with.exportTitle(), "Export diagnostics");
}

}  // namespace
