// The GIF LZW coder: round trips (table resets included), interlaced row order, the minimum code
// size, and hand-made data that stresses the decoder's corner cases.
#include "imaging/codecs/gif/giflzw.h"

#include "imaging/container/iedecodestop.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace imaging;

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& Pixels, int32_t W, int32_t H, bool Interlaced, int32_t Bits) {
    platform::TMemoryStream out;
    GIFLZWCompress(out, H, W, Interlaced, Pixels.data(), Bits);
    return out.Data();
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& Data, int32_t W, int32_t H, bool Interlaced,
                            int64_t* End = nullptr) {
    platform::TMemoryStream in(Data);
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H, 0xEE);
    GIFLZWDecompress(in, H, W, Interlaced, pixels.data());
    if (End != nullptr) *End = in.GetPosition();
    return pixels;
}

// Codes of the given widths packed least significant bit first, as sub-blocks after a code size byte.
std::vector<uint8_t> Pack(uint8_t MinCodeSize, const std::vector<std::pair<int32_t, int32_t>>& Codes) {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int32_t bits = 0;
    for (const auto& [code, width] : Codes) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) bytes.push_back(static_cast<uint8_t>(acc));
    std::vector<uint8_t> out{MinCodeSize};
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

TEST(GifLzw, RoundTripsKeepEveryPixel) {
    std::mt19937 random(7);
    struct TCase {
        int32_t W, H, Bits;
        bool Interlaced;
        bool Noise;
    };
    // 8-bit noise of 100 000 pixels fills the table many times over (clear codes in the data).
    const TCase cases[] = {{400, 250, 8, false, true}, {400, 250, 8, true, true}, {33, 17, 1, false, true},
                           {64, 64, 4, true, false}, {1, 1, 8, false, true},    {3000, 1, 2, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " bits " + std::to_string(c.Bits));
        std::vector<uint8_t> pixels(static_cast<size_t>(c.W) * c.H);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>((c.Noise ? random() : i / 7) & ((1u << c.Bits) - 1));
        const std::vector<uint8_t> data = Encode(pixels, c.W, c.H, c.Interlaced, c.Bits);
        EXPECT_EQ(data[0], std::max(c.Bits, 2));  // a 1-bit image uses minimum code size 2
        int64_t end = 0;
        EXPECT_EQ(Decode(data, c.W, c.H, c.Interlaced, &end), pixels);
        EXPECT_EQ(end, static_cast<int64_t>(data.size()));
        // Sub-blocks of at most 254 bytes, ended by a zero-length one.
        size_t at = 1;
        while (data[at] != 0) {
            EXPECT_LE(data[at], 254);
            at += 1 + data[at];
        }
        EXPECT_EQ(at + 1, data.size());
    }
}

TEST(GifLzw, InterlacedRowsAreStoredInPassOrder) {
    // Row r holds the value r; stored non-interlaced, the data gives the rows in pass order.
    std::vector<uint8_t> pixels;
    for (uint8_t r = 0; r < 10; ++r) pixels.insert(pixels.end(), 3, r);
    const std::vector<uint8_t> data = Encode(pixels, 3, 10, true, 4);
    const std::vector<uint8_t> stored = Decode(data, 3, 10, false);
    const uint8_t order[] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(stored[static_cast<size_t>(i) * 3], order[i]) << i;

    TGIFRowOrder rows(10, true);
    for (uint8_t want : order) EXPECT_EQ(rows.Next(), want);
    EXPECT_EQ(rows.Next(), -1);
}

TEST(GifLzw, DecoderCornerCases) {
    // Minimum code size 2: clear 4, end 5, codes 3 bits wide at first.
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Data;
        std::vector<uint8_t> Want;  // 4 pixels (0xEE: untouched)
        bool PutBack;               // the stream goes back to where the decoder started
    };
    const TCase cases[] = {
        {"first code after a clear is the next free code: pixel 0", Pack(2, {{4, 3}, {6, 3}, {1, 3}, {5, 3}}),
         {0, 1, 0xEE, 0xEE}, false},
        {"code equal to the next free code repeats the previous string",
         Pack(2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}), {1, 1, 1, 0xEE}, false},
        {"code beyond the next free code ends decoding", Pack(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}),
         {1, 0xEE, 0xEE, 0xEE}, true},
        {"data without a clear code", Pack(2, {{2, 3}, {3, 3}, {5, 3}}), {2, 3, 0xEE, 0xEE}, false},
        {"code size outside 2..9", {10, 1, 0, 0}, {0xEE, 0xEE, 0xEE, 0xEE}, true},
        {"data ending inside a code, without a zero-length block", {2, 1, 0x0C}, {1, 0xEE, 0xEE, 0xEE}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int64_t end = -1;
        EXPECT_EQ(Decode(c.Data, 2, 2, false, &end), c.Want);
        EXPECT_EQ(end, c.PutBack ? 0 : static_cast<int64_t>(c.Data.size()));
    }
}

