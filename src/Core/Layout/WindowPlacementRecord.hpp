// Where each window belongs: the zone it holds on each screen, its float and the zone it left, how the
// program's writes into its zone fared, the zones it gave up, where it belongs at home while its screen is
// away and where it landed meanwhile, and whether it is hidden rather than gone. Every path tells the
// record what happened and carries out what the decision (PlacementDecision) makes of it; nothing else
// keeps any of this.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Features/Rules/WindowRuleEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Models/WindowRule.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

class FloatStore;
class WindowAssignmentStore;

// Main thread only. The zones held live in the assignment store and the floats in the float store; the
// record is their only writer.
class WindowPlacementRecord {
  public:
    using Rect = platform::Rect;
    using Size = platform::Size;
    using Screen = platform::Screen;

    // Who put a window into a zone. The user's own placement of it (a snap, a drag, a shortcut, snap
    // assist, tiling it again, a move to a workspace) ends its float there and gives it a new chance at
    // every zone it gave up; a restore the user asked for (a workspace switch, a snap group) gives the new
    // chance and leaves floats to the restore; the program's own (bootstrap, rules, tiling, passes)
    // changes neither.
    enum class Placer { user, restore, program };

    // Why a window loses its zone on a screen.
    enum class Release {
        zoneGone,      // its zone is not among the screen's zones any more
        excluded,      // its application is excluded
        givenUp,       // its third failed pass in a row
        unresolved,    // not found three passes in a row
        leftZone,      // moved or resized out of its zone, by the user, its application or the window manager
        coversZones,   // the user made it fill the screen, over every zone
        movedAway,     // moved into a workspace the screen does not show
        ruleIgnores,   // a rule keeps it out of the zones
        replaced,      // the zone went to another window
        zoneTooSmall,  // its declared minimum is above its zone: it would lie over the zones beside it
    };
    static std::string_view rawValue(Release release);

    // What happened to a window, as far as the record's own bookkeeping goes; `effects` says what each
    // does to it.
    enum class Event {
        placedByUser,
        restoredByUser,
        placedByProgram,
        released,
        leftByUser,
        passSucceeded,
        passFailed,
        gaveUp,
        floated,
        tiled,
        departed,
        landed,
        arrivedHome,
        hidden,
        shown,
        closed,
        identityReused,
    };
    static constexpr size_t eventCount = 17;
    // What an event does to each part of the window's record.
    enum class Effect { keep, set, clear };
    struct Effects {
        Effect failures;     // failed passes in a row, and where the last one left it
        Effect unsettled;    // writes that seemed to land, awaiting their later check
        Effect givenUp;      // the zones it gave up, until a new chance
        Effect pending;      // where it belongs at home while its screen is away, and where it landed
        Effect ruleVerdict;  // the placement rules read for it
        Effect sighting;     // when automatic tiling first saw it
        Effect hidden;       // shown elsewhere or minimised, not gone
        Effect sentTo;       // the workspace the user sent it to without following it
    };
    static const Effects& effects(Event event);

    // What a screen's layout is, as far as a zone given up goes: its zones (ids and places), or under
    // automatic tiling its mode; with tiling, how many other windows the tiles held.
    struct LayoutShape {
        std::string zones;
        std::optional<size_t> tiledOthers;
        friend bool operator==(const LayoutShape&, const LayoutShape&) = default;
    };

    // A zone the window lost at its third failed pass.
    struct GivenUpZone {
        ScreenID screenID;
        std::string zoneID;
        Size size;  // the window's size then
        uint64_t rulesVersion = 0;
        LayoutShape layout;
    };

    // A write that seemed to land, awaiting its later check, with the failures in a row it took away.
    struct UnsettledPass {
        uint64_t pass = 0;
        int64_t failuresRemoved = 0;
        std::optional<Rect> before;  // where the window was when written
        Rect target;                 // where the write sent it
    };

    // The placement rules read for a window, with the ignore match that keeps applying.
    struct RuleVerdict {
        std::optional<WindowRuleMatchResult> ignoreMatch;
        double lastAskedUptime = 0;
        uint64_t rulesVersion = 0;
    };

    // A screen that left during this run, once per display: the layout its active workspace held as it
    // left, and where it was. What its windows wait for is in their own records (Pending).
    struct DepartedScreen {
        ScreenSessionStore::WorkspaceSnapshot layout;
        Screen screen;
    };

