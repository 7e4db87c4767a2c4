#pragma once
// Text that is not a number where one is expected (the runtime's conversion error, e.g.
// "'abc' is not a valid integer value").
#include "platform/rtl/exception.h"

#include <string>
#include <string_view>

namespace platform {

class EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError NotInteger(std::string_view text) {
        return EConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    static EConvertError NotFloat(std::string_view text) {
        return EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
};

} // namespace platform
