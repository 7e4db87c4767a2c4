// TIEBitmap storage: where rows live, how they are numbered, the fall-backs on shortage, wrapping
// storage of others, and handing an image over.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iesettings.h"
#include "platform/graphics/bitmap.h"
#include "bitmapstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace imaging;

namespace {

const char* FormatName(TIEPixelFormat f) {
    // Indexed by the numeric value of the format, so the names must stay in the order of the
    // enumeration, and a format added there needs an entry here.
    static const char* const names[] = {"ienull", "ie1g",  "ie8p",    "ie8g",     "ie16g",  "ie24RGB",
                                        "ie32f",  "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
    return names[static_cast<int>(f)];
}

// The test byte for a place in a row, modulo 256. Rows differ by 31 and columns by 7, so a swapped
// or shifted row is noticed, and the + 1 keeps the very first byte from being the zero of an
// untouched store. Row 1, column 14 gives 31 + 98 + 1 = 130.
uint8_t Pattern(int32_t row, int64_t col) { return static_cast<uint8_t>(row * 31 + col * 7 + 1); }

// Fills the whole row length, padding included, so that rows which overlap only in their padding
// are found too. It returns void because ASSERT_NE can only be used in such functions.
void WriteRow(TIEBitmap& b, int32_t row) {
    uint8_t* p = b.GetScanLine(row);
    ASSERT_NE(p, nullptr);
    for (int64_t j = 0; j < b.RowLen64(); ++j) p[j] = Pattern(row, j);
}

// The first mismatching row, or -1.
int32_t FirstBadRow(TIEBitmap& b) {
    // Rows are compared over their full length like WriteRow fills them, and a row without an
    // address counts as bad. Returning the number lets the caller's message show where it went
    // wrong.
    for (int32_t i = 0; i < b.GetHeight(); ++i) {
        const uint8_t* p = b.GetScanLine(i);
        if (p == nullptr) return i;
        for (int64_t j = 0; j < b.RowLen64(); ++j) {
            if (p[j] != Pattern(i, j)) return i;
        }
    }
    return -1;
}

using BitmapTest = BitmapStorageTest;
using Storage = BitmapStorage;

// Checks that the image really landed in the storage asked for; otherwise a silent fall-back would
// let a test pass without touching that storage. A failed ASSERT leaves only this function, and
// the calling test goes on.
void CheckStorage(TIEBitmap& b, Storage s) {
    switch (s) {
        case Storage::Memory:
            EXPECT_EQ(b.GetLocation(), TIELocation::ieMemory);
            EXPECT_EQ(b.FragmentsCount(), 0);
            ASSERT_NE(b.Memory(), nullptr);
            // The block must start on a 64-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Memory()) % 64, 0u);
            break;
        case Storage::Fragments:
            EXPECT_EQ(b.GetLocation(), TIELocation::ieMemory);
            EXPECT_EQ(b.FragmentsCount(), 4);
            // Fragments have no common start address, so there is no block pointer to give out,
            // and rows must be reached through GetScanLine.
            EXPECT_EQ(b.Memory(), nullptr);
            break;
        case Storage::File:
            EXPECT_EQ(b.GetLocation(), TIELocation::ieFile);
            EXPECT_TRUE(b.FileBuffer().IsAllocated());
            break;
        case Storage::SystemBitmap:
            EXPECT_EQ(b.GetLocation(), TIELocation::ieTBitmap);
            ASSERT_NE(b.GetVclBitmap(), nullptr);
            break;
    }
}

} // namespace

// Every format in every storage and both row orders: what is written to each row reads back, and
// rows never overlap (each row is written before any is read).
TEST_F(BitmapTest, EveryFormatStorageAndOriginReadsBackItsRows) {
    // Starts at 1 to leave out ienull, which has no pixels to store.
    for (int fi = 1; fi < IEPixelFormatCount; ++fi) {
        const auto format = static_cast<TIEPixelFormat>(fi);
        for (Storage s : kEveryBitmapStorage) {
            if (s == Storage::SystemBitmap && !SystemBitmapHolds(format)) continue;
            for (TIEBitmapOrigin origin : {TIEBitmapOrigin::ieboBOTTOMLEFT, TIEBitmapOrigin::ieboTOPLEFT}) {
                SCOPED_TRACE(std::string(FormatName(format)) + " in " + BitmapStorageName(s) +
                             (origin == TIEBitmapOrigin::ieboTOPLEFT ? ", top-left" : ", bottom-left"));
                TIEBitmap b;
                // Storage and origin are chosen first, because the allocation is what lays out the
                // rows.
                Prepare(b, s);
                b.SetOrigin(origin);
                ASSERT_TRUE(b.Allocate(37, 9, format));
                CheckStorage(b, s);
                EXPECT_EQ(b.GetWidth(), 37);
                EXPECT_EQ(b.GetHeight(), 9);
                EXPECT_EQ(b.GetPixelFormat(), format);
                EXPECT_EQ(b.GetBitCount(), IEBitsPerPixelOf(format));
                EXPECT_EQ(b.GetChannelCount(), IEChannelsPerPixelOf(format));
                // Rows are rounded up to whole 32-bit words. The width 37 makes this visible: ie1g
                // needs 37 bits and takes 8 bytes, ie24RGB needs 111 bytes and takes 112.
                EXPECT_EQ(b.RowLen64(), (37 * IEBitsPerPixelOf(format) + 31) / 32 * 4);
                EXPECT_FALSE(b.IsEmpty());
                for (int32_t i = 0; i < 9; ++i) WriteRow(b, i);
                EXPECT_EQ(FirstBadRow(b), -1);
                EXPECT_EQ(b.GetPaletteLength(), format == TIEPixelFormat::ie8p ? 256 : 0);
            }
        }
    }
}

// Row 0 is the top of the picture with a bottom-left origin: in a memory block (bottom-up like a
// device-independent bitmap) that is the block's last row; with a top-left origin the first.
TEST_F(BitmapTest, RowAddressesInABlockAndInFragments) {
    TIEBitmap b;
    b.SetMinFileSize(kNoLimit);
    ASSERT_TRUE(b.Allocate(10, 5, TIEPixelFormat::ie24RGB));
    // Ten pixels of 3 bytes are 30 bytes, padded to 32, and row 0 lies four rows above the start
    // of the block.
    EXPECT_EQ(b.GetScanLine(0), b.Memory() + 4 * 32);
    EXPECT_EQ(b.GetScanLine(4), b.Memory());
    // The arguments are row, first column and number of pixels, so the address is 3 pixels x 3
    // bytes into row 1.
    EXPECT_EQ(b.GetSegment(1, 3, 2), b.GetScanLine(1) + 9);

    TIEBitmap top;
    top.SetMinFileSize(kNoLimit);
    top.SetOrigin(TIEBitmapOrigin::ieboTOPLEFT);
    ASSERT_TRUE(top.Allocate(10, 5, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(top.GetScanLine(0), top.Memory());

    // Fragments are top-down: rows 0..1 in the first fragment, 2..3 in the second.
    detail::SetImageMemoryLimit(0);
    // The limit is set only now, because the two bitmaps above need a single block and with no
    // image memory allowed they would not get one.
    TIEBitmap f;
    f.SetMinFileSize(kNoLimit);
    ASSERT_TRUE(f.Allocate(10, 7, TIEPixelFormat::ie24RGB));
    ASSERT_EQ(f.FragmentsCount(), 4);
    EXPECT_EQ(f.GetScanLine(1), f.GetScanLine(0) + 32);
    // Row 2 opens the second fragment, so stepping from row to row by adding the row length is
    // wrong for fragments.
    EXPECT_NE(f.GetScanLine(2), f.GetScanLine(1) + 32);
}

// Sizes above 2^31 bytes: the row addresses and file offsets are computed in 64 bits, in every
// storage. Only the first and the last row are touched.
TEST_F(BitmapTest, ImagesAboveTwoGigabytesAreAddressedIn64Bits) {
    constexpr int32_t w = 65536, h = 32769;  // 2^31 + 65536 bytes in ie8g
    for (Storage s : {Storage::Memory, Storage::Fragments, Storage::File}) {
        SCOPED_TRACE(BitmapStorageName(s));
        TIEBitmap b;
        Prepare(b, s);
        ASSERT_TRUE(b.Allocate(w, h, TIEPixelFormat::ie8g));
        CheckStorage(b, s);
        if (s == Storage::Memory) {
            // Row 0 is the highest address in a bottom-up block. The distance is 32768 x 65536 =
            // 2^31, one more than a 32-bit int can hold, hence the 64-bit product.
            EXPECT_EQ(b.GetScanLine(0) - b.GetScanLine(h - 1), int64_t{h - 1} * w);
        }
        uint8_t* last = b.GetScanLine(h - 1);
        std::memset(last, 0xA5, w);
        uint8_t* first = b.GetScanLine(0);
        std::memset(first, 0x5A, w);
        // The address is asked for again instead of using last: a file-held image keeps only one
        // such row mapped, and fetching row 0 has replaced it.
        EXPECT_EQ(b.GetScanLine(h - 1)[w - 1], 0xA5);
        EXPECT_EQ(b.GetScanLine(0)[w - 1], 0x5A);
        // The neighbouring row was never written and must still read as zero, which shows that the
        // write to the last row went to the right place.
        EXPECT_EQ(b.GetScanLine(h - 2)[0], 0);
    }
}

TEST_F(BitmapTest, SizesThatCannotBeStoredAreRefused) {
    // rows x row length beyond 64 bits
    TIEBitmap huge;
    // Each row takes about 6 x 2^31 bytes, and 2^31 of them make about 6 x 2^62 bytes, which is
    // past even an unsigned 64-bit number. A wrapped product could look like a small, valid size.
    EXPECT_FALSE(huge.Allocate(0x7FFFFFFF, 0x7FFFFFFF, TIEPixelFormat::ie48RGB));
    EXPECT_EQ(huge.GetWidth(), 0);
    EXPECT_EQ(huge.GetHeight(), 0);
    EXPECT_TRUE(huge.IsEmpty());

    struct Case {
        int32_t w, h;
        TIEPixelFormat f;
    };
    // Each case has exactly one bad argument, so every check is proved on its own. A refusal must
    // leave the bitmap empty and not with the size that was asked for.
    for (const Case& c : {Case{0, 5, TIEPixelFormat::ie8g}, Case{5, 0, TIEPixelFormat::ie8g},
                          Case{-3, 5, TIEPixelFormat::ie8g}, Case{5, 5, TIEPixelFormat::ienull}}) {
        TIEBitmap b;
        EXPECT_FALSE(b.Allocate(c.w, c.h, c.f)) << c.w << "x" << c.h;
        EXPECT_EQ(b.GetWidth(), 0);
        EXPECT_TRUE(b.IsEmpty());
    }
}

// Memory exhausted: fragments, then a temporary file when allowed, else failure.
TEST_F(BitmapTest, FallBacksWhenMemoryIsShort) {
    auto* settings = GlobalSettingsInstance();
    detail::SetImageMemoryLimit(0);

    // With no image memory and no fragments allowed, the temporary file is the only way left.
    settings->AutoFragmentBitmap = false;
    TIEBitmap toFile;
    toFile.SetMinFileSize(kNoLimit);
    ASSERT_TRUE(toFile.Allocate(20, 20, TIEPixelFormat::ie8g));
    EXPECT_EQ(toFile.GetLocation(), TIELocation::ieFile);

    // Now the file is ruled out as well, so the allocation must fail and leave both sizes at 0.
    // The large MinFileSize keeps the bitmap from choosing a file by itself.
    settings->AutoLocateOnDisk = false;
    TIEBitmap none;
    none.SetMinFileSize(kNoLimit);
    EXPECT_FALSE(none.Allocate(20, 20, TIEPixelFormat::ie8g));
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetHeight(), 0);

    // A temporary file that cannot be made falls back to memory.
    detail::SetImageMemoryLimit(-1);
    settings->DefTempPath = fFolder + "missing/";
    TIEBitmap inMemory;
    // A MinFileSize of 0 sends the image to a file, but the folder does not exist. The limit of -1
    // above lets memory be used again, so there is something to fall back to.
    inMemory.SetMinFileSize(0);
    ASSERT_TRUE(inMemory.Allocate(20, 20, TIEPixelFormat::ie8g));
    EXPECT_EQ(inMemory.GetLocation(), TIELocation::ieMemory);
}

// MinFileSize decides between memory and file whichever of the two was asked for.
TEST_F(BitmapTest, MinFileSizeChoosesBetweenMemoryAndFile) {
    struct Case {
        TIELocation asked;
        int64_t minFileSize;
        TIELocation expected;
    };
    const Case cases[] = {
        {TIELocation::ieFile, 400, TIELocation::ieMemory},   // 20 x 20 = 400 bytes fit
        {TIELocation::ieFile, 399, TIELocation::ieFile},
        {TIELocation::ieMemory, 399, TIELocation::ieFile},
        {TIELocation::ieMemory, 400, TIELocation::ieMemory},
    };
    // The limit itself still counts as memory: 400 bytes go to a file at 399 but not at 400. The
    // location asked for makes no difference.
    for (const Case& c : cases) {
        TIEBitmap b;
        b.SetLocation(c.asked);
        b.SetMinFileSize(c.minFileSize);
        ASSERT_TRUE(b.Allocate(20, 20, TIEPixelFormat::ie8g));
        EXPECT_EQ(b.GetLocation(), c.expected) << c.minFileSize;
    }
    // New bitmaps take their limit from this setting; with -1 the bitmap finds a positive limit of
    // its own.
    GlobalSettingsInstance()->DefMinFileSize = 1234;
    EXPECT_EQ(TIEBitmap().GetMinFileSize(), 1234);
    GlobalSettingsInstance()->DefMinFileSize = -1;
    EXPECT_GT(TIEBitmap().GetMinFileSize(), 0);
}

// A file-held image keeps one row of GetScanLine mapped; GetRow rows stay until FreeRow.
TEST_F(BitmapTest, FileHeldRowsAreWrittenBackWhenReleased) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(16, 4, TIEPixelFormat::ie8g));
    ASSERT_EQ(b.GetLocation(), TIELocation::ieFile);
    // Two rows are held at the same time, which GetScanLine alone cannot do for a file-held image.
    // Each needs its own FreeRow.
    uint8_t* r0 = b.GetRow(0);
    uint8_t* r1 = b.GetRow(1);
    r0[0] = 10;
    r1[0] = 11;
    b.FreeRow(1);
    b.FreeRow(3);  // not mapped: nothing
    // Row 0 is still mapped after row 1 was released, so this later write must reach the file as
    // well.
    r0[1] = 12;
    b.FreeRow(0);
    EXPECT_EQ(b.GetScanLine(0)[0], 10);
    EXPECT_EQ(b.GetScanLine(0)[1], 12);
    EXPECT_EQ(b.GetScanLine(1)[0], 11);

