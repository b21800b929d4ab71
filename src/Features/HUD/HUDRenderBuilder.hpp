// Turns the interaction state into what the snap HUD shows: one target zone during a drag, every zone
// in the grid editor, nothing otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Core/State/SnapState.hpp"
#include "Features/HUD/HUDRenderModel.hpp"

namespace quenvale {

class AppLanguageStore;
class ShortcutManager;

// Keeps no state between calls; main thread only.
class HUDRenderBuilder {
  public:
    // A null language store means the current platform's shared one, read at every call.
    explicit HUDRenderBuilder(std::shared_ptr<ShortcutManager> shortcutManager,
                              AppLanguageStore* languageStore = nullptr);

    // The resize flag and the modifier flags are accepted for the caller's convenience and do not
    // change the result.
    std::optional<HUDRenderModel> renderModel(const SnapState& state, bool isSharedResizeActive,
                                              uint64_t modifierFlags) const;
    std::optional<HUDRenderModel> dragRenderModel(const DragSession& session) const;
    HUDRenderModel editingRenderModel(const EditSession& session, bool isSharedResizeActive,
                                      uint64_t modifierFlags) const;

    static ZoneViewState zoneViewState(DragHUDPresentationStyle style);
    // The reveal role's modifier label followed by the style's suffix in the interface language.
    std::string dragInstructionText(DragHUDPresentationStyle style) const;

    const std::shared_ptr<ShortcutManager>& shortcutManager() const { return shortcutManager_; }

  private:
    std::shared_ptr<ShortcutManager> shortcutManager_;
    AppLanguageStore* languageStore_;
};

}  // namespace quenvale
