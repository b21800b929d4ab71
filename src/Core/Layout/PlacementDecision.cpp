// What the program does to a window: one table of what happened and what the record says of it.
#include "Core/Layout/PlacementDecision.hpp"

namespace quenvale {

namespace placement_decision {

using Action = PlacementDecision::Action;
using Decision = PlacementDecision::Decision;
using Happening = PlacementDecision::Happening;
using Release = WindowPlacementRecord::Release;
using Write = PlacementJudge::Write;

Decision act(Action action) {
    return {action, std::nullopt};
}
Decision release(Release reason) {
    return {Action::release, reason};
}

// A window in its zone, about to be written there by the program.
Decision aboutToWrite(const PlacementDecision::State& s, const PlacementDecision::Facts& f) {
    // A floating window floats until the user places it somewhere.
    if (s.floating) return act(Action::leave);
    if (s.keptOut) return release(Release::givenUp);
    // Sized to its minimum it would lie over the zones beside it: never written there.
    if (!f.canLie) return release(Release::zoneTooSmall);
    if (f.where == Write::there) return act(Action::arrive);
    if (f.where == Write::elsewhere) {
        // Moved away from where its failed pass left it: placed elsewhere by the user (or its application),
        // it is let go. So is a window on its way home moved from where its write sent it and from where it
        // was. (A window that has just been dropped into a zone is put back there: the window manager may
        // end its own move after the drop's.)
        if (s.failures > 0 && !s.awaitsRetryHere) return act(Action::letGo);
        if (s.onItsWayHome && s.movedSinceWrite && !f.screensChanging) return act(Action::letGo);
    }
    return act(Action::write);
}

// A window recorded in its zone, looked at where it is.
Decision seen(const PlacementDecision::State& s, const PlacementDecision::Facts& f) {
    // A drag moves it out of its zone on the way to where the drop puts it.
    if (f.pointerHeld) return act(Action::leave);
    if (f.where == Write::there || f.where == Write::onItsWay) return act(Action::leave);
    // Where its failed pass left it, or back where a write awaiting its check found it: the pass tried
    // again, or that check, tells; so does the check of its way home.
    if (s.awaitsRetryHere || s.awaitsVerdictHere || s.onItsWayHome) return act(Action::leave);
    if (!f.canLie) return release(Release::zoneTooSmall);
    return act(Action::letGo);
}

Decision writeSettled(const PlacementDecision::State&, const PlacementDecision::Facts& f) {
    switch (f.where) {
        case Write::there:
            return act(Action::arrive);
        case Write::onItsWay:
            return act(Action::leave);
        case Write::wentBack:
            // A window manager busy with a monitor that came or went may not honour a write: no failure.
            return act(f.screensChanging ? Action::writeAgain : Action::countFailure);
        case Write::elsewhere:
            break;
    }
    // While a monitor comes or goes, the window manager moves windows itself; after, the user's own move
    // lets a window go, whatever it was waiting for.
    return act(f.screensChanging ? Action::writeAgain : Action::letGo);
}

// A pending window, its screen away: where it lands.
Decision screensRemain(const PlacementDecision::State& s, const PlacementDecision::Facts& f) {
    // A zone of a screen that remains holds it (its tiling took it in): it is in its place there.
    if (!s.pending || s.holdsZone) return act(Action::leave);
    // Landed already in this departure: not twice. Sent home since, or moved by a window manager busy
    // with the screens, it lands again; moved by the user since, it stays where the user put it.
    if (s.landed && !s.onItsWayHome) {
        if (f.where != Write::elsewhere) return act(Action::leave);
        if (!f.screensChanging) return act(Action::letGo);
    }
    return act(Action::land);
}

// A pending window, its screen back: it goes home unless the user placed it since it landed.
Decision screenReturned(const PlacementDecision::State& s, const PlacementDecision::Facts& f) {
    if (!s.pending) return act(Action::leave);
    // Held by a zone of a screen that remains, the program's own placement there (its tiling took it in),
    // it is no sign of the user's choice: it goes home.
    if (s.holdsZone) return act(Action::takeHome);
    // Floated by the user since its screen left, or moved by the user since it landed: it stays there.
    if (s.floating && !s.floatsAtHome) return act(Action::letGo);
    if (s.landed && !s.onItsWayHome && f.where == Write::elsewhere && !f.screensChanging)
        return act(Action::letGo);
    return act(Action::takeHome);
}

}  // namespace placement_decision

std::string_view PlacementDecision::rawValue(Happening happening) {
    switch (happening) {
        case Happening::aboutToWrite:
            return "about_to_write";
        case Happening::seen:
            return "seen";
        case Happening::writeSettled:
            return "write_settled";
        case Happening::placedByUser:
            return "placed_by_user";
        case Happening::screenLeft:
            return "screen_left";
        case Happening::screensRemain:
            return "screens_remain";
        case Happening::screenReturned:
            return "screen_returned";
        case Happening::movedToWorkspace:
            return "moved_to_workspace";
        case Happening::workspaceShown:
            return "workspace_shown";
        case Happening::presetRefused:
            return "preset_refused";
    }
    return {};
}

std::string_view PlacementDecision::rawValue(Action action) {
    switch (action) {
        case Action::leave:
            return "leave";
        case Action::write:
            return "write";
        case Action::writeAgain:
            return "write_again";
        case Action::countFailure:
            return "count_failure";
        case Action::release:
            return "release";
        case Action::letGo:
            return "let_go";
        case Action::arrive:
            return "arrive";
        case Action::pend:
            return "pend";
        case Action::land:
            return "land";
        case Action::takeHome:
            return "take_home";
        case Action::putBack:
            return "put_back";
        case Action::refuse:
            return "refuse";
    }
    return {};
}

PlacementDecision::Decision PlacementDecision::decide(Happening happening, const State& s, const Facts& f) {
    switch (happening) {
        case Happening::aboutToWrite:
            return placement_decision::aboutToWrite(s, f);
        case Happening::seen:
            return placement_decision::seen(s, f);
        case Happening::writeSettled:
            return placement_decision::writeSettled(s, f);
        case Happening::placedByUser:
            return placement_decision::act(f.canLie ? Action::write : Action::refuse);
        case Happening::screenLeft:
            return placement_decision::act(Action::pend);
        case Happening::screensRemain:
            return placement_decision::screensRemain(s, f);
        case Happening::screenReturned:
            return placement_decision::screenReturned(s, f);
        case Happening::movedToWorkspace:
            // The window itself is not moved: a floating one floats on here until the user places it.
            if (s.floating) return placement_decision::act(Action::leave);
            return s.holdsZone ? placement_decision::release(WindowPlacementRecord::Release::movedAway)
                               : placement_decision::act(Action::leave);
        case Happening::workspaceShown:
            // Sent there by the user: it is placed in its zone there, its float ends.
            if (s.sentToWorkspace) return placement_decision::act(f.canLie ? Action::write : Action::refuse);
            return placement_decision::aboutToWrite(s, f);
        case Happening::presetRefused:
            // Moved by the refused preset: back into the zone it held, or where it was.
            return placement_decision::act(Action::putBack);
    }
    return placement_decision::act(Action::leave);
}

}  // namespace quenvale
