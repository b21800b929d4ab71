// The HUD controller on the simulated desktop: what each published state puts on the panel, the grid
// editor's pointer gestures through local monitors, the panel's buttons, and snap assist refreshes.
#include <gtest/gtest.h>

#include <sstream>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/State/StateManagerFixture.hpp"
#include "Features/HUD/HUDController.hpp"
#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Event;
using platform::EventType;
using platform::Point;
using platform::Rect;
using Target = SimDesktop::EventTarget;
using Slot = LayoutTransactionOrchestrator::SnapAssistDisplaySlot;

namespace {

// Draws nothing and keeps a record of what its owner asked.
class RecordingSnapHUDPanel : public HeadlessSnapHUDPanel {
  public:
    // Each override records the call first and then forwards it, so the headless panel's
    // behaviour, its resize gestures included, stays in place beneath the record.
    void show(const HUDRenderModel& model) override {
        calls.push_back("show");
        shown.push_back(model);
        HeadlessSnapHUDPanel::show(model);
    }
    void hide() override {
        calls.push_back("hide");
        HeadlessSnapHUDPanel::hide();
    }
    void setSelectedZoneIDs(const std::set<std::string>& ids) override {
        selections.push_back(ids);
        HeadlessSnapHUDPanel::setSelectedZoneIDs(ids);
    }
    void setEditingOperationStatusText(const std::optional<std::string>& text) override {
        statusTexts.push_back(text);
        HeadlessSnapHUDPanel::setEditingOperationStatusText(text);
    }

    // Holds shows and hides in their order. Selections and status texts have lists of their own,
    // so a comparison with {"hide"} is not disturbed by them.
    std::vector<std::string> calls;
    std::vector<HUDRenderModel> shown;
    std::vector<std::set<std::string>> selections;
    std::vector<std::optional<std::string>> statusTexts;
};

// Snap assist's answers as a test sets them, and the placements asked for.
struct FakeSnapAssist {
    // The screen commands target; none: the desktop's, as the program resolves it.
    std::optional<platform::Screen> target;
    std::vector<Slot> slots;
    // The free zones; when none are set, those the offers are for (the offers are for free zones only).
    std::vector<Slot> freeZones;
    std::optional<SnapAssistPlanner::EmptyReason> reason;
    std::vector<std::string> placements;
    // The completion of the last docked placement, kept so that a test can choose when it ends and
    // whether it succeeded.
    std::function<void(bool)> pendingDocked;
    // Counts calls to displaySlots, the costly part of a refresh; asking for the free zones is not
    // counted.
    int offersBuilt = 0;

    // The callbacks capture this object and read its fields at each call, so answers can be
    // changed between refreshes. It must outlive the controller that holds them.
    HUDController::SnapAssistSource source() {
        HUDController::SnapAssistSource s;
        // With no target set, the real resolver decides and gets the caller's pointer function, so
        // a pointer read happens just when the resolver asks for one.
        s.commandTargetScreen = [this](const std::function<Point()>& mouse) {
            return target ? target : ActiveScreenResolver::shared().commandTargetScreen(mouse);
        };
        s.displaySlots = [this](const platform::Screen&) {
            ++offersBuilt;
            return slots;
        };
        s.emptyZoneDisplaySlots = [this](const platform::Screen&) {
            // Unless a test sets them, the free zones follow the offers with ID and title alone:
            // an offer of window 7 for z1 yields a free z1 without a candidate.
            if (!freeZones.empty()) return freeZones;
            std::vector<Slot> free;
            for (const auto& slot : slots) free.push_back({slot.zoneID, slot.zoneTitle, {}, {}});
            return free;
        };
        s.emptyReason = [this](const platform::Screen&) { return reason; };
        // Reports failure for every placement, so a refresh seen after a selection cannot have
        // depended on success.
        s.assignWindow = [this](const WindowID& id, const std::string& zone, const platform::Screen&) {
            placements.push_back("assign " + id.canonicalValue() + " " + zone);
            return false;
        };
        s.placeDockedWindow = [this](const WindowID& id, const std::string& zone, const platform::Screen&,
                                     std::function<void(bool)> done) {
            placements.push_back("dock " + id.canonicalValue() + " " + zone);
            pendingDocked = std::move(done);
        };
        return s;
    }
};

// The simulated desktop's screens, counting how often the pointer's location is asked for: on X11 each
// time is a round trip to the display server.
class PointerCountingScreens final : public platform::Screens {
  public:
    explicit PointerCountingScreens(const platform::Screens& desktop) : desktop_(desktop) {}
    std::vector<platform::Screen> screens() const override { return desktop_.screens(); }
    std::optional<platform::Screen> mainScreen() const override { return desktop_.mainScreen(); }
    // The count is mutable because the interface declares this method const. The other queries are
    // forwarded without counting.
    Point mouseLocation() const override {
        ++pointerReads;
        return desktop_.mouseLocation();
    }
    uint32_t pressedMouseButtons() const override { return desktop_.pressedMouseButtons(); }
    std::optional<std::string> displayUUID(uint32_t screenNumber) const override {
        return desktop_.displayUUID(screenNumber);
    }
    mutable int pointerReads = 0;

