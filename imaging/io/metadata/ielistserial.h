#pragma once
// The little-endian fields of the metadata lists' parameter-record form, read with every count and
// length checked against what the stream still holds before anything is allocated.
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace imaging::listserial {

void WriteInt32(platform::TStream& Stream, int32_t Value);
void WriteBytes(platform::TStream& Stream, const std::string& Bytes);
// Raise platform::EReadError at the end of the stream.
uint8_t ReadByte(platform::TStream& Stream);
int32_t ReadInt32(platform::TStream& Stream);
// A count or byte length that must fit in what remains (each item taking at least MinItemSize bytes);
// a negative one, or one the stream cannot hold, raises platform::EReadError.
int64_t ReadCount(platform::TStream& Stream, int64_t MinItemSize);
// Length bytes, the length checked as above.
std::string ReadBytes(platform::TStream& Stream, int64_t Length);

} // namespace imaging::listserial
