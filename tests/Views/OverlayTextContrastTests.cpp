// The texts the overlays show (snap assist, the grid editor's toolbar, the drag instruction), measured
// against the pixels behind them as they are drawn: each one reads at 4.5:1 or more.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Features/HUD/Views/QtSnapAssistPanel.hpp"
#include "Features/HUD/Views/QtSnapHUDPanel.hpp"
#include "Platform/Compositing.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

namespace overlay_text_contrast_tests {

using namespace quenvale;
using namespace quenvale::testing::views;
using quenvale::hud_views::QtSnapAssistPanel;
using quenvale::hud_views::QtSnapHUDPanel;
using Slot = SnapAssistPanel::Slot;
using Mode = HUDRenderModel::PresentationMode;

// Shows the snap assist panel and the HUD panel on an 800 by 800 screen, lets them settle and
// hands the resulting widgets to readability(), whose result holds a count of measured texts and a
// list of those that fall short. The tests check both, because an empty list would also come from
// a window in which nothing was found to measure. Language, transparency and compositing are set
// through the fixture's store and the panel's collaborators. The last test takes the toolbar's
// buttons one at a time, since inactive ones are held to a lower contrast than active ones.
const platform::Screen kScreen{1, "Offscreen", {0, 0, 800, 800}, {0, 0, 800, 800}, 1};

// Window IDs start at 10 for open candidates and at 40 for docked ones, so the two ranges stay
// apart up to 30 open windows. Numbering starts afresh in each slot: slots "a" and "b" of the
// two-zone case both contain windows 10 and 40. The open titles carry bold tags, which matter to
// the caption check further down.
Slot assistSlot(std::string zone, std::string title, int open, int docked) {
    Slot s{zone, std::move(title), {}, {}};
    for (int i = 0; i < open; ++i)
        s.candidates.push_back({WindowID::cgWindowID(static_cast<uint32_t>(10 + i)), "Notes",
                                "Note <b>" + std::to_string(i) + "</b>", "com.example.notes"});
    for (int i = 0; i < docked; ++i)
        s.dockedCandidates.push_back({WindowID::cgWindowID(static_cast<uint32_t>(40 + i)), 1,
                                      "com.example.mail", "Mail", "Inbox", true});
    return s;
}

class OverlayTextContrastTest : public ::testing::Test {
  protected:
    quenvale::testing::SimPlatform sim;
    // Built from sim.defaults, so sim must stay declared above it: members are initialised in
    // declaration order and destroyed in reverse.
    AppLanguageStore language{sim.defaults};
};

TEST_F(OverlayTextContrastTest, SnapAssistTextsReadWithOrWithoutACompositorOrTransparency) {
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::optional<std::string> message;
        bool reduceTransparency;
    };
    const Case cases[] = {
        {"one zone", {assistSlot("left", "Left", 2, 0)}, std::nullopt, false},
        {"two zones with docked windows",
         {assistSlot("a", "Gauche", 3, 2), assistSlot("b", "Droite", 1, 1)},
         std::nullopt,
         true},
        {"nothing to offer", {assistSlot("a", "Left", 0, 0)}, std::string("Aucune fenêtre à placer."), false},
    };
    // Language goes along with compositing, so the two passes cover French with a compositor and
    // English without one, not the four possible pairs.
    for (bool composited : {true, false}) {
        language.setLanguage(composited ? AppLanguage::french : AppLanguage::english);
        // Lives outside the case loop because each panel keeps a pointer to it through its
        // collaborators and must not outlast it.
        platform::ManualCompositing compositing(composited);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (composited ? ", composited" : ", without a compositor"));
            QtSnapAssistPanel::Collaborators collaborators;
            collaborators.languageStore = &language;
            // Capturing c by reference holds here because the panel is local to the same iteration
            // and is gone before c moves on.
            collaborators.reduceTransparency = [&] { return c.reduceTransparency; };
            collaborators.compositing = &compositing;
            QtSnapAssistPanel panel(collaborators);
            panel.present(c.slots, c.message, kScreen, {}, {}, {});
            settle();
            const auto result = readability(panel.window());
            // The floor of two applies to the slot without candidates as well, where the message
            // takes the place of the tiles.
            EXPECT_GE(result.measured, 2u);
            EXPECT_EQ(result.hardToRead, std::vector<std::string>{});
            // Under Qt's default AutoText a label would take a title with bold tags for rich text
            // and hide the tags; PlainText shows them as characters.
            for (auto* caption : panel.window()->findChildren<QLabel*>("tileCaption"))
                EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        }
    }
}

