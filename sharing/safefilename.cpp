/*
 * Reduces a title to its last path part and trims it. For example "../x/ .cat.jpg " becomes
 * "cat.jpg", while ".." leaves nothing and gives Fallback, which is returned unchanged.
 */
#include "sharing/safefilename.h"

namespace sharing {

QString SafeFileName(const QString& Title, const QString& Fallback) {
    const qsizetype cut = std::max(Title.lastIndexOf(QLatin1Char('/')), Title.lastIndexOf(QLatin1Char('\\')));
    QString name;
    // Control characters go before the trimming, so none can shield a leading dot.
    for (const QChar c : Title.mid(cut + 1))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            name += c;
    qsizetype start = 0;
    while (start < name.size() && (name[start] == QLatin1Char('.') || name[start].isSpace()))
        ++start;
    name = name.mid(start);
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    return name.isEmpty() ? Fallback : name;
}

} // namespace sharing