  private:
    const platform::Screens& desktop_;
};

// Without a window the candidate list stays empty, which makes a free zone with nothing to offer.
// Window number 7 appears in the recorded placements as "window-7".
Slot slotWith(std::string zoneID, std::optional<uint32_t> window) {
    Slot slot;
    slot.zoneID = std::move(zoneID);
    slot.zoneTitle = "Zone";
    if (window) slot.candidates.push_back({WindowID::cgWindowID(*window), "App", "Title", "com.example.app"});
    return slot;
}

// Joins a real state manager, running on scripted transactions, to the controller, a recording
// panel and a fake snap assist. Tests inject pointer events or post notifications, call settle()
// to deliver what was queued, and then read the edit session and the records.
class HUDControllerTest : public ::testing::Test {
  protected:
    HUDControllerTest() {
        sim.desktop.setSpaceServiceAvailable(false);
        sim.addScreen();
        StateManager::Dependencies sd;
        sd.orchestration = orchestration.make(sim.queue);
        sd.activateApplication = [] {};
        manager = StateManager::create(std::move(sd));
        // Pins commands to the one screen, so no refresh needs the pointer unless a test clears
        // the target.
        snapAssist.target = screen();

        HUDController::Dependencies d;
        d.stateManager = manager;
        d.panel = panel;
        d.shortcutManager = std::make_shared<ShortcutManager>(sim.defaults);
        d.snapAssistPanel = assistPanel;
        d.snapAssist = snapAssist.source();
        // The controller keeps the address of this wrapper, which passes every query on to the
        // simulated desktop.
        d.screens = &screens;
        controller = HUDController::create(std::move(d));
        controller->start();
        // Delivers the initial idle state, so each test starts with a single hide already
        // recorded.
        sim.settle();
    }

