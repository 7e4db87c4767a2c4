/*
 * Exercises a list that keeps its images in a store, either in memory or on disk, and maps only a
 * few at a time. Each test runs once per kind of store through the bool parameter of the fixture.
 * Pictures with a seeded pattern go in, come back by copy or as a shared checked-out bitmap, and
 * are compared byte for byte. A bitmap obtained with GetBitmap is handed back with ReleaseBitmap,
 * whose flag decides whether changes are written to the store. Other tests cover block reuse,
 * streams, system bitmaps and use from two threads.
 */
#include "imaging/container/ievirtuallist.h"

#include "imaging/container/iebitmap.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/streams.h"
#include "bitmappattern.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

// The same arguments are expected to give the same picture, so a test can rebuild one for
// comparison and need not keep it.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, TIEPixelFormat f, int seed) {
    auto b = std::make_unique<TIEBitmap>(w, h, f);
    FillPattern(*b, seed);
    return b;
}

// Same size, format, rows, palette and alpha channel.
void ExpectSame(TIEBitmap& a, TIEBitmap& b) {
    // These ASSERTs leave only this helper, not the calling test. They come first because the row
    // loop below relies on equal height and row length in both bitmaps.
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        ASSERT_EQ(0, std::memcmp(a.GetScanLine(y), b.GetScanLine(y), static_cast<size_t>(a.RowLen64()))) << "row " << y;
    for (int32_t i = 0; i < a.GetPaletteLength(); ++i) ASSERT_EQ(a.GetPalette(i), b.GetPalette(i)) << i;
    ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
    // The alpha channel is itself a bitmap, so it goes through the same checks; the recursion ends
    // at a bitmap without one.
    if (a.HasAlphaChannel()) ExpectSame(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

class VirtualList : public TempFolderTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base SetUp comes first because fFolder belongs to it. The temporary path has to be in
    // place before a test constructs its list.
    void SetUp() override {
        TempFolderTest::SetUp();
        GlobalSettingsInstance()->DefTempPath = fFolder;
    }
};

} // namespace

TEST_P(VirtualList, ImagesComeBackAsTheyWereAdded) {
    TIEVirtualImageList list("VL", GetParam());
    auto rgb = Picture(9, 5, TIEPixelFormat::ie24RGB, 1);
    FillPattern(*rgb->GetAlphaChannel(), 40);
    // Marks the channel as not uniformly opaque, so the list has to store it; compare the opaque
    // picture below.
    rgb->GetAlphaChannel()->SetFull(false);
    auto pal = Picture(3, 4, TIEPixelFormat::ie8p, 2);
    // Every entry differs, so a shifted palette shows. Entry 9 is (9, 7, 246), which is checked
    // through the raw accessor at the end.
    for (int32_t i = 0; i < 256; ++i) pal->SetPalette(i, TRGB{static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i)});
    // At 33 pixels a row runs one bit past a 32-bit boundary.
    auto bw = Picture(33, 2, TIEPixelFormat::ie1g, 3);
    auto opaque = Picture(4, 4, TIEPixelFormat::ie8g, 4);
    opaque->GetAlphaChannel()->SetFull(true);  // an alpha channel known to be all 255 is not kept
    auto wide = Picture(5, 3, TIEPixelFormat::ie48RGB, 5);

    std::vector<PIEVirtualImageInfo> images;
    // The handles are collected in the order of adding, which is also the index order checked
    // below.
    for (TIEBitmap* b : {rgb.get(), pal.get(), bw.get(), opaque.get(), wide.get()}) images.push_back(list.AddIEBitmap(b));
    EXPECT_EQ(list.ImageCount(), 5);
    // Indexes just outside 0..4 give a null handle.
    EXPECT_EQ(list.GetImageFromIndex(-1), nullptr);
    EXPECT_EQ(list.GetImageFromIndex(5), nullptr);
    EXPECT_EQ(list.FindImageIndex(images[2]), 2);
    EXPECT_EQ(list.GetImageWidth(images[0]), 9);
    EXPECT_EQ(list.GetImageBitCount(images[4]), 48);
    EXPECT_EQ(list.GetImagePixelFormat(images[1]), TIEPixelFormat::ie8p);

    // The list dropped this full alpha channel, so the original has to lose it too before the two
    // can compare equal.
    opaque->RemoveAlphaChannel(false);
    TIEBitmap* expected[] = {rgb.get(), pal.get(), bw.get(), opaque.get(), wide.get()};
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        TIEBitmap copy;
        list.CopyToIEBitmap(images[i], &copy);
        ExpectSame(copy, *expected[i]);
        auto shared = list.GetBitmap(images[i]);
        ASSERT_NE(shared, nullptr);
        ExpectSame(*shared, *expected[i]);
        // Pairs with GetBitmap above; false means that nothing is to be written back.
        list.ReleaseBitmap(shared.get(), false);
    }
    // The raw accessors point at the stored rows (bottom row first) and the palette after them.
    EXPECT_EQ(0, std::memcmp(list.GetImageBits(images[0]), rgb->GetScanLine(4), 27));
    EXPECT_EQ(list.GetImagePalette(images[1])[9], (TRGB{9, 7, 246}));
    EXPECT_EQ(list.GetAlphaBits(images[3]), nullptr);
    ASSERT_NE(list.GetAlphaBits(images[0]), nullptr);
    EXPECT_EQ(0, std::memcmp(list.GetAlphaBits(images[0]), rgb->GetAlphaChannel()->GetScanLine(4), 9));
}

