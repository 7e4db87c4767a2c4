#pragma once
// Comparisons that ignore the letter case of ASCII letters only, the way keys typed by people
// (command keys, SQL text) are matched; other characters must be equal.
#include <QString>
#include <QStringView>

namespace common {

inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

inline bool SameTextAscii(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode())) return false;
    return true;
}

inline bool StartsTextAscii(QStringView prefix, QStringView text) {
    return text.size() >= prefix.size() && SameTextAscii(prefix, text.left(prefix.size()));
}

} // namespace common
