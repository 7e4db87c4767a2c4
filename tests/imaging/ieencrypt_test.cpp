// Pixel scrambling: the cipher's worked values, the row layout (blocks, xor-ed tails, padding and
// palette untouched), the two algorithms' patterns, key handling, and the round trip of every pixel
// format through the processing component.
#include "imaging/processing/ieencrypt.h"

#include "bitmappattern.h"
#include "bitmapstorage.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace imaging;
using F = TIEPixelFormat;
using A = TIEEncryptionAlgorithm;

namespace {

// Key bytes 1, 2, ..., 16.
std::vector<uint8_t> CountingKey() {
    // Byte i holds i + 1, so all sixteen bytes differ and a key byte used at the wrong position
    // changes the expected results.
    std::vector<uint8_t> k(16);
    std::iota(k.begin(), k.end(), uint8_t{1});
    return k;
}

constexpr F kEveryFormat[] = {F::ie1g, F::ie8p, F::ie8g, F::ie16g, F::ie24RGB, F::ie32f,
                              F::ieCMYK, F::ie48RGB, F::ieCIELab, F::ie32RGB};

// Copies the first n bytes of row y, so a result stays comparable after the bitmap changes. The
// caller must keep n within the row.
std::vector<uint8_t> Row(TIEBitmap& b, int32_t y, size_t n) {
    const uint8_t* row = b.GetScanLine(y);
    return {row, row + n};
}

class EncryptTest : public BitmapStorageTest {};

} // namespace

TEST(EncryptCipher, WorkedValues) {
    // The words of the text key "abc": each word takes the letters with its own shifts.
    const auto abc = IEEncryptionWords(IEEncryptionKeyFromString("abc"));
    EXPECT_EQ(abc, (TIEEncryptionWords{0x84B615A2u, 0x12F05B62u, 0x4BF17862u, 0x3025F862u}));
    EXPECT_EQ(IEEncryptionKeyFromString(""), TIEEncryptionKey{});

    // One block under the counting key; the round adds the key word after the shifted xor.
    const auto words = IEEncryptionWords(IEEncryptionKeyFromBytes(CountingKey()));
    // Key bytes are packed with the lowest first: 1, 2, 3, 4 become 0x04030201.
    EXPECT_EQ(words[0], 0x04030201u);
    // These two words are the pixel bytes 0 to 7 packed the same way, which ties this block to the
    // first eight pixels of the row test below.
    uint32_t w0 = 0x03020100u, w1 = 0x07060504u;
    IEEncipherBlock(w0, w1, words);
    EXPECT_EQ(w0, 0x0F8A1CF1u);
    EXPECT_EQ(w1, 0xA954F347u);
    // Both calls work in place, so deciphering starts from the enciphered words and must arrive at
    // the starting pair.
    IEDecipherBlock(w0, w1, words);
    EXPECT_EQ(w0, 0x03020100u);
    EXPECT_EQ(w1, 0x07060504u);
}

TEST(EncryptCipher, KeysShorterThan16BytesAreRefusedAndLongerOnesUseTheirFirst16) {
    auto key = CountingKey();
    key.push_back(99);
    // The 17th byte, 99, is ignored: index 15 still holds the 16th byte of the counting key.
    EXPECT_EQ(IEEncryptionKeyFromBytes(key)[15], 16);
    // Shrinking from 17 to 15 drops both the 99 and the 16, leaving a key just one byte short of
    // the minimum.
    key.resize(15);
    EXPECT_THROW(IEEncryptionKeyFromBytes(key), EIEException);
    EXPECT_THROW(IEEncryptionKeyFromBytes({}), EIEException);
}

TEST(EncryptBitmap, RowsAreBlocksFromTheStartAndTheTailIsXoredWithTheFirstKeyBytes) {
    struct Case {
        A algorithm;
        std::vector<uint8_t> firstBlock;
    };
    // The ieeaTEA bytes are the worked cipher values, low byte first: 0x0F8A1CF1 gives 241, 28,
    // 138, 15 and 0xA954F347 gives 71, 243, 84, 169. ieeaTEA2 differs from the very first block
    // on.
    for (const Case& c : {Case{A::ieeaTEA, {241, 28, 138, 15, 71, 243, 84, 169}},
                          Case{A::ieeaTEA2, {46, 87, 14, 59, 248, 199, 254, 141}}}) {
        SCOPED_TRACE(int(c.algorithm));
        // Eleven one-byte pixels make one 8-byte block and a tail of three bytes.
        TIEBitmap b(11, 1, F::ie8g);
        uint8_t* row = b.GetScanLine(0);
        std::iota(row, row + 11, uint8_t{0});
        IEEncryptBitmap(&b, IEEncryptionKeyFromBytes(CountingKey()), c.algorithm, false, nullptr, nullptr);
        auto expected = c.firstBlock;
        // The tail starts again at key byte 0 instead of going on at key byte 8: 8 ^ 1 = 9, 9 ^ 2
        // = 11, 10 ^ 3 = 9. Both algorithms share this tail.
        for (uint8_t i = 0; i < 3; ++i) expected.push_back(uint8_t((8 + i) ^ (1 + i)));
        EXPECT_EQ(Row(b, 0, 11), expected);
    }
}

