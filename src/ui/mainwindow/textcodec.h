#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/cp1252.h"

namespace tarvik {

// The window's edge of the Windows-1252 message texts.

inline bool cp1252Encodable(QChar c) {
    return !c.isSurrogate() && unicodeToCp1252(c.unicode()) >= 0;
}

// Bytes to text; a CR LF (or a lone CR) becomes a line feed, so that boxes show line breaks.
inline QString fromCp1252(std::string_view bytes, bool lineFeeds = false) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (lineFeeds && b == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            out += QLatin1Char('\n');
            continue;
        }
        out += QChar(static_cast<char16_t>(cp1252ToUnicode(b)));
    }
    return out;
}

}  // namespace tarvik
