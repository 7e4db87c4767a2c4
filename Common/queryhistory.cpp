/*
 * Records executed SQL as readable text, newest first. Adding a statement writes the parameter
 * values into it, derives a caption from the result, and moves an equal earlier entry to the top
 * instead of repeating it. The lock guards the list alone; expansion and captioning are static and
 * work only on their arguments.
 */
#include "Common/queryhistory.h"

#include "Common/wordutils.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numformat.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace common {

namespace {

constexpr QChar kItemSeparator(5);
// SQLite's julianday of the day TDateTime counts from (1899-12-30 00:00).
constexpr double kJulianOfDateTimeZero = 2415018.5;

QString DateTimeText(platform::TDateTime value) {
    const platform::DateParts d = platform::DecodeDate(value);
    const platform::TimeParts t = platform::DecodeTime(value);
    const QDateTime dt(QDate(d.year, d.month, d.day), QTime(t.hour, t.minute, t.second, t.millisecond));
    return QLocale().toString(dt, QLocale::ShortFormat);
}

// Turns one value into display text according to its type code. The exact text "null" stays
// unquoted whatever the code, and binary content is replaced by a placeholder.
QString LiteralOf(QChar typeCode, const QString& value) {
    if (value == QLatin1String("null")) return value;
    switch (typeCode.unicode()) {
    case 's':
    case 'w': {
        QString quoted = value;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    case 'g':
    case 'b':
        return QStringLiteral("null /* blob */");
    case 'd': {
        // A value that is no number is shown as it stands rather than failing the display.
        const auto days = platform::ParseFloat(value.toStdString());
        if (!days) return value;
        // Shifts the day count to a Julian day and adds the readable date as a comment: 2.5
        // becomes 2415021, noon on 1 January 1900.
        return QString::fromStdString(platform::FloatToStr(*days + kJulianOfDateTimeZero)) + QLatin1String(" /* ") +
               DateTimeText(*days) + QLatin1String(" */");
    }
    default:
        return value;
    }
}

} // namespace

QString TQueryHistory::ExpandParams(const QString& SQL, const QString& Params) {
    QString result = SQL;
    if (Params.isEmpty()) return result;
    for (const QString& item : Params.split(kItemSeparator, Qt::SkipEmptyParts)) {
        // Splitting at the first "=" lets the value contain further ones. An item without "=" is
        // all key and has an empty value.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        const QString name = key.mid(2);
        // A parameter without a name has no reference; replacing ":" alone would hit every colon.
        if (name.isEmpty()) continue;
        // A non-empty name means the key has at least three characters, so reading its first one
        // is valid.
        result.replace(QLatin1Char(':') + name, LiteralOf(key.at(0), value), Qt::CaseInsensitive);
    }
    return result;
}

QString TQueryHistory::QueryCaption(const QString& SQL) {
    const QStringList lines = SplitLines(SQL);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString caption = TrimBlanks(lines[i]);
        if (caption.isEmpty()) continue;
        const QString lower = caption.toLower();
        // "SELECT *" followed by "from t" gives the caption "SELECT * from t", since the first
        // line alone would say nothing about the query.
        if ((lower == QLatin1String("select") || lower == QLatin1String("select *")) && i + 1 < lines.size())
            caption += QLatin1Char(' ') + TrimBlanks(lines[i + 1]);
        return caption;
    }
    return {};
}

void TQueryHistory::Add(const QString& SQL, const QString& Params) {
    std::lock_guard lock(FLock);
    const QString expanded = ExpandParams(SQL, Params);
    const QString caption = QueryCaption(expanded);
    if (caption.isEmpty()) return;
    // The comparison uses the expanded text, so one statement run with different values gives
    // separate entries.
    auto same = std::find_if(FItems.begin(), FItems.end(), [&](const THistoryRec& rec) {
        return TextEquals(rec.SQL, expanded);
    });
    if (same != FItems.end()) FItems.erase(same);
    FItems.insert(FItems.begin(), THistoryRec{caption, expanded});
}

std::vector<THistoryRec> TQueryHistory::Items() const {
    // The copy is made under the lock, so the caller can walk it while other threads keep adding.
    std::lock_guard lock(FLock);
    return FItems;
}

} // namespace common
