#pragma once
// TDateTime: a double counting days since 1899-12-30 00:00; the fraction is the time of day.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using TDateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// nullopt when the date or time does not exist (month 13, 30 February, hour 24...).
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond = 0);
std::optional<TDateTime> TryEncodeDateTime(const DateParts& date, const TimeParts& time);

DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);  // rounded to the nearest millisecond

// Conversions with Unix time (seconds since 1970-01-01 UTC); the results are in the same zone as the input.
TDateTime UnixToDateTime(int64_t seconds, int nanoseconds = 0);
int64_t DateTimeToUnix(TDateTime value);

// Local wall-clock time now, and a Unix time moved into local wall-clock time.
TDateTime Now();
TDateTime LocalDateTimeFromUnix(int64_t seconds);

} // namespace platform
