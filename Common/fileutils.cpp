#include "Common/fileutils.h"

#include "platform/rtl/numformat.h"

namespace common {

namespace {

// Removes blanks and control characters at both ends (everything up to the space character).
QString TrimControls(const QString& s) {
    qsizetype first = 0, last = s.size();
    while (first < last && s[first].unicode() <= u' ') ++first;
    while (last > first && s[last - 1].unicode() <= u' ') --last;
    return s.mid(first, last - first);
}

int32_t RectFieldToInt(const QString& text, int32_t fallback) {
    return platform::StrToIntDef(TrimControls(text).left(10).toStdString(), fallback);
}

} // namespace

TRect StrToRect(const QString& S, const TRect& Default) {
    TRect r = Default;
    QString s = S;
    if (s.size() >= 2 && QStringView(u"([{").contains(s.front()) && QStringView(u")]}").contains(s.back()))
        s = s.mid(1, s.size() - 2);
    int32_t* const leading[] = {&r.Left, &r.Top, &r.Right};
    for (int32_t* field : leading) {
        const qsizetype comma = s.indexOf(u',');
        if (comma < 0) return r;
        *field = RectFieldToInt(s.left(comma), *field);
        s.remove(0, comma + 1);
    }
    r.Bottom = RectFieldToInt(s, r.Bottom);
    return r;
}

} // namespace common
