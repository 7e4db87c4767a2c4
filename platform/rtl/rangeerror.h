#pragma once
// A value that does not fit the type it is converted to (the runtime's "Range check error").
#include "platform/rtl/exception.h"

namespace platform {

class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    using Exception::Exception;
};

} // namespace platform
