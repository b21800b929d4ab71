// The menu bar popover in Qt Widgets: draws a MenuBarViewModel and hands every click back to it.
#pragma once

#include <memory>
#include <string>

#include "Features/MenuBar/MenuBarViewModel.hpp"
#include "Platform/Qt/QtHostedView.hpp"

namespace quenvale {

// Widgets carry object names a test can find: "statusHeadline", "presetCell.grid2x2",
// "workspaceTile.workspace-1", "snapGroupRow.<id>", "action.quit", "renameField"...
class MenuBarView final : public platform::qt::QtHostedView {
  public:
    explicit MenuBarView(std::shared_ptr<MenuBarViewModel> model) : model_(std::move(model)) {}
    std::string viewName() const override { return "MenuBarView"; }
    // A widget that redraws itself whenever an observed store changes or one of its controls was used.
    std::unique_ptr<QWidget> makeWidget() const override;
    const std::shared_ptr<MenuBarViewModel>& model() const { return model_; }
    // What the menu manager hosts in the popover under Qt (its `makePopoverView`).
    static std::shared_ptr<platform::HostedView> make(std::shared_ptr<MenuBarViewModel> model) {
        return std::make_shared<MenuBarView>(std::move(model));
    }

  private:
    std::shared_ptr<MenuBarViewModel> model_;
};

}  // namespace quenvale
