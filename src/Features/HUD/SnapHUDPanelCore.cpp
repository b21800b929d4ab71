// The panel's remembered models and the grid editor's shared-edge resize.
#include "Features/HUD/SnapHUDPanelCore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenvale {

using platform::Point;
using platform::Rect;

// Keeps the last model per mode and lets the grid editor drag the edge between neighbouring zones.
// show reports what differs from the previous content before storing the new one. An edge drag
// runs through beginSharedResize, performSharedResize for the pointer steps, then endSharedResize.
// The session made at the press keeps the starting zones, from which the steps are computed, while
// the editing model carries the current result. Hiding the panel, or showing another frame or
// mode, drops the session.
SnapHUDPanelCore::ShowChanges SnapHUDPanelCore::show(const HUDRenderModel& model) {
    ShowChanges changes;
    changes.frameChanged = !activeScreen_ || activeScreen_->frame != model.screen.frame;
    changes.modeChanged = mode_ != model.presentationMode;
    const auto& stored = renderModel(model.presentationMode);
    const std::vector<HUDRenderModel::ZoneItem> noItems;
    changes.zoneItemsChanged = (stored ? stored->zoneItems : noItems) != model.zoneItems;

    activeScreen_ = model.screen;
    mode_ = model.presentationMode;
    // Showing the same frame and mode keeps the session, so a render in the middle of an edge drag
    // does not end the drag.
    if (changes.frameChanged || changes.modeChanged) resetTransientState(mode_);
    // The stored model is replaced only for new zone items; the screen and the instruction line
    // have their own fields, which follow each call.
    if (changes.zoneItemsChanged) (mode_ == Mode::drag ? dragModel_ : editingModel_) = model;

    const bool showsLine = mode_ == Mode::drag && model.instructionText && !model.instructionText->empty();
    instructionText_ = showsLine ? *model.instructionText : std::string();
    visible_ = true;
    return changes;
}

void SnapHUDPanelCore::hide() {
    // The status text is cleared here but not by resetTransientState, so it outlives a mode
    // change. The mode, screen and stored models stay, and the next show is compared with them.
    statusText_.reset();
    session_.reset();
    cursor_ = Cursor::arrow;
    instructionText_.clear();
    visible_ = false;
}

void SnapHUDPanelCore::resetTransientState(Mode newMode) {
    // A mode or screen change drops an edge drag without reporting a commit.
    session_.reset();
    cursor_ = Cursor::arrow;
    if (newMode != Mode::drag) instructionText_.clear();
}

// Rebuilds the current mode's model around new zones. View states are carried over by zone id, so
// a selected zone stays selected while its edge moves; an unknown id becomes passive context.
void SnapHUDPanelCore::replaceZones(const std::vector<Zone>& zones) {
    auto& stored = mode_ == Mode::drag ? dragModel_ : editingModel_;
    std::vector<HUDRenderModel::ZoneItem> items;
    items.reserve(zones.size());
    for (const auto& zone : zones) {
        ZoneViewState viewState = ZoneViewState::passiveContext;
        if (stored) {
            auto it = std::find_if(stored->zoneItems.begin(), stored->zoneItems.end(),
                                   [&](const auto& item) { return item.zone.id == zone.id; });
            if (it != stored->zoneItems.end()) viewState = it->viewState;
        }
        items.push_back({zone, viewState});
    }
    // A model needs a screen, so before the first show nothing is stored.
    if (!activeScreen_) return;
    stored = HUDRenderModel{*activeScreen_, mode_, std::move(items), std::nullopt};
}

std::vector<SnapHUDPanelCore::Zone> SnapHUDPanelCore::editingZones() const {
    std::vector<Zone> zones;
    if (!editingModel_) return zones;
    zones.reserve(editingModel_->zoneItems.size());
    for (const auto& item : editingModel_->zoneItems) zones.push_back(item.zone);
    return zones;
}

bool SnapHUDPanelCore::isToolbarHit(Point screenPoint) const {
    // Without a toolbar frame no point is a hit.
    return mode_ == Mode::editing && toolbarFrame_ && toolbarFrame_->contains(screenPoint);
}

// ---- Shared-edge resize ----

double SnapHUDPanelCore::verticalOverlapBetween(const Rect& a, const Rect& b) {
    // A signed length: positive for a shared span, 0 when the rectangles just touch, negative for
    // a gap. Spans 0 to 100 and 150 to 300 give 100 - 150 = -50.
    return std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
}

double SnapHUDPanelCore::horizontalOverlapBetween(const Rect& a, const Rect& b) {
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
}

