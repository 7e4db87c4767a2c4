// Turns of 1-bit pictures: upright from every orientation, and the container's quarter turns and
// mirrors, against a pixel-by-pixel reference on pages of odd sizes; a stop asked of a turn's blocks,
// and of a TIFF read that turns its 1-bit page after decoding it.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iethreadpool.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/ierowbands.h"

#include <gtest/gtest.h>

#include "storedplace.h"
#include "tifffixture.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

bool Bit(const uint8_t* Row, int32_t x) { return (Row[x / 8] & (0x80 >> (x % 8))) != 0; }

// A W x H 1-bit page of random pixels whose rows hold set bits after their last pixel as well (rows
// decoded whole from a file may).
std::unique_ptr<TIEBitmap> RandomPage(int32_t W, int32_t H, uint32_t Seed) {
    auto b = std::make_unique<TIEBitmap>(W, H, F::ie1g);
    std::mt19937 random(Seed);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = b->GetScanLine(y);
        for (int64_t i = 0; i < b->RowLen64(); ++i) row[i] = static_cast<uint8_t>(random());
    }
    return b;
}

// Every byte of every row.
std::vector<uint8_t> RowBytes(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.GetScanLine(y), b.GetScanLine(y) + b.RowLen64());
    return out;
}

// The rows of Stored turned upright from orientation o, rows of RowLen bytes, each pixel moved alone,
// every bit after a row's last pixel 0.
std::vector<uint8_t> Reference(TIEBitmap& Stored, int32_t o, int64_t RowLen) {
    const int32_t W = Stored.GetWidth(), H = Stored.GetHeight();
    const int32_t uw = o >= 5 ? H : W, uh = o >= 5 ? W : H;
    std::vector<const uint8_t*> rows(static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) rows[static_cast<size_t>(y)] = Stored.GetScanLine(y);
    std::vector<uint8_t> out(static_cast<size_t>(RowLen * uh), 0);
    for (int32_t y = 0; y < uh; ++y)
        for (int32_t x = 0; x < uw; ++x) {
            const auto [sx, sy] = StoredPlace(o, x, y, W, H);
            if (Bit(rows[static_cast<size_t>(sy)], sx)) out[static_cast<size_t>(RowLen * y + x / 8)] |= 0x80 >> (x % 8);
        }
    return out;
}

} // namespace

// Upright turns from every orientation, and the quarter turns and mirrors of the container (which the
// viewer's rotation and the rotation engines reach), move each pixel where the reference puts it and
// leave every bit after a row's last pixel 0, on pages narrower and wider, shorter and taller than the
// words and blocks the turn works in.
TEST(BitTurn, EveryTurnMovesEachPixelAsTheReferenceDoes) {
    const struct {
        const char* Name;
        int32_t Orientation;  // the upright turn that moves pixels the same way
        std::function<void(TIEBitmap&)> Turn;
    } turns[] = {
        {"upright from 2", 2, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 2); }},
        {"upright from 3", 3, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 3); }},
        {"upright from 4", 4, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 4); }},
        {"upright from 5", 5, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 5); }},
        {"upright from 6", 6, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 6); }},
        {"upright from 7", 7, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 7); }},
        {"upright from 8", 8, [](TIEBitmap& b) { IEApplyExifOrientation(&b, 8); }},
        {"rotate 90", 8, [](TIEBitmap& b) { b.Rotate(90, TIEAntialiasMode::ierFast, 0); }},
        {"rotate -90", 6, [](TIEBitmap& b) { b.Rotate(-90, TIEAntialiasMode::ierFast, 0); }},
        {"rotate 180", 3, [](TIEBitmap& b) { b.Rotate(180, TIEAntialiasMode::ierNone, 0); }},
        {"nearest 1-bit rotation by 270", 6, [](TIEBitmap& b) { IERotate1BitNearest(&b, false, nullptr, nullptr, 270); }},
        {"flip left to right", 2, [](TIEBitmap& b) { b.Flip(TFlipDir::fdHorizontal); }},
        {"flip top to bottom", 4, [](TIEBitmap& b) { b.Flip(TFlipDir::fdVertical); }},
    };
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1},    {7, 3},   {3, 7},   {8, 8},    {9, 70},
                                                 {63, 65},  {65, 63}, {64, 64}, {127, 129}, {515, 5},
                                                 {5, 1030}, {601, 4101}};
    uint32_t seed = 1;
    for (const auto& [W, H] : sizes)
        for (const auto& turn : turns) {
            // (The tallest page is for the blocks of rows of the turns by a quarter.)
            if (H > 4096 && turn.Orientation < 5) continue;
            SCOPED_TRACE(std::string(turn.Name) + ", " + std::to_string(W) + " x " + std::to_string(H));
            auto stored = RandomPage(W, H, seed);
            auto turned = RandomPage(W, H, seed++);
            turn.Turn(*turned);
            const bool across = turn.Orientation >= 5;
            ASSERT_EQ(turned->GetPixelFormat(), F::ie1g);
            ASSERT_EQ(turned->GetWidth(), across ? H : W);
            ASSERT_EQ(turned->GetHeight(), across ? W : H);
            EXPECT_TRUE(RowBytes(*turned) == Reference(*stored, turn.Orientation, turned->RowLen64()));
        }
}

