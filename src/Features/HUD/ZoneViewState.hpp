// How one zone is drawn on the snap HUD; the zone view draws each state its own way.
#pragma once

namespace quenvale {

enum class ZoneViewState {
    passiveContext,
    activeTarget,
    selectedEditing,
    splitPreview,
    swapPreview,
    mergePreview
};

}  // namespace quenvale