    // A window whose screen left: pending from its first departure until it is in its place at home,
    // closed, or placed by the user. Further departures and returns neither land it twice nor replace
    // what it waits for.
    struct Pending {
        ScreenID home;  // the key its screen left under; it may come back under another
        enum class Kind { zoned, floating, loose } kind = Kind::loose;
        std::optional<std::string> zoneID;  // zoned: its zone at home
        Rect homeFrame;                     // where it was at home (zoned: where its zone put it)
        Screen homeScreen;                  // home as last seen: the frame above lies there
        std::optional<ScreenID> landedOn;   // the screen that remains it was sent to, and where
        std::optional<Rect> landedAt;
        std::optional<Rect> sentHome;  // the frame written for it at home, awaiting its verdict
    };

    // What the socket and the views show of a window on a screen.
    struct Placement {
        std::optional<std::string> zoneID;  // only while it is in that zone or on its way there
        bool floating = false;
        std::optional<std::string> zoneLeft;
        int64_t failures = 0;
        bool givenUp = false;
        bool hidden = false;
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    static constexpr int64_t maximumConsecutiveFailures = 3;
    // A window whose later checks never come keeps this many passes waiting; older ones go unjudged.
    static constexpr size_t maximumUnsettledPasses = 8;
    // Past this many windows with something kept, the one touched least recently without a zone goes.
    static constexpr size_t maximumWindows = 2048;

    // `uptime` gives the main queue's clock (seconds).
    WindowPlacementRecord(WindowAssignmentStore& assignments, FloatStore& floats,
                          std::function<double()> uptime);
    WindowPlacementRecord(const WindowPlacementRecord&) = delete;
    WindowPlacementRecord& operator=(const WindowPlacementRecord&) = delete;

    // ---- Zones ----

    std::optional<WindowAssignment> assignment(const WindowID& windowID, const ScreenID& screenID) const;
    // The window in that zone of the screen.
    std::optional<WindowID> assignment(const std::string& zoneID, const ScreenID& screenID) const;
    // The window's zone on whichever screen holds it.
    std::optional<WindowAssignment> assignment(const WindowID& windowID) const;
    // Every zone held on the screen, in ascending window order.
    std::vector<WindowAssignment> assignments(const ScreenID& screenID) const;
    // Every screen's zones, by window.
    std::map<ScreenID, std::map<WindowID, std::string>> allAssignments() const;

    // The window holds the zone now; it leaves any zone it held, and the zone's occupant leaves it.
    void place(const WindowAssignment& assignment, Placer placer);
    // The screen's zones are held as listed from now on.
    void replace(const ScreenID& screenID, const std::vector<WindowAssignment>& assignments, Placer placer);
    // The window holds no zone on that screen (on any, without one).
    void release(const WindowID& windowID, const ScreenID& screenID, Release why);
    void release(const WindowID& windowID, Release why);
    // Forgets the zones of screens that are gone; their keys, ascending.
    std::vector<ScreenID> prune(const std::set<ScreenID>& activeScreenIDs);

    // ---- Floating ----

    bool isFloating(const WindowID& windowID, const ScreenID& screenID) const;
    std::set<WindowID> floatingWindowIDs(const ScreenID& screenID) const;
    // The zone the window held when it began to float there.
    std::optional<std::string> zoneLeft(const WindowID& windowID, const ScreenID& screenID) const;
    // The window floats on the screen, out of the zone it held there, which it keeps as the zone it left
    // (a zone left already stays). Whether it floated before.
    bool floated(const WindowID& windowID, const ScreenID& screenID);
    // The window floats no more there, and forgets the zone it left; whether it floated. The zone it left,
    // when it had one, is given in `zoneLeft`.
    bool tiled(const WindowID& windowID, const ScreenID& screenID,
               std::optional<std::string>* zoneLeft = nullptr);

    // ---- Passes: the program's writes into a window's zone ----

    // A write that seemed to land: a success until its later check tells otherwise. The pass's number.
    // `target`: where the write sent it.
    uint64_t passWritten(const WindowID& windowID, const std::optional<Rect>& before, const Rect& target);
    // The window was found in its zone with nothing written.
    void passSucceeded(const WindowID& windowID);
    // One more failed pass; the window stood at `frame` after it and at `before` when it was written. The
    // failures in a row now.
    int64_t passFailed(const WindowID& windowID, const std::optional<Rect>& frame,
                       const std::optional<Rect>& before = std::nullopt);
    // The later check of a pass: the failures in a row reached when the window did not stay, none when
    // there is nothing to count (it stayed, or the pass is no longer waited for).
    // `frame`: where the check found a window that did not stay.
    std::optional<int64_t> passSettled(const WindowID& windowID, uint64_t pass, bool stayed,
                                       const std::optional<Rect>& frame = std::nullopt);
    // Forgets the window's failures and the passes awaiting their check.
    void forgetPasses(const WindowID& windowID);
    // Its writes were judged otherwise (an animation that missed): none awaits its check.
    void forgetUnsettledPasses(const WindowID& windowID);
    int64_t failures(const WindowID& windowID) const;
    // The last write into its zone still awaiting its later check, if any.
    const UnsettledPass* lastUnsettledPass(const WindowID& windowID) const;
    // Whether a window showing `frame` is back where its last write awaiting its check found it: that
    // check, not the next reconcile, tells whether it left its zone.
    bool awaitsVerdict(const WindowID& windowID, const Rect& frame) const;
    // Whether a window showing `frame` stands where its last failed pass left it: the pass tried again
    // soon tells; one found elsewhere was moved away, and is let go whatever its failures.
    bool awaitsRetry(const WindowID& windowID, const Rect& frame) const;
    // Whether the program may write the window into its zone again now: not while it stands elsewhere
    // than where its last failed pass left it.
    bool mayRetry(const WindowID& windowID, const Rect& frame) const;

