// Name ordering for the settings lists: the user's locale, letter case ignored.
#pragma once

#include <string_view>

namespace quenvale::settings_order {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace quenvale::settings_order