    platform::Screen screen() const { return sim.desktop.screens().front(); }
    // Reads the live edit session, which exists while the editor is open. The copy it returns does
    // not follow later changes.
    std::vector<LayoutEngine::Zone> editedZones() const { return manager->editSession()->zones; }
    std::set<std::string> selection() const { return manager->editSession()->selectedZoneIDs; }
    // Settles so that the editor has been drawn before the test goes on. A failed ASSERT leaves
    // this helper and is recorded, but does not by itself end the calling test.
    void openEditor() {
        manager->enterEditing(screen());
        sim.settle();
        ASSERT_TRUE(manager->isEditing());
        ASSERT_GE(editedZones().size(), 2u);
    }
    Point centre(size_t zone) const { return editedZones()[zone].rect.center(); }
    // On the edge between the first two zones, halfway up their common height.
    Point firstEdge() const {
        // Takes the middle of the gap, as the zones may not touch: with edges at 700 and 710 the x
        // would be 705.
        const auto z = editedZones();
        return {(z[0].rect.maxX() + z[1].rect.minX()) / 2, z[0].rect.midY()};
    }
    // Whether the event reached its window.
    bool send(EventType type, Point at, uint64_t flags = 0) {
        Event e;
        e.type = type;
        e.location = at;
        e.modifierFlags = flags;
        return sim.desktop.injectEvent(e, Target::thisApplication).has_value();
    }
    // Reduces the recorded intents to the splits, each as the zone's ID and its direction, in the
    // order in which they were asked for.
    std::vector<std::string> splits() const {
        std::vector<std::string> out;
        for (const auto& intent : orchestration.intents) {
            if (const auto* s = std::get_if<LayoutMutationIntent::Split>(&intent.value))
                out.push_back(s->zoneID + (s->direction == LayoutTransactionSplitDirection::vertical
                                               ? " vertical"
                                               : " horizontal"));
        }
        return out;
    }
    size_t hudLines(const std::string& text) const {
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        size_t count = 0;
        // A line counts when it holds both the HUD tag and the text; the comparison yields 0 or 1
        // and is added to the total.
        for (std::string line; std::getline(tail, line);)
            count += line.find("[HUD]") != std::string::npos && line.find(text) != std::string::npos;
        return count;
    }

    SimPlatform sim;
    ScriptedOrchestration orchestration;
    std::shared_ptr<StateManager> manager;
    std::shared_ptr<RecordingSnapHUDPanel> panel = std::make_shared<RecordingSnapHUDPanel>();
    std::shared_ptr<HeadlessSnapAssistPanel> assistPanel = std::make_shared<HeadlessSnapAssistPanel>();
    FakeSnapAssist snapAssist;
    PointerCountingScreens screens{sim.desktop};
    // Declared last so that it is destroyed first, while the simulated desktop, the counting
    // screens and the fake it refers to still exist.
    std::shared_ptr<HUDController> controller;
};

TEST_F(HUDControllerTest, EachDeliveredStateIsShownOrHiddenWithTheEditorsSelection) {
    // The idle state current at creation arrives on a later turn and hides the panel.
    ASSERT_EQ(panel->calls, std::vector<std::string>{"hide"});

    manager->enterEditing(screen());
    EXPECT_TRUE(panel->shown.empty());  // nothing is drawn inside the transition itself
    sim.settle();
    ASSERT_EQ(panel->shown.size(), 1u);
    EXPECT_EQ(panel->shown.back().presentationMode, HUDRenderModel::PresentationMode::editing);
    EXPECT_EQ(panel->shown.back().zoneItems.size(), editedZones().size());

    manager->selectZone(editedZones()[1].id, false);
    sim.settle();
    // The selection reaches the panel in two ways, by its own setter and as the view state in the
    // next rendered model; both must agree.
    EXPECT_EQ(panel->selections.back(), std::set<std::string>{editedZones()[1].id});
    EXPECT_EQ(panel->shown.back().zoneItems[1].viewState, ZoneViewState::selectedEditing);

    manager->cancelEditing("test");
    sim.settle();
    EXPECT_EQ(panel->calls.back(), "hide");
}

TEST_F(HUDControllerTest, ControlClickSplitsVerticallyAfterTheDelay) {
    openEditor();
    const std::string zone = editedZones()[0].id;
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0), platform::modifiers::control));
    // Half the delay gives no split yet. The next advance brings the total to one and a half
    // delays, after which there is exactly one.
    sim.queue.advance(HUDController::verticalSplitDelay / 2);
    EXPECT_TRUE(splits().empty());
    sim.queue.advance(HUDController::verticalSplitDelay);
    EXPECT_EQ(splits(), std::vector<std::string>{zone + " vertical"});
}

