#pragma once
// The date forms of the services' replies and requests. A date-time is platform::TDateTime (days
// since 1899-12-30); none of these converts between time zones unless it says so.
#include "platform/rtl/datetime.h"

#include <QString>

#include <cstdint>

namespace sharing {

using platform::TDateTime;

TDateTime EpochToTime(const QString& S);  // decimal Unix seconds
TDateTime MSecToTime(int64_t MSec);       // milliseconds since 1970
// yyyy-mm-ddThh:nn:ss at fixed positions; a zero or unreadable year, month or day becomes 1.
TDateTime IsoToDateTime(const QString& S);
TDateTime IsoToDate(const QString& S);
// "Www Mmm dd hh:nn:ss +zzzz yyyy"; an unknown month is January; the zone is ignored.
TDateTime LongDateStrToDateTime(const QString& S);
QString DateTimeToIso(TDateTime Dt);  // yyyymmddThhnnss, the year unpadded
QString DateToWL(TDateTime D);        // yyyy-mm-ddT00:00:00Z
// yyyy-mm-ddThh:nn:ss followed by the local zone's offset at that time, "+hh:mm" or "-hh:mm".
QString DateTimeToWL(TDateTime Dt);
// The same with a given offset east of UTC in minutes.
QString DateTimeToWL(TDateTime Dt, int OffsetMinutes);

} // namespace sharing