    // Read-only access does not write a row back.
    b.SetAccess(TIEDataAccess{TIEDataAccessItem::iedRead});
    b.GetScanLine(2)[0] = 99;
    // Fetching another row releases row 2. This is the moment at which the 99 would be written
    // back if write access were set.
    b.GetScanLine(3);
    b.SetAccess(TIEDataAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite});
    EXPECT_EQ(b.GetScanLine(2)[0], 0);
    // Nothing of the store has a name in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(fFolder));
}

// A file-held image: a new store reads as zeros, so a reallocation shows.
TEST_F(BitmapTest, SameSizeAndFormatKeepThePixelsUntilAFullReallocation) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    auto mark = [&b] {
        // The second call makes the bitmap let go of row 3, so the 77 is in the file and not only
        // in the mapped row.
        b.GetScanLine(3)[3] = 77;
        b.GetScanLine(0);
    };
    ASSERT_TRUE(b.Allocate(8, 8, TIEPixelFormat::ie8g));
    mark();
    ASSERT_TRUE(b.Allocate(8, 8, TIEPixelFormat::ie8g));
    EXPECT_EQ(b.GetScanLine(3)[3], 77);

    TIEBitmap source(8, 8, TIEPixelFormat::ie8g);
    // After an Assign the next Allocate starts a new store even though size and format are the
    // same, so the mark is gone.
    b.Assign(&source);
    mark();
    ASSERT_TRUE(b.Allocate(8, 8, TIEPixelFormat::ie8g));
    EXPECT_EQ(b.GetScanLine(3)[3], 0);

    mark();
    // Changing the alignment also forces a new store. The row length cannot show it, as 8 pixels
    // of one byte take 8 bytes at either alignment; only the lost mark does.
    b.SetBitAlignment(8);
    ASSERT_TRUE(b.Allocate(8, 8, TIEPixelFormat::ie8g));
    EXPECT_EQ(b.GetScanLine(3)[3], 0);
    EXPECT_EQ(b.RowLen64(), 8);
}