    // ---- Zones given up ----

    // The window lost the zone at its third failed pass: it is not given it again until a new chance.
    void gaveUp(const WindowID& windowID, const ScreenID& screenID, const std::string& zoneID, Size size,
                const LayoutShape& layout);
    // Whether the window, showing `frame`, is kept out of that zone: it gave it up and nothing has given it
    // a new chance since (its screen, its size, the rules and the screen's layout are as they were).
    bool keepsOut(const WindowID& windowID, const ScreenID& screenID, const std::string& zoneID,
                  const Rect& frame, const LayoutShape& layout) const;
    // The same for the automatic tiling of the screen, whose zones change with the windows tiled: kept
    // out while the tiles hold as many other windows as when it gave up, or more.
    bool keepsOutOfTiling(const WindowID& windowID, const ScreenID& screenID, const Rect& frame,
                          const LayoutShape& layout) const;
    bool hasGivenUpZones() const { return givenUpCount_ > 0; }
    bool hasGivenUp(const WindowID& windowID, const ScreenID& screenID) const;
    // Forgets the zones given up by the windows that have had a new chance since.
    void noteNewChances(const ScreenID& screenID, const std::vector<std::pair<WindowID, Rect>>& windows,
                        const LayoutShape& layout);

    // ---- Rules ----

    // The rules changed: every window's rules are read again, and every zone given up has a new chance.
    void rulesChanged() { ++rulesVersion_; }
    uint64_t rulesVersion() const { return rulesVersion_; }
    // The window's verdict when read under the rules as they are now, touched; none otherwise.
    const RuleVerdict* ruleVerdict(const WindowID& windowID);
    bool hasRuleVerdict(const WindowID& windowID) const;
    void recordRuleVerdict(const WindowID& windowID, const std::optional<WindowRuleMatchResult>& ignoreMatch);

    // ---- Automatic tiling's view of arrivals ----

    struct Sighting {
        double uptime = 0;
        ScreenID screen;
    };
    // Sighted by a screen before any convergence took it in.
    void sighted(const WindowID& windowID, const ScreenID& screenID, double uptime);
    std::optional<Sighting> sighting(const WindowID& windowID) const;
    std::map<WindowID, Sighting> sightings() const;
    void forgetSighting(const WindowID& windowID);
    // Sightings the screen recorded of windows not in `visible` go.
    void forgetSightingsOtherThan(const ScreenID& screenID, const std::set<WindowID>& visible);
    // When a convergence first took it in, and on which screen.
    std::optional<Sighting> firstSeen(const WindowID& windowID) const;
    void setFirstSeen(const WindowID& windowID, const ScreenID& screenID, double uptime);
    void setFirstSeenScreen(const WindowID& windowID, const ScreenID& screenID);
    void forgetFirstSeen(const WindowID& windowID);
    // The first sightings this display's screens recorded of windows not in `visible` go.
    void forgetFirstSeenOtherThan(const ScreenID& screenID, const std::set<WindowID>& visible);
    std::map<WindowID, double> firstSeenUptimes() const;
    // When the next window waiting `settle` seconds since its first sighting settles, after `after`.
    std::optional<double> nextSettleDeadline(double after, double settle) const;
    // The windows the last seed of a full screen left without a zone.
    void noteUntiled(const ScreenID& screenID, std::set<WindowID> windows);
    const std::set<WindowID>* untiled(const ScreenID& screenID) const;

    // ---- Screens that leave and come back ----

    // Remembers the screen's layout, once per display and departure.
    void screenDeparted(const ScreenID& screenID, DepartedScreen departed);
    bool hasDeparted(const ScreenID& screenID) const;
    // The departed screen kept for the display of `screenID`, under whatever key it left.
    const DepartedScreen* departedScreenFor(const ScreenID& screenID) const;
    const std::map<ScreenID, DepartedScreen>& departedScreens() const { return departed_; }
    // The departed screen of the display of `screenID` is back: its layout is taken, with the key it left
    // under.
    std::optional<std::pair<ScreenID, DepartedScreen>> takeDepartedScreen(const ScreenID& screenID);