TEST_F(HUDControllerTest, AControlRightClickWithinTheDelayReplacesTheVerticalSplit) {
    openEditor();
    const std::string rightClicked = editedZones()[1].id;
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0), platform::modifiers::control));
    // No virtual time passes between the clicks, so the second falls within the delay. The
    // expected list holds the horizontal split of the second zone alone, which shows that the
    // pending vertical one was dropped and not merely overtaken.
    EXPECT_FALSE(send(EventType::rightMouseDown, centre(1), platform::modifiers::control));
    sim.queue.advance(1);
    EXPECT_EQ(splits(), std::vector<std::string>{rightClicked + " horizontal"});
}

TEST_F(HUDControllerTest, AToolbarClickReachesTheToolbarAndCancelsThePendingSplit) {
    openEditor();
    // The headless panel draws no toolbar, so its place is set by hand: x from 600 to 840 and y
    // from 18 to 48, which contains the click at (700, 30).
    panel->core().setToolbarScreenFrame(Rect(600, 18, 240, 30));
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0), platform::modifiers::control));
    EXPECT_TRUE(send(EventType::leftMouseDown, {700, 30}));
    sim.queue.advance(1);
    EXPECT_TRUE(splits().empty());
    // The zone under the toolbar must not be selected by the same click.
    EXPECT_TRUE(selection().empty());
}

TEST_F(HUDControllerTest, ClickSelectsAndCommandClickAddsOrRemoves) {
    openEditor();
    const auto zones = editedZones();
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0)));
    EXPECT_EQ(selection(), std::set<std::string>{zones[0].id});
    // With command held, a click toggles one zone and leaves the rest: the selection goes from {0}
    // to {0, 2}, and the last click takes 0 out again, leaving {2}.
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(2), platform::modifiers::command));
    EXPECT_EQ(selection(), (std::set<std::string>{zones[0].id, zones[2].id}));
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0), platform::modifiers::command));
    EXPECT_EQ(selection(), std::set<std::string>{zones[2].id});
}

TEST_F(HUDControllerTest, DraggingASharedEdgeResizesTheEditedZonesAndCommitsOnRelease) {
    openEditor();
    const auto before = editedZones();
    const Point edge = firstEdge();
    const size_t shownBefore = panel->shown.size();
    // The press falls between two zones, so it starts a resize and must not also count as a
    // selecting click.
    EXPECT_FALSE(send(EventType::leftMouseDown, edge));
    EXPECT_TRUE(panel->isSharedResizeActive());
    EXPECT_EQ(panel->shown.size(), shownBefore + 1);  // re-rendered at once
    EXPECT_TRUE(selection().empty());

    EXPECT_FALSE(send(EventType::leftMouseDragged, {edge.x + 30, edge.y}));
    // Moving by 30 widens the first zone by 30 and shifts the left edge of the second by the same
    // amount, so the gap between them is kept.
    EXPECT_EQ(editedZones()[0].rect.width(), before[0].rect.width() + 30);
    EXPECT_EQ(editedZones()[1].rect.minX(), before[1].rect.minX() + 30);

    // Released 10 further on than the last drag event. The committed width grows by 40, not 30, so
    // the release position has to be applied before the commit.
    EXPECT_FALSE(send(EventType::leftMouseUp, {edge.x + 40, edge.y}));
    EXPECT_FALSE(panel->isSharedResizeActive());
    sim.settle();
    // The whole gesture makes a single transaction; the drag step before it changed the edit
    // session without one.
    EXPECT_EQ(
        std::count(orchestration.calls.begin(), orchestration.calls.end(), "executeResizeZonesTransaction"),
        1);
    // Read from the layout engine and not from the edit session, so this checks what was stored.
    EXPECT_EQ(LayoutEngine::shared().zones(screen())[0].rect.width(), before[0].rect.width() + 40);
}

