// Per-screen workspaces, snap groups and session states, kept in the user defaults and announced on
// every change.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/Uuid.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// "workspace-1", ...: unique within one screen's list.
struct WorkspaceID {
    std::string rawValue;

    WorkspaceID() = default;
    explicit WorkspaceID(std::string raw) : rawValue(std::move(raw)) {}
    WorkspaceID(const char* raw) : rawValue(raw) {}
    friend bool operator==(const WorkspaceID&, const WorkspaceID&) = default;
    friend auto operator<=>(const WorkspaceID&, const WorkspaceID&) = default;
};

// Main thread only. Every change stores the whole payload (encoded when the defaults need it) and then
// posts the change notification for the screen it concerns.
class ScreenSessionStore {
  public:
    using LayoutPreset = LayoutEngine::LayoutPreset;

    static constexpr const char* sessionDidChangeNotification =
        "Quenvale.ScreenSessionStore.SessionDidChange";
    static constexpr const char* persistedStateDefaultsKey = "Quenvale.ScreenSessionStore.Workspaces.v1";
    static constexpr const char* incidentCategory = "ScreenSessionStore";
    // Names given by the user are cut to this many characters.
    static constexpr size_t maximumNameLength = 32;
    // Adding stops at this many workspaces; duplicating does not.
    static constexpr size_t maximumWorkspaceCount = 6;

    // A layout as stored: zones as fractions of the visible frame, normalised assignments and order.
    struct WorkspaceSnapshot {
        struct StoredZone {
            std::string id;
            std::string title;
            // Measured from the visible frame's minimum x and y; (0, 0, 1, 1) is the whole frame.
            double x = 0;
            double y = 0;
            double width = 0;
            double height = 0;
            friend bool operator==(const StoredZone&, const StoredZone&) = default;
        };
        std::vector<StoredZone> zones;
        std::vector<WindowAssignment> assignments;
        std::vector<WindowID> windowOrder;
        friend bool operator==(const WorkspaceSnapshot&, const WorkspaceSnapshot&) = default;
    };

    struct Workspace {
        WorkspaceID id;
        std::string name;
        std::optional<LayoutPreset> preferredPreset;
        std::optional<WorkspaceSnapshot> snapshot;
        friend bool operator==(const Workspace&, const Workspace&) = default;
    };

    struct SnapGroup {
        std::string id;  // a UUID's text at capture, never parsed back
        std::string name;
        WorkspaceSnapshot snapshot;
        std::optional<LayoutPreset> preferredPreset;
        friend bool operator==(const SnapGroup&, const SnapGroup&) = default;
    };

    // The screen's preset mode outside its workspace: locked by the user, or applied by a rule.
    struct SessionState {
        struct Manual {
            friend bool operator==(const Manual&, const Manual&) = default;
        };
        struct Rule {
            platform::Uuid ruleID;
            std::string ruleName;
            friend bool operator==(const Rule&, const Rule&) = default;
        };
        using Source = std::variant<Manual, Rule>;

        LayoutPreset preferredPreset = LayoutPreset::twoColumns;
        Source source;
        friend bool operator==(const SessionState&, const SessionState&) = default;
    };

    // A stored snapshot placed on a screen's visible frame; never stored itself.
    struct WorkspaceStateSnapshot {
        std::vector<LayoutEngine::Zone> zones;
        std::vector<WindowAssignment> assignments;
        std::vector<WindowID> windowOrder;
        friend bool operator==(const WorkspaceStateSnapshot&, const WorkspaceStateSnapshot&) = default;
    };

    enum class WorkspaceCycleDirection { previous, next };

    // The four maps persisted together. The JSON form writes each map as an array alternating the screen
    // key and its value; decoding throws (std::exception) on anything that is not that form.
    struct PersistedState {
        std::map<ScreenID, SessionState> sessionStateByScreen;
        std::map<ScreenID, std::vector<Workspace>> workspacesByScreen;
        std::map<ScreenID, WorkspaceID> activeWorkspaceIDByScreen;
        std::map<ScreenID, std::vector<SnapGroup>> snapGroupsByScreen;
        friend bool operator==(const PersistedState&, const PersistedState&) = default;

