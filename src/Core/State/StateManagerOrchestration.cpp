// The state machine's requests bound to the layout-transaction orchestrator.
#include "Core/State/StateManager.hpp"

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"

namespace quenvale {

StateManager::Orchestration StateManager::Orchestration::bound(
    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator) {
    Orchestration o;
    (void)orchestrator;
    return o;
}

}  // namespace quenvale
