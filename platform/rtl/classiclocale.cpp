#include "platform/rtl/classiclocale.h"

namespace platform {

namespace {

locale_t Classic() {
    // Made once and never freed: threads may still be using it at exit.
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return classic;
}

} // namespace

TClassicLocaleScope::TClassicLocaleScope()
    : FPrevious(Classic() != locale_t(nullptr) ? ::uselocale(Classic()) : locale_t(nullptr)) {}

TClassicLocaleScope::~TClassicLocaleScope() {
    if (FPrevious != locale_t(nullptr)) ::uselocale(FPrevious);
}

} // namespace platform
