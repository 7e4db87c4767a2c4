#pragma once
// A read/write stream over a new, nameless file in the temporary folder: nobody else can open it,
// and the system frees it when the stream closes, even after a crash.
#include "platform/rtl/streams.h"

namespace common {

class TTemporaryFileStream : public platform::THandleStream {
public:
    // Raises platform::EFCreateError ("Cannot create file "%s". %s") when no file can be made.
    TTemporaryFileStream();

    // Empties the file; the position returns to 0.
    void Clear() { SetSize(0); }
};

} // namespace common
