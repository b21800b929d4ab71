// The current platform's one snap HUD panel.
#include "Features/HUD/SnapHUDPanel.hpp"

#include <utility>

#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

std::shared_ptr<SnapHUDPanel> SnapHUDPanel::shared() {
    return platform::sharedService<SnapHUDPanel>(
        [] { return std::static_pointer_cast<SnapHUDPanel>(std::make_shared<HeadlessSnapHUDPanel>()); });
}

void SnapHUDPanel::installShared(std::shared_ptr<SnapHUDPanel> panel) {
    platform::sharedService<SnapHUDPanel>([&] { return std::move(panel); });
}

}  // namespace quenvale
