// The current platform's one snap HUD panel.
#include "Features/HUD/SnapHUDPanel.hpp"

#include <utility>

#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

// Lets one owner and short-lived borrowers share a panel. The owner's model is remembered while a
// transient one covers it, and a running number tells endTransient whether its model is still the
// current one.
std::shared_ptr<SnapHUDPanel> SnapHUDPanel::shared() {
    return platform::sharedService<SnapHUDPanel>(
        [] { return std::static_pointer_cast<SnapHUDPanel>(std::make_shared<HeadlessSnapHUDPanel>()); });
}

void SnapHUDPanel::present(const HUDRenderModel& renderModel) {
    ownerModel_ = renderModel;
    // Forgetting the number makes a later endTransient harmless to the owner's new model.
    transientNumber_.reset();
    show(renderModel);
}

void SnapHUDPanel::withdraw() {
    ownerModel_.reset();
    transientNumber_.reset();
    hide();
}

uint64_t SnapHUDPanel::presentTransient(const HUDRenderModel& renderModel) {
    transientNumber_ = ++lastTransientNumber_;
    show(renderModel);
    return *transientNumber_;
}

void SnapHUDPanel::endTransient(uint64_t number) {
    // An empty optional differs from any number. If transient 2 replaced transient 1, ending 1
    // does nothing and ending 2 restores the owner's model.
    if (transientNumber_ != number) return;
    transientNumber_.reset();
    if (ownerModel_) {
        show(*ownerModel_);
    } else {
        hide();
    }
}

void SnapHUDPanel::installShared(std::shared_ptr<SnapHUDPanel> panel) {
    platform::sharedService<SnapHUDPanel>([&] { return std::move(panel); });
}

}  // namespace quenvale
