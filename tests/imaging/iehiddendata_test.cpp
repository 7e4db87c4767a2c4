// Data hidden in the pixels.
#include "imaging/processing/iehiddendata.h"

#include "bitmappattern.h"
#include "bitmapstorage.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

class HiddenData : public BitmapStorageTest {};

TEST_F(HiddenData, TextRoundTripsInEveryStorage) {
    for (const BitmapStorage s : kEveryBitmapStorage) {
        TIEBitmap b;
        Prepare(b, s);
        Allocated(b, s, 23, 11, TIEPixelFormat::ie24RGB);
        FillPattern(b, 40);
        const std::vector<uint8_t> before = RowBytes(b);
        auto proc = TRovodErProc::CreateFromBitmap(&b);
        EXPECT_EQ(proc->GetHiddenDataSpace(), 23 * 11 * 3 / 8 - 8);
        EXPECT_EQ(proc->WriteHiddenText("abc"), 3) << BitmapStorageName(s);
        EXPECT_EQ(proc->ReadHiddenText(), "abc") << BitmapStorageName(s);
        EXPECT_EQ(proc->ReadHiddenData(nullptr, 0), 3);
        // Each carrier byte moves by at most one level, and only the first (8 + 3) x 8 bytes.
        const std::vector<uint8_t> after = RowBytes(b);
        const int64_t rowLen = b.RowLen64();
        int64_t carrier = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(after.size()); ++i) {
            if (i % rowLen >= 23 * 3) {
                EXPECT_EQ(after[i], before[i]) << "padding " << i;
                continue;
            }
            EXPECT_LE(std::abs(after[i] - before[i]), 1) << i;
            if (carrier++ >= 11 * 8) EXPECT_EQ(after[i], before[i]) << i;
        }
    }
}

TEST(HiddenDataBytes, DataLengthsAndEdges) {
    TIEBitmap b(40, 20, TIEPixelFormat::ie24RGB);  // 2400 carrier bytes: 300 stream bytes, 292 of data
    FillPattern(b, 7);
    b.SetPixels_ie24RGB(0, 0, TRGB{255, 255, 254});  // a 255 taking a 0 bit becomes 254
    auto proc = TRovodErProc::CreateFromBitmap(&b);
    std::vector<uint8_t> data(292);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
    EXPECT_EQ(proc->WriteHiddenData(data.data(), 292), 292);
    std::vector<uint8_t> back(292);
    EXPECT_EQ(proc->ReadHiddenData(back.data(), 292), 292);
    EXPECT_EQ(back, data);
    // A short buffer: maxlen bytes, the full length returned.
    std::vector<uint8_t> part(10, 0xEE);
    EXPECT_EQ(proc->ReadHiddenData(part.data(), 4), 292);
    EXPECT_EQ(std::vector<uint8_t>(part.begin(), part.begin() + 4), std::vector<uint8_t>(data.begin(), data.begin() + 4));
    EXPECT_EQ(part[4], 0xEE);

    // More than fits: what fits is stored, announced and reported, so the shortfall shows.
    data.resize(400, 9);
    EXPECT_EQ(proc->WriteHiddenData(data.data(), 400), 292);
    EXPECT_EQ(proc->ReadHiddenData(back.data(), 292), 292);
    EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 292));

    // Erasing: afterwards a read returns 0.
    EXPECT_EQ(proc->WriteHiddenData(nullptr, -1), -1);
    EXPECT_EQ(proc->ReadHiddenData(nullptr, 0), 0);
    EXPECT_EQ(proc->ReadHiddenText(), "");
    EXPECT_EQ(proc->WriteHiddenData(data.data(), -5), 0);

    // Clearing: zeros over the whole space, then length 0.
    proc->SetAutoUndo(true);
    proc->ClearHiddenText();
    EXPECT_EQ(proc->GetUndoCaptions(0), "WriteHiddenData");
    EXPECT_EQ(proc->ReadHiddenData(nullptr, 0), 0);
    EXPECT_EQ(IEReadHiddenData(&b, nullptr, 0), 0);
}

TEST(HiddenDataBytes, HeadersThatAreNotValid) {
    // All black: the header announces length 0, which is valid.
    TIEBitmap black(10, 10, TIEPixelFormat::ie24RGB);
    black.Fill(0);
    EXPECT_EQ(IEReadHiddenData(&black, nullptr, 0), 0);
    // Fewer than 64 carrier bytes: no header.
    TIEBitmap tiny(4, 5, TIEPixelFormat::ie24RGB);
    EXPECT_EQ(IEGetHiddenDataSpace(&tiny), 0);
    EXPECT_EQ(IEWriteHiddenData(&tiny, reinterpret_cast<const uint8_t*>("x"), 1), 0);
    EXPECT_EQ(IEReadHiddenData(&tiny, nullptr, 0), 0);

    // Headers announcing more than the picture holds, or a negative length, are not valid: a read
    // never allocates or copies for them.
    TIEBitmap b(30, 30, TIEPixelFormat::ie24RGB);  // space 329
    for (const int32_t length : {330, 2699, 2700, 1000000, -1, -2147483647 - 1}) {
        FillPattern(b, 3);
        const uint8_t header[8] = {0, 0, 0, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                   uint8_t(uint32_t(length) >> 24)};
        // The header alone, written as data of a stream whose own header is then overwritten.
        TIEBitmap stream(30, 30, TIEPixelFormat::ie24RGB);
        FillPattern(stream, 3);
        ASSERT_EQ(IEWriteHiddenData(&stream, header, 8), 8);
        // Shift: copy the data bits (carrier bytes 64 .. 127) over the header bits (0 .. 63).
        for (int32_t i = 0; i < 64; ++i) {
            const int32_t from = 64 + i;
            uint8_t* dst = stream.GetScanLine(i / 90) + i % 90;
            const uint8_t bit = stream.GetScanLine(from / 90)[from % 90] & 1;
            *dst = static_cast<uint8_t>((*dst & ~1) | bit);
        }
        std::vector<uint8_t> out(8, 0xAB);
        EXPECT_EQ(IEReadHiddenData(&stream, out.data(), 8), 0) << length;
        EXPECT_EQ(out[0], 0xAB) << length;
    }
    // The largest valid length reads back.
    TIEBitmap full(30, 30, TIEPixelFormat::ie24RGB);
    const std::vector<uint8_t> all(329, 0x5A);
    EXPECT_EQ(IEWriteHiddenData(&full, all.data(), 329), 329);
    EXPECT_EQ(IEReadHiddenData(&full, nullptr, 0), 329);
}

TEST(HiddenDataBytes, OtherFormatsAreConvertedFirst) {
    TIEBitmap grey(20, 20, TIEPixelFormat::ie8g);
    auto proc = TRovodErProc::CreateFromBitmap(&grey);
    EXPECT_EQ(proc->WriteHiddenText("grey"), 4);
    EXPECT_EQ(grey.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(proc->ReadHiddenText(), "grey");
    proc->SetAutoConvertFormat(false);
    TIEBitmap grey2(20, 20, TIEPixelFormat::ie8g);
    auto p2 = TRovodErProc::CreateFromBitmap(&grey2);
    p2->SetAutoConvertFormat(false);
    EXPECT_EQ(p2->WriteHiddenText("grey"), 0);
    EXPECT_EQ(p2->GetHiddenDataSpace(), 0);
}