TEST(EncryptBitmap, APixelWideRgbImageIsOnlyXoredWithTheFirstThreeKeyBytes) {
    TIEBitmap b(1, 2, F::ie24RGB);
    b.SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
    b.SetPixels_ie24RGB(0, 1, TRGB{0, 0, 0});
    for (const A algorithm : {A::ieeaTEA, A::ieeaTEA2}) {
        // Encryption overwrites its bitmap, so each algorithm gets a fresh copy of b.
        TIEBitmap c(&b);
        IEEncryptBitmap(&c, IEEncryptionKeyFromBytes(CountingKey()), algorithm, false, nullptr, nullptr);
        // Three bytes never fill a block, so the whole row is tail: 10, 20, 30 become 11, 22, 29.
        // The next row starts at the first key byte again.
        EXPECT_EQ(Row(c, 0, 3), (std::vector<uint8_t>{10 ^ 1, 20 ^ 2, 30 ^ 3}));
        EXPECT_EQ(Row(c, 1, 3), (std::vector<uint8_t>{1, 2, 3}));  // a black tail shows the key
    }
}

TEST(EncryptBitmap, OneKeyForEveryBlockRepeatsEqualBlocksAndTheDrawnKeysDoNot) {
    TIEBitmap b(16, 3, F::ie8g);
    // Each row is exactly two equal blocks with no tail, so a difference between scrambled rows
    // can come only from the block keys.
    for (int32_t y = 0; y < 3; ++y) std::memset(b.GetScanLine(y), 0x55, 16);
    for (const A algorithm : {A::ieeaTEA, A::ieeaTEA2}) {
        TIEBitmap c(&b);
        IEEncryptBitmap(&c, IEEncryptionKeyFromString("a pass phrase"), algorithm, false, nullptr, nullptr);
        const bool repeats = Row(c, 0, 16) == Row(c, 1, 16);
        EXPECT_EQ(repeats, algorithm == A::ieeaTEA);
        // Rows left unscrambled would also repeat, so this check is needed to give the comparison
        // above its meaning.
        EXPECT_NE(Row(c, 0, 16), Row(b, 0, 16));
    }
}

TEST(EncryptBitmap, ProgressFollowsTheRows) {
    TIEBitmap b(8, 4, F::ie8g);
    std::vector<int32_t> seen;
    IEEncryptBitmap(&b, TIEEncryptionKey{}, A::ieeaTEA, false, [&](void*, int32_t per) { seen.push_back(per); }, nullptr);
    // One call per row with 100 * y / 4, so the last value is 75 and 100 is not reported.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75}));
}

