/*
 * Converts between calendar fields, Unix seconds and day counts held in a double. Encoding checks
 * the fields and then adds a whole day number to a fraction of a day; decoding goes through Split,
 * which undoes that in whole milliseconds. Local times are built by breaking a Unix time into
 * fields with the C library and encoding those.
 */
#include "platform/rtl/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace platform {

namespace {
using namespace std::chrono;

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

int64_t DaysFromCivil(int y, int m, int d) {
    // Needs a date that exists; TryEncodeDate checks that with ok() before calling.
    return sys_days(year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}).time_since_epoch().count();
}
} // namespace

std::optional<TDateTime> TryEncodeDate(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return static_cast<double>(DaysFromCivil(y, m, d) + kUnixEpochDays);
}

std::optional<TDateTime> TryEncodeTime(int h, int n, int s, int ms) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return std::nullopt;
    // 06:00 is 21600000 ms, which gives 0.25.
    return ((h * 3600.0 + n * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
}

std::optional<TDateTime> TryEncodeDateTime(const DateParts& date, const TimeParts& time) {
    auto d = TryEncodeDate(date.year, date.month, date.day);
    auto t = TryEncodeTime(time.hour, time.minute, time.second, time.millisecond);
    // Day -1 (1899-12-29) at 06:00 is therefore stored as -1.25, not -0.75.
    if (!d || !t) return std::nullopt;
    // Before 1899-12-30 the fraction counts forward from the (negative) day number.
    return *d >= 0 ? *d + *t : *d - *t;
}

namespace {
// The day number and the milliseconds into that day; a fraction that rounds up to a whole day
// moves into the next day. Before 1899-12-30 the fraction still counts forward from the day.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
    // Truncation toward zero keeps the day of a negative value: -1.25 splits into day -1 and
    // 21600000 ms.
    double whole = std::trunc(value);
    days = static_cast<int64_t>(whole);
    ms = static_cast<int64_t>(std::nearbyint(std::fabs(value - whole) * kMsPerDay));
    // 1.9999999999 rounds to 86400000 ms and becomes day 2 at 0 ms. Without the carry DecodeTime
    // would return hour 24.
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += 1;
    }
}
} // namespace

DateParts DecodeDate(TDateTime value) {
    // NaN, infinity and huge values must not reach the integer cast in Split or the year type;
    // they give the default 1899-12-30.
    if (!std::isfinite(value) || std::fabs(value) > 3e6) return {};
    int64_t days, ms;
    Split(value, days, ms);
    year_month_day ymd{sys_days{std::chrono::days{days - kUnixEpochDays}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

TimeParts DecodeTime(TDateTime value) {
    if (!std::isfinite(value) || std::fabs(value) > 3e6) return {};
    int64_t days, ms;
    // The same split as in DecodeDate, so a time rounded up to midnight comes with the next day's
    // date.
    Split(value, days, ms);
    TimeParts t;
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

TDateTime UnixToDateTime(int64_t seconds, int nanoseconds) {
    return kUnixEpochDays + (static_cast<double>(seconds) + nanoseconds / 1e9) / 86400.0;
}

int64_t DateTimeToUnix(TDateTime value) {
    // Rounded, since most seconds have no exact value as a fraction of a day and truncating could
    // lose one.
    return static_cast<int64_t>(std::llround((value - kUnixEpochDays) * 86400.0));
}

TDateTime LocalDateTimeFromUnix(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    auto date = TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // tm_sec can be 60 in a leap second, which TryEncodeTime would refuse; it is held at 59.
    // Fields that cannot be encoded give 0.0.
    auto time = TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
    return date && time ? *date + *time : 0.0;
}

TDateTime Now() {
    // One clock reading serves both parts, so the milliseconds belong to the second they are added
    // to.
    auto now = system_clock::now();
    auto secs = duration_cast<seconds>(now.time_since_epoch()).count();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return LocalDateTimeFromUnix(secs) + ms / kMsPerDay;
}

} // namespace platform
