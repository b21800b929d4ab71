// Resolution of a screen's governing layout context.
#include "Core/Layout/EffectiveLayoutContext.hpp"

namespace quenvale {

// Settles which single source governs a screen's layout and packs it into a Context that the other
// decisions read. The active workspace is asked first, then the session state, and with neither
// the result is none. The blocksRulePresetEvaluation flag set here drives both
// shouldEvaluateRulePreset and shouldUseRestorationPath, so changing it in one branch shifts both
// answers.
std::optional<EffectiveLayoutContextResolver::Context> EffectiveLayoutContextResolver::resolve(
    const ScreenID& screenID, ScreenSessionStore& sessionStore) const {
    // Being active is not enough: a workspace with neither a preset nor a snapshot falls through
    // to the session state.
    if (const auto workspace = sessionStore.activeWorkspace(screenID);
        workspace && (workspace->preferredPreset || workspace->snapshot)) {
        return Context{WorkspaceSource{workspace->id, workspace->name, workspace->preferredPreset,
                                       workspace->snapshot.has_value()},
                       workspaceTitle(*workspace, screenID, sessionStore), "Workspace: " + workspace->name,
                       workspace->preferredPreset, true};
    }

    const auto session = sessionStore.sessionState(screenID);
    if (!session) return std::nullopt;
    const std::string title(LayoutEngine::title(session->preferredPreset));
    // A rule's own choice leaves the flag false, so rules can still replace it; the manual case
    // below sets it to true.
    if (const auto* rule = std::get_if<ScreenSessionStore::SessionState::Rule>(&session->source)) {
        return Context{SessionSource{session->preferredPreset, RuleOrigin{rule->ruleID, rule->ruleName}},
                       title, "Règle : " + rule->ruleName, session->preferredPreset, false};
    }
    return Context{SessionSource{session->preferredPreset, ManualOrigin{}}, title, "Manuel",
                   session->preferredPreset, true};
}

std::string EffectiveLayoutContextResolver::workspaceTitle(const ScreenSessionStore::Workspace& workspace,
                                                           const ScreenID& screenID,
                                                           ScreenSessionStore& sessionStore) {
    if (workspace.preferredPreset) return std::string(LayoutEngine::title(*workspace.preferredPreset));
    // Reached only without a preset. The snapshot is looked up for this screen, and the workspace
    // name is the last resort.
    if (sessionStore.hasWorkspaceSnapshot(workspace.id, screenID)) return "Custom Layout";
    return workspace.name;
}

bool EffectiveLayoutContextResolver::shouldEvaluateRulePreset(const ScreenID& screenID,
                                                              ScreenSessionStore& sessionStore) const {
    const auto context = resolve(screenID, sessionStore);
    return !context || !context->blocksRulePresetEvaluation;
}

bool WorkspaceRestorationPlanner::shouldUseRestorationPath(
    bool hasRestoredSnapshot,
    const std::optional<EffectiveLayoutContextResolver::Context>& effectiveContext) const {
    if (hasRestoredSnapshot) return true;
    if (!effectiveContext) return false;
    // A context resting on a snapshot alone has no preset, so it gives false here unless the
    // snapshot was restored.
    return effectiveContext->blocksRulePresetEvaluation && effectiveContext->preferredPreset.has_value();
}

bool EffectiveLayoutPolicy::shouldClearRuleSession(bool hasVisibleWindows) const {
    return hasVisibleWindows;
}

}  // namespace quenvale