TEST_F(EncryptTest, EveryFormatRoundTripsExactlyAndTheWrongKeyDoesNotRestore) {
    const auto key = CountingKey();
    auto otherKey = key;
    otherKey[0] ^= 0x10;  // in the first bytes, which even a 1-byte row uses
    // The widths cover rows of tail only and rows of blocks plus tail: at 8 bits they take 1, 5
    // and 13 bytes, at 24 bits 3, 15 and 39.
    for (const F format : kEveryFormat)
        for (const int32_t width : {1, 5, 13})
            for (const A algorithm : {A::ieeaTEA, A::ieeaTEA2}) {
                SCOPED_TRACE("format " + std::to_string(int(format)) + " width " + std::to_string(width) +
                             " algorithm " + std::to_string(int(algorithm)));
                TIEBitmap image(width, 5, format);
                FillPattern(image, 3);
                if (format == F::ie8p) image.SetPalette(7, TRGB{1, 2, 3});
                FillPattern(*image.GetAlphaChannel(), 90);
                const auto pixels = RowBytes(image);
                const auto alpha = RowBytes(*image.GetAlphaChannel());

                auto proc = TRovodErProc::CreateFromBitmap(&image);
                proc->Encrypt(key, algorithm);
                const auto scrambled = RowBytes(image);
                EXPECT_NE(scrambled, pixels);
                EXPECT_NE(RowBytes(*image.GetAlphaChannel()), alpha);
                // the padding after each row's pixel bytes is left as it was
                const int64_t used = (int64_t(width) * image.GetBitCount() + 7) / 8, rowLen = image.RowLen64();
                // RowBytes holds full rows, padding included, hence the rowLen stride. A 13-pixel
                // 1-bit row uses (13 + 7) / 8 = 2 bytes, and the check starts at the third.
                for (int32_t y = 0; y < 5; ++y)
                    for (int64_t i = used; i < rowLen; ++i) ASSERT_EQ(scrambled[size_t(y * rowLen + i)], pixels[size_t(y * rowLen + i)]);
                if (format == F::ie8p) EXPECT_EQ(image.GetPalette(7), (TRGB{1, 2, 3}));

                proc->Decrypt(otherKey, algorithm);
                EXPECT_NE(RowBytes(image), pixels);
                // Encrypting with the wrong key undoes the wrong decryption. The steps below start
                // from this scrambled state, so a mismatch ends the test here.
                proc->Encrypt(otherKey, algorithm);
                ASSERT_EQ(RowBytes(image), scrambled);

                const A otherAlgorithm = algorithm == A::ieeaTEA ? A::ieeaTEA2 : A::ieeaTEA;
                if (used >= 8) {  // shorter rows are only xor-ed, alike under both algorithms
                    proc->Decrypt(key, otherAlgorithm);
                    EXPECT_NE(RowBytes(image), pixels);
                    // Takes back the detour through the other algorithm; if it failed to, the
                    // final decryption would not give the original pixels.
                    proc->Encrypt(key, otherAlgorithm);
                }
                proc->Decrypt(key, algorithm);
                EXPECT_EQ(RowBytes(image), pixels);
                EXPECT_EQ(RowBytes(*image.GetAlphaChannel()), alpha);
            }
}

TEST_F(EncryptTest, EveryStorageScramblesAlikeAndATextKeyRoundTrips) {
    // A row has 21 * 3 = 63 bytes: seven blocks and a seven-byte tail.
    TIEBitmap reference(21, 7, F::ie24RGB);
    FillPattern(reference, 11);
    const auto pixels = RowBytes(reference);
    // The component works on the caller's bitmap, so the result outlives this temporary.
    TRovodErProc::CreateFromBitmap(&reference)->Encrypt(std::string_view("correct horse"), A::ieeaTEA2);
    const auto scrambled = RowBytes(reference);
    for (const BitmapStorage storage : kEveryBitmapStorage) {
        SCOPED_TRACE(BitmapStorageName(storage));
        TIEBitmap stored;
        Prepare(stored, storage);
        Allocated(stored, storage, 21, 7, F::ie24RGB);
        // The pattern argument must match the reference's 11, or the scrambled bytes could not be
        // compared.
        FillPattern(stored, 11);
        auto proc = TRovodErProc::CreateFromBitmap(&stored);
        proc->Encrypt(std::string_view("correct horse"), A::ieeaTEA2);
        EXPECT_EQ(RowBytes(stored), scrambled);
        proc->Decrypt(std::string_view("correct horse"), A::ieeaTEA2);
        EXPECT_EQ(RowBytes(stored), pixels);
    }
}

TEST_F(EncryptTest, AShortKeyChangesNothingAndUndoRestoresAnEncryption) {
    TIEBitmap image(9, 4, F::ie24RGB);
    FillPattern(image, 5);
    const auto pixels = RowBytes(image);
    auto proc = TRovodErProc::CreateFromBitmap(&image);
    proc->SetAutoUndo(true);
    int finished = 0;
    proc->OnFinishWork = [&](void*) { ++finished; };

    // One byte below the minimum, so both directions must throw.
    const std::vector<uint8_t> shortKey(15, 7);
    EXPECT_THROW(proc->Encrypt(shortKey, A::ieeaTEA), EIEException);
    EXPECT_THROW(proc->Decrypt(shortKey, A::ieeaTEA2), EIEException);
    EXPECT_EQ(RowBytes(image), pixels);
    // A refused key must leave no trace: no undo entry and no finish notification, as well as
    // unchanged pixels.
    EXPECT_EQ(proc->GetUndoCount(), 0);
    EXPECT_EQ(finished, 0);

    // The 16-byte minimum applies to byte keys; a text key of three letters is accepted.
    proc->Encrypt(std::string_view("key"), A::ieeaTEA);
    EXPECT_EQ(finished, 1);
    // The caption and the undo below need this entry, so the test stops if it is absent.
    ASSERT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Encrypt");
    // Undo brings the pixels back without the key.
    proc->Undo();
    EXPECT_EQ(RowBytes(image), pixels);
}
