// The General tab's widgets over its model, with the support section at its end.
#pragma once

#include <memory>
#include <string>

#include <QPointer>

#include "Features/Settings/GeneralSettingsModel.hpp"
#include "Features/Settings/SupportSectionModel.hpp"
#include "Features/Settings/Views/SettingsViewKit.hpp"

class QCheckBox;
class QLabel;
class QSlider;

namespace quenvale::settings_views {

class GeneralSettingsView : public RebuiltTabPage {
  public:
    GeneralSettingsView(std::unique_ptr<GeneralSettingsModel> model,
                        std::unique_ptr<SupportSectionModel> support, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    GeneralSettingsModel& model() { return *model_; }

  protected:
    void build(QVBoxLayout* layout) override;
    void showEvent(QShowEvent* event) override;

  private:
    // What decides the widgets present; values within them are updated in place.
    std::string structure() const;
    void storeChanged();
    void syncValues();
    void addPermissionButtons(SettingsSectionCard* permission, bool trusted);
    void buildLanguageAndAdvanced(QVBoxLayout* layout);
    // Runs an action of the tab, then shows its result.
    void act(const std::function<void()>& action);

    std::unique_ptr<GeneralSettingsModel> model_;
    std::unique_ptr<SupportSectionModel> support_;
    uint64_t storeToken_ = 0;
    uint64_t languageToken_ = 0;
    std::string builtStructure_;
    QPointer<QCheckBox> snapping_, autoTiling_, launchAtLogin_;
    QPointer<QSlider> windowSpacing_, animation_, accordion_;
    QPointer<QLabel> windowSpacingValue_, animationValue_, accordionValue_;
};

}  // namespace quenvale::settings_views