TEST_F(HUDControllerTest, GesturesWithoutAnEditorPassThroughUntouched) {
    const Point p{300, 300};
    struct Case {
        EventType type;
        uint64_t flags;
    };
    // Covers each kind of event the editor reacts to, with the modifiers that would give it a
    // meaning there. Outside the editor all of them must go on to the window.
    const Case cases[] = {{EventType::leftMouseDown, 0},
                          {EventType::leftMouseDown, platform::modifiers::control},
                          {EventType::rightMouseDown, platform::modifiers::control},
                          {EventType::mouseMoved, 0},
                          {EventType::leftMouseDragged, 0},
                          {EventType::leftMouseUp, 0},
                          {EventType::flagsChanged, platform::modifiers::option}};
    const auto callsBefore = panel->calls;
    for (const auto& c : cases) EXPECT_TRUE(send(c.type, p, c.flags)) << static_cast<int>(c.type);
    // Leaves time for a delayed split to fire, had the control click wrongly scheduled one.
    sim.queue.advance(1);
    EXPECT_TRUE(orchestration.intents.empty());
    EXPECT_EQ(panel->calls, callsBefore);
    EXPECT_EQ(manager->state().kind(), SnapState::Case::idle);
}

TEST_F(HUDControllerTest, HoverFollowsThePointerAndAModifierChangeRerendersTheEditor) {
    openEditor();
    // A move is observed but passed on, unlike a click on a zone, so the window still receives it.
    EXPECT_TRUE(send(EventType::mouseMoved, centre(1)));
    EXPECT_EQ(manager->editSession()->hoveredZoneID, editedZones()[1].id);
    panel->core().setToolbarScreenFrame(Rect(600, 18, 240, 30));
    // The point is inside the toolbar's frame, which takes precedence over the zone beneath it and
    // clears the hover.
    EXPECT_TRUE(send(EventType::mouseMoved, {700, 30}));
    EXPECT_FALSE(manager->editSession()->hoveredZoneID.has_value());

    // Delivers the renders still pending from the moves, so that the next one counted can come
    // just from the modifier change.
    sim.settle();
    const size_t shown = panel->shown.size();
    EXPECT_TRUE(send(EventType::flagsChanged, {0, 0}, platform::modifiers::command));
    // There is no settle() after the event: the editor has to be drawn again within the event
    // itself.
    EXPECT_EQ(panel->shown.size(), shown + 1);
}

TEST_F(HUDControllerTest, SaveShowsItsStatusAndLeavesTheEditor) {
    openEditor();
    // Calls what the panel's save button would call, since the headless panel has no buttons to
    // press.
    panel->callbacks.onSaveLayout();
    ASSERT_FALSE(panel->statusTexts.empty());
    EXPECT_EQ(panel->statusTexts.front(), std::optional<std::string>("Sauvegarde…"));
    // Goes past the commit's time limit, so nothing that the save waits for can still be pending
    // when the state is read.
    sim.queue.advance(StateManager::editingCommitTimeoutSeconds + 1);
    EXPECT_EQ(manager->state().kind(), SnapState::Case::idle);
    EXPECT_EQ(panel->calls.back(), "hide");
}

TEST_F(HUDControllerTest, CancelLeavesTheEditorWithoutATransaction) {
    openEditor();
    panel->callbacks.onCancelEditing();
    sim.settle();
    EXPECT_EQ(manager->state().kind(), SnapState::Case::idle);
    EXPECT_TRUE(orchestration.intents.empty());
    // Leaving without saving must not announce an operation in progress either.
    EXPECT_TRUE(panel->statusTexts.empty());
}

