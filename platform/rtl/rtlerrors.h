#pragma once
// Further errors of the runtime's family, with the runtime's wording.
#include "platform/rtl/exception.h"

#include <string>
#include <string_view>

namespace platform {

// An input/output failure of the system ("Unable to create ...", a log that cannot be written).
class EInOutError : public Exception {
public:
    explicit EInOutError(const std::string& message, int errorCode = 0) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;  // the errno value, 0 when none
};

// A value of one kind used as another ("Invalid class typecast").
class EInvalidCast : public Exception {
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

// Text that is not a number of the kind asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    // "'%s' is not a valid integer value"
    static EConvertError InvalidInteger(std::string_view text);
};

// The integer of `text` as ParseInt32 reads it; raises EConvertError when it is none.
int32_t StrToInt(std::string_view text);

} // namespace platform
