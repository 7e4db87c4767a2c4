/*
 * Scrambles or restores the pixel rows of a bitmap in place with a key of 16 bytes, given as bytes
 * or hashed from a text. The key is read as four words, and IEEncryptBitmap feeds each row to the
 * block routines 8 bytes at a time. Both directions walk rows and blocks in the same order and
 * differ only in the block routine they call. With ieeaTEA2 that order matters, since each block
 * takes the next four words of one generator.
 */
#include "imaging/processing/ieencrypt.h"

#include <cstring>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/ierandom.h"

namespace imaging {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kDecipherSum = 0xC6EF3720u;  // 32 x kDelta modulo 2^32
constexpr int kRounds = 32;

// Shared by both directions: deciphering subtracts exactly what enciphering added, so a change
// here alters the stored format.
uint32_t RoundTerm(uint32_t w, uint32_t kShifted, uint32_t sum) { return ((((w << 4) + kShifted) ^ w) + sum) ^ (w >> 5); }

} // namespace

TIEEncryptionKey IEEncryptionKeyFromBytes(std::span<const uint8_t> Passkey) {
    if (Passkey.size() < size_t(IEEncryptionKeySize)) throw EIEException("The pass key must have at least 16 bytes");
    TIEEncryptionKey key;
    std::memcpy(key.data(), Passkey.data(), key.size());
    return key;
}

TIEEncryptionKey IEEncryptionKeyFromString(std::string_view Passkey) {
    TIEEncryptionWords k{0, 0, 0, 0};
    for (const char ch : Passkey) {
        const uint32_t c = uint8_t(ch);
        // Modulo 2^32, word j is multiplied by 2^(j+3) + 2^(j+13) - 1 and the byte added. For "ab"
        // word 0 goes from 97 to 97 x 8199 + 98 = 795401.
        for (uint32_t j = 0; j < 4; ++j) k[j] = c + (k[j] << (j + 3)) + (k[j] << (j + 13)) - k[j];
    }
    TIEEncryptionKey key;
    for (size_t j = 0; j < 4; ++j) IEPutDWord(key.data() + 4 * j, k[j], true);
    return key;
}

TIEEncryptionWords IEEncryptionWords(const TIEEncryptionKey& Key) {
    TIEEncryptionWords k;
    for (size_t j = 0; j < 4; ++j) k[j] = IEGetDWord(Key.data() + 4 * j, true);
    return k;
}

void IEEncipherBlock(uint32_t& w0, uint32_t& w1, const TIEEncryptionWords& K) {
    uint32_t sum = 0;
    for (int i = 0; i < kRounds; ++i) {
        sum += kDelta;
        w0 += RoundTerm(w1, K[0], sum) + K[1];
        w1 += RoundTerm(w0, K[2], sum) + K[3];
    }
}

void IEDecipherBlock(uint32_t& w0, uint32_t& w1, const TIEEncryptionWords& K) {
    uint32_t sum = kDecipherSum;
    for (int i = 0; i < kRounds; ++i) {
        // The steps run backwards: w1 was changed last, with the finished w0, so it must be undone
        // first.
        w1 -= RoundTerm(w0, K[2], sum) + K[3];
        w0 -= RoundTerm(w1, K[0], sum) + K[1];
        sum -= kDelta;
    }
}

void IEEncryptBitmap(TIEBitmap* Bitmap, const TIEEncryptionKey& Key, TIEEncryptionAlgorithm Algorithm, bool Decrypt,
                     const TIEProgressEvent& OnProgress, void* Sender) {
    const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
    const int64_t rowBytes = IERowLength(width, Bitmap->GetBitCount(), 8);
    const TIEEncryptionWords passWords = IEEncryptionWords(Key);
    TIERandomGenerator generator(passWords[0], passWords[1], passWords[2], passWords[3]);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        int64_t at = 0;
        // A 24-bit row of 5 pixels has 15 bytes: one block, then 7 bytes for the xor below.
        for (; at + 8 <= rowBytes; at += 8) {
            TIEEncryptionWords words = passWords;
            if (Algorithm == TIEEncryptionAlgorithm::ieeaTEA2)
                for (uint32_t& w : words) w = generator.NextDWORD();
            uint32_t w0 = IEGetDWord(row + at, true), w1 = IEGetDWord(row + at + 4, true);
            if (Decrypt)
                IEDecipherBlock(w0, w1, words);
            else
                IEEncipherBlock(w0, w1, words);
            IEPutDWord(row + at, w0, true);
            IEPutDWord(row + at + 4, w1, true);
        }
        // The xor is its own inverse, so Decrypt needs no branch here.
        for (int64_t i = 0; at + i < rowBytes; ++i) row[at + i] ^= Key[size_t(i)];
        if (OnProgress) OnProgress(Sender, int32_t(int64_t(100) * y / height));
    }
}

} // namespace imaging
