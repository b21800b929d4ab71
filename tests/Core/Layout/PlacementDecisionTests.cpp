// The one decision of what the program does to a window: what happened, what the record says of the
// window, and what the path found give the action, one row per case.
#include <gtest/gtest.h>

#include <string>

#include "Core/Layout/PlacementDecision.hpp"

namespace placement_decision_tests {

using namespace quenvale;
using Happening = PlacementDecision::Happening;
using Action = PlacementDecision::Action;
using State = PlacementDecision::State;
using Facts = PlacementDecision::Facts;
using Where = PlacementJudge::Write;
using Release = WindowPlacementRecord::Release;

// Runs PlacementDecision::decide over a table: a row pairs what happened with a window's recorded
// state and the facts found about it, and names the action expected back. The State and Facts
// constants are the building blocks; several differ from another by a single flag, so two rows
// with the same happening show what that flag changes. kRows copies the constants when it is
// initialised, so they must stay defined above it. Each row becomes a test case of its own, named
// after the row.
struct Row {
    const char* name;
    Happening happening;
    State state;
    Facts facts;
    Action action;
    // Left out by rows that do not release the window. It is compared for them too, so a reason
    // given with another action fails the row.
    std::optional<Release> reason = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace; a
// failing row is then shown by its name rather than as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class DecisionTable : public ::testing::TestWithParam<Row> {};

TEST_P(DecisionTable, WhatHappenedAndTheRecordGiveTheAction) {
    const Row& row = GetParam();
    const auto decision = PlacementDecision::decide(row.happening, row.state, row.facts);
    EXPECT_EQ(PlacementDecision::rawValue(decision.action), PlacementDecision::rawValue(row.action));
    EXPECT_EQ(decision.reason, row.reason);
}

const State inZone{.holdsZone = true};
const State floating{.floating = true};
// Stands where its failed pass left it, so a new write may go ahead and a mere look leaves it be.
// The next constant lacks awaitsRetryHere: that window has moved away and is let go instead of
// written.
const State failedHere{.holdsZone = true, .awaitsRetryHere = true, .failures = 1};
const State failedMovedAway{.holdsZone = true, .failures = 2};
// Seen elsewhere, a plain inZone window is let go; awaitsVerdictHere alone turns that into leave.
const State backWhereWritten{.holdsZone = true, .awaitsVerdictHere = true};
const State keptOut{.holdsZone = true, .keptOut = true};
// It may be seen elsewhere without being let go, since it is still travelling. Once the write has
// settled and it is elsewhere with no screens changing, it is let go.
const State onItsWayHome{.holdsZone = true, .pending = true, .landed = true, .onItsWayHome = true};
// movedSinceWrite makes a coming write let go of the window, unless screens are changing: then the
// move is not taken as the user's and the write goes ahead.
const State onItsWayHomeMoved{.holdsZone = true,
                              .pending = true,
                              .landed = true,
                              .onItsWayHome = true,
                              .movedSinceWrite = true};
const State landed{.pending = true, .landed = true};
// When the screen returns, floatsAtHome decides between this state and the next. Set, the window
// was floating at home and is taken back; unset, the user has floated it since and it is let go.
const State landedFloatingAtHome{.floating = true, .pending = true, .landed = true, .floatsAtHome = true};
const State landedFloatedSince{.floating = true, .pending = true, .landed = true};
// Holding a zone where it landed keeps the window from being let go when found elsewhere: it is
// left alone while its screen is away and taken home on return, where a plain landed one is let go
// both times.
const State tiledWhereLanded{.holdsZone = true, .pending = true, .landed = true};
const State notLanded{.pending = true};
// sentToWorkspace gets the window written when its workspace is shown; a merely floating one is
// left.
const State sentThere{.floating = true, .sentToWorkspace = true};

const Facts there{.where = Where::there};
const Facts elsewhere{.where = Where::elsewhere};
const Facts onItsWay{.where = Where::onItsWay};
const Facts wentBack{.where = Where::wentBack};
// With canLie false, a coming write or a look releases a window in a zone as zoneTooSmall, while
// the user's own placement is refused.
const Facts tooSmall{.where = Where::elsewhere, .canLie = false};
const Facts dragged{.where = Where::elsewhere, .pointerHeld = true};
// While screens change, being elsewhere is not taken as the user's move: letting go becomes write,
// writeAgain or land, depending on the happening.
const Facts elsewhereWhileScreensChange{.where = Where::elsewhere, .screensChanging = true};
// A window put back normally counts as a failure; while screens change, the write is repeated
// instead.
const Facts wentBackWhileScreensChange{.where = Where::wentBack, .screensChanging = true};

// clang-format off
const Row kRows[] = {
    // A pass, a restore, tiling or a preset about to write a window into its zone.
    {"write: in its zone already",              Happening::aboutToWrite, inZone,           there,    Action::arrive},
    {"write: elsewhere",                        Happening::aboutToWrite, inZone,           elsewhere, Action::write},
    {"write: floating",                         Happening::aboutToWrite, floating,         elsewhere, Action::leave},
    {"write: zone given up",                    Happening::aboutToWrite, keptOut,          elsewhere, Action::release, Release::givenUp},
    {"write: cannot lie in it",                 Happening::aboutToWrite, inZone,           tooSmall, Action::release, Release::zoneTooSmall},
    {"write: where its failed pass left it",    Happening::aboutToWrite, failedHere,       elsewhere, Action::write},
    {"write: moved away after a failed pass",   Happening::aboutToWrite, failedMovedAway,  elsewhere, Action::letGo},
    {"write: on its way home, moved since",     Happening::aboutToWrite, onItsWayHomeMoved, elsewhere, Action::letGo},
    {"write: moved while screens change",       Happening::aboutToWrite, onItsWayHomeMoved, elsewhereWhileScreensChange, Action::write},
    // A window recorded in its zone, looked at where it is.
    {"seen: in its zone",                       Happening::seen,         inZone,           there,    Action::leave},
    {"seen: on its way into it",                Happening::seen,         inZone,           onItsWay, Action::leave},
    {"seen: moved elsewhere",                   Happening::seen,         inZone,           elsewhere, Action::letGo},
    {"seen: while the pointer drags it",        Happening::seen,         inZone,           dragged,  Action::leave},
    {"seen: where its failed pass left it",     Happening::seen,         failedHere,       elsewhere, Action::leave},
    {"seen: back where it was written from",    Happening::seen,         backWhereWritten, elsewhere, Action::leave},
    {"seen: on its way home",                   Happening::seen,         onItsWayHome,     elsewhere, Action::leave},
    {"seen: cannot lie in it",                  Happening::seen,         inZone,           tooSmall, Action::release, Release::zoneTooSmall},
    // The later check of a write.
    {"settled: there",                          Happening::writeSettled, inZone,           there,    Action::arrive},
    {"settled: not answered yet",               Happening::writeSettled, inZone,           onItsWay, Action::leave},
    {"settled: put back",                       Happening::writeSettled, inZone,           wentBack, Action::countFailure},
    {"settled: put back while screens change",  Happening::writeSettled, inZone,           wentBackWhileScreensChange, Action::writeAgain},
    {"settled: moved by the user",              Happening::writeSettled, onItsWayHome,     elsewhere, Action::letGo},
    {"settled: moved while screens change",     Happening::writeSettled, onItsWayHome,     elsewhereWhileScreensChange, Action::writeAgain},
    // The user's own placement.
    {"placed by the user",                      Happening::placedByUser, floating,         there,    Action::write},
    {"placed by the user where it cannot lie",  Happening::placedByUser, inZone,           tooSmall, Action::refuse},
    // Screens that leave and come back.
    {"its screen left",                         Happening::screenLeft,   inZone,           there,    Action::pend},
    {"away: not landed yet",                    Happening::screensRemain, notLanded,       there,    Action::land},
    {"away: landed, still there",               Happening::screensRemain, landed,          there,    Action::leave},
    {"away: landed, moved by the user",         Happening::screensRemain, landed,          elsewhere, Action::letGo},
    {"away: landed, moved while screens change", Happening::screensRemain, landed,         elsewhereWhileScreensChange, Action::land},
    {"away: sent home, gone again",             Happening::screensRemain, onItsWayHome,    elsewhere, Action::leave},
    {"away: tiled where it landed",             Happening::screensRemain, tiledWhereLanded, elsewhere, Action::leave},
    {"back: landed, still there",               Happening::screenReturned, landed,         there,    Action::takeHome},
    {"back: floating at home",                  Happening::screenReturned, landedFloatingAtHome, there, Action::takeHome},
    {"back: floated by the user since",         Happening::screenReturned, landedFloatedSince, there, Action::letGo},
    {"back: moved by the user since it landed", Happening::screenReturned, landed,         elsewhere, Action::letGo},
    {"back: tiled where it landed",             Happening::screenReturned, tiledWhereLanded, elsewhere, Action::takeHome},
    {"back: never landed",                      Happening::screenReturned, notLanded,      elsewhere, Action::takeHome},
    // Workspaces.
    {"sent away: in a zone",                    Happening::movedToWorkspace, inZone,       there,    Action::release, Release::movedAway},
    {"sent away: floating",                     Happening::movedToWorkspace, floating,     there,    Action::leave},
    {"its workspace shown: sent there",         Happening::workspaceShown, sentThere,      elsewhere, Action::write},
    {"a workspace shown: floating",             Happening::workspaceShown, floating,       elsewhere, Action::leave},
    // A refused preset.
    {"preset refused",                          Happening::presetRefused, inZone,          elsewhere, Action::putBack},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, DecisionTable, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name;
    // Parameterised test names may hold only letters, digits and underscores, so "its screen left"
    // becomes "itsscreenleft". Row names must still differ after this. The cast is needed because
    // isalnum is undefined for negative char values.
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
});

}  // namespace placement_decision_tests
