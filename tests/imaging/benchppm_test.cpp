// The PPM reading and writing of the benchmarks and tests (bench/benchppm.h): bands of rows on
// several threads, into and out of every place a bitmap's rows can live.
#include "bench/benchppm.h"
#include "bitmapstorage.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

using namespace imaging;

namespace {

// Stream buffer iterators skip no whitespace, which pixel bytes may happen to hold. A file that
// cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each channel wraps at 256 and mixes x and y differently, so swapped channels or misplaced rows
// show up: (6, 4) gives 46, 54, 10.
TRGB Pattern(int32_t x, int32_t y) {
    return TRGB{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 13 + x / 3), static_cast<uint8_t>((x ^ y) * 5)};
}

class BenchPPMTest : public BitmapStorageTest {};

// Sizes with one row, rows whose length is no multiple of four, and more rows than one read or one
// band takes.
TEST_F(BenchPPMTest, PicturesGoThroughAFileUnchangedInEveryStorage) {
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {7, 5}, {613, 300}};
    for (const auto& [w, h] : sizes) {
        TIEBitmap source;
        // Keeps the source out of a file, whatever its size.
        source.SetMinFileSize(kNoLimit);
        ASSERT_TRUE(source.Allocate(w, h, TIEPixelFormat::ie24RGB));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) reinterpret_cast<TRGB*>(source.GetScanLine(y))[x] = Pattern(x, y);
        const std::string written = fFolder + "source.ppm";
        ASSERT_TRUE(WritePPM(written.c_str(), source));
        const std::string bytes = FileBytes(written);
        const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        // Rows are packed in the file without padding: 7 x 5 takes 11 header bytes and 105 pixel
        // bytes.
        ASSERT_EQ(bytes.size(), header.size() + size_t{3} * w * h);
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        // red, green, blue in the file
        const TRGB last = Pattern(w - 1, h - 1);
        EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string({char(last.r), char(last.g), char(last.b)}));

        for (BitmapStorage storage : kEveryBitmapStorage) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " in " + BitmapStorageName(storage));
            TIEBitmap read;
            // Only sets the bitmap up; the allocation happens inside ReadPPM, which is how its
            // rows reach the chosen storage.
            Prepare(read, storage);
            ASSERT_TRUE(ReadPPM(written.c_str(), read));
            // For fragments Prepare set a limit of 0 that is not tied to this bitmap. It is lifted
            // once the rows are placed; if the read fails, TearDown does it.
            detail::SetImageMemoryLimit(-1);
            ASSERT_EQ(read.GetWidth(), w);
            ASSERT_EQ(read.GetHeight(), h);
            int wrong = 0;
            for (int32_t y = 0; y < h; ++y) {
                // Fetched anew for each row, because a file-held image maps one row at a time.
                const auto* row = reinterpret_cast<const TRGB*>(read.GetScanLine(y));
                for (int32_t x = 0; x < w; ++x) {
                    const TRGB want = Pattern(x, y);
                    wrong += row[x].r != want.r || row[x].g != want.g || row[x].b != want.b;
                }
            }
            EXPECT_EQ(wrong, 0);
            const std::string again = fFolder + "again.ppm";
            ASSERT_TRUE(WritePPM(again.c_str(), read));
            // Compared as a bool, so a mismatch does not print both files, over 550,000 bytes each
            // at the largest size.
            EXPECT_TRUE(FileBytes(again) == bytes);
        }
    }
}

TEST_F(BenchPPMTest, HeadersMayHoldCommentsAndBrokenFilesFail) {
    // Two pixels of three bytes. None is zero, since building the string from a literal would stop
    // there.
    const std::string pixels = "\x01\x02\x03\x04\x05\x06";
    // Each broken case differs from the plain one in the field under test: "sixteen-bit" carries
    // twelve bytes, enough for two such pixels, so it cannot fail for want of data, and the width
    // in "too wide" exceeds a signed 32-bit integer.
    struct Case {
        const char* what;
        std::string bytes;
        bool reads;
    } cases[] = {
        {"plain", "P6\n2 1\n255\n" + pixels, true},
        {"comments between the fields", "P6\n# made by a tool\n2 # width\n1\n#\n255\n" + pixels, true},
        {"pixels missing", "P6\n2 1\n255\n" + pixels.substr(0, 5), false},
        {"sixteen-bit", "P6\n2 1\n65535\n" + pixels + pixels, false},
        {"grey", "P5\n2 1\n255\n" + pixels, false},
        {"no size", "P6\n\n", false},
        {"too wide", "P6\n12345678901 1\n255\n" + pixels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = fFolder + "case.ppm";
        WriteBytes(path, c.bytes);
        TIEBitmap b;
        ASSERT_EQ(ReadPPM(path.c_str(), b), c.reads);
        if (!c.reads) continue;
        const auto* row = reinterpret_cast<const TRGB*>(b.GetScanLine(0));
        EXPECT_EQ((std::array<int, 6>{row[0].r, row[0].g, row[0].b, row[1].r, row[1].g, row[1].b}),
                  (std::array<int, 6>{1, 2, 3, 4, 5, 6}));
    }
}

} // namespace