// Alignments other than whole bytes, half-words and words would make rows shorter than their pixels.
TEST_F(BitmapTest, BitAlignmentRefusesOtherValues) {
    TIEBitmap b(5, 3, TIEPixelFormat::ie24RGB);
    // Byte 14 is the last one that belongs to a pixel, 5 x 3 = 15 bytes in a row padded to 16. It
    // would be the first to go if a bad alignment shortened the rows.
    b.GetScanLine(2)[14] = 7;
    for (const int32_t bad : {0, -8, 1, 4, 12, 24, 64}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(b.SetBitAlignment(bad), EIEException);
        EXPECT_EQ(b.GetBitAlignment(), 32);
        EXPECT_EQ(b.RowLen64(), 16);
        EXPECT_EQ(b.GetScanLine(2)[14], 7);
    }
    TIEBitmap empty;
    // The value is refused even with no image to damage, and the next allocation still pads to 32
    // bits.
    EXPECT_THROW(empty.SetBitAlignment(3), EIEException);
    ASSERT_TRUE(empty.Allocate(5, 3, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(empty.RowLen64(), 16);
}

TEST_F(BitmapTest, BitAlignmentChangesRowLengthsAndKeepsThePicture) {
    for (TIEBitmapOrigin origin : {TIEBitmapOrigin::ieboBOTTOMLEFT, TIEBitmapOrigin::ieboTOPLEFT}) {
        TIEBitmap b;
        b.SetMinFileSize(kNoLimit);
        b.SetOrigin(origin);
        ASSERT_TRUE(b.Allocate(5, 3, TIEPixelFormat::ie24RGB));
        EXPECT_EQ(b.RowLen64(), 16);
        // Only the 15 pixel bytes are set, because the padding byte disappears when the rows
        // shrink to 15 bytes.
        for (int32_t i = 0; i < 3; ++i) std::memset(b.GetScanLine(i), i + 1, 15);
        b.GetAlphaChannel()->GetScanLine(1)[2] = 9;
        // The image is laid out again at once, without a call to Allocate. Each row has to be
        // moved by itself, since its start shifts with the new row length; copying the block as a
        // whole would skew the picture.
        b.SetBitAlignment(8);
        EXPECT_EQ(b.RowLen64(), 15);
        EXPECT_EQ(b.GetOrigin(), origin);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(b.GetScanLine(i)[0], i + 1);
            EXPECT_EQ(b.GetScanLine(i)[14], i + 1);
        }
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.AlphaChannelOpt()->GetScanLine(1)[2], 9);
    }
}

