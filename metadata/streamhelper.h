#pragma once
// Reading and writing numbers, text and raw bytes on a stream in a chosen byte order. Every parser
// and writer of the metadata library goes through these, so byte order is decided in one place.
//
// Two kinds of readers: the Try... readers return false on a short read and leave the stream where it
// was; the plain readers raise platform::EReadError "Stream read error". Writers raise
// platform::EWriteError when the stream refuses the bytes.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace metadata {

using platform::TStream;

// Byte order of a value on the stream. SmallEndian (least significant byte first) is the host order.
enum class TEndianness : uint8_t { SmallEndian = 0, BigEndian = 1 };

int32_t SwapLongInt(int32_t value);
uint32_t SwapLongWord(uint32_t value);
uint16_t SwapWord(uint16_t value);
// Reverses the eight bytes as raw bytes; the value is never handled as a number.
double SwapDouble(double value);

// True when exactly `count` bytes were read; otherwise the stream moves back by what was read.
bool TryReadBuffer(TStream& stream, void* buffer, int64_t count);
bool TryReadWord(TStream& stream, TEndianness endianness, uint16_t& value);
bool TryReadLongInt(TStream& stream, TEndianness endianness, int32_t& value);
bool TryReadLongWord(TStream& stream, TEndianness endianness, uint32_t& value);
// Signature test: true when the next `expected.size()` bytes (1 to 255) equal `expected`. On a
// mismatch, or always when `alwaysRewind` is set, the stream moves back by the bytes read.
bool TryReadHeader(TStream& stream, std::string_view expected, bool alwaysRewind = false);

uint8_t ReadByte(TStream& stream);
uint16_t ReadWord(TStream& stream, TEndianness endianness);
uint32_t ReadLongWord(TStream& stream, TEndianness endianness);
int32_t ReadLongInt(TStream& stream, TEndianness endianness);
double ReadDouble(TStream& stream, TEndianness endianness);

void WriteWord(TStream& stream, uint16_t value, TEndianness endianness);
void WriteSmallInt(TStream& stream, int16_t value, TEndianness endianness);
void WriteLongWord(TStream& stream, uint32_t value, TEndianness endianness);
void WriteLongInt(TStream& stream, int32_t value, TEndianness endianness);
void WriteDouble(TStream& stream, TEndianness endianness, double value);
// Two bytes per UTF-16 code unit in the given order, no terminator.
void WriteWideChars(TStream& stream, std::u16string_view text, TEndianness endianness);
void WriteBytes(TStream& stream, const std::vector<uint8_t>& bytes);
// The UTF-8 bytes of already formatted text, without terminator or byte-order mark.
void WriteUTF8Chars(TStream& stream, std::string_view text);

// Host-order conversion of a value that was read in `endianness`.
inline uint16_t FromEndian(uint16_t v, TEndianness e) { return e == TEndianness::BigEndian ? SwapWord(v) : v; }
inline uint32_t FromEndian(uint32_t v, TEndianness e) { return e == TEndianness::BigEndian ? SwapLongWord(v) : v; }

} // namespace metadata