TEST_F(OverlayTextContrastTest, TheGridEditorToolbarAndTheDragInstructionRead) {
    QtSnapHUDPanel panel({&language, [] { return 8.0; }, [] { return true; }});
    HUDRenderModel editing{kScreen, Mode::editing, {}, std::nullopt};
    // Two zones 400 wide, side by side, fill the 800-wide screen, and two is also enough for a
    // merge to make sense.
    editing.zoneItems.push_back({{"a", "a", {0, 0, 400, 800}}, ZoneViewState::passiveContext});
    editing.zoneItems.push_back({{"b", "b", {400, 0, 400, 800}}, ZoneViewState::passiveContext});
    panel.show(editing);
    settle();
    auto result = readability(panel.toolbar());
    EXPECT_GE(result.measured, 4u) << "the status and the toolbar's buttons";
    EXPECT_EQ(result.hardToRead, std::vector<std::string>{});

    HUDRenderModel drag{kScreen, Mode::drag, {}, std::string("Glisser pour placer")};
    drag.zoneItems = editing.zoneItems;
    // The same panel goes straight from editing to dragging without being hidden in between, so
    // the instruction is measured after a change of mode. The zones are the same; the mode and the
    // message differ.
    panel.show(drag);
    settle();
    result = readability(panel.instructionView());
    EXPECT_EQ(result.measured, 1u);
    EXPECT_EQ(result.hardToRead, std::vector<std::string>{});
}

// The toolbar's buttons keep the dark appearance, and an inactive merge button, as every editor opens
// with, still shows its title.
TEST_F(OverlayTextContrastTest, TheGridEditorButtonsAreDarkAndTheirTitlesReadActiveOrNot) {
    using hud_views::SnapHUDEditingToolbar;
    QtSnapHUDPanel panel({&language, [] { return 8.0; }, [] { return true; }});
    HUDRenderModel editing{kScreen, Mode::editing, {}, std::nullopt};
    editing.zoneItems.push_back({{"a", "a", {0, 0, 400, 800}}, ZoneViewState::passiveContext});
    editing.zoneItems.push_back({{"b", "b", {400, 0, 400, 800}}, ZoneViewState::passiveContext});
    // The empty selection comes first and both zones second, so the merge button is examined
    // inactive and then active on the same panel.
    for (const auto& selection : {std::set<std::string>{}, std::set<std::string>{"a", "b"}}) {
        panel.show(editing);
        // Follows show() on each pass, so the selection applies to the model that has just been
        // shown.
        panel.setSelectedZoneIDs(selection);
        settle();
        for (auto which : {SnapHUDEditingToolbar::presets, SnapHUDEditingToolbar::merge,
                           SnapHUDEditingToolbar::cancel, SnapHUDEditingToolbar::save}) {
            QPushButton* button = panel.button(which);
            SCOPED_TRACE(button->text().toStdString() + (button->isEnabled() ? "" : " (inactive)"));
            const auto face = controlFace(panel.toolbar(), button);
            EXPECT_LT(face.faceLuminance, 0.12) << "a light face: " << face.face.name().toStdString();
            // An inactive title may drop to 3:1, an active one must reach 4.5:1. With nothing
            // selected, the merge button is judged by the lower figure.
            EXPECT_GE(face.titleContrast, button->isEnabled() ? 4.5 : 3.0);
        }
        EXPECT_EQ(panel.button(SnapHUDEditingToolbar::merge)->isEnabled(), !selection.empty());
    }
}

}  // namespace overlay_text_contrast_tests
