// Line breaks and mnemonics in outside texts.
#include "Platform/Qt/QtPlainText.hpp"

#include <QTextDocument>

namespace quenvale::platform::qt {

QString QtPlainText::singleLine(std::string_view text) {
    // The length is passed along because a string_view need not end in a null.
    return singleLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QString QtPlainText::singleLine(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Each of these breaks is a single UTF-16 unit, so testing unit by unit is enough;
        // surrogate halves are copied through in order.
        const bool isBreak = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' ||
                             c == u'\u2028' || c == u'\u2029';
        if (!isBreak) {
            result.append(text.at(i));
            continue;
        }
        result.append(QChar(lineBreakMark));
        // A CR LF pair is one break.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    }
    return result;
}

QString QtPlainText::toolTip(std::string_view text) {
    const QString line = singleLine(text);
    if (line.isEmpty()) return line;  // an empty tooltip shows none
    // The conversion escapes markup characters and wraps the line as rich text, in which a long
    // tooltip can still wrap at its spaces.
    return Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal);
}

QString QtPlainText::label(std::string_view text) {
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    return singleLine(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace quenvale::platform::qt