TEST_F(BitmapTest, SwitchToHandsTheImageOverAndLeavesAnUsableEmptySource) {
    for (Storage s : {Storage::Memory, Storage::File}) {
        SCOPED_TRACE(BitmapStorageName(s));
        TIEBitmap a;
        Prepare(a, s);
        ASSERT_TRUE(a.Allocate(6, 4, TIEPixelFormat::ie8p));
        a.GetScanLine(2)[1] = 42;
        a.GetPaletteBuffer()[42] = TRGB{1, 2, 3};
        a.GetAlphaChannel();
        TIEBitmap t;
        // The target gets pixels, palette and alpha channel, and the source is left without
        // format, alpha or file.
        a.SwitchTo(&t);
        EXPECT_EQ(t.GetWidth(), 6);
        EXPECT_EQ(t.GetPixelFormat(), TIEPixelFormat::ie8p);
        EXPECT_EQ(t.GetScanLine(2)[1], 42);
        EXPECT_EQ(t.GetPalette(42), (TRGB{1, 2, 3}));
        EXPECT_TRUE(t.HasAlphaChannel());
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_EQ(a.GetPixelFormat(), TIEPixelFormat::ienull);
        EXPECT_FALSE(a.HasAlphaChannel());
        EXPECT_FALSE(a.FileBuffer().IsAllocated());
        // The source's new store works.
        a.SetMinFileSize(0);
        ASSERT_TRUE(a.Allocate(3, 3, TIEPixelFormat::ie8g));
        a.GetScanLine(0)[0] = 5;
        // Moves the mapped row on, so the 5 read next has gone through the new file and back.
        a.GetScanLine(1);
        EXPECT_EQ(a.GetScanLine(0)[0], 5);
    }
}

