// The shortcuts the key monitor takes from the desktop while it runs: every bound shortcut, the join and
// Escape only while they do something, in step with the bindings and the keyboard profile, and the ones
// another application holds reported once per binding and run; the drag's Escape acts while a button is held
// even where another application holds it.
#include <gtest/gtest.h>

#include <algorithm>

#include "Features/Settings/SupportSectionModel.hpp"
#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Features/Shortcuts/ShortcutMonitorFixture.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace shortcut_grab_tests {

constexpr uint64_t kCtrl = modifiers::control, kOpt = modifiers::option, kCmd = modifiers::command,
                   kShift = modifiers::shift;

class ShortcutGrabs : public ShortcutMonitorTest {
  protected:
    bool grabbed(uint16_t keyCode, uint64_t flags) const {
        return sim.desktop.grabbedKeys().count(KeyCombination{keyCode, flags}) > 0;
    }
    // Escape is taken with every combination of modifier keys, or not at all.
    int escapeGrabs() const {
        const auto keys = sim.desktop.grabbedKeys();
        return static_cast<int>(std::count_if(keys.begin(), keys.end(), [](const KeyCombination& k) {
            return k.keyCode == ShortcutMonitor::escapeKeyCode;
        }));
    }
    bool joinGrabbed() const {
        const Def join = shortcuts->editingShortcut(EA::join);
        return grabbed(join.keyCode, join.modifierFlags());
    }
    std::vector<std::string> conflictLines() const {
        std::vector<std::string> lines;
        for (const auto& line : logLines("WARN")) {
            if (line.find("Raccourci déjà réservé par une autre application") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(ShortcutGrabs, EveryBoundShortcutIsTakenWhileTheMonitorRunsAndReleasedWithIt) {
    EXPECT_TRUE(sim.desktop.grabbedKeys().empty());
    monitor();
    const struct {
        const char* action;
        uint16_t keyCode;
        uint64_t flags;
    } taken[] = {
        {"snap left", 123, kCtrl | kOpt},
        {"snap centre", 36, kCtrl | kOpt},
        {"editor", 1, kCtrl | kOpt},
        {"workspace 1", 18, kCtrl | kOpt | kCmd},
        {"send to next workspace", 124, kCtrl | kOpt | kCmd | kShift},
        {"cycle presets", 35, kOpt | kCmd},
        {"focus left", 123, kCtrl | kOpt | kShift},
        {"float", 3, kOpt | kCmd},
    };
    for (const auto& t : taken) EXPECT_TRUE(grabbed(t.keyCode, t.flags)) << t.action;
    // Only the exact combinations: the same key with one more modifier stays with the application.
    EXPECT_FALSE(grabbed(36, kCtrl | kOpt | kShift));
    EXPECT_FALSE(grabbed(123, kCtrl));
    EXPECT_FALSE(joinGrabbed());
    EXPECT_EQ(escapeGrabs(), 0);

    releaseMonitor();
    EXPECT_TRUE(sim.desktop.grabbedKeys().empty());
}

TEST_F(ShortcutGrabs, ANewBindingOrKeyboardProfileTakesTheKeysThatNowTriggerIt) {
    monitor();
    shortcuts->setGlobalShortcut(Def(35, kCtrl | kShift), GA::cyclePresetForward);
    EXPECT_TRUE(grabbed(35, kCtrl | kShift));
    EXPECT_FALSE(grabbed(35, kOpt | kCmd));

    // Under the PC profile the Windows key sends command and Alt option, so a definition on control and
    // command is typed with Control and Alt.
    shortcuts->setWorkspaceShortcut(Def(37, kCtrl | kCmd), WA::memorizeCurrent);
    EXPECT_TRUE(grabbed(37, kCtrl | kCmd));
    shortcuts->setKeyboardProfile(ShortcutManager::KeyboardProfile::pcWindows);
    EXPECT_TRUE(grabbed(37, kCtrl | kOpt));
    EXPECT_FALSE(grabbed(37, kCtrl | kCmd));
    // What is taken is what the monitor acts on.
    platform::Event typed = key(Def(37, kCtrl | kOpt));
    EXPECT_EQ(monitor().matchingWorkspaceAction(typed), WA::memorizeCurrent);
}

TEST_F(ShortcutGrabs, EscapeAndTheJoinAreTakenOnlyWhileTheyEndOrJoinSomething) {
    const WindowId w = window(Rect(100, 100, 600, 400));
    monitor();
    struct Case {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
        bool join;
    } cases[] = {
        {"grid editor", [&] { state().enterEditing(screen()); }, [&] { state().cancelEditing("test"); },
         true},
        {"drag",
         [&] {
             state().beginDragging(sim.desktop.element(w), frame(w), screen(),
                                   LayoutEngine::shared().zones(screen()));
         },
         [&] { state().cancelDragging(); }, false},
        {"preset picker", [&] { record.setPickerVisible(true); }, [&] { record.setPickerVisible(false); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.begin();
        sim.settle();
        EXPECT_EQ(escapeGrabs(), 16);
        EXPECT_EQ(joinGrabbed(), c.join);
        c.end();
        sim.settle();
        EXPECT_EQ(escapeGrabs(), 0);
        EXPECT_FALSE(joinGrabbed());
    }
}

TEST_F(ShortcutGrabs, AShortcutAnotherApplicationHoldsIsReportedOncePerBindingAndRun) {
    sim.desktop.setKeyHeldByAnotherClient({123, kCtrl | kOpt}, true);
    monitor();
    ASSERT_EQ(conflictLines().size(), 1u);
    EXPECT_NE(conflictLines()[0].find(shortcuts->displayString(Direction::left)), std::string::npos);
    EXPECT_NE(conflictLines()[0].find("Aimanter à gauche"), std::string::npos);
    EXPECT_EQ(sim.desktop.conflictingKeys(), (std::set<KeyCombination>{{123, kCtrl | kOpt}}));

    // A monitor made again in the same run, and a drag that re-grabs, say nothing new.
    releaseMonitor();
    monitor();
    const WindowId w = window(Rect(100, 100, 600, 400));
    state().beginDragging(sim.desktop.element(w), frame(w), screen(), LayoutEngine::shared().zones(screen()));
    sim.settle();
    EXPECT_EQ(conflictLines().size(), 1u);

    // A key another application takes while the monitor runs is reported when it happens.
    sim.desktop.setKeyHeldByAnotherClient({1, kCtrl | kOpt}, true);
    ASSERT_EQ(conflictLines().size(), 2u);
    EXPECT_NE(conflictLines()[1].find(ShortcutManager::settingsLabel(EA::toggleEditor)), std::string::npos);

    // Escape, taken during the drag with every modifier combination, names the one held elsewhere.
    sim.desktop.setKeyHeldByAnotherClient({ShortcutMonitor::escapeKeyCode, kOpt}, true);
    ASSERT_EQ(conflictLines().size(), 3u);
    EXPECT_NE(conflictLines()[2].find(
                  ": " + shortcuts->displayString(Def(ShortcutMonitor::escapeKeyCode, kOpt)) + " ("),
              std::string::npos)
        << conflictLines()[2];

    const auto lines = ShortcutGrabConflicts::shared()->diagnosticsLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              shortcuts->displayString(Direction::left) + " (Aimanter à gauche) held by another application");
}

// A window manager that binds Alt+Escape holds it, but not while it moves a window itself (it holds the whole
// keyboard then): the drag's Alt+Escape ends the drag while the button is held. Without a button, or while
// Escape ends something else, the press stays the other application's.
TEST_F(ShortcutGrabs, TheEscapeOfADragAnotherApplicationHoldsEndsTheDragOnlyWhileAButtonIsHeld) {
    sim.desktop.setKeyHeldByAnotherClient({ShortcutMonitor::escapeKeyCode, kOpt}, true);
    const WindowId w = window(Rect(100, 100, 600, 400));
    monitor();
    const struct {
        const char* name;
        bool drag;
        uint32_t buttons;
        int cancels;
        bool editorStaysOpen;
    } cases[] = {
        {"a drag, the button held", true, 1, 1, false},
        {"a drag, no button held", true, 0, 0, false},
        {"the grid editor, the button held", false, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dragCancels = 0;
        if (c.drag) {
            state().beginDragging(sim.desktop.element(w), frame(w), screen(),
                                  LayoutEngine::shared().zones(screen()));
        } else {
            state().enterEditing(screen());
        }
        sim.settle();
        sim.desktop.setPressedMouseButtons(c.buttons);
        sim.desktop.injectEvent(escape(kOpt), EventTarget::otherApplication);
        sim.settle();
        sim.desktop.setPressedMouseButtons(0);
        EXPECT_EQ(dragCancels, c.cancels);
        EXPECT_EQ(state().isEditing(), c.editorStaysOpen);
        state().cancelDragging();
        state().cancelEditing("test");
        sim.settle();
    }
}

// The diagnostics file a user sends says which shortcuts do not work when it is written: a conflict
// resolved since is not in it.
TEST_F(ShortcutGrabs, TheDiagnosticsFileListsOnlyTheShortcutsAnotherApplicationHoldsWhenItIsWritten) {
    AppLanguageStore language(sim.defaults);
    const auto conflictsInFile = [&] {
        auto collaborators = SupportSectionModel::Collaborators::live();
        const std::string path = sim.home.file("diagnostic.txt");
        collaborators.panels.beginSavePanel = [&](const SettingsPanels::SaveRequest&,
                                                  std::function<void(std::optional<std::string>)> done) {
            done(path);
        };
        SupportSectionModel(language, std::move(collaborators)).exportDiagnostics();
        platform::Bytes bytes;
        if (sim.files->readFile(path, bytes)) return std::string("<missing>");
        const std::string file(bytes.begin(), bytes.end());
        const auto at = file.find(SupportSectionModel::shortcutConflictsSeparator);
        return at == std::string::npos ? std::string() : file.substr(at);
    };
    sim.desktop.setKeyHeldByAnotherClient({123, kCtrl | kOpt}, true);
    sim.desktop.setKeyHeldByAnotherClient({124, kCtrl | kOpt}, true);
    monitor();
    const std::string left = shortcuts->displayString(Direction::left) + " (Aimanter à gauche)";
    const std::string right = shortcuts->displayString(Direction::right) + " (Aimanter à droite)";
    EXPECT_EQ(conflictsInFile(), "--- shortcut conflicts ---\n" + left + " held by another application\n" +
                                     right + " held by another application");

    sim.desktop.setKeyHeldByAnotherClient({123, kCtrl | kOpt}, false);
    EXPECT_EQ(conflictsInFile(), "--- shortcut conflicts ---\n" + right + " held by another application");
    sim.desktop.setKeyHeldByAnotherClient({124, kCtrl | kOpt}, false);
    EXPECT_EQ(conflictsInFile(), "");
}

// Counts the keys named: a conflict report names its shortcut, taking the keys names none.
class NamingLayout : public KeyboardLayout {
  public:
    std::optional<std::string> character(uint16_t keyCode) const override {
        named.push_back(keyCode);
        return "k";
    }
    mutable std::vector<uint16_t> named;
};

TEST_F(ShortcutGrabs, TakingTheKeysNamesOnlyTheShortcutAnotherApplicationHoldsAndOnce) {
    NamingLayout layout;
    shortcuts = std::make_shared<ShortcutManager>(sim.defaults, &layout);
    const Def toggle = shortcuts->editingShortcut(EA::toggleEditor);  // a letter: the layout names it
    sim.desktop.setKeyHeldByAnotherClient({toggle.keyCode, toggle.modifierFlags()}, true);
    monitor();
    const Def activate1 = shortcuts->workspaceShortcut(WA::activate1);  // a digit, taken and never named
    EXPECT_TRUE(grabbed(activate1.keyCode, activate1.modifierFlags()));
    EXPECT_EQ(layout.named, (std::vector<uint16_t>{toggle.keyCode}));
    ASSERT_EQ(conflictLines().size(), 1u);
    EXPECT_NE(conflictLines()[0].find(shortcuts->displayString(toggle)), std::string::npos)
        << conflictLines()[0];
}

TEST_F(ShortcutGrabs, AShortcutAnotherApplicationHoldsDoesNothingIsMarkedAndIsLoggedOnceTakenBack) {
    const auto conflicts = ShortcutGrabConflicts::shared();
    const auto w = window(Rect(300, 200, 600, 400));
    const Rect before = frame(w);
    sim.desktop.setKeyHeldByAnotherClient({123, kCtrl | kOpt}, true);
    monitor();
    EXPECT_TRUE(conflicts->isHeldElsewhere("Aimanter à gauche"));
    EXPECT_FALSE(conflicts->isHeldElsewhere("Aimanter à droite"));
    sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::left)), EventTarget::otherApplication);
    settleAnimations();
    EXPECT_EQ(frame(w), before);
    EXPECT_EQ(snappedNotifications, 0);

    sim.desktop.setKeyHeldByAnotherClient({123, kCtrl | kOpt}, false);
    EXPECT_FALSE(conflicts->isHeldElsewhere("Aimanter à gauche"));
    const auto taken = logLines("INFO");
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), "Raccourci désormais pris par Quenvale, libéré par l'autre application: " +
                                shortcuts->displayString(Direction::left) + " (Aimanter à gauche)");
    sim.desktop.injectEvent(key(shortcuts->shortcut(Direction::left)), EventTarget::otherApplication);
    settleAnimations();
    EXPECT_EQ(snappedNotifications, 1);

    // Stopped, the monitor marks nothing.
    sim.desktop.setKeyHeldByAnotherClient({124, kCtrl | kOpt}, true);
    EXPECT_TRUE(conflicts->isHeldElsewhere("Aimanter à droite"));
    releaseMonitor();
    EXPECT_FALSE(conflicts->isHeldElsewhere("Aimanter à droite"));
}

}  // namespace shortcut_grab_tests
