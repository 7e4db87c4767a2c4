/*
 * Converts between the date texts of web services and TDateTime day counts, in both directions.
 * The text parsers cut fields out by position with Field and pass them to EncodeOrZero, so
 * unreadable text ends as a default or as 0.0. The formatters decode the day count into parts and
 * pad them with Two. Only the one-argument DateTimeToWL consults the machine's time zone.
 */
#include "sharing/clouddates.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>

namespace sharing {

namespace {

constexpr double kUnixEpoch = 25569.0;

// Text that is too short or not a number gives 0, and trimming lets a one-digit field such as "5 "
// count as 5.
int Field(const QString& S, int From, int Count) {
    bool ok = false;
    const int v = S.mid(From, Count).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Parts that form no date, such as month 13, give 0.0, which callers cannot tell from midnight of
// 1899-12-30.
TDateTime EncodeOrZero(int y, int mo, int d, int h, int mi, int s) {
    const platform::DateParts date{y, mo, d};
    const platform::TimeParts time{h, mi, s, 0};
    return platform::TryEncodeDateTime(date, time).value_or(0.0);
}

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

} // namespace

// Dividing by a floating-point 86400.0 keeps the time of day: "43200" gives 25569.5, noon of
// 1970-01-01. Unreadable text counts as 0 seconds.
TDateTime EpochToTime(const QString& S) { return S.trimmed().toLongLong() / 86400.0 + kUnixEpoch; }

TDateTime MSecToTime(int64_t MSec) { return double(MSec) / 86400000.0 + kUnixEpoch; }

TDateTime IsoToDateTime(const QString& S) {
    // Lets a shortened date still encode: "2024-05" has no day field, so it becomes 2024-05-01
    // 00:00:00.
    auto atLeastOne = [](int v) { return v == 0 ? 1 : v; };
    return EncodeOrZero(atLeastOne(Field(S, 0, 4)), atLeastOne(Field(S, 5, 2)), atLeastOne(Field(S, 8, 2)),
                        Field(S, 11, 2), Field(S, 14, 2), Field(S, 17, 2));
}

TDateTime IsoToDate(const QString& S) { return std::floor(IsoToDateTime(S)); }

TDateTime LongDateStrToDateTime(const QString& S) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString rest = S.mid(4);
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (rest.startsWith(QLatin1String(kMonths[i])))
            month = i + 1;
    const int day = Field(rest, 4, 2);
    // Counted from the end of the text, so the width of the zone before it does not matter.
    const int year = Field(S, int(S.size()) - 4, 4);
    const QString time = rest.mid(rest.indexOf(QLatin1Char(' '), 4) + 1, 8);
    return EncodeOrZero(year, month, day, Field(time, 0, 2), Field(time, 3, 2), Field(time, 6, 2));
}

QString DateTimeToIso(TDateTime Dt) {
    const platform::DateParts d = platform::DecodeDate(Dt);
    const platform::TimeParts t = platform::DecodeTime(Dt);
    return QString::number(d.year) + Two(d.month) + Two(d.day) + QLatin1Char('T') + Two(t.hour) + Two(t.minute) +
           Two(t.second);
}

QString DateToWL(TDateTime D) {
    const platform::DateParts d = platform::DecodeDate(D);
    return QStringLiteral("%1-%2-%3T00:00:00Z").arg(d.year).arg(Two(d.month), Two(d.day));
}

QString DateTimeToWL(TDateTime Dt, int OffsetMinutes) {
    const platform::DateParts d = platform::DecodeDate(Dt);
    const platform::TimeParts t = platform::DecodeTime(Dt);
    // The sign is written separately, so the split works on the magnitude: -210 prints as
    // "-03:30".
    const int off = std::abs(OffsetMinutes);
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7%8:%9")
        .arg(d.year)
        .arg(Two(d.month), Two(d.day), Two(t.hour), Two(t.minute), Two(t.second))
        .arg(OffsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(Two(off / 60), Two(off % 60));
}

QString DateTimeToWL(TDateTime Dt) {
    // The local wall-clock time Dt, read as a local QDateTime, gives the zone's offset then.
    const int64_t unixLike = int64_t(std::llround((Dt - kUnixEpoch) * 86400.0));
    // UTC serves only to split the seconds into date and clock fields without shifting them.
    const QDateTime asUtc = QDateTime::fromSecsSinceEpoch(unixLike, QTimeZone::utc());
    const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
    return DateTimeToWL(Dt, local.offsetFromUtc() / 60);
}

} // namespace sharing