TEST_F(BitmapTest, FreeImageKeepsFormatAndLocation) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(4, 4, TIEPixelFormat::ie16g));
    b.GetAlphaChannel();
    // The argument says whether the alpha channel goes too. With false only the pixels are
    // dropped, so the channel is still there until the second call.
    b.FreeImage(false);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetPixelFormat(), TIEPixelFormat::ie16g);
    EXPECT_EQ(b.GetLocation(), TIELocation::ieFile);
    EXPECT_TRUE(b.HasAlphaChannel());
    b.FreeImage(true);
    EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(BitmapTest, EncapsulatedMemoryIsUsedInPlaceAndNeverFreed) {
    // Three rows of five one-byte pixels, each padded to 8 bytes as the default alignment wants.
    // The caller's block must have this layout.
    std::vector<uint8_t> block(3 * 8, 0);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    {
        TIEBitmap b;
        b.EncapsulateMemory(block.data(), 5, 3, TIEPixelFormat::ie8g, true, TIEBitmapOrigin::ieboTOPLEFT);
        EXPECT_TRUE(b.EncapsulatedFromMemory());
        EXPECT_EQ(b.RowLen64(), 8);
        EXPECT_EQ(b.GetScanLine(0), block.data());  // top-left origin: row 0 is the first row of the block
        EXPECT_EQ(b.GetScanLine(2), block.data() + 16);
        // Row 1 starts at byte 8 of the block, where the write is looked for once the bitmap is
        // gone.
        b.GetScanLine(1)[0] = 200;
    }
    EXPECT_EQ(block[8], 200);  // still ours, still alive
}

