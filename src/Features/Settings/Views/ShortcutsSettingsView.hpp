// The Shortcuts tab's widgets (French only) over its model.
#pragma once

#include <memory>

#include "Features/Settings/ShortcutsSettingsModel.hpp"
#include "Features/Settings/Views/SettingsViewKit.hpp"

namespace quenvale::settings_views {

// Builds one settings tab page around a model it owns, adding shortcut rows card by card and
// reacting to being shown and hidden. Its five tokens start at zero.
class ShortcutsSettingsView : public RebuiltTabPage {
  public:
    explicit ShortcutsSettingsView(std::unique_ptr<ShortcutsSettingsModel> model, QWidget* parent = nullptr);
    ~ShortcutsSettingsView() override;

    // Dereferences the pointer without a check, so the constructor needs a non-null model. The
    // reference is good only while this view lives.
    ShortcutsSettingsModel& model() { return *model_; }

  protected:
    void build(QVBoxLayout* layout) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void fillCard(SettingsSectionCard* card, ShortcutsSettingsModel::Card which);
    void addShortcutRows(SettingsSectionCard* card, ShortcutsSettingsModel::Card which);

    std::unique_ptr<ShortcutsSettingsModel> model_;
    uint64_t managerToken_ = 0;
    uint64_t mouseToken_ = 0;
    uint64_t permissionToken_ = 0;
    uint64_t captureToken_ = 0;
    uint64_t recordingToken_ = 0;
};

}  // namespace quenvale::settings_views
