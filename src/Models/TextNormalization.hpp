// Trimming and cutting of user-entered names, with Unicode's notion of white space and characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenvale::text {

// Without Unicode white space (line breaks included) at either end. A byte sequence that is not
// UTF-8 comes back as U+FFFD.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The first `count` user-perceived characters (grapheme clusters), so a name is never cut inside
// an accented letter or an emoji sequence.
std::string prefixCharacters(std::string_view text, size_t count);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace quenvale::text
