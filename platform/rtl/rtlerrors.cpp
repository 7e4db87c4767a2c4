/*
 * Offers ParseInt32 to callers who want an exception instead of an empty optional; the message
 * quotes the rejected text.
 */
#include "platform/rtl/rtlerrors.h"

#include "platform/rtl/numformat.h"

namespace platform {

EConvertError EConvertError::InvalidInteger(std::string_view text) {
    return EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int32_t StrToInt(std::string_view text) {
    if (auto value = ParseInt32(text)) return *value;
    throw EConvertError::InvalidInteger(text);
}

} // namespace platform