TEST_F(HUDControllerTest, AKeyboardSnapPresentsTheOffersForTheTargetScreenAndASelectionRefreshes) {
    snapAssist.slots = {slotWith("z1", 7), slotWith("z2", std::nullopt)};
    sim.notifications.post(NotificationName::quenvaleWindowSnapped);
    sim.settle();
    ASSERT_TRUE(assistPanel->isVisible());
    const auto& shown = *assistPanel->lastPresentation();
    EXPECT_EQ(shown.slots, snapAssist.slots);
    EXPECT_FALSE(shown.emptyMessage.has_value());
    EXPECT_EQ(shown.screen, screen());
    EXPECT_EQ(hudLines("layout.snap_assist_presented screen=Built-in Display slots=2"), 1u);

    // A failed placement still refreshes: the next offers are presented.
    snapAssist.slots = {slotWith("z2", 8)};
    shown.onSelect("z1", WindowID::cgWindowID(7));
    EXPECT_EQ(snapAssist.placements, std::vector<std::string>{"assign window-7 z1"});
    // Asked of the panel again because the refresh has given it a new presentation.
    EXPECT_EQ(assistPanel->lastPresentation()->slots, snapAssist.slots);

    assistPanel->lastPresentation()->onClose();
    EXPECT_FALSE(assistPanel->isVisible());
}

TEST_F(HUDControllerTest, ADockedPlacementRefreshesOnlyWhenItSucceeded) {
    snapAssist.slots = {slotWith("z1", 7)};
    sim.notifications.post(NotificationName::quenvaleActivePresetDidChange);
    sim.settle();
    ASSERT_TRUE(assistPanel->isVisible());
    // Failure goes first, while z1 is still on show. It must leave z1 there although the fake
    // already has other offers; the success that follows brings in the new ones.
    for (const bool placed : {false, true}) {
        snapAssist.slots = {slotWith(placed ? "after-success" : "after-failure", 9)};
        assistPanel->lastPresentation()->onSelectDocked("z1", WindowID::cgWindowID(7));
        // The fake has stored the completion without calling it, so the placement is still under
        // way at this point.
        ASSERT_TRUE(snapAssist.pendingDocked);
        snapAssist.pendingDocked(placed);
        EXPECT_EQ(assistPanel->lastPresentation()->slots.front().zoneID, placed ? "after-success" : "z1");
    }
}

// Free zones and no window to offer (all placed, or none at all): the panel still shows the free zones,
// with the reason as its message, whether it opens now or a last placement empties it; no free zone hides it.
TEST_F(HUDControllerTest, FreeZonesWithoutCandidatesShowTheEmptyMessageAndNoFreeZoneHides) {
    const struct {
        bool wasShowing;
        std::vector<Slot> freeZones;
        std::optional<SnapAssistPlanner::EmptyReason> reason;
        AppLanguage language;
        std::optional<std::string> message;  // none: the panel is hidden
        std::string line;
    } cases[] = {
        {false,
         {slotWith("z1", std::nullopt)},
         SnapAssistPlanner::EmptyReason::allVisibleWindowsPlaced,
         AppLanguage::french,
         "Toutes les fenêtres visibles sont déjà placées.",
         "layout.snap_assist_empty screen=Built-in Display zones=1"},
        {true,
         {slotWith("z1", std::nullopt), slotWith("z2", std::nullopt)},
         SnapAssistPlanner::EmptyReason::noWindowAvailable,
         AppLanguage::english,
         "No window available for this zone.",
         "layout.snap_assist_empty screen=Built-in Display zones=2"},
        {true,
         {},
         std::nullopt,
         AppLanguage::english,
         std::nullopt,
         "layout.snap_assist_hidden reason=no_free_zone"},
    };
    for (const auto& c : cases) {
        // Opens the panel with a real offer first, so that the change below reaches one that is
        // already visible.
        if (c.wasShowing) {
            snapAssist.slots = {slotWith("z1", 7)};
            sim.notifications.post(NotificationName::quenvaleActivePresetDidChange);
            sim.settle();
            ASSERT_TRUE(assistPanel->isVisible()) << c.line;
        }
        snapAssist.slots = c.freeZones;  // offers without a window
        // Both lists are needed: when freeZones is empty the fake derives the free zones from
        // slots, so the case without any must empty slots as well.
        snapAssist.freeZones = c.freeZones;
        snapAssist.reason = c.reason;
        // Set before the refresh, as the message is made in the language current at that time.
        AppLanguageStore::shared().setLanguage(c.language);
        // The two ways into a refresh: a selection on the visible panel, or a snap notification
        // while it is hidden.
        if (c.wasShowing) {
            assistPanel->lastPresentation()->onSelect("z1", WindowID::cgWindowID(7));
        } else {
            sim.notifications.post(NotificationName::quenvaleWindowSnapped);
            sim.settle();
        }
        EXPECT_EQ(hudLines(c.line), 1u) << c.line;
        if (!c.message) {
            EXPECT_FALSE(assistPanel->isVisible()) << c.line;
            continue;
        }
        ASSERT_TRUE(assistPanel->isVisible()) << c.line;
        const auto& shown = *assistPanel->lastPresentation();
        EXPECT_EQ(shown.emptyMessage, c.message);
        EXPECT_EQ(shown.slots, c.freeZones);
        // Its tiles place nothing; its close button closes it.
        const auto placements = snapAssist.placements.size();
        shown.onSelect("z1", WindowID::cgWindowID(8));
        shown.onSelectDocked("z1", WindowID::cgWindowID(8));
        EXPECT_EQ(snapAssist.placements.size(), placements) << c.line;
        EXPECT_TRUE(assistPanel->isVisible()) << c.line;
        shown.onClose();
        EXPECT_FALSE(assistPanel->isVisible()) << c.line;
    }
}

