// The automatic-layout toast on the snap HUD panel and its generation-guarded hide.
#include "Features/HUD/AutoLayoutToastPresenter.hpp"

#include <utility>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/HUD/HUDRenderModel.hpp"
#include "Features/HUD/SnapHUDPanel.hpp"
#include "Platform/Platform.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

// Draws the target screen's zones with one line of text on the shared snap HUD panel and schedules
// their removal. A call to present() finds the screen, fills a render model and hands it to the
// panel, then starts a delayed task on the main queue. Two values guard that task: the gate's
// generation tells whether a newer toast has started, and the number from presentTransient tells
// the panel which presentation is to end.
std::shared_ptr<AutoLayoutToastPresenter> AutoLayoutToastPresenter::create() {
    return create(Dependencies{});
}

std::shared_ptr<AutoLayoutToastPresenter> AutoLayoutToastPresenter::create(Dependencies dependencies) {
    // A shared owner must exist before present() runs, because weak_from_this() yields an empty
    // pointer on an object no shared_ptr owns.
    return std::make_shared<AutoLayoutToastPresenter>(PrivateTag{}, std::move(dependencies));
}

std::shared_ptr<AutoLayoutToastPresenter> AutoLayoutToastPresenter::shared() {
    return platform::sharedService<AutoLayoutToastPresenter>([] { return create(); });
}

AutoLayoutToastPresenter::AutoLayoutToastPresenter(PrivateTag, Dependencies d)
    : panel_(d.panel ? std::move(d.panel) : SnapHUDPanel::shared()),
      languageStore_(d.languageStore ? *d.languageStore : AppLanguageStore::shared()),
      mainQueue_(d.mainQueue ? *d.mainQueue : *platform::current().mainQueue),
      screens_(d.screens ? *d.screens : *platform::current().screens),
      commandTargetScreen_(std::move(d.commandTargetScreen)),
      zones_(std::move(d.zones)) {
    // Calling an empty std::function throws, so both lookups get a default here and present() can
    // call them unchecked.
    if (!commandTargetScreen_) {
        commandTargetScreen_ = [](const std::function<platform::Point()>& mouse) {
            return ActiveScreenResolver::shared().commandTargetScreen(mouse);
        };
    }
    if (!zones_) zones_ = [](const Screen& screen) { return LayoutEngine::shared().zones(screen); };
}

void AutoLayoutToastPresenter::present(bool isEnabled) {
    // The toast never covers the grid editor.
    if (panel_->isPresentingEditing()) return;
    const auto screen = commandTargetScreen_([this] { return screens_.mouseLocation(); });
    // Both early returns come before the gate advances, so an earlier toast keeps its own hide
    // task.
    if (!screen) return;

    const auto toast =
        MenuBarPresentation::autoLayoutToast(isEnabled, languageStore_.language() == AppLanguage::english);
    HUDRenderModel model;
    model.screen = *screen;
    model.presentationMode = HUDRenderModel::PresentationMode::drag;
    for (auto& zone : zones_(*screen))
        model.zoneItems.push_back({std::move(zone), ZoneViewState::passiveContext});
    model.instructionText = toast.text;

    const int64_t generation = gate_.next();
    if (hideTask_.isValid()) hideTask_.cancel();
    const uint64_t shown = panel_->presentTransient(model);
    std::weak_ptr<AutoLayoutToastPresenter> weak = weak_from_this();
    hideTask_ =
        platform::Task::sleep(mainQueue_, displaySeconds, [weak, generation, shown](platform::Task task) {
            // The weak pointer lets the presenter be destroyed during the delay; the task then
            // ends without touching the panel.
            auto self = weak.lock();
            // Only the latest toast goes, and only while the panel still shows it.
            if (!self || task.isCancelled() || !self->gate_.isCurrent(generation)) return;
            self->panel_->endTransient(shown);
        });
}

}  // namespace quenvale