TEST_P(VirtualList, OnlyAFewImagesStayMapped) {
    TIEVirtualImageList list("VL", GetParam());
    std::vector<std::unique_ptr<TIEBitmap>> pictures;
    std::vector<PIEVirtualImageInfo> images;
    for (int i = 0; i < 12; ++i) {
        // Each picture has its own width and seed, so a mix-up between images cannot pass the
        // comparison.
        pictures.push_back(Picture(20 + i, 10, TIEPixelFormat::ie24RGB, i));
        images.push_back(list.AddIEBitmap(pictures.back().get()));
        EXPECT_LE(list.ImagesInMemory(), 11);
    }
    EXPECT_EQ(list.ImagesInMemory(), 11);  // MaxImagesInMemory + 1
    // Twelve images against a limit of eleven means that at least one is always unmapped. Two
    // passes in order force images to be dropped and mapped again, and the contents must survive
    // it.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 12; ++i) {
            TIEBitmap copy;
            list.CopyToIEBitmap(images[static_cast<size_t>(i)], &copy);  // the first again comes from the store
            ExpectSame(copy, *pictures[static_cast<size_t>(i)]);
            EXPECT_LE(list.ImagesInMemory(), 11);
        }
}

TEST_P(VirtualList, FreedBlocksAreReused) {
    TIEVirtualImageList list("VL", GetParam());
    auto a = Picture(10, 10, TIEPixelFormat::ie24RGB, 1);
    auto big = Picture(40, 40, TIEPixelFormat::ie24RGB, 2);
    PIEVirtualImageInfo first = list.AddIEBitmap(a.get());
    PIEVirtualImageInfo second = list.AddIEBitmap(a.get());
    // Read before the deletion, while the handle is still valid.
    const int64_t hole = list.GetImageFilePos(first);

    list.Delete(first);
    // Same size as the deleted image, so it fits the hole exactly.
    PIEVirtualImageInfo third = list.AddIEBitmap(a.get());
    EXPECT_EQ(list.GetImageFilePos(third), hole);

    // A new size moves the image and leaves its old block to the next image of that size.
    const int64_t old = list.GetImageFilePos(second);
    // 40 x 40 does not fit the block of a 10 x 10 picture, so the image has to move while its
    // handle stays the same.
    list.CopyFromIEBitmap(second, big.get());
    EXPECT_NE(list.GetImageFilePos(second), old);
    PIEVirtualImageInfo fourth = list.AddIEBitmap(a.get());
    EXPECT_EQ(list.GetImageFilePos(fourth), old);
    TIEBitmap copy;
    list.CopyToIEBitmap(second, &copy);
    ExpectSame(copy, *big);
    // The original width still says 10, although the picture is now 40 wide.
    EXPECT_EQ(list.GetImageOriginalWidth(second), 10);  // only the setter changes it

    // Resizing the store forgets the holes.
    list.Delete(third);
    list.PrepareSpaceFor(100, 100, 24, 3);
    PIEVirtualImageInfo fifth = list.AddIEBitmap(a.get());
    EXPECT_NE(list.GetImageFilePos(fifth), hole);

    // With no image left the store starts again from its beginning.
    for (PIEVirtualImageInfo image : {second, fourth, fifth}) list.Delete(image);
    EXPECT_EQ(list.ImageCount(), 0);
    EXPECT_EQ(list.GetImageFilePos(list.AddIEBitmap(a.get())), 0);
}

