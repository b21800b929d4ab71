// Dialog detection from accessibility attributes.
#include "Services/Accessibility/DialogHeuristic.hpp"

#include "Platform/Accessibility.hpp"

namespace quenvale {

// Takes the signs one after another, the first positive one deciding; an unread value or an empty
// subrole counts for nothing, so a window that answers none of the reads is not a dialog.
bool DialogHeuristic::isDialog(const std::optional<std::string>& subrole,
                               std::optional<bool> hasDefaultButton, std::optional<bool> hasCancelButton,
                               std::optional<bool> isModal) {
    if (subrole && !subrole->empty() && *subrole != platform::ax::subroleStandardWindow) return true;
    if (isModal.value_or(false)) return true;
    if (hasDefaultButton.value_or(false)) return true;
    return hasCancelButton.value_or(false);
}

}  // namespace quenvale
