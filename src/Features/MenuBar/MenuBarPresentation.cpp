// Menu bar presentation helpers.
#include "Features/MenuBar/MenuBarPresentation.hpp"

namespace quenvale {

MenuBarPresentation::Toast MenuBarPresentation::autoLayoutToast(bool isEnabled, bool isEnglish) {
    if (isEnabled) {
        return {isEnglish ? "Automatic layout on" : "Disposition automatique activée",
                "checkmark.circle.fill"};
    }
    return {isEnglish ? "Automatic layout off" : "Disposition automatique désactivée", "xmark.circle"};
}

}  // namespace quenvale
