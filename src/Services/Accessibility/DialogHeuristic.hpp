// Whether a window is a dialog, from what its accessibility attributes say.
#pragma once

#include <optional>
#include <string>

namespace quenvale {

struct DialogHeuristic {
    // Each input is none when it could not be read. A non-standard subrole, a modal flag, a default
    // button or a cancel button each make the window a dialog.
    static bool isDialog(const std::optional<std::string>& subrole, std::optional<bool> hasDefaultButton,
                         std::optional<bool> hasCancelButton, std::optional<bool> isModal);
};

}  // namespace quenvale
