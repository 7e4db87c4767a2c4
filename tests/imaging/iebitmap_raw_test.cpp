/*
 * Exercises saving a TIEBitmap as a raw block and loading it back, through a memory buffer and
 * through a stream. Images filled with a pattern are saved, loaded into a second bitmap and
 * compared by rows, palette and settings, over a range of pixel formats and over the storages a
 * bitmap can use. Further tests pin byte offsets and sizes of the block, and feed in altered or
 * shortened blocks that must be refused while the target keeps its old image. The small helpers at
 * the top produce, patch and load such blocks for these tests.
 */
#include "imaging/container/iebitmap.h"

#include "platform/rtl/streams.h"
#include "bitmappattern.h"
#include "bitmapstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The buffer is sized by CalcRAWSize before saving, so that value must cover everything the save
// writes.
std::vector<uint8_t> Block(TIEBitmap& b) {
    std::vector<uint8_t> block(static_cast<size_t>(b.CalcRAWSize()));
    b.SaveRAWToBufferOrStream(block.data(), nullptr, false);
    return block;
}

// Writes v low byte first, so -5 becomes FB FF FF FF. Going through uint32_t keeps the shift of a
// negative value well defined. The caller must leave four bytes from `at` inside the block.
void PutInt32(std::vector<uint8_t>& block, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Passes the vector's length along with its data, which is the only bound the loader has on a bare
// pointer.
bool Load(TIEBitmap& b, const std::vector<uint8_t>& block) {
    return b.LoadRAWFromBufferOrStream(block.data(), static_cast<int64_t>(block.size()), nullptr);
}

struct RawCase {
    TIEPixelFormat format;
    int32_t alignment;
    bool alpha;
};

class RawRoundTrip : public ::testing::TestWithParam<RawCase> {};

} // namespace

TEST_P(RawRoundTrip, BufferAndStreamRebuildTheSameImage) {
    const RawCase c = GetParam();
    TIEBitmap source;
    // With 7 pixels of ie24RGB a row holds 21 bytes, which alignment 32 pads to 24 and alignment 8
    // leaves at 21, so the cases differ in their row padding.
    source.SetBitAlignment(c.alignment);
    ASSERT_TRUE(source.Allocate(7, 3, c.format));
    FillPattern(source, 11);
    // Entry 200 becomes 200, 55, 100; the components differ in nearly every entry, so swapped
    // channels would show.
    if (c.format == TIEPixelFormat::ie8p)
        for (int32_t i = 0; i < 256; ++i)
            source.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    source.SetFull(true);
    source.SetPaletteUsed(17);
    // Both values have exact binary representations, which lets the checks below compare with
    // equality instead of a tolerance.
    source.SetBlackValue(-1.25);
    source.SetWhiteValue(4096.5);
    source.SetChannelOffset(2, -9);
    source.SetContrast(33);
    // Asking for the alpha channel creates it, so it is requested only in the cases that want one.
    // Its full flag is the opposite of the image's, so a mix-up of the two would be noticed.
    if (c.alpha) {
        TIEBitmap* alpha = source.GetAlphaChannel();
        FillPattern(*alpha, 5);
        alpha->SetFull(false);
    }

    const std::vector<uint8_t> block = Block(source);
    platform::TMemoryStream stream;
    stream.WriteBuffer("xy", 2);  // the block need not start the stream
    source.SaveRAWToBufferOrStream(nullptr, &stream, true);
    // Fatal on mismatch, because the memcmp below reads block.size() bytes after the two-byte
    // prefix.
    ASSERT_EQ(stream.GetSize(), 2 + static_cast<int64_t>(block.size()));
    EXPECT_EQ(0, std::memcmp(stream.Memory() + 2, block.data(), block.size()));

    for (bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream ? "stream" : "buffer");
        TIEBitmap copy;
        if (fromStream) {
            stream.SetPosition(2);
            ASSERT_TRUE(copy.LoadRAWFromBufferOrStream(nullptr, 0, &stream));
            // The load must consume exactly its own block, leaving the position right behind it.
            EXPECT_EQ(stream.GetPosition(), stream.GetSize());
        } else {
            ASSERT_TRUE(Load(copy, block));
        }
        EXPECT_EQ(copy.GetWidth(), 7);
        EXPECT_EQ(copy.GetHeight(), 3);
        EXPECT_EQ(copy.GetPixelFormat(), c.format);
        EXPECT_EQ(copy.GetBitAlignment(), c.alignment);
        EXPECT_EQ(RowBytes(copy), RowBytes(source));
        EXPECT_EQ(copy.GetPaletteLength(), source.GetPaletteLength());
        for (int32_t i = 0; i < copy.GetPaletteLength(); ++i) EXPECT_EQ(copy.GetPalette(i), source.GetPalette(i)) << i;
        EXPECT_TRUE(copy.GetFull());
        EXPECT_EQ(copy.GetPaletteUsed(), 17);
        EXPECT_EQ(copy.GetBlackValue(), -1.25);
        EXPECT_EQ(copy.GetWhiteValue(), 4096.5);
        EXPECT_EQ(copy.GetChannelOffset(2), -9);
        EXPECT_TRUE(copy.GetEnableChannelOffset());
        EXPECT_EQ(copy.GetContrast(), 33);
        // Fatal and placed before GetAlphaChannel, which would otherwise create the missing
        // channel and hide the loss.
        ASSERT_EQ(copy.HasAlphaChannel(), c.alpha);
        if (c.alpha) {
            EXPECT_EQ(RowBytes(*copy.GetAlphaChannel()), RowBytes(*source.GetAlphaChannel()));
            EXPECT_FALSE(copy.GetAlphaChannel()->GetFull());
        }
        // Saving the copy again also covers stored fields that have no check of their own above.
        EXPECT_EQ(Block(copy), block);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RawRoundTrip,
    ::testing::Values(RawCase{TIEPixelFormat::ie1g, 32, false}, RawCase{TIEPixelFormat::ie8p, 32, false},
                      RawCase{TIEPixelFormat::ie8g, 8, true}, RawCase{TIEPixelFormat::ie16g, 16, false},
                      RawCase{TIEPixelFormat::ie24RGB, 32, true}, RawCase{TIEPixelFormat::ie24RGB, 8, false},
                      RawCase{TIEPixelFormat::ie32f, 32, false}, RawCase{TIEPixelFormat::ieCMYK, 32, true},
                      RawCase{TIEPixelFormat::ie48RGB, 16, false}, RawCase{TIEPixelFormat::ieCIELab, 8, false},
                      RawCase{TIEPixelFormat::ie32RGB, 32, true}),
    [](const auto& info) {
        // ie24RGB appears twice, so the alignment is part of the name to keep the names unique, as
        // GoogleTest requires.
        return "format" + std::to_string(static_cast<int>(info.param.format)) + "_align" +
               std::to_string(info.param.alignment) + (info.param.alpha ? "_alpha" : "");
    });

