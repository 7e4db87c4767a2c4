#pragma once
// Raised by a codec for a picture it cannot make ("Error on creating PNG").
#include "platform/rtl/exception.h"

namespace platform {

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
