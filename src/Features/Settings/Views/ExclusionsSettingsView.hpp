// The Exclusions tab's widgets: the excluded applications and the add sheet, shown in place.
#pragma once

#include <memory>

#include "Features/Settings/ExclusionsSettingsModel.hpp"
#include "Features/Settings/Views/SettingsViewKit.hpp"

namespace quenvale {
class AppLanguageStore;
}

namespace quenvale::settings_views {

class ExclusionsSettingsView : public RebuiltTabPage {
  public:
    ExclusionsSettingsView(std::unique_ptr<ExclusionsSettingsModel> model, AppLanguageStore& language,
                           QWidget* parent = nullptr);
    ~ExclusionsSettingsView() override;

    ExclusionsSettingsModel& model() { return *model_; }

  protected:
    void build(QVBoxLayout* layout) override;

  private:
    void buildAddSheet(QVBoxLayout* layout);

    std::unique_ptr<ExclusionsSettingsModel> model_;
    AppLanguageStore& language_;
    uint64_t listToken_ = 0;
    uint64_t languageToken_ = 0;
};

}  // namespace quenvale::settings_views