TEST(GifLzw, AFullTableIsUsedUntilTheNextClearCode) {
    // Minimum code size 8: after the clear, 3838 codes fill the table (entries 258 .. 4095). Writers
    // may go on with the full table before they clear it: its codes decode, and add nothing.
    std::vector<std::pair<int32_t, int32_t>> codes{{256, 9}};
    int32_t next = 258, width = 9;
    codes.push_back({0, width});
    for (int32_t i = 0; next < 4096; ++i) {
        codes.push_back({1, width});
        if (++next == (1 << width) && width < 12) ++width;
    }
    const size_t decodedBeforeFull = codes.size() - 1;  // one pixel per code
    codes.push_back({7, 12});
    codes.push_back({258, 12});  // the first entry: 0 then 1
    codes.push_back({256, 12});  // the clear code, then codes of 9 bits again
    codes.push_back({9, 9});
    codes.push_back({257, 9});
    const std::vector<uint8_t> data = Pack(8, codes);
    const int32_t w = 5000;
    int64_t end = 0;
    const std::vector<uint8_t> pixels = Decode(data, w, 1, false, &end);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[decodedBeforeFull - 1], 1);
    EXPECT_EQ(pixels[decodedBeforeFull], 7);
    EXPECT_EQ(pixels[decodedBeforeFull + 1], 0);
    EXPECT_EQ(pixels[decodedBeforeFull + 2], 1);
    EXPECT_EQ(pixels[decodedBeforeFull + 3], 9);
    EXPECT_EQ(pixels[decodedBeforeFull + 4], 0xEE);
    EXPECT_EQ(end, static_cast<int64_t>(data.size()));
}

TEST(GifLzw, NeverWritesOutsideTheImage) {
    // Random data for a tiny image and for an image without rows: the sanitizers watch the writes.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data{static_cast<uint8_t>(2 + round % 8), 200};
        for (int i = 0; i < 200; ++i) data.push_back(static_cast<uint8_t>(random()));
        data.push_back(0);
        Decode(data, 3, 2, round % 2 == 0);
        platform::TMemoryStream in(data);
        GIFLZWDecompress(in, 0, 5, false, nullptr);
    }
}

// A stop asked of the thread's reads ends a large frame's codes after its first million pixels: the
// pixels after them keep their bytes, as when the data ends early. Unasked, every pixel arrives.
TEST(GifLzw, AStopAskedEndsTheCodesEarly) {
    const int32_t w = 1024, h = 3072;
    const std::vector<uint8_t> data = Encode(std::vector<uint8_t>(size_t(w) * h, 0), w, h, false, 2);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop asked" : "no stop");
        int asks = 0;
        TIEDecodeStopScope scope([&] { return ++asks, stop; });
        const std::vector<uint8_t> pixels = Decode(data, w, h, false);
        EXPECT_EQ(pixels[(size_t(1) << 20) - 1], 0);
        EXPECT_EQ(pixels.back(), stop ? 0xEE : 0);
        EXPECT_EQ(asks, stop ? 1 : 2);  // at one and two million pixels
    }
}

// The encoder that tells how far it has come writes the same codes, interlaced or not, and is asked
// every million pixels; stopped at its first question it writes nothing.
TEST(GifLzw, AnAskedEncoderWritesTheSameCodesOrNothing) {
    const int32_t w = 1000, h = 2500;
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 5000 % 2 == 0 ? random() % 16 : i / 997 % 16);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        std::vector<int64_t> asked;
        platform::TMemoryStream coded;
        EXPECT_TRUE(GIFLZWCompress(coded, h, w, interlaced, pixels.data(), 4, [&](int64_t Encoded) {
            asked.push_back(Encoded);
            return false;
        }));
        EXPECT_EQ(coded.Data(), Encode(pixels, w, h, interlaced, 4));
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_GE(asked[0], int64_t{1} << 20);
        platform::TMemoryStream stopped;
        EXPECT_FALSE(GIFLZWCompress(stopped, h, w, interlaced, pixels.data(), 4, [](int64_t) { return true; }));
        EXPECT_EQ(stopped.GetSize(), 0);
    }
}

} // namespace