TEST_P(VirtualList, CheckedOutBitmapsAreSharedAndOutliveDelete) {
    TIEVirtualImageList list("VL", GetParam());
    auto a = Picture(6, 6, TIEPixelFormat::ie8g, 1);
    PIEVirtualImageInfo image = list.AddIEBitmap(a.get());

    auto one = list.GetBitmap(image);
    auto two = list.GetBitmap(image);
    // Both calls return the same object, and the list counts two checkouts.
    ASSERT_EQ(one, two);
    // Watches the lifetime without prolonging it, unlike the shared pointers held here.
    std::weak_ptr<TIEBitmap> watch = one;
    one->GetScanLine(0)[0] = 222;
    list.ReleaseBitmap(one.get(), true);  // written back, still checked out once
    // The test's own pointers must be dropped as well, or they would keep the bitmap alive and the
    // check on its release would say nothing.
    one.reset();
    EXPECT_EQ(list.GetImageWidth(image), 6);
    list.ReleaseBitmap(two.get(), false);
    two.reset();
    EXPECT_TRUE(watch.expired());  // freed after the second release
    TIEBitmap copy;
    list.CopyToIEBitmap(image, &copy);
    EXPECT_EQ(copy.GetScanLine(0)[0], 222);

    // Deleting the image while a holder still uses the bitmap leaves the holder's bitmap intact.
    auto held = list.GetBitmap(image);
    list.Delete(image);
    EXPECT_EQ(held->GetScanLine(0)[0], 222);
    // Writes to the last pixel, which would touch freed memory if deleting the image had taken the
    // bitmap away from its holder.
    held->GetScanLine(5)[5] = 1;
    list.ReleaseBitmap(held.get(), true);  // unknown now: nothing is written
    EXPECT_EQ(list.ImageCount(), 0);
}

TEST_P(VirtualList, SavesToAndLoadsFromAStream) {
    TIEVirtualImageList list("VL", GetParam());
    auto a = Picture(7, 3, TIEPixelFormat::ie24RGB, 1);
    FillPattern(*a->GetAlphaChannel(), 9);
    a->GetAlphaChannel()->SetFull(false);
    auto b = Picture(2, 2, TIEPixelFormat::ie8p, 2);
    auto empty = std::make_unique<TIEBitmap>();
    list.AddIEBitmap(a.get());
    PIEVirtualImageInfo second = list.AddIEBitmap(b.get());
    list.AddIEBitmap(empty.get());  // contributes no bytes
    list.SetImageOriginalWidth(second, 1234);
    // Stays checked out during the save, so the run-time state of this image is in use while its
    // record is written.
    auto checkedOut = list.GetBitmap(second);

    platform::TMemoryStream stream;
    list.SaveToStream(stream);
    // 25 bytes of header and three records of 56 make 193.
    const int64_t recordsEnd = 4 + 16 + 1 + 4 + 3 * 56;
    // Rows are padded to 4 bytes: 7 pixels of 3 bytes take 24, and 7 alpha bytes take 8. The first
    // image has 72 + 1 + 24 = 97 bytes, the second 8 for its rows and 768 for 256 palette entries,
    // together 873.
    const int64_t dataBytes = (24 * 3 + 1 + 8 * 3) + (4 * 2 + 768);
    EXPECT_EQ(stream.GetSize(), recordsEnd + dataBytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()) + 4, 16), "VIRTUALIMAGELIST");
    // The run-time mapping field of a record is written as 0.
    EXPECT_EQ(0, stream.Memory()[25 + 56 + 16] | stream.Memory()[25 + 56 + 17]);

    // The opposite kind of store, so a stream saved from memory must load on disk and the other
    // way round.
    TIEVirtualImageList loaded("VL", !GetParam());
    // Saving leaves the position at the end, so reading needs it back at the start.
    stream.SetPosition(0);
    ASSERT_TRUE(loaded.LoadFromStream(stream));
    ASSERT_EQ(loaded.ImageCount(), 3);
    EXPECT_EQ(loaded.GetImageOriginalWidth(loaded.GetImageFromIndex(1)), 1234);
    TIEBitmap copy;
    loaded.CopyToIEBitmap(loaded.GetImageFromIndex(0), &copy);
    ExpectSame(copy, *a);
    auto again = loaded.GetBitmap(loaded.GetImageFromIndex(1));  // not checked out after loading
    ASSERT_NE(again, nullptr);
    ExpectSame(*again, *b);
    loaded.ReleaseBitmap(again.get(), false);
    EXPECT_EQ(loaded.GetImageWidth(loaded.GetImageFromIndex(2)), 0);
    // New images go after the loaded ones.
    PIEVirtualImageInfo added = loaded.AddIEBitmap(b.get());
    // The empty third image takes no space, so the next free position is right after the 873
    // loaded bytes.
    EXPECT_EQ(loaded.GetImageFilePos(added), dataBytes);
    list.ReleaseBitmap(checkedOut.get(), false);
}

