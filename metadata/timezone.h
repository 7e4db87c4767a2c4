#pragma once
// The local time zone's offset from UTC at a given local wall-clock date-time (summer or winter time
// as it applied then, not as it applies today).
#include "platform/rtl/datetime.h"

namespace metadata {

// Minutes ahead of UTC (negative west of Greenwich).
int LocalUtcOffsetMinutes(platform::TDateTime localValue);

} // namespace metadata