// Every preset change and keyboard snap refreshes snap assist, hundreds of times in a retile of many
// windows. The pointer is asked for only when no focused window names the screen and a free zone could be
// shown; offers are built only for a screen with a free zone.
TEST_F(HUDControllerTest, ARefreshAsksForThePointerOnlyWhenNeededAndBuildsOffersOnlyForFreeZones) {
    // Without a fixed target the fake uses the real resolver, which looks at the focused window
    // and, failing that, at the pointer.
    snapAssist.target.reset();
    sim.addScreen(Rect(1440, 0, 1920, 1080), 25, "Second");
    const int32_t editor = sim.addApp("Editor");
    sim.addWindow(editor, Rect(100, 100, 800, 600), "Notes");
    const int32_t windowless = sim.addApp("Launcher");
    // Inside the second screen, which spans x from 1440 to 3360, while the editor's window is on
    // the first. The screen a refresh picks thus tells which of the two decided.
    sim.desktop.setMouseLocation({2000, 500});
    const struct {
        const char* name;
        bool focusedWindow;
        bool freeZone;
        std::optional<std::string> shownOn;  // none: hidden
        // An upper bound and not an exact count: fewer reads are welcome, while the number of
        // offers built below must match exactly.
        int maxPointerReads;
        int offersBuilt;
    } cases[] = {
        {"a focused window, no free zone", true, false, std::nullopt, 0, 0},
        {"no focused window, no free zone", false, false, std::nullopt, 0, 0},
        {"a focused window and a free zone", true, true, "Built-in Display", 0, 1},
        {"no focused window and a free zone: the pointer's screen", false, true, "Second", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.desktop.activate(c.focusedWindow ? editor : windowless);
        snapAssist.slots = c.freeZone ? std::vector<Slot>{slotWith("z1", 7)} : std::vector<Slot>{};
        // Lets the activation and anything left from the previous case finish before the counters
        // are set to zero.
        sim.settle();
        screens.pointerReads = 0;
        snapAssist.offersBuilt = 0;
        sim.notifications.post(NotificationName::quenvaleActivePresetDidChange);
        sim.settle();
        EXPECT_LE(screens.pointerReads, c.maxPointerReads);
        EXPECT_EQ(snapAssist.offersBuilt, c.offersBuilt);
        ASSERT_EQ(assistPanel->isVisible(), c.shownOn.has_value());
        if (c.shownOn) {
            // In the last two cases the offers are the same and the focus differs, so the screen's
            // name shows the move from the window's screen to the pointer's.
            EXPECT_EQ(assistPanel->lastPresentation()->screen.localizedName, *c.shownOn);
        }
    }
}

TEST_F(HUDControllerTest, LeavingIdleHidesSnapAssistAndEditingKeepsItAway) {
    snapAssist.slots = {slotWith("z1", 7)};
    sim.notifications.post(NotificationName::quenvaleWindowSnapped);
    sim.settle();
    ASSERT_TRUE(assistPanel->isVisible());
    openEditor();
    // Entering the editor is enough to hide the offers; no notification is involved yet.
    EXPECT_FALSE(assistPanel->isVisible());
    sim.notifications.post(NotificationName::quenvaleActivePresetDidChange);
    sim.settle();
    EXPECT_FALSE(assistPanel->isVisible());
    // The log line shows that the preset change was handled and refused because of the editor, not
    // lost.
    EXPECT_EQ(hudLines("layout.snap_assist_hidden reason=no_screen_or_editing"), 1u);
    manager->cancelEditing("test");
    sim.settle();
    // Going back to idle does not bring the offers back; they need a new notification.
    EXPECT_FALSE(assistPanel->isVisible());
}

TEST_F(HUDControllerTest, AReleasedControllerLeavesNothingBehind) {
    openEditor();
    const std::string zone = editedZones()[0].id;
    // Leaves a vertical split waiting for its delay, so the controller is released with work still
    // scheduled.
    EXPECT_FALSE(send(EventType::leftMouseDown, centre(0), platform::modifiers::control));
    const auto panelCalls = panel->calls.size();
    controller.reset();
    sim.queue.advance(1);
    EXPECT_TRUE(splits().empty());
    // The editor is still open in the manager, but with the monitors gone the click reaches the
    // window and selects nothing.
    EXPECT_TRUE(send(EventType::leftMouseDown, centre(1)));
    EXPECT_TRUE(selection().empty());
    snapAssist.slots = {slotWith("z1", 7)};
    sim.notifications.post(NotificationName::quenvaleWindowSnapped);
    // With the notification above, this tries the remaining two ways in: snap assist refreshes and
    // published states. Neither may reach a panel after the release, so the number of calls stays
    // the same.
    manager->cancelEditing("test");
    sim.settle();
    EXPECT_FALSE(assistPanel->isVisible());
    EXPECT_EQ(panel->calls.size(), panelCalls);
}

TEST(HUDControllerStart, InstallsItsMonitorsOnce) {
    SimPlatform sim;
    sim.addScreen();
    StateManager::Dependencies sd;
    ScriptedOrchestration orchestration;
    sd.orchestration = orchestration.make(sim.queue);
    auto manager = StateManager::create(std::move(sd));
    FakeSnapAssist snapAssist;
    HUDController::Dependencies d;
    d.stateManager = manager;
    d.panel = std::make_shared<HeadlessSnapHUDPanel>();
    d.snapAssist = snapAssist.source();
    auto controller = HUDController::create(std::move(d));
    // Creating the controller does not start it; the monitors wait for the explicit call.
    EXPECT_FALSE(controller->isStarted());
    controller->start();
    controller->start();
    EXPECT_TRUE(controller->isStarted());
    manager->enterEditing(sim.desktop.screens().front());
    Event click;
    click.type = EventType::leftMouseDown;
    // Read without settling first, since the session exists as soon as enterEditing returns and
    // just the drawing waits for a later turn.
    click.location = manager->editSession()->zones[0].rect.center();
    // The command click is chosen because it toggles. A plain click handled twice would still
    // leave one zone selected and hide a double installation.
    click.modifierFlags = platform::modifiers::command;
    // Installed twice, the click would select and then deselect the zone.
    EXPECT_FALSE(sim.desktop.injectEvent(click, SimDesktop::EventTarget::thisApplication));
    EXPECT_EQ(manager->editSession()->selectedZoneIDs.size(), 1u);
}

}  // namespace
