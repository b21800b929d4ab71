// The preset picker's content: the user's presets as cards (apply, reorder, rename, delete, add, restore
// the defaults), the screen's snap groups and the automatic-layout switch. It edits the preset list in the
// store itself; everything about the screen goes through its inputs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/Uuid.hpp"

class QVBoxLayout;

namespace quenvale {
class AppLanguageStore;
class PresetStore;
struct PresetDescriptor;
}  // namespace quenvale

namespace quenvale::hud_views {

class PresetPickerHUDView : public QWidget {
  public:
    using GroupSummary = LayoutTransactionOrchestrator::SnapGroupSummary;

    struct Inputs {
        std::optional<LayoutEngine::LayoutPreset> activePreset;
        std::function<void(LayoutEngine::LayoutPreset)> onSelect;
        std::vector<GroupSummary> snapGroups;
        std::function<void(const std::string&)> onSelectGroup;
        std::function<void(const std::string& id, const std::string& name)> onRenameGroup;
        std::function<void(const std::string&)> onRemoveGroup;
        // The two sides of the automatic-layout switch, owned by the host.
        std::function<bool()> isAutoLayoutOn;
        std::function<void(bool)> setAutoLayoutOn;
    };

    struct Collaborators {
        std::shared_ptr<PresetStore> store;
        AppLanguageStore* languageStore = nullptr;
        // The rename prompt: the text entered when confirmed, none when cancelled.
        std::function<std::optional<std::string>(const std::string& currentTitle, bool isEnglish)>
            renamePrompt;
        static Collaborators current();
    };

    PresetPickerHUDView(Inputs inputs, Collaborators collaborators = Collaborators::current(),
                        QWidget* parent = nullptr);
    ~PresetPickerHUDView() override;

    // "1 window" or "n windows", then " · " and the preferred preset's title when it has one.
    static std::string snapGroupDetailText(const GroupSummary& group,
                                           const std::vector<PresetDescriptor>& entries, bool isEnglish);

    // Stops following the store and the language; for a view that is about to be replaced.
    void stopObserving();

    // What the cards' and rows' buttons and context menus do.
    void toggleEditing();
    bool isEditing() const { return isEditing_; }
    void requestRename(const platform::Uuid& id);
    void remove(const platform::Uuid& id);
    void renameGroup(const std::string& id);
    void removeGroup(const std::string& id);
    // A drag starting on a card; the card is dimmed until a drop on a card or the edit button.
    void beginDrag(const platform::Uuid& id);
    const std::optional<platform::Uuid>& draggedID() const { return draggedID_; }
    // A drop on the card at this index.
    bool dropOnCard(int index);

  private:
    void rebuild();
    bool isEnglish() const;
    std::string text(std::string_view french, std::string_view english) const;
    QWidget* makeCard(const PresetDescriptor& entry, int index, int count);
    QWidget* makeAddCard();
    QWidget* makeResetRow();
    QWidget* makeGroupRow(const GroupSummary& group);

    Inputs inputs_;
    Collaborators collaborators_;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    bool isEditing_ = false;
    bool confirmingReset_ = false;
    std::optional<platform::Uuid> draggedID_;
    std::optional<platform::ChangeSignal::Token> storeToken_;
    std::optional<platform::ChangeSignal::Token> languageToken_;
};

}  // namespace quenvale::hud_views
