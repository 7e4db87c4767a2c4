/*
 * Drops the time-of-day fraction of Now, leaving midnight of the current day.
 */
#include "imaging/io/params/iobitmapparams.h"

#include "platform/rtl/arith.h"

namespace imaging {

platform::TDateTime TIOTGAParams::Today() {
    return static_cast<platform::TDateTime>(platform::Trunc(platform::Now()));
}

} // namespace imaging