TEST(BitmapRaw, SizesAndLayout) {
    TIEBitmap empty;
    // With no palette entries and no pixels, only the fixed 76 bytes remain.
    EXPECT_EQ(empty.CalcRAWSize(), 76);
    const std::vector<uint8_t> e = Block(empty);
    ASSERT_EQ(e.size(), 76u);
    EXPECT_EQ(std::string(e.begin(), e.begin() + 12), "TIEBITMAPRAW");
    EXPECT_EQ(e[75], 0);  // no alpha
    // The target starts as 3 by 3 to show that loading an empty block succeeds and clears the
    // existing image.
    TIEBitmap back(3, 3, TIEPixelFormat::ie8g);
    EXPECT_TRUE(Load(back, e));
    EXPECT_EQ(back.GetWidth(), 0);
    TIEBitmap fromStream(3, 3, TIEPixelFormat::ie8g);
    platform::TMemoryStream stream(e);
    EXPECT_TRUE(fromStream.LoadRAWFromBufferOrStream(nullptr, 0, &stream));
    EXPECT_EQ(fromStream.GetWidth(), 0);

    TIEBitmap rgb(10, 2, TIEPixelFormat::ie24RGB);
    // Ten pixels take 30 bytes, padded to 32 per row by the 32-bit alignment.
    EXPECT_EQ(rgb.CalcRAWSize(), 2 * 32 + 76);

    TIEBitmap pal(1, 1, TIEPixelFormat::ie8p);
    pal.SetPalette(1, TRGB{1, 2, 3});
    const std::vector<uint8_t> p = Block(pal);
    // One pixel padded to 4 bytes, 256 palette entries of 3 bytes, and the fixed 76 give 848.
    // Fields behind the palette therefore move up by 768.
    ASSERT_EQ(p.size(), 4u + 3 * 256 + 76);
    EXPECT_EQ(p[16] | p[17] << 8, 256);        // palette count
    EXPECT_EQ(p[23], 1);                       // entry 1: blue, green, red
    EXPECT_EQ(p[20 + 768], 1);                 // width
    EXPECT_EQ(p[28 + 768], static_cast<uint8_t>(TIEPixelFormat::ie8p));
    EXPECT_EQ(p[71 + 768], 32);                // bit alignment
}

TEST(BitmapRaw, BlockWithoutAlphaRemovesTheAlphaChannel) {
    TIEBitmap source(2, 2, TIEPixelFormat::ie24RGB);
    TIEBitmap target(2, 2, TIEPixelFormat::ie24RGB);
    target.GetAlphaChannel();
    ASSERT_TRUE(Load(target, Block(source)));
    EXPECT_FALSE(target.HasAlphaChannel());
}

