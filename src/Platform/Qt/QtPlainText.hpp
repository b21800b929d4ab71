// Texts that come from storage, other applications or the desktop, made safe to show: never read as
// markup or as a mnemonic, and a line break inside a one-line name shown as a visible mark.
#pragma once

#include <string_view>

#include <QString>

namespace quenvale::platform::qt {

struct QtPlainText {
    // The mark that stands for a line break inside a one-line text.
    static constexpr char16_t lineBreakMark = u'\u21B5';

    // UTF-8 to a one-line text: every line or paragraph break becomes the mark.
    static QString singleLine(std::string_view text);
    static QString singleLine(const QString& text);
    // For a button or menu item label: one line, and '&' shown as itself instead of marking a shortcut key.
    static QString label(std::string_view text);
    // For a tooltip, which Qt reads as markup whenever the text looks like some: one line, shown as written.
    static QString toolTip(std::string_view text);
};

}  // namespace quenvale::platform::qt
