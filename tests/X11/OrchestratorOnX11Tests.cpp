// The orchestrator on a real X11 desktop: a rule saved in the settings while its window is open, and a
// window that will not stay in its zone, pass after pass.
#include <sstream>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/Settings/RulesSettingsModel.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "X11/InstalledDesktopFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing::x11;

namespace {

class OrchestratorOnX11 : public InstalledDesktopFixture {
  protected:
    void SetUp() override {
        InstalledDesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        orchestrator =
            std::make_shared<LayoutTransactionOrchestrator>(LayoutTransactionOrchestrator::Dependencies{});
    }
    void TearDown() override {
        orchestrator.reset();
        InstalledDesktopFixture::TearDown();
    }

    // How many session log lines at `level` in the orchestrator's category contain `text`.
    static size_t countLines(const std::string& level, const std::string& text) {
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        const std::string tag = "[" + level + "] [" + LayoutTransactionOrchestrator::logCategory + "] ";
        size_t count = 0;
        // Lines quoted in an incident's context are indented.
        for (std::string line; std::getline(tail, line);)
            count += !line.starts_with(" ") && line.find(tag) != std::string::npos &&
                     line.find(text) != std::string::npos;
        return count;
    }

    // The screen's zones: two columns; the window rectangle of the one at `index`.
    platform::Rect useTwoColumns(const platform::Screen& screen, size_t index) {
        const auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen);
        orchestrator->layoutEngine().save(zones, screen);
        return orchestrator->layoutEngine().snappedWindowRect(zones.at(index), zones, screen);
    }
    // A screen rectangle in the server's root coordinates (the primary monitor is the root's corner).
    static ServerProbe::Box rootBox(const platform::Rect& r) {
        return {static_cast<long>(r.minX()), static_cast<long>(kLeftHeight - r.maxY()),
                static_cast<long>(r.width()), static_cast<long>(r.height())};
    }

    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator;
};

// A rule written in the settings' rules tab while its terminal is open, and after passes that saw the
// terminal without it, moves the terminal into its zone at the next reconcile, without a restart.
TEST_F(OrchestratorOnX11, ARuleSavedInTheSettingsWhileItsWindowIsOpenMovesItAtTheNextReconcile) {
    auto viewer = session->launch({.cls = "Viewer", .title = "Photos", .size = "500x400"});
    auto terminal = session->launch({.cls = "XTerm", .title = "Shell", .size = "500x400", .at = "100,100"});
    auto& o = *orchestrator;
    const platform::Screen screen = desktop->screens().at(0);
    const platform::Rect left = useTwoColumns(screen, 0);
    const platform::Rect right = useTwoColumns(screen, 1);
    ASSERT_TRUE(o.windowManager().snapWindow(windowElement(viewer), left,
                                             WindowManager::SnapAnimationStyle::instant));
    const ScreenID screenID = o.screenID(screen);
    ASSERT_TRUE(spin([&] { return o.orderedVisibleWindowSnapshots(screen, screenID).size() == 2; }));
    const WindowID shell = WindowID::resolve(windowElement(terminal));
    o.reconcileState(screen);
    o.reconcileState(screen);
    ASSERT_EQ(o.placements().assignments(screenID).size(), 1u) << "the viewer, in its zone";
    ASSERT_FALSE(o.placements().assignment(shell, screenID));

    AppLanguageStore language(defaults);
    RulesSettingsModel rulesTab(defaults, language, [] { return std::nullopt; });
    rulesTab.appear();
    rulesTab.beginNewRule();
    RuleDraft& draft = *rulesTab.mutableEditedRule();
    draft.name = "Shell on the right";
    draft.conditions.at(0).field = RuleConditionField::windowTitle;
    draft.conditions.at(0).comparison = RuleComparison::equals;
    draft.conditions.at(0).value = "Shell";
    draft.actionKind = RuleActionKind::assignToZone;
    draft.zoneID = "preset-right";
    rulesTab.saveEditedRule();
    o.reconcileState(screen);

    const auto assignment = o.placements().assignment(shell, screenID);
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->zoneID, "preset-right");
    EXPECT_TRUE(spin([&] { return probe->frame(terminal.windows[0]) == rootBox(right); }))
        << "the terminal is at " << *probe->frame(terminal.windows[0]);
}

// The client asks for its own size again after every configure: each pass moves it into its zone, and it
// is back at its own size before the next. The program passes it again by itself after each failed pass,
// and the third gives the zone up.
TEST_F(OrchestratorOnX11, AWindowThatPutsItselfBackAfterEveryMoveLosesItsZoneAtTheThirdPass) {
    auto client =
        session->launch({.cls = "Stubborn", .size = "500x400", .at = "100,100", .extra = {"--stay"}});
    auto& o = *orchestrator;
    const platform::Screen screen = desktop->screens().at(0);
    const platform::Rect target = useTwoColumns(screen, 0);
    const ScreenID screenID = o.screenID(screen);
    const WindowID window = WindowID::resolve(windowElement(client));
    ASSERT_TRUE(spin([&] { return !o.orderedVisibleWindowSnapshots(screen, screenID).empty(); }));
    // The window manager frames and places the window a moment after it appears, later still on a busy
    // machine: the passes start once the program sees the frame the window keeps, where it keeps it, or
    // the first would take the bare window for where it was and its return for a move elsewhere.
    ASSERT_TRUE(spin([&] {
        const auto kept = probe->frame(client.windows[0]);
        const auto seen = o.windowManager().currentFrame(windowElement(client));
        return kept && seen && rootBox(*seen) == *kept;
    }));
    o.placements().place({window, screenID, "preset-left"}, WindowPlacementRecord::Placer::program);
    const auto own = probe->frame(client.windows[0]);
    const std::string failure = "window=" + window.canonicalValue() + " screen=" + screen.localizedName +
                                " targetRect=" + platform::toString(target) + " failures=";

    o.applyStoredAssignments(screen);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        const bool last = pass == 3;
        const std::string said =
            last ? "Stored assignment apply failed " + failure + "3"
                 : "Stored assignment transient snap failure " + failure + std::to_string(pass);
        // Told once the client has answered and the write has had the time to settle.
        ASSERT_TRUE(spin([&] { return countLines(last ? "ERROR" : "WARN", said) == 1; }, 15))
            << SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity) << " frame "
            << ::testing::PrintToString(probe->frame(client.windows[0]));
        EXPECT_EQ(probe->frame(client.windows[0]), own) << "the client keeps its own frame";
        EXPECT_EQ(o.placements().assignment(window, screenID).has_value(), !last);
    }
    EXPECT_EQ(countLines("WARN", "Stored assignment transient snap failure " + failure), 2u);
    EXPECT_EQ(countLines("ERROR", "Stored assignment apply failed " + failure), 1u);
}

}  // namespace
