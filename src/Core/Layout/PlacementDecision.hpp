// What the program does to a window, decided in one place from what the window's record says of it and
// what happened to it: every path gathers the facts, asks, and carries out the action it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Core/Layout/PlacementJudge.hpp"
#include "Core/Layout/WindowPlacementRecord.hpp"

namespace quenvale {

// Pure: no state, nothing read or written.
class PlacementDecision {
  public:
    // What happened to the window, as the path that asks tells it.
    enum class Happening {
        aboutToWrite,      // a pass, a restore, tiling or a preset is about to write it into its zone
        seen,              // a pass or a reconciliation looked at it where it is
        writeSettled,      // the later check of a write into its zone or of its home
        placedByUser,      // the user put it into a zone: a snap, a drag, snap assist, a shortcut
        screenLeft,        // the screen it is on left
        screensRemain,     // its screen is away: the screens that remain take it in
        screenReturned,    // its screen is back
        movedToWorkspace,  // the user sent it to a workspace the screen does not show, staying here
        workspaceShown,    // the workspace it was sent to is shown
        presetRefused,     // a preset that moved the window was refused
    };
    static constexpr size_t happeningCount = 10;
    static std::string_view rawValue(Happening happening);

    // What the record says of the window on the screen the path looks at.
    struct State {
        bool holdsZone = false;
        bool floating = false;
        bool pending = false;            // its screen left, and it waits for its return
        bool landed = false;             // pending, and sent onto a screen that remains
        bool onItsWayHome = false;       // pending, and a write of its place at home awaits its verdict
        bool floatsAtHome = false;       // pending, and it floated at home
        bool awaitsRetryHere = false;    // it stands where its last failed pass left it
        bool movedSinceWrite = false;    // neither where a write awaiting its check sent it nor where it was
        bool awaitsVerdictHere = false;  // it is back where a write awaiting its check found it
        int64_t failures = 0;            // failed passes in a row
        bool keptOut = false;            // it gave this zone up, and has had no new chance since
        bool sentToWorkspace = false;    // the user sent it to the workspace being shown
    };
    // What the path found.
    struct Facts {
        // Where the window is against where it was sent (its zone, its home, where it landed): there, on
        // its way, back where it was written from, or elsewhere.
        PlacementJudge::Write where = PlacementJudge::Write::there;
        bool canLie = true;            // it can lie within its target at all
        bool pointerHeld = false;      // a drag is under way: it is judged once let go
        bool screensChanging = false;  // a monitor came or went a moment ago
    };

    enum class Action {
        leave,         // nothing now: it is where it belongs, or something later tells
        write,         // write it into its zone
        writeAgain,    // a write the window manager did not honour: written again, no failure
        countFailure,  // one more failed pass; the third gives the zone up
        release,       // it loses its zone, for `reason`
        letGo,         // moved by the user: it loses its zone and what it waited for, and stays there
        arrive,        // it is in its place: the pass succeeded, or it is home
        pend,          // it waits for its screen's return
        land,          // send it onto the nearest screen that remains
        takeHome,      // write it back where it was at home: its zone, or its frame there
        putBack,       // write it back into the zone and frame it had before
        refuse,        // not written: the caller refuses what it was asked
    };
    static std::string_view rawValue(Action action);

    struct Decision {
        Action action = Action::leave;
        std::optional<WindowPlacementRecord::Release> reason;  // with `release`
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    static Decision decide(Happening happening, const State& state, const Facts& facts);
};

}  // namespace quenvale
