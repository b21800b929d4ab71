// The short confirmation shown when automatic layout is switched on or off: the target screen's zones
// with one line of text on the snap HUD panel, taken away again two seconds later unless the panel shows
// something else by then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Features/MenuBar/MenuBarPresentation.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Task.hpp"

namespace quenvale {

class AppLanguageStore;
class SnapHUDPanel;

// Main thread only. Made with create(); its hide task holds it weakly.
class AutoLayoutToastPresenter : public std::enable_shared_from_this<AutoLayoutToastPresenter> {
  public:
    using Screen = platform::Screen;

    static constexpr double displaySeconds = 2.0;

    // Null or empty entries take the current platform's services and shared instances.
    struct Dependencies {
        std::shared_ptr<SnapHUDPanel> panel;
        AppLanguageStore* languageStore = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        platform::Screens* screens = nullptr;
        // The screen a user command acts on; it asks for the pointer's location only when it needs it.
        std::function<std::optional<Screen>(const std::function<platform::Point()>& mouseLocation)>
            commandTargetScreen;
        std::function<std::vector<LayoutEngine::Zone>(const Screen&)> zones;
    };

    static std::shared_ptr<AutoLayoutToastPresenter> create();
    static std::shared_ptr<AutoLayoutToastPresenter> create(Dependencies dependencies);
    // The current platform's presenter.
    static std::shared_ptr<AutoLayoutToastPresenter> shared();

    // Skipped while the panel presents the grid editor and when no screen can be found.
    void present(bool isEnabled);

    const MenuBarPresentation::ToastGenerationGate& gate() const { return gate_; }

  private:
    struct PrivateTag {};

  public:
    AutoLayoutToastPresenter(PrivateTag, Dependencies dependencies);

  private:
    std::shared_ptr<SnapHUDPanel> panel_;
    AppLanguageStore& languageStore_;
    platform::MainQueue& mainQueue_;
    platform::Screens& screens_;
    std::function<std::optional<Screen>(const std::function<platform::Point()>&)> commandTargetScreen_;
    std::function<std::vector<LayoutEngine::Zone>(const Screen&)> zones_;
    MenuBarPresentation::ToastGenerationGate gate_;
    platform::Task hideTask_;
};

}  // namespace quenvale
