// The small symbols the views show by name ("checkmark.circle.fill", "trash", "plus.circle"...), drawn
// with the painter so that they never depend on the fonts or icon themes a desktop has.
#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quenvale::platform::qt {

struct QtSymbolImage {
    // The symbol in `colour` on a transparent square of `pixels`; a null pixmap for an unknown name.
    static QPixmap draw(const std::string& name, const QColor& colour, int pixels);
    // The same as an icon, drawn at 1x and 2x.
    static QIcon icon(const std::string& name, const QColor& colour, int pixels);
    static bool has(const std::string& name);
    static const std::vector<std::string>& names();
};

}  // namespace quenvale::platform::qt