TEST_F(BitmapTest, SystemBitmapStorage) {
    // ie16g is held as ie8g; formats a system bitmap cannot hold are refused.
    TIEBitmap g;
    g.SetLocation(TIELocation::ieTBitmap);
    // The call succeeds with a format other than the one asked for, so a caller has to read the
    // format back. Rows follow the format held: 7 bytes, padded to 8.
    ASSERT_TRUE(g.Allocate(7, 3, TIEPixelFormat::ie16g));
    EXPECT_EQ(g.GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(g.RowLen64(), 8);
    for (TIEPixelFormat f : {TIEPixelFormat::ie32f, TIEPixelFormat::ieCMYK, TIEPixelFormat::ie48RGB,
                             TIEPixelFormat::ieCIELab}) {
        TIEBitmap b;
        b.SetLocation(TIELocation::ieTBitmap);
        EXPECT_FALSE(b.Allocate(7, 3, f)) << FormatName(f);
        EXPECT_EQ(b.GetWidth(), 0);
        EXPECT_EQ(b.GetHeight(), 0);
    }

    // A wrapped system bitmap: size and format follow the bitmap, rows are its rows.
    platform::TBitmap sys;
    sys.SetPixelFormat(platform::TPixelFormat::pf24bit);
    sys.SetSize(4, 2);
    {
        TIEBitmap w;
        w.EncapsulateTBitmap(&sys, true);
        EXPECT_EQ(w.GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_EQ(w.GetWidth(), 4);
        EXPECT_EQ(w.GetScanLine(1), sys.ScanLine(1));
        sys.SetSize(6, 3);  // changed behind the wrapper's back
        // The wrapper must look at the system bitmap on each query. A remembered size or row
        // address would be stale after the change.
        EXPECT_EQ(w.GetWidth(), 6);
        EXPECT_EQ(w.GetHeight(), 3);
        EXPECT_EQ(w.GetScanLine(2), sys.ScanLine(2));
        w.GetScanLine(0)[0] = 9;
        sys.SetPixelFormat(platform::TPixelFormat::pf8bit);  // grey table: ie8g
        EXPECT_EQ(w.GetPixelFormat(), TIEPixelFormat::ie8g);
        platform::TPaletteEntry red{255, 0, 0, 0};
        sys.SetPaletteEntries(5, 1, &red);
        EXPECT_EQ(w.GetPixelFormat(), TIEPixelFormat::ie8p);
        // The braces of TRGB list blue, green, red, so {0, 0, 255} is the red entry set above. One
        // entry that is not grey is enough to turn the format from ie8g to ie8p.
        EXPECT_EQ(w.GetPalette(5), (TRGB{0, 0, 255}));
    }
    EXPECT_EQ(sys.Width(), 6);  // not freed by the wrapper
}

TEST_F(BitmapTest, VclBitmapMovesThePixelsIntoASystemBitmap) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(5, 2, TIEPixelFormat::ie24RGB));
    WriteRow(b, 0);
    WriteRow(b, 1);
    // Asking for the system bitmap is not a plain read: it moves the file-held image into one, and
    // the location stays changed.
    platform::TBitmap* sys = b.GetVclBitmap();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(b.GetLocation(), TIELocation::ieTBitmap);
    EXPECT_EQ(sys->PixelFormat(), platform::TPixelFormat::pf24bit);
    EXPECT_EQ(sys->ScanLine(1)[14], Pattern(1, 14));  // row 0 is the top row of the system bitmap
    // The bitmap itself must still read the same rows, now from the system bitmap, padding byte
    // included.
    EXPECT_EQ(FirstBadRow(b), -1);
}