        // What encode() keeps from one call to the next: the text of each screen's workspaces and snap
        // groups, beside the values it was made from, and of the window ids in them.
        struct EncodedPieces {
            std::map<ScreenID, std::vector<std::pair<Workspace, std::string>>> workspaces;
            std::map<ScreenID, std::vector<std::pair<SnapGroup, std::string>>> snapGroups;
            std::unordered_map<WindowID, std::string> windowIDs;
        };

        nlohmann::json toJSON() const;
        // The compact text of toJSON(), byte for byte, re-encoding only the workspaces and snap groups
        // that differ from those `pieces` holds (which it then holds); none when a value has no JSON form.
        std::optional<std::string> encode(EncodedPieces& pieces) const;
        static PersistedState fromJSON(const nlohmann::json& json);
        static PersistedState decode(const platform::Bytes& payload);
    };

    // Loads the payload from `userDefaults`; changes are posted on `notifications` (the current
    // platform's centre when null).
    explicit ScreenSessionStore(platform::UserDefaults& userDefaults,
                                platform::NotificationCenter* notifications = nullptr);
    ScreenSessionStore(const ScreenSessionStore&) = delete;
    ScreenSessionStore& operator=(const ScreenSessionStore&) = delete;

    // "Workspace 1" to "Workspace 3" for the first three ids, none for any other.
    static std::optional<std::string> defaultName(const WorkspaceID& id);
    // "E1" to "E3" for a first-three workspace still bearing its default name, else the name.
    static std::string displayName(const WorkspaceID& id, const std::string& name);

    // ---- Workspaces ----

    void ensureDefaultWorkspaces(const ScreenID& screenID);
    std::vector<Workspace> workspaces(const ScreenID& screenID);
    std::optional<Workspace> workspace(const WorkspaceID& id, const ScreenID& screenID);
    // The one the active id names (none when the list lacks it), else the first.
    std::optional<Workspace> activeWorkspace(const ScreenID& screenID);
    // The same without copying it: valid until the store next changes.
    const Workspace* activeWorkspaceRecord(const ScreenID& screenID);
    bool hasWorkspaceSnapshot(const WorkspaceID& id, const ScreenID& screenID);
    std::optional<Workspace> activateWorkspace(const WorkspaceID& id, const ScreenID& screenID);
    std::optional<Workspace> cycleWorkspace(const ScreenID& screenID, WorkspaceCycleDirection direction);
    // The stored name, or none when it is blank, unchanged or the workspace is unknown.
    std::optional<std::string> renameWorkspace(const std::string& name, const WorkspaceID& id,
                                               const ScreenID& screenID);
    std::optional<Workspace> duplicateWorkspace(const WorkspaceID& id, const ScreenID& screenID);
    std::optional<Workspace> addWorkspace(const ScreenID& screenID);
    // False when nothing was written: no positive visible frame, or no such workspace on the screen.
    bool setWorkspaceSnapshot(const std::vector<LayoutEngine::Zone>& zones,
                              const std::vector<WindowAssignment>& assignments,
                              const std::optional<std::vector<WindowID>>& windowOrder,
                              std::optional<LayoutPreset> preferredPreset, const WorkspaceID& id,
                              const ScreenID& screenID, const platform::Rect& visibleFrame);
    // Tells the workspace's snapshot again, as storing the same one again does, without building it;
    // false where storing one would store nothing.
    bool announceWorkspaceSnapshot(const WorkspaceID& id, const ScreenID& screenID,
                                   const platform::Rect& visibleFrame);
    std::optional<WorkspaceStateSnapshot> workspaceStateSnapshot(const WorkspaceID& id,
                                                                 const ScreenID& screenID,
                                                                 const platform::Rect& visibleFrame);

    // ---- Snap groups and session states ----

    std::vector<SnapGroup> snapGroups(const ScreenID& screenID);
    // None for a blank name, a degenerate frame or when no assignment remains after normalising.
    std::optional<SnapGroup> captureSnapGroup(const std::string& name,
                                              const std::vector<LayoutEngine::Zone>& zones,
                                              const std::vector<WindowAssignment>& assignments,
                                              const std::optional<std::vector<WindowID>>& windowOrder,
                                              std::optional<LayoutPreset> preferredPreset,
                                              const ScreenID& screenID, const platform::Rect& visibleFrame);
    std::optional<WorkspaceStateSnapshot> snapGroupStateSnapshot(const std::string& groupID,
                                                                 const ScreenID& screenID,
                                                                 const platform::Rect& visibleFrame);
    std::optional<std::string> renameSnapGroup(const std::string& name, const std::string& groupID,
                                               const ScreenID& screenID);
    bool removeSnapGroup(const std::string& groupID, const ScreenID& screenID);
    std::optional<SessionState> sessionState(const ScreenID& screenID);
    void setSessionState(const SessionState& state, const ScreenID& screenID);
    void setManualSessionState(LayoutPreset preferredPreset, const ScreenID& screenID);
    void setRuleSessionState(LayoutPreset preferredPreset, const platform::Uuid& ruleID,
                             const std::string& ruleName, const ScreenID& screenID);
    void clearSessionState(const ScreenID& screenID);

