#pragma once
// The metadata library's exceptions. Everything it raises for damaged or unsupported data derives
// from EVeskExifException, so a caller can catch the whole family in one place. Short reads raise
// the runtime's platform::EReadError "Stream read error"; writes into a read-only block stream raise
// platform::EWriteError "Stream is read-only".
#include "platform/rtl/exception.h"

#include <string>

namespace metadata {

class EVeskExifException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

class EUnsupportedGraphicFormat : public EVeskExifException {
public:
    EUnsupportedGraphicFormat() : EVeskExifException("Unsupported graphic format") {}
};

class EInvalidJPEGHeader : public EVeskExifException {
public:
    EInvalidJPEGHeader() : EVeskExifException("JPEG header is not valid") {}
};

class EInvalidPSDHeader : public EVeskExifException {
public:
    EInvalidPSDHeader() : EVeskExifException("Photoshop (PSD) file header is not valid") {}
};

class EInvalidTiffData : public EVeskExifException {
public:
    EInvalidTiffData() : EVeskExifException("Invalid TIFF data") {}
    // for the descendants that carry a message of their own
    explicit EInvalidTiffData(const std::string& message) : EVeskExifException(message) {}
};

// An operation called at a moment it is not allowed (the runtime's invalid-operation error).
class EInvalidOperation : public platform::Exception {
public:
    using platform::Exception::Exception;
};

inline constexpr const char* kStreamReadOnly = "Stream is read-only";

} // namespace metadata