TEST_F(BitmapTest, VirtualImagesTakeTheirRowsFromTheCallback) {
    TIEBitmap v;
    // The callback gives the colour for one position. Putting the column into blue and the row
    // into green lets the checks below see which position was asked for.
    v.SetOnRenderVirtualPixel([](void*, int32_t x, int32_t y, TRGB& out) {
        out = TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
    });
    EXPECT_TRUE(v.IsVirtual());
    v.SetWidth(10);
    EXPECT_TRUE(v.IsEmpty());  // a width but no format yet
    ASSERT_TRUE(v.Allocate(10, 4, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(v.Memory(), nullptr);
    // There is no pixel memory behind a virtual image, so the row is put together by calling the
    // callback for its columns.
    const auto* row = reinterpret_cast<const TRGB*>(v.GetScanLine(1));
    EXPECT_EQ(row[9], (TRGB{9, 1, 7}));
    const auto* seg = reinterpret_cast<const TRGB*>(v.GetSegment(2, 3, 2));
    // The segment starts at column 3 of row 2, so its first entry belongs to column 3 and not to
    // column 0.
    EXPECT_EQ(seg[0], (TRGB{3, 2, 7}));
    EXPECT_EQ(seg[1], (TRGB{4, 2, 7}));
}

TEST_F(BitmapTest, AlphaChannelIsCreatedOnDemandAndNeverForAnAlphaChannel) {
    TIEBitmap b;
    b.SetLocation(TIELocation::ieTBitmap);
    ASSERT_TRUE(b.Allocate(3, 2, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    TIEBitmap* a = b.GetAlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_EQ(a->GetLocation(), TIELocation::ieMemory);  // never a system bitmap
    EXPECT_EQ(a->GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_TRUE(a->GetFull());
    EXPECT_EQ(a->GetScanLine(1)[2], 255);
    // An alpha channel refuses to create one for itself, which would otherwise allow an endless
    // chain of channels.
    EXPECT_EQ(a->GetAlphaChannel(), nullptr);
    // Further calls return the same channel, so values written to it are not lost.
    EXPECT_EQ(b.GetAlphaChannel(), a);
}

TEST_F(BitmapTest, ChannelOffsets) {
    TIEBitmap b;
    b.SetChannelOffset(2, 5);
    EXPECT_TRUE(b.GetEnableChannelOffset());
    EXPECT_EQ(b.GetChannelOffset(2), 5);
    // A channel that was never given an offset reads as 0.
    EXPECT_EQ(b.GetChannelOffset(4), 0);
    b.SetChannelOffset(2, 0);
    // Putting the only offset back to 0 switches the feature off again, without a separate call.
    EXPECT_FALSE(b.GetEnableChannelOffset());
}
