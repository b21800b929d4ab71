// Carries out a drop: a direct snap, or a split, swap or merge transaction followed by a reconciliation
// of the screen (or a recovery when the transaction failed); also assembles one HUD refresh's answers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Core/State/SnapState.hpp"
#include "Features/Drag/DragGeometry.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Services/Accessibility/WindowManager.hpp"

namespace quenvale {

class LayoutTransactionOrchestrator;

namespace platform {
class NotificationCenter;
}

// Main thread only. Keeps no state between commits.
class DragPipelineCoordinator {
  public:
    static constexpr const char* logCategory = "DragPipeline";
    static constexpr const char* windowSnappedNotification = "Quenvale.WindowSnapped";

    // Window access, screens and the clock are the orchestrator's; a null centre takes the current
    // platform's default one.
    explicit DragPipelineCoordinator(std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator,
                                     platform::NotificationCenter* notifications = nullptr);

    // Never throws; the outcome shows in the windows, the assignments, the log and the notification.
    void executeCommit(const SnapCommitSession& session);
    std::optional<LayoutMutationIntent> transactionIntent(const SnapCommitSession& session) const;
    // Reads the pointer itself.
    DragRefreshResult makeRefreshResult(
        const platform::Screen& screen, const std::vector<LayoutEngine::Zone>& zones,
        const std::optional<LayoutEngine::DynamicSplitPreview>& dynamicPreview,
        const std::optional<LayoutEngine::MergePreview>& mergePreview, bool isSwapMode,
        bool shouldReveal) const;

    // Whether a drop of the window onto the occupant trades their zones, as the commit decides it: two
    // windows, each holding a zone of the screen.
    bool swapRuns(const platform::AXElement& window, const platform::AXElement& occupant,
                  const platform::Screen& screen) const;
    static LayoutTransactionSplitDirection transactionSplitDirection(LayoutEngine::DynamicSplitEdge edge);
    // The half on the edge's side, the one the preview gives the dragged window.
    static LayoutTransactionSplitHalf transactionSplitHalf(LayoutEngine::DynamicSplitEdge edge);
    // One identity per element, duplicates judged among the given elements themselves.
    std::vector<WindowID> runtimeWindowIDs(const std::vector<platform::AXElement>& elements) const;
    // The identity among the screen's visible windows.
    WindowID runtimeWindowID(const platform::AXElement& element, const platform::Screen& screen) const;

    const std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;

  private:
    using PreferredElements = std::unordered_map<WindowID, platform::AXElement>;

    void executeTransactionalCommit(const std::string& operation, const LayoutMutationIntent& intent,
                                    const platform::Screen& screen, const std::string& details,
                                    const PreferredElements& preferredWindowElementsByID);
    void stabilizeAfterTransactionSuccess(const std::string& operation, const platform::Screen& screen);
    void recoverAfterTransactionFailure(const platform::Screen& screen);
    // Direct snaps of a drag are always animated.
    static WindowManager::SnapAnimationStyle snapAnimationStyle(const SnapCommitSession& session);
    bool snapInto(const SnapCommitSession& session, const std::string& zoneID, bool* zoneFound);
    WindowID identityAmong(const platform::AXElement& element,
                           const std::vector<platform::AXElement>& list) const;

    platform::NotificationCenter* notifications_;
};

}  // namespace quenvale