TEST(BitmapRaw, ForeignOrDamagedBlocksAreRefusedWithTheImageKept) {
    TIEBitmap source(5, 4, TIEPixelFormat::ie8p);
    FillPattern(source, 3);
    source.GetAlphaChannel();
    const std::vector<uint8_t> good = Block(source);
    // Offsets past the palette are written as their position in a palette-free block plus N.
    constexpr size_t N = 3 * 256;

    struct Damage {
        const char* name;
        size_t at;
        int32_t value;  // written as Int32 at `at` (or as a byte when byte is set)
        bool byte;
    };
    const Damage damages[] = {
        {"signature", 11, 'w', true},
        {"negative version", 12, -1, false},
        {"palette count above 256", 16, 257, false},
        {"negative palette count", 16, -1, false},
        {"negative width", 20 + N, -5, false},
        {"negative height", 24 + N, -1, false},
        {"format above 10", 28 + N, 11, true},
        {"bit alignment 0", 71 + N, 0, false},
        {"bit alignment 7", 71 + N, 7, false},
        {"huge width", 20 + N, std::numeric_limits<int32_t>::max(), false},
        {"huge height", 24 + N, std::numeric_limits<int32_t>::max(), false},
        {"rows beyond the data", 24 + N, 5, false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        if (d.byte) bad[d.at] = static_cast<uint8_t>(d.value);
        else PutInt32(bad, d.at, d.value);
        TIEBitmap target(2, 1, TIEPixelFormat::ie8g);
        // A marker pixel that reveals whether a refused load touched the old image.
        target.GetScanLine(0)[1] = 77;
        EXPECT_FALSE(Load(target, bad));
        platform::TMemoryStream stream(bad);
        // The same target goes through both refused loads, so the checks below cover both.
        EXPECT_FALSE(target.LoadRAWFromBufferOrStream(nullptr, 0, &stream));
        EXPECT_EQ(target.GetWidth(), 2);
        EXPECT_EQ(target.GetPixelFormat(), TIEPixelFormat::ie8g);
        EXPECT_EQ(target.GetScanLine(0)[1], 77);
    }

    std::vector<uint8_t> nan = good;
    const double value = std::numeric_limits<double>::quiet_NaN();
    // Overwrites a stored double with NaN, which the loader must reject although the block's
    // length and structure are intact.
    std::memcpy(nan.data() + 34 + N, &value, 8);
    TIEBitmap target;
    EXPECT_FALSE(Load(target, nan));

    // Every truncation, in a buffer that says how long it is and in a stream that ends there.
    for (size_t len = 0; len < good.size(); ++len) {
        // Length 0 is included, where the vector is empty and data() may be null; the full length
        // is left out because that block is valid.
        const std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        TIEBitmap t(2, 1, TIEPixelFormat::ie8g);
        EXPECT_FALSE(Load(t, part)) << len;
        platform::TMemoryStream stream(part);
        EXPECT_FALSE(t.LoadRAWFromBufferOrStream(nullptr, 0, &stream)) << len;
        EXPECT_EQ(t.GetWidth(), 2) << len;
    }
}

namespace {
// GoogleTest's Test base already comes through BitmapStorageTest, so only the parameter interface
// is added; TestWithParam would bring in that base a second time.
class RawStorage : public BitmapStorageTest, public ::testing::WithParamInterface<BitmapStorage> {};
} // namespace

TEST_P(RawStorage, RowsOfEveryStorageRoundTrip) {
    const BitmapStorage storage = GetParam();
    for (TIEPixelFormat format : {TIEPixelFormat::ie1g, TIEPixelFormat::ie8p, TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB}) {
        // A system bitmap cannot hold every format, so unsupported pairs are skipped, not failed.
        if (storage == BitmapStorage::SystemBitmap && !SystemBitmapHolds(format)) continue;
        SCOPED_TRACE(static_cast<int>(format));
        TIEBitmap source;
        Prepare(source, storage);
        Allocated(source, storage, 13, 5, format);
        FillPattern(source, 21);
        const std::vector<uint8_t> block = Block(source);
        TIEBitmap copy;
        // The copy is prepared for the same storage before loading, since the load does the
        // allocating and its location is compared below.
        Prepare(copy, storage);
        ASSERT_TRUE(Load(copy, block));
        // Comes after the load, so that the load runs with the limit as Prepare left it.
        imaging::detail::SetImageMemoryLimit(-1);
        EXPECT_EQ(copy.GetLocation(), source.GetLocation());
        EXPECT_EQ(RowBytes(copy), RowBytes(source));
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, RawStorage, ::testing::ValuesIn(kEveryBitmapStorage),
                         [](const auto& info) {
                             std::string name = BitmapStorageName(info.param);
                             // Test names may not contain spaces.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