TEST_P(VirtualList, ForeignOrDamagedStreamsLeaveTheListAsItWas) {
    TIEVirtualImageList source("VL", GetParam());
    auto a = Picture(4, 4, TIEPixelFormat::ie24RGB, 1);
    source.AddIEBitmap(a.get());
    source.AddIEBitmap(a.get());
    platform::TMemoryStream saved;
    source.SaveToStream(saved);
    const std::vector<uint8_t> good = saved.Data();

    // Overwrites bytes at an offset in a copy of the good stream and keeps its length. The bytes
    // must fit before the end, as std::copy does not check.
    auto patched = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The first record starts after the 25 header bytes; the offsets added to it below are
    // positions within that record.
    const size_t rec = 25;
    // Numbers are stored low byte first, so the patched count is 0x10000000. The last case ends 4
    // bytes into the second record, as 60 is one record of 56 and 4 more.
    const Case cases[] = {
        {"another tag", patched(4, {'X'})},
        {"tag length beyond the stream", patched(0, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"count beyond the records", patched(21, {0x00, 0x00, 0x00, 0x10})},
        {"size not matching the picture", patched(rec + 8, {0x01})},
        {"huge size", patched(rec + 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative width", patched(rec + 36, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"unknown pixel format", patched(rec + 48, {11})},
        {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"records cut short", std::vector<uint8_t>(good.begin(), good.begin() + 25 + 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEVirtualImageList list("VL", GetParam());
        // The list has content of its own before the load, so a half-applied stream would be
        // noticed.
        auto mine = Picture(3, 3, TIEPixelFormat::ie8g, 7);
        PIEVirtualImageInfo image = list.AddIEBitmap(mine.get());
        platform::TMemoryStream stream(c.bytes);
        EXPECT_FALSE(list.LoadFromStream(stream));
        ASSERT_EQ(list.ImageCount(), 1);
        // The handle must be the same one, not merely an equal picture: callers go on using it
        // after a failed load.
        ASSERT_EQ(list.GetImageFromIndex(0), image);
        TIEBitmap copy;
        list.CopyToIEBitmap(image, &copy);
        ExpectSame(copy, *mine);
    }

    // A list with no images leaves the content as it is.
    TIEVirtualImageList emptyList("VL", GetParam());
    platform::TMemoryStream none;
    emptyList.SaveToStream(none);
    none.SetPosition(0);
    TIEVirtualImageList list("VL", GetParam());
    list.AddIEBitmap(a.get());
    EXPECT_TRUE(list.LoadFromStream(none));
    EXPECT_EQ(list.ImageCount(), 1);
}

TEST_P(VirtualList, SystemBitmapsAndTheirRectangles) {
    TIEVirtualImageList list("VL", GetParam());
    platform::TBitmap rgb;
    rgb.SetPixelFormat(platform::TPixelFormat::pf24bit);
    rgb.SetSize(4, 3);
    // Every byte is different (row 2 holds 32..43), so a wrong row or column offset cannot match
    // by chance.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t i = 0; i < 12; ++i) rgb.ScanLine(y)[i] = static_cast<uint8_t>(y * 16 + i);

    TIEBitmap whole;
    list.CopyToIEBitmap(list.AddBitmap(&rgb), &whole);
    ASSERT_EQ(whole.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(whole.GetScanLine(y), rgb.ScanLine(y), 12)) << y;

    TIEBitmap part;
    list.CopyToIEBitmap(list.AddBitmapRect(&rgb, 1, 1, 2, 2), &part);
    ASSERT_EQ(part.GetWidth(), 2);
    ASSERT_EQ(part.GetHeight(), 2);
    // The rectangle starts at column 1, hence the 3 bytes skipped, and 6 bytes are its 2 pixels.
    EXPECT_EQ(0, std::memcmp(part.GetScanLine(0), rgb.ScanLine(1) + 3, 6));
    EXPECT_EQ(0, std::memcmp(part.GetScanLine(1), rgb.ScanLine(2) + 3, 6));

    platform::TBitmap bw;
    bw.SetPixelFormat(platform::TPixelFormat::pf1bit);
    bw.SetSize(16, 1);
    bw.ScanLine(0)[0] = 0x0F;  // pixels 4 .. 7 set
    bw.ScanLine(0)[1] = 0x80;  // pixel 8 set
    TIEBitmap bits;
    // Starts at pixel 3 and so inside a byte, which means the bits have to be shifted and joined
    // across two source bytes.
    list.CopyToIEBitmap(list.AddBitmapRect(&bw, 3, 0, 7, 1), &bits);
    ASSERT_EQ(bits.GetPixelFormat(), TIEPixelFormat::ie1g);
    // The mask leaves out the eighth bit, which lies beyond the width of 7 and may hold anything.
    EXPECT_EQ(bits.GetScanLine(0)[0] & 0xFE, 0x7C);  // source pixels 3 .. 9 -> 0111110
}

TEST_P(VirtualList, AWorkerAddsWhileTheMainThreadReads) {
    TIEVirtualImageList list("VL", GetParam());
    list.SetMaxImagesInMemory(3);  // keep the store busy mapping and unmapping
    constexpr int kImages = 40;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kImages; ++i) {
            auto b = Picture(16 + i % 5, 8, TIEPixelFormat::ie24RGB, i);
            // The picture is destroyed at the end of each round, so the list must have taken its
            // own copy.
            list.AddIEBitmap(b.get());
        }
        done = true;
    });
    int checked = 0;
    // Continues until the worker has finished and all images are checked, so those added after the
    // last count are not missed.
    while (!done || checked < kImages) {
        // A snapshot: the worker may add more meanwhile, but it only appends, so the indexes below
        // this count stay valid.
        const int32_t count = list.ImageCount();
        for (int32_t i = checked; i < count; ++i) {
            PIEVirtualImageInfo image = list.GetImageFromIndex(i);
            auto shared = list.GetBitmap(image);
            ASSERT_NE(shared, nullptr);
            // A single worker adds in order, so index i names the picture made with seed i; image
            // 7, for example, is 16 + 2 = 18 wide.
            auto expected = Picture(16 + i % 5, 8, TIEPixelFormat::ie24RGB, i);
            ExpectSame(*shared, *expected);
            list.ReleaseBitmap(shared.get(), false);
            checked = i + 1;
        }
    }
    // Joined before the final count, and before the list that the worker uses is destroyed.
    worker.join();
    EXPECT_EQ(list.ImageCount(), kImages);
}

// Names the two runs after the store they use: false is memory, true is disk.
INSTANTIATE_TEST_SUITE_P(Stores, VirtualList, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "disk" : "memory"; });
