#pragma once
// Third-party code that reads or writes numbers through the C library (strtod, sscanf, printf)
// follows the C locale, which the program takes from the user's environment: under a locale with a
// decimal comma "0.6" reads as 0. While a TClassicLocaleScope lives, the calling thread alone uses
// the "C" locale; other threads keep theirs.
#include <locale.h>

namespace platform {

class TClassicLocaleScope {
public:
    TClassicLocaleScope();
    ~TClassicLocaleScope();
    TClassicLocaleScope(const TClassicLocaleScope&) = delete;
    TClassicLocaleScope& operator=(const TClassicLocaleScope&) = delete;

private:
    locale_t FPrevious;
};

} // namespace platform
