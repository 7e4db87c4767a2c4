/*
 * Finds the local UTC offset for a wall-clock time by letting mktime apply the zone rules and
 * reading the offset it fills in.
 */
#include "metadata/timezone.h"

#include <ctime>

namespace metadata {

int LocalUtcOffsetMinutes(platform::TDateTime localValue) {
    const platform::DateParts d = platform::DecodeDate(localValue);
    const platform::TimeParts t = platform::DecodeTime(localValue);
    std::tm parts{};
    parts.tm_year = d.year - 1900;
    parts.tm_mon = d.month - 1;
    parts.tm_mday = d.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    parts.tm_isdst = -1;  // let the zone rules decide for that date
    // The result -1 also stands for one second before the epoch, so it counts as failure only when
    // no offset was filled in.
    if (std::mktime(&parts) == static_cast<std::time_t>(-1) && parts.tm_gmtoff == 0) return 0;
    return static_cast<int>(parts.tm_gmtoff / 60);
}

} // namespace metadata
