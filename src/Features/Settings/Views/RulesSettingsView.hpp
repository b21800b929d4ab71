// The Rules tab's widgets: the rule test panel, the rule list and the rule editor shown in place.
#pragma once

#include <memory>

#include "Features/Settings/RulesSettingsModel.hpp"
#include "Features/Settings/Views/SettingsViewKit.hpp"

namespace quenvale {
class AppLanguageStore;
}

namespace quenvale::settings_views {

class RulesSettingsView : public RebuiltTabPage {
  public:
    RulesSettingsView(std::unique_ptr<RulesSettingsModel> model, AppLanguageStore& language,
                      platform::DesktopKind desktop = platform::DesktopKind::simulated,
                      QWidget* parent = nullptr);
    ~RulesSettingsView() override;

    RulesSettingsModel& model() { return *model_; }

  protected:
    void build(QVBoxLayout* layout) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildEditor(QVBoxLayout* layout, RuleDraft& draft);

    std::unique_ptr<RulesSettingsModel> model_;
    AppLanguageStore& language_;
    platform::DesktopKind desktop_;
    uint64_t languageToken_ = 0;
};

}  // namespace quenvale::settings_views