// Callers test for a positive overlap across the edge first, which keeps the strip's span from
// being negative.
bool SnapHUDPanelCore::areNeighbours(const std::vector<Zone>& zones, size_t a, size_t b, Axis axis) {
    const Rect& first = zones[a].rect;
    const Rect& second = zones[b].rect;
    // The strip between the facing sides, over the pair's common span across the edge.
    Rect between;
    if (axis == Axis::vertical) {
        // Ordering the two sides keeps the strip's width from going negative when the zones
        // overlap slightly. Zones that touch exactly give a strip of width 0, which no third zone
        // can overlap by more than 0.
        const double lo = std::min(first.maxX(), second.minX());
        const double hi = std::max(first.maxX(), second.minX());
        const double spanLo = std::max(first.minY(), second.minY());
        const double spanHi = std::min(first.maxY(), second.maxY());
        between = Rect(lo, spanLo, hi - lo, spanHi - spanLo);
    } else {
        const double lo = std::min(first.maxY(), second.minY());
        const double hi = std::max(first.maxY(), second.minY());
        const double spanLo = std::max(first.minX(), second.minX());
        const double spanHi = std::min(first.maxX(), second.maxX());
        between = Rect(spanLo, lo, spanHi - spanLo, hi - lo);
    }
    for (size_t i = 0; i < zones.size(); ++i) {
        if (i == a || i == b) continue;
        const Rect& other = zones[i].rect;
        // With columns at 0 to 300, 310 to 600 and 610 to 900, the strip between the outer two
        // runs from 300 to 610 and the middle column covers 290 of it, so the outer two are not
        // neighbours.
        if (horizontalOverlapBetween(other, between) > 0 && verticalOverlapBetween(other, between) > 0)
            return false;
    }
    return true;
}

