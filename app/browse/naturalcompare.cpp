#include "app/browse/naturalcompare.h"

namespace app {

namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The end of the digit run starting at I.
qsizetype DigitRunEnd(QStringView s, qsizetype i) {
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

// Compares two digit runs by value: leading zeros skipped, the longer run is the larger number,
// equal lengths compare digit by digit. Any length works, no overflow.
int CompareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0')
        a = a.sliced(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.sliced(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int NaturalCompare(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const qsizetype endA = DigitRunEnd(a, i);
            const qsizetype endB = DigitRunEnd(b, j);
            if (const int c = CompareNumbers(a.sliced(i, endA - i), b.sliced(j, endB - j)))
                return c;
            i = endA;
            j = endB;
            continue;
        }
        const char32_t ca = QChar::toCaseFolded(a[i].unicode());
        const char32_t cb = QChar::toCaseFolded(b[j].unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // "img 03" and "img 3", "B1" and "b1": equal so far, ordered exactly.
    return a.compare(b);
}

} // namespace app