    // ---- Screens ----

    // Drops the state of every stored key that denotes none of the connected screens; returns the
    // dropped keys in ascending order.
    std::vector<ScreenID> pruneDisconnectedScreens(const std::set<ScreenID>& activeScreenIDs);

    // What is held now, as it would be written.
    const PersistedState& state() const { return state_; }

    // ---- Snapshot conversion ----

    // Zones as fractions of a visible frame whose width and height are positive.
    static std::vector<WorkspaceSnapshot::StoredZone> storedZones(
        const std::vector<LayoutEngine::Zone>& zones, const platform::Rect& visibleFrame);
    // Each window and each zone at most once, first come first kept, only for the screen and the zones.
    static std::vector<WindowAssignment> normalizedAssignments(
        const std::vector<WindowAssignment>& assignments, const std::set<std::string>& zoneIDs,
        const ScreenID& screenID);
    // Exactly the assigned windows, in the given order first, then in assignment order.
    static std::vector<WindowID> normalizedWindowOrder(const std::optional<std::vector<WindowID>>& order,
                                                       const std::vector<WindowAssignment>& assignments);
    static WorkspaceStateSnapshot denormalizedState(const WorkspaceSnapshot& snapshot,
                                                    const platform::Rect& visibleFrame,
                                                    const ScreenID& screenID);

  private:
    struct Normalized {
        std::vector<WindowAssignment> assignments;
        std::vector<WindowID> windowOrder;
    };
    static Normalized normalizedWorkspaceState(const std::vector<WindowAssignment>& assignments,
                                               const std::optional<std::vector<WindowID>>& windowOrder,
                                               const std::vector<LayoutEngine::Zone>& zones,
                                               const ScreenID& screenID);
    static WorkspaceSnapshot snapshot(const std::vector<LayoutEngine::Zone>& zones, Normalized normalized,
                                      const platform::Rect& visibleFrame);
    static std::optional<WorkspaceID> nextWorkspaceID(const std::vector<Workspace>& workspaces);

    void restorePersistedState();
    void persistWorkspaceState();
    void postChangeNotification(const ScreenID& screenID);
    // Persist, then announce: what every changing operation ends with.
    void write(const ScreenID& screenID);
    static StoredPayload storedPayload(PersistenceIncidentLog& incidents);

    ScreenID resolvedScreenID(const ScreenID& requested);
    std::optional<ScreenID> fuzzyMatchedPersistedScreenID(const ScreenID& requested) const;
    void migratePersistedScreenState(const ScreenID& from, const ScreenID& to);
    static std::vector<Workspace> migratedWorkspaces(std::vector<Workspace> workspaces, const ScreenID& from,
                                                     const ScreenID& to);

    Workspace* findWorkspace(const ScreenID& screenID, const WorkspaceID& id);
    SnapGroup* findSnapGroup(const ScreenID& screenID, const std::string& groupID);

    // What the payload is made from, shared with the defaults until they make it: a burst of changes
    // is encoded once, also when the store goes first.
    struct Stored {
        PersistedState state;
        // A retile changes one workspace: the others' text is kept from the encoding before.
        PersistedState::EncodedPieces encodedPieces;
        // The short keys this store has reported, each once.
        PersistenceIncidentLog incidents{incidentCategory};
    };
    std::shared_ptr<Stored> stored_ = std::make_shared<Stored>();
    PersistedState& state_ = stored_->state;
    platform::UserDefaults& userDefaults_;
    platform::NotificationCenter* notifications_;
};

std::string_view rawValue(ScreenSessionStore::WorkspaceCycleDirection direction);

}  // namespace quenvale

template <>
struct std::hash<quenvale::WorkspaceID> {
    size_t operator()(const quenvale::WorkspaceID& id) const { return std::hash<std::string>()(id.rawValue); }
};