std::optional<SnapHUDPanelCore::Candidate> SnapHUDPanelCore::sharedResizeCandidate(Point p) const {
    if (!activeScreen_) return std::nullopt;
    const Rect& screenFrame = activeScreen_->frame;
    if (!screenFrame.contains(p)) return std::nullopt;
    const std::vector<Zone> zones = editingZones();
    std::optional<Candidate> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < zones.size(); ++i) {
        const Rect& a = zones[i].rect;
        for (size_t j = 0; j < zones.size(); ++j) {
            // Also skips i == j, so a zone is not paired with itself.
            if (zones[i].id == zones[j].id) continue;
            const Rect& b = zones[j].rect;
            // The centre test fixes the roles: a is the left, primary zone. The reversed pair
            // fails it, so an edge is considered once.
            if (b.midX() > a.midX() && verticalOverlapBetween(a, b) > 0 &&
                areNeighbours(zones, i, j, Axis::vertical)) {
                // Measured from the middle of the gap: with a ending at 500 and b starting at 510
                // the line is 505, and a pointer at 508 is 3 away.
                const double distance = std::abs(p.x - (a.maxX() + b.minX()) / 2);
                const bool alongSpan = std::max(a.minY(), b.minY()) - edgeCatchDistance <= p.y &&
                                       p.y <= std::min(a.maxY(), b.maxY()) + edgeCatchDistance;
                // The strict comparison keeps the first edge found on a tie. For one pair the
                // vertical edge is tested before the horizontal one.
                if (distance <= edgeCatchDistance && alongSpan && distance < bestDistance) {
                    best = Candidate{Axis::vertical, zones[i].id, zones[j].id};
                    bestDistance = distance;
                }
            }
            if (b.midY() > a.midY() && horizontalOverlapBetween(a, b) > 0 &&
                areNeighbours(zones, i, j, Axis::horizontal)) {
                const double distance = std::abs(p.y - (a.maxY() + b.minY()) / 2);
                const bool alongSpan = std::max(a.minX(), b.minX()) - edgeCatchDistance <= p.x &&
                                       p.x <= std::min(a.maxX(), b.maxX()) + edgeCatchDistance;
                if (distance <= edgeCatchDistance && alongSpan && distance < bestDistance) {
                    best = Candidate{Axis::horizontal, zones[i].id, zones[j].id};
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

// Computes a step from the zones at the press and the total pointer travel, not from the previous
// step, so adjustments made by integral() do not add up during a drag. Gives nullopt when either
// zone of the candidate is no longer found by id.
std::optional<std::vector<SnapHUDPanelCore::Zone>> SnapHUDPanelCore::resizedZones(const Session& session,
                                                                                  Point p) {
    const auto& zones = session.initialZones;
    const auto firstWithID = [&](const std::string& id) -> const Zone* {
        auto it = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == id; });
        return it == zones.end() ? nullptr : &*it;
    };
    const Zone* primary = firstWithID(session.candidate.primaryZoneID);
    const Zone* secondary = firstWithID(session.candidate.secondaryZoneID);
    if (!primary || !secondary) return std::nullopt;
    const Rect P = primary->rect;
    const Rect S = secondary->rect;
    const bool vertical = session.candidate.axis == Axis::vertical;

    // Along the axis of the move: the far side of the primary zone, the near side of the secondary one.
    const auto farSide = [&](const Rect& r) { return vertical ? r.maxX() : r.maxY(); };
    const auto nearSide = [&](const Rect& r) { return vertical ? r.minX() : r.minY(); };
    const auto length = [&](const Rect& r) { return vertical ? r.width() : r.height(); };
    // Limits the move to zones that share a span with the primary or the secondary zone, so an
    // aligned edge elsewhere on the screen stays put.
    const auto acrossOverlap = [&](const Rect& r) {
        return vertical ? verticalOverlapBetween(r, P) > 0 || verticalOverlapBetween(r, S) > 0
                        : horizontalOverlapBetween(r, P) > 0 || horizontalOverlapBetween(r, S) > 0;
    };

    std::vector<std::string> primarySide;
    std::vector<std::string> secondarySide;
    for (const auto& zone : zones) {
        if (!acrossOverlap(zone.rect)) continue;
        // Collects the zones that must move together. If a full-height zone ends at 500 and two
        // stacked zones start at 510, dragging the edge to the upper one also takes the lower one,
        // because it overlaps the full-height zone and has the same near side.
        if (std::abs(farSide(zone.rect) - farSide(P)) <= sideAlignmentTolerance)
            primarySide.push_back(zone.id);
        if (std::abs(nearSide(zone.rect) - nearSide(S)) <= sideAlignmentTolerance)
            secondarySide.push_back(zone.id);
    }

    // The tightest zone on a side sets its limit. If the minimum were 100, primary widths of 500
    // and 300 would allow -400 and -200, so the edge could go back by 200 at most.
    double lowerBound = -std::numeric_limits<double>::infinity();
    for (const auto& id : primarySide)
        lowerBound = std::max(lowerBound, minimumZoneLength - length(firstWithID(id)->rect));
    if (primarySide.empty()) lowerBound = minimumZoneLength - length(P);
    double upperBound = std::numeric_limits<double>::infinity();
    for (const auto& id : secondarySide)
        upperBound = std::min(upperBound, length(firstWithID(id)->rect) - minimumZoneLength);
    if (secondarySide.empty()) upperBound = length(S) - minimumZoneLength;

    const double delta = vertical ? p.x - session.startScreenPoint.x : p.y - session.startScreenPoint.y;
    // The upper bound is applied last and wins if the two cross. With bounds -200 and 300, a
    // travel of 420 is cut to 300.
    const double d = std::min(upperBound, std::max(delta, lowerBound));

    const auto contains = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    std::vector<Zone> result = zones;
    for (auto& zone : result) {
        const Rect r = zone.rect;
        if (contains(primarySide, zone.id)) {
            // The primary side grows from a fixed origin, and the secondary side below shifts and
            // shrinks by the same d, which keeps its far side and the gap. With d = 40, spans 0 to
            // 500 and 510 to 900 become 0 to 540 and 550 to 900.
            zone.rect = (vertical ? Rect(r.minX(), r.minY(), r.width() + d, r.height())
                                  : Rect(r.minX(), r.minY(), r.width(), r.height() + d))
                            .integral();
        } else if (contains(secondarySide, zone.id)) {
            zone.rect = (vertical ? Rect(r.minX() + d, r.minY(), r.width() - d, r.height())
                                  : Rect(r.minX(), r.minY() + d, r.width(), r.height() - d))
                            .integral();
        }
    }
    return result;
}

bool SnapHUDPanelCore::updateSharedResizeHover(Point screenPoint) {
    if (mode_ != Mode::editing) return false;
    // During a drag the cursor keeps the session's axis even when the pointer has left the edge,
    // as happens once the move is clamped.
    if (session_) {
        cursor_ = cursorFor(session_->candidate.axis);
        return true;
    }
    if (auto candidate = sharedResizeCandidate(screenPoint)) {
        cursor_ = cursorFor(candidate->axis);
        return true;
    }
    cursor_ = Cursor::arrow;
    return false;
}

bool SnapHUDPanelCore::beginSharedResize(Point screenPoint) {
    // A second press cannot replace a running session, whose starting zones the commit still
    // needs.
    if (mode_ != Mode::editing || session_) return false;
    auto candidate = sharedResizeCandidate(screenPoint);
    if (!candidate) return false;
    session_ = Session{*candidate, screenPoint, editingZones()};
    cursor_ = cursorFor(candidate->axis);
    return true;
}

std::optional<std::vector<SnapHUDPanelCore::Zone>> SnapHUDPanelCore::performSharedResize(Point screenPoint) {
    if (mode_ != Mode::editing || !session_) return std::nullopt;
    auto zones = resizedZones(*session_, screenPoint);
    if (!zones) return std::nullopt;
    // Stored before returning, so endSharedResize can read the final zones from the editing model.
    // The session's own copy stays untouched.
    replaceZones(*zones);
    cursor_ = cursorFor(session_->candidate.axis);
    return zones;
}

std::optional<std::pair<std::vector<SnapHUDPanelCore::Zone>, std::vector<SnapHUDPanelCore::Zone>>>
SnapHUDPanelCore::endSharedResize() {
    if (!session_) return std::nullopt;
    // Taken out before the reset destroys the session. The pair is the zones at the press, then
    // the zones as last stored.
    auto before = std::move(session_->initialZones);
    session_.reset();
    cursor_ = Cursor::arrow;
    return std::make_pair(std::move(before), editingZones());
}

}  // namespace quenvale
