// Where a screen's layout comes from now (its active workspace, a preset the user chose, or one a
// window rule applied), and the decisions the layout transactions build on it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Platform/Uuid.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

// Stateless. Reads the session store; changes nothing of its own (the store's reads may still create
// a screen's default workspaces).
class EffectiveLayoutContextResolver {
  public:
    using LayoutPreset = LayoutEngine::LayoutPreset;

    // Who chose a session's preset.
    struct RuleOrigin {
        platform::Uuid ruleID;
        std::string ruleName;
        friend bool operator==(const RuleOrigin&, const RuleOrigin&) = default;
    };
    struct ManualOrigin {
        friend bool operator==(const ManualOrigin&, const ManualOrigin&) = default;
    };
    using SessionOrigin = std::variant<RuleOrigin, ManualOrigin>;

    // The layout comes from the active workspace...
    struct WorkspaceSource {
        WorkspaceID id;
        std::string name;
        std::optional<LayoutPreset> preferredPreset;
        bool hasSnapshot = false;
        friend bool operator==(const WorkspaceSource&, const WorkspaceSource&) = default;
    };
    // ...or from the screen's session state.
    struct SessionSource {
        LayoutPreset preferredPreset = LayoutPreset::twoColumns;
        SessionOrigin origin;
        friend bool operator==(const SessionSource&, const SessionSource&) = default;
    };
    using Source = std::variant<WorkspaceSource, SessionSource>;

    struct Context {
        Source source;
        std::string title;
        std::string sourceLabel;
        std::optional<LayoutPreset> preferredPreset;
        bool blocksRulePresetEvaluation = false;
        friend bool operator==(const Context&, const Context&) = default;
    };

    // The active workspace when it names a preset or holds a snapshot, else the session state; none
    // when neither governs the screen.
    std::optional<Context> resolve(const ScreenID& screenID, ScreenSessionStore& sessionStore) const;
    // Whether window rules may still apply presets to the screen: only with no governing context or a
    // rule session.
    bool shouldEvaluateRulePreset(const ScreenID& screenID, ScreenSessionStore& sessionStore) const;

  private:
    static std::string workspaceTitle(const ScreenSessionStore::Workspace& workspace,
                                      const ScreenID& screenID, ScreenSessionStore& sessionStore);
};

class WorkspaceRestorationPlanner {
  public:
    // A restored snapshot, or a context that blocks rule presets and names a preset.
    bool shouldUseRestorationPath(
        bool hasRestoredSnapshot,
        const std::optional<EffectiveLayoutContextResolver::Context>& effectiveContext) const;
};

class EffectiveLayoutPolicy {
  public:
    // A screen with visible windows drops its session state before its context is resolved.
    bool shouldClearRuleSession(bool hasVisibleWindows) const;
};

}  // namespace quenvale