// A stop ends a run of blocks on every worker at its next block: the calling thread asks before the
// first block and before each further one it takes; once the answer is yes, the blocks under way on
// the other workers end and none starts after them.
TEST(RowBlocks, AStopEndsEveryWorkerAtItsNextBlock) {
    constexpr int32_t kWorkers = 4, kBlocks = 100;
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;
    int workersInBlocks = 0, ran = 0, asks = 0;
    bool released = false;
    const auto work = [&](int32_t, int32_t) {
        std::unique_lock lock(m);
        ++ran;
        if (std::this_thread::get_id() == caller) {
            // The caller's block ends once every worker is inside one of its own.
            cv.wait(lock, [&] { return workersInBlocks == kWorkers - 1; });
            return;
        }
        ++workersInBlocks;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    // No before the first block; yes after it, letting the workers' blocks end.
    const auto stop = [&] {
        std::unique_lock lock(m);
        if (++asks == 1) return false;
        released = true;
        cv.notify_all();
        return true;
    };
    EXPECT_FALSE(IERunRowBlocks(kBlocks, 1, kWorkers, work, stop));
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(ran, kWorkers);  // the caller's first block and one on each worker

    // Unstopped, every block runs once.
    std::vector<int> runs(kBlocks, 0);
    EXPECT_TRUE(IERunRowBlocks(kBlocks, 3, kWorkers, [&](int32_t a, int32_t b) {
        std::lock_guard lock(m);
        for (int32_t i = a; i < b; ++i) ++runs[static_cast<size_t>(i)];
    }, [] { return false; }));
    EXPECT_EQ(runs, std::vector<int>(kBlocks, 1));
}

// A 1-bit TIFF page stored turned is turned after it is decoded; a stop asked of the thread's reads
// while that turn is under way ends it at its next block, and the read fails with the page as stored
// (its size and orientation, its pixels as decoded), never half turned.
TEST(BitTurn, AStopDuringTheTurnOfATiffPageEndsTheRead) {
    using namespace tifftest;
    constexpr uint32_t W = 1500, H = 700;  // three blocks of columns
    const bool le = true;
    Bytes strip(static_cast<size_t>((W + 7) / 8) * H);
    std::mt19937 random(7);
    for (uint8_t& b : strip) b = static_cast<uint8_t>(random());
    std::vector<Entry> e = Basic(le, W, H, 1, 1, 1);
    e.push_back(Shorts(le, 274, {6}));
    const Bytes file = BuildTiff(le, {Page{e, {strip}}});
    // One worker: the questions the read asks come in one order, and the turn's blocks one by one.
    const TIEThreadLimitScope oneWorker(1);

    // The decode alone: how often it asks, and the pixels it gives.
    int asks = 0;
    ReadResult stored;
    {
        TIEDecodeStopScope count([&asks] { return ++asks < 0; });
        TIOParamsVals p;
        Read(file, stored, p);
    }
    ASSERT_FALSE(stored.aborted);
    const int decodeAsks = asks;

    // Stopped at the turn's second question, after its first block.
    asks = 0;
    ReadResult r;
    TIOParamsVals p;
    p.TIFF_EnableAdjustOrientation = true;
    {
        TIEDecodeStopScope stop([&] { return ++asks == decodeAsks + 2; });
        Read(file, r, p);
    }
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(asks, decodeAsks + 2);
    ASSERT_EQ(r.bitmap.GetWidth(), int32_t{W});
    ASSERT_EQ(r.bitmap.GetHeight(), int32_t{H});
    EXPECT_TRUE(RowBytes(r.bitmap) == RowBytes(stored.bitmap));
    EXPECT_EQ(p.TIFF_Orientation(), 6);

    // Unstopped, the same read turns the page.
    ReadResult upright;
    TIOParamsVals pu;
    pu.TIFF_EnableAdjustOrientation = true;
    Read(file, upright, pu);
    ASSERT_FALSE(upright.aborted);
    EXPECT_EQ(upright.bitmap.GetWidth(), int32_t{H});
    EXPECT_EQ(pu.TIFF_Orientation(), 1);
    EXPECT_TRUE(RowBytes(upright.bitmap) == Reference(stored.bitmap, 6, upright.bitmap.RowLen64()));
}
