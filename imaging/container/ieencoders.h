#pragma once
// The two encodings the PostScript and PDF writers put around image data: ASCII85 (without the
// opening "<~") and the RunLengthDecode filter's run-length coding.
#include <cstdint>

namespace imaging {

// Encodes Count (1..4) bytes from Src as ASCII85: "z" for four zero bytes, else Count + 1 characters.
// Both pointers advance; returns the characters written.
int32_t IEEncodeASCII85Group(const uint8_t*& Src, int32_t Count, uint8_t*& Dest);

// Encodes Len bytes, breaking lines (CR LF) once a line reaches 75 characters, then writes "~>" CR LF.
// Counter grows by the encoded characters only; the result counts everything written. Dest needs
// room for IEASCII85MaxLength(Len) bytes.
int64_t IEEncodeASCII85(const uint8_t*& Src, int64_t Len, uint8_t*& Dest, int64_t& Counter);
constexpr int64_t IEASCII85MaxLength(int64_t Len) {
    const int64_t chars = (Len + 3) / 4 * 5;
    return chars + (chars / 75 + 1) * 2 + 4;
}

// Run-length codes Len bytes into Dest and ends with the end-of-data byte 128; returns the bytes
// written. Dest needs room for IERunLengthMaxLength(Len) bytes.
int64_t IEEncodeRunLength(const uint8_t* Src, int64_t Len, uint8_t* Dest);
constexpr int64_t IERunLengthMaxLength(int64_t Len) { return 2 * Len + 1; }

} // namespace imaging