    // The window's screen left: it waits in its record for its return, unless it waits already.
    void departed(const WindowID& windowID, Pending pending);
    const Pending* pending(const WindowID& windowID) const;
    std::vector<std::pair<WindowID, Pending>> pendingWindows() const;
    // Sent to `frame` on the screen `on` that remains. Floating at home, it floats there as well.
    void landed(const WindowID& windowID, const ScreenID& on, const Rect& frame);
    // Written home, to `frame`: it is on its way there until its write is judged.
    void sentHome(const WindowID& windowID, const Rect& frame);
    // Whether a write of its home is on its way: it is that screen's, wherever it shows now.
    bool isOnItsWayHome(const WindowID& windowID) const;
    // In its place at home, or nothing left to take home: it waits no more.
    void arrivedHome(const WindowID& windowID);
    // A pass found it in its zone: a window on its way home has arrived there.
    void passedHome(const WindowID& windowID);
    // Moved by the user (or its application) while it waited, it stays where it was put.
    void letGo(const WindowID& windowID);
    // While screens change (until `uptime`), a write the window manager cannot honour is no failure.
    void screensChanging(double untilUptime) { screensChangingUntil_ = untilUptime; }
    bool areScreensChanging() const;

    // ---- Sent to a workspace not shown ----

    // The user sent the window to `workspace` of the screen without following it: it stays where it is
    // (floating on, if it floats) until that workspace is shown, which places it in its zone there.
    void sentToWorkspace(const WindowID& windowID, const ScreenID& screenID, const std::string& workspace);
    bool isSentToWorkspace(const WindowID& windowID, const ScreenID& screenID,
                           const std::string& workspace) const;

    // ---- Hidden, shown, closed ----

    void hidden(const WindowID& windowID);
    void shown(const WindowID& windowID);
    bool isHidden(const WindowID& windowID) const;
    // The window is gone for good: everything kept of it goes, its floats included.
    void closed(const WindowID& windowID);
    // Another window now carries the identity: everything kept under it goes.
    void identityReused(const WindowID& windowID);

    // ---- What the socket and the views show ----

    Placement placement(const WindowID& windowID, const ScreenID& screenID) const;

    // ---- Taken back ----

    // What the record keeps of some windows (beside the zones they hold, which the caller puts back), so
    // that a transaction refused midway gives it back as it was.
    class Saved;
    Saved save(const std::vector<WindowID>& windowIDs) const;
    void restore(const Saved& saved);

  private:
    struct Window {
        int64_t failures = 0;
        // Where a window that refused its pass may stand and still await the next one: where the failure
        // saw it, and where it stood before the write (it puts itself back there, perhaps after the check
        // read a frame still on its way). None known: any frame awaits it.
        std::vector<Rect> refusedAt;
        std::deque<UnsettledPass> unsettled;
        std::vector<GivenUpZone> givenUp;
        std::optional<RuleVerdict> ruleVerdict;
        std::optional<Sighting> sighting;
        std::optional<Sighting> firstSeen;
        std::optional<Pending> pending;
        std::optional<std::pair<ScreenID, std::string>> sentTo;
        bool hidden = false;
        double touched = 0;
        uint64_t sequence = 0;  // the order entries were touched in, within one clock reading
    };

    Window& entry(const WindowID& windowID);
    const Window* find(const WindowID& windowID) const;
    Window* find(const WindowID& windowID);
    // Applies the event's effects to the window's entry.
    void apply(Event event, const WindowID& windowID);
    void dropIfEmpty(const WindowID& windowID);
    static bool isEmpty(const Window& window);
    // Evicts past the limit, never `keep`.
    void evictIfFull(const WindowID& keep);

    friend class Saved;

    WindowAssignmentStore& assignments_;
    FloatStore& floats_;
    std::function<double()> uptime_;
    std::unordered_map<WindowID, Window> windows_;
    size_t givenUpCount_ = 0;
    uint64_t rulesVersion_ = 0;
    uint64_t lastPass_ = 0;
    uint64_t lastTouch_ = 0;
    std::map<ScreenID, std::set<WindowID>> untiled_;
    std::map<ScreenID, DepartedScreen> departed_;
    double screensChangingUntil_ = -1;
};

class WindowPlacementRecord::Saved {
  private:
    friend class WindowPlacementRecord;
    std::vector<std::pair<WindowID, std::optional<Window>>> windows_;
};

}  // namespace quenvale
