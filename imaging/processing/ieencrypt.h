#pragma once
// Pixel scrambling with a 64-bit block cipher of the TEA family under a 16-byte pass key.
//
// This is obfuscation, not protection: it hides a picture from a casual look and nothing more.
// With TIEEncryptionAlgorithm::ieeaTEA equal 8-byte blocks give equal blocks (flat areas and
// repeated rows stay visible as patterns); the bytes at the end of a row that do not fill a block
// are only xor-ed with the first pass-key bytes, so a known tail (a black margin) gives those key
// bytes away; and the key made from a text is a weak hash of it. Never offer it as a way to keep
// private pictures private.
//
// The layout is fixed so that scrambled pictures saved in a lossless format keep unscrambling:
// each row's pixel bytes (ceil(width x bits per pixel / 8), padding and palette untouched) in
// 8-byte blocks of two little-endian words; a last block of 1 .. 7 bytes xor-ed with the key's
// first bytes (for both algorithms).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

// ieeaTEA: every block under the pass key. ieeaTEA2: every block under four words drawn from a
// xorshift128 generator seeded with the pass key's words (a new generator for each bitmap).
enum class TIEEncryptionAlgorithm : uint8_t { ieeaTEA, ieeaTEA2 };

inline constexpr int32_t IEEncryptionKeySize = 16;
using TIEEncryptionKey = std::array<uint8_t, IEEncryptionKeySize>;
// K0 .. K3: the key read as four little-endian words.
using TIEEncryptionWords = std::array<uint32_t, 4>;

// The first 16 bytes of Passkey. EIEException for a shorter key: it is never padded or read past.
TIEEncryptionKey IEEncryptionKeyFromBytes(std::span<const uint8_t> Passkey);
// The key hashed from a text's bytes; the empty text gives the all-zero key.
TIEEncryptionKey IEEncryptionKeyFromString(std::string_view Passkey);
TIEEncryptionWords IEEncryptionWords(const TIEEncryptionKey& Key);

// One block in place. The round adds K1 (K3) after the xor with the shifted word and takes the xor
// with the word before the round sum: stored pictures depend on exactly this round.
void IEEncipherBlock(uint32_t& w0, uint32_t& w1, const TIEEncryptionWords& K);
void IEDecipherBlock(uint32_t& w0, uint32_t& w1, const TIEEncryptionWords& K);

// Scrambles (or, with Decrypt, restores) every row of Bitmap in place, any pixel format; the alpha
// channel is not touched here. Progress Trunc(100 x row / height) after each row.
void IEEncryptBitmap(TIEBitmap* Bitmap, const TIEEncryptionKey& Key, TIEEncryptionAlgorithm Algorithm, bool Decrypt,
                     const TIEProgressEvent& OnProgress, void* Sender);

} // namespace imaging
