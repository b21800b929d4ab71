// The one value the snap HUD panel draws: a screen, a mode, the zones with their view states and an
// optional instruction line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Features/HUD/ZoneViewState.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

struct HUDRenderModel {
    // `drag` covers drag previews and transient messages; `editing` is the grid editor with its toolbar.
    enum class PresentationMode { drag, editing };

    struct ZoneItem {
        LayoutEngine::Zone zone;
        ZoneViewState viewState = ZoneViewState::passiveContext;
        friend bool operator==(const ZoneItem&, const ZoneItem&) = default;
    };

    platform::Screen screen;
    PresentationMode presentationMode = PresentationMode::drag;
    std::vector<ZoneItem> zoneItems;
    // Shown only in drag mode and only when not empty.
    std::optional<std::string> instructionText;

    friend bool operator==(const HUDRenderModel&, const HUDRenderModel&) = default;
};

}  // namespace quenvale
