// The image I/O component's own part: targets, parameters, the progress and finish protocol and
// the resolution steps that every load runs.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieio.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMER_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(GLIMMER_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#define GLIMMER_TEST_HEAP_FROM_ASAN 1
#endif

#include <stdexcept>
#include <utility>
#include <vector>

using namespace imaging;

namespace {

// Opens the protocol steps that the load and save methods use.
class TestIO : public TRovodErIO {
public:
    using TRovodErIO::AdjustDPI;
    using TRovodErIO::CheckDPI;
    using TRovodErIO::DoFinishWork;
    using TRovodErIO::MakeConsistentBitmap;
    using TRovodErIO::ProgressRec;
    using TRovodErIO::SilentProgressRec;
    using TRovodErIO::TFinishWorkOnExit;
};

class IOComponentTest : public ::testing::Test {
protected:
    void TearDown() override { DestroySingletonInstance(); }
};

// A 24-bit image whose pixel (x, y) is (red x * 10, green y * 50, blue 7).
void Pattern(TIEBitmap& Bitmap, int32_t Width, int32_t Height) {
    ASSERT_TRUE(Bitmap.Allocate(Width, Height, TIEPixelFormat::ie24RGB));
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            Bitmap.SetPixels_ie24RGB(x, y, TRGB{7, static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x * 10)});
}

// Bytes the process holds from the heap now.
size_t HeapInUse() {
#ifdef GLIMMER_TEST_HEAP_FROM_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

TEST_F(IOComponentTest, StartsWithItsOwnEmptyImageAndDefaults) {
    TestIO io;
    ASSERT_NE(io.GetIEBitmap(), nullptr);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
    EXPECT_EQ(io.ParamsBitmap(), io.GetIEBitmap());
    EXPECT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetBackground(), 0u);
    EXPECT_FALSE(io.GetStreamHeaders());
    EXPECT_FALSE(io.GetAutoAdjustDPI());
    EXPECT_FALSE(io.GetFilteredAdjustDPI());
    EXPECT_EQ(io.GetDefaultDitherMethod(), TIEDitherMethod::ieThreshold);
    EXPECT_EQ(io.Params().DpiX(), 300);
    EXPECT_EQ(io.Params().FileType, 0);
    EXPECT_TRUE(io.GetProxyPassword().empty());

    io.SetRovodErVersion("9.9");
    EXPECT_EQ(io.GetRovodErVersion(), "5.1.1");
    io.SetNativePixelFormat(true);
    EXPECT_TRUE(io.Params().IsNativePixelFormat);
    io.Params().IsNativePixelFormat = false;
    EXPECT_FALSE(io.GetNativePixelFormat());
}

TEST_F(IOComponentTest, AttachedImageStaysTheCallers) {
    TIEBitmap mine;
    Pattern(mine, 3, 2);
    {
        auto io = TRovodErIO::CreateFromBitmap(&mine);
        EXPECT_EQ(io->GetAttachedIEBitmap(), &mine);
        EXPECT_EQ(io->ParamsBitmap(), &mine);
    }
    EXPECT_EQ(mine.GetWidth(), 3);  // still alive and whole after the component is gone

    TestIO io;
    io.SetAttachedIEBitmap(&mine);
    TIEBitmap other;
    io.SetIEBitmap(&other);
    EXPECT_EQ(io.GetIEBitmap(), &other);
    io.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(io.GetIEBitmap(), nullptr);
    EXPECT_FALSE(io.MakeConsistentBitmap({}));
    io.AdjustDPI();  // without target: nothing, and no crash
    EXPECT_EQ(mine.GetWidth(), 3);
}

// The component's own image handed back to it stays its own: freed with the component, not left
// behind as if it were the caller's.
TEST_F(IOComponentTest, ItsOwnImageGivenBackIsStillFreedWithIt) {
    const size_t before = HeapInUse();
    for (int round = 0; round < 4; ++round) {
        TestIO io;
        ASSERT_TRUE(io.GetIEBitmap()->Allocate(600, 600, TIEPixelFormat::ie24RGB));  // about 1 MB
        TIEBitmap* own = io.GetIEBitmap();
        io.SetIEBitmap(own);
        io.SetAttachedIEBitmap(own);
        EXPECT_EQ(io.GetIEBitmap(), own);
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 600);
    }
    EXPECT_LT(HeapInUse(), before + 1'000'000);
}

// The dither method reaches the target; a target keeping its pixels in a system bitmap gives that
// bitmap as the component's Bitmap.
TEST_F(IOComponentTest, DitherMethodAndSystemBitmapOfTheTarget) {
    TIEBitmap held;
    held.SetLocation(TIELocation::ieTBitmap);
    ASSERT_TRUE(held.Allocate(4, 3, TIEPixelFormat::ie24RGB));
    TestIO io;
    io.SetAttachedIEBitmap(&held);
    io.SetDefaultDitherMethod(TIEDitherMethod::ieOrdered);
    EXPECT_EQ(held.GetDefaultDitherMethod(), TIEDitherMethod::ieOrdered);
    EXPECT_EQ(io.GetDefaultDitherMethod(), TIEDitherMethod::ieOrdered);
    ASSERT_NE(io.GetBitmap(), nullptr);
    EXPECT_EQ(io.GetBitmap(), held.GetVclBitmap());
    EXPECT_EQ(io.GetBitmap()->Width(), 4);

    TIEBitmap plain;
    io.SetAttachedIEBitmap(&plain);
    EXPECT_EQ(io.GetBitmap(), nullptr);
    io.SetIEBitmap(nullptr);
    io.SetDefaultDitherMethod(TIEDitherMethod::ieThreshold);  // no target: the component keeps it
    EXPECT_EQ(io.GetDefaultDitherMethod(), TIEDitherMethod::ieThreshold);
}

TEST_F(IOComponentTest, SystemBitmapIsWrappedAndReWrappedBeforeUse) {
    platform::TBitmap system;
    system.SetPixelFormat(platform::TPixelFormat::pf24bit);
    system.SetSize(5, 4);
    TIEBitmap mine;
    Pattern(mine, 3, 2);
    TestIO test;
    TestIO* io = &test;
    io->SetAttachedIEBitmap(&mine);
    io->SetAttachedBitmap(&system);
    EXPECT_EQ(io->GetAttachedBitmap(), &system);
    EXPECT_NE(io->GetIEBitmap(), &mine);  // a caller's image never becomes a view of the system bitmap
    EXPECT_EQ(mine.GetWidth(), 3);
    EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 5);

    system.SetSize(7, 3);
    ASSERT_TRUE(io->MakeConsistentBitmap({}));
    EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 7);
    EXPECT_EQ(io->GetIEBitmap()->GetHeight(), 3);

    io->GetIEBitmap()->GetAlphaChannel();
    io->Update();  // a system bitmap carries no alpha
    EXPECT_FALSE(io->GetIEBitmap()->HasAlphaChannel());

    io->SetAttachedBitmap(nullptr);  // forgets the system bitmap: an empty image of its own
    EXPECT_EQ(io->GetAttachedBitmap(), nullptr);
    ASSERT_NE(io->GetIEBitmap(), nullptr);
    EXPECT_TRUE(io->GetIEBitmap()->IsEmpty());

    io->SetAttachedIEBitmap(&mine);
    io->SetAttachedBitmap(nullptr);  // nothing wrapped: the caller's image stays the target
    EXPECT_EQ(io->GetIEBitmap(), &mine);
}

TEST_F(IOComponentTest, ProgressRecordsAndFinishEvent) {
    TestIO io;
    std::vector<std::pair<void*, int32_t>> reports;
    std::vector<std::string> events;
    io.OnProgress = [&](void* Sender, int32_t per) {
        reports.emplace_back(Sender, per);
        events.push_back("progress");
    };
    io.OnFinishWork = [&](void* Sender) {
        EXPECT_EQ(Sender, &io);
        events.push_back("finish");
    };

    TProgressRec rec = io.ProgressRec();
    EXPECT_EQ(rec.Sender, &io);
    rec.Report(40);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::make_pair(static_cast<void*>(&io), 40));
    rec.SetAborting();
    EXPECT_TRUE(io.GetAborting());

    TProgressRec silent = io.SilentProgressRec();
    silent.Report(50);
    EXPECT_EQ(reports.size(), 1u);
    io.SetAborting(false);
    silent.SetAborting();
    EXPECT_TRUE(io.GetAborting());

    events.clear();
    io.DoFinishWork();
    EXPECT_EQ(events, (std::vector<std::string>{"progress", "finish"}));
    EXPECT_EQ(reports.back().second, 100);

    TestIO quiet;  // no handlers: nothing to call, nothing fails
    quiet.ProgressRec().Report(10);
    quiet.DoFinishWork();
}

TEST_F(IOComponentTest, FinishWorkRunsOnEveryExit) {
    TestIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    { TestIO::TFinishWorkOnExit guard(io); }
    EXPECT_EQ(finished, 1);

    EXPECT_THROW(
        {
            TestIO::TFinishWorkOnExit guard(io);
            throw std::runtime_error("codec");
        },
        std::runtime_error);
    EXPECT_EQ(finished, 2);

    // A handler that raises while another exception passes does not replace it.
    io.OnFinishWork = [&](void*) {
        ++finished;
        throw std::logic_error("handler");
    };
    EXPECT_THROW(
        {
            TestIO::TFinishWorkOnExit guard(io);
            throw std::runtime_error("codec");
        },
        std::runtime_error);
    EXPECT_EQ(finished, 3);
    // Without an exception on its way, the handler's own reaches the caller.
    EXPECT_THROW({ TestIO::TFinishWorkOnExit guard(io); }, std::logic_error);
}

TEST_F(IOComponentTest, CheckDPIReplacesResolutionsBelowTwo) {
    const struct {
        int32_t in, out;
    } cases[] = {{0, 300}, {1, 300}, {-5, 300}, {2, 2}, {72, 72}};
    TestIO io;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        io.Params().SetDpiX(c.in);
        io.Params().SetDpiY(c.in);
        io.CheckDPI();
        EXPECT_EQ(io.Params().DpiX(), c.out);
        EXPECT_EQ(io.Params().DpiY(), c.out);
    }
    GlobalSettingsInstance()->DefaultDPIX = 96;
    GlobalSettingsInstance()->DefaultDPIY = 150;
    io.Params().SetDpiX(0);
    io.Params().SetDpiY(1);
    io.CheckDPI();
    EXPECT_EQ(io.Params().DpiX(), 96);
    EXPECT_EQ(io.Params().DpiY(), 150);
}

TEST_F(IOComponentTest, AdjustDPIKeepsTheLongerSide) {
    const struct {
        int32_t width, height, dpiX, dpiY;
        int32_t newWidth, newHeight, newDpiX, newDpiY;
    } cases[] = {
        {300, 200, 50, 100, 300, 100, 50, 50},
        {300, 200, 200, 100, 300, 400, 200, 200},
        {200, 300, 100, 50, 100, 300, 50, 50},
        {200, 200, 100, 300, 600, 200, 300, 300},   // a square counts as "not wider": the width changes
        {300, 200, 100, 100, 300, 200, 100, 100},   // equal resolutions: nothing
        {300, 200, 0, 100, 300, 200, 0, 100},       // a resolution that is not positive: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.dpiX << "/" << c.dpiY);
        TestIO io;
        io.GetIEBitmap()->Allocate(c.width, c.height, TIEPixelFormat::ie24RGB);
        io.Params().Width = c.width;
        io.Params().Height = c.height;
        io.Params().SetDpiX(c.dpiX);
        io.Params().SetDpiY(c.dpiY);
        // The Exif resolution is what the file said; the adjustment leaves it so.
        io.Params().SetEXIF_XResolution(c.dpiX + 0.25);
        io.Params().SetEXIF_YResolution(c.dpiY + 0.5);
        io.AdjustDPI();
        EXPECT_EQ(io.Params().EXIF_XResolution(), c.dpiX + 0.25);
        EXPECT_EQ(io.Params().EXIF_YResolution(), c.dpiY + 0.5);
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), c.newWidth);
        EXPECT_EQ(io.GetIEBitmap()->GetHeight(), c.newHeight);
        EXPECT_EQ(io.Params().Width, c.newWidth);
        EXPECT_EQ(io.Params().Height, c.newHeight);
        EXPECT_EQ(io.Params().DpiX(), c.newDpiX);
        EXPECT_EQ(io.Params().DpiY(), c.newDpiY);
    }
}

TEST_F(IOComponentTest, AdjustDPIPicksPixelsAndCarriesTheAlpha) {
    TestIO io;
    Pattern(*io.GetIEBitmap(), 4, 2);
    io.GetIEBitmap()->SetAlpha(1, 1, 9);
    io.Params().Width = 4;
    io.Params().Height = 2;
    io.Params().SetDpiX(100);
    io.Params().SetDpiY(50);
    io.AdjustDPI();
    TIEBitmap* out = io.GetIEBitmap();
    ASSERT_EQ(out->GetWidth(), 4);
    ASSERT_EQ(out->GetHeight(), 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const TRGB p = out->GetPixels_ie24RGB(x, y);
            EXPECT_EQ(p.r, x * 10);
            EXPECT_EQ(p.g, y / 2 * 50);
            EXPECT_EQ(out->GetAlpha(x, y), x == 1 && y >= 2 ? 9 : 255);
        }

    // Params that describe no image leave the target alone.
    io.Params().Width = 0;
    io.Params().SetDpiY(30);
    io.AdjustDPI();
    EXPECT_EQ(out->GetHeight(), 4);
}

TEST_F(IOComponentTest, FilteredAdjustDPIResamplesIntoTwentyFourBits) {
    // With filtering the image is resampled with the library's default filter into a 24-bit
    // image of the size that makes both resolutions agree; the longer side keeps its pixels.
    TestIO io;
    Pattern(*io.GetIEBitmap(), 4, 2);
    io.SetFilteredAdjustDPI(true);
    io.Params().Width = 4;
    io.Params().Height = 2;
    io.Params().SetDpiX(100);
    io.Params().SetDpiY(50);
    io.AdjustDPI();
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 4);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 4);
    EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_EQ(io.Params().Height, 4);
}

// The filter smooths the colours only: the alpha channel is picked, whatever the source format,
// so a hard edge of transparency stays hard.
TEST_F(IOComponentTest, FilteredAdjustDPIPicksTheAlpha) {
    for (const TIEPixelFormat format : {TIEPixelFormat::ie24RGB, TIEPixelFormat::ie8g}) {
        SCOPED_TRACE(static_cast<int>(format));
        TestIO io;
        Pattern(*io.GetIEBitmap(), 4, 4);
        io.GetIEBitmap()->ConvertToPixelFormat(format);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) io.GetIEBitmap()->SetAlpha(x, y, x < 2 ? 0 : 255);
        io.SetFilteredAdjustDPI(true);
        io.Params().Width = 4;
        io.Params().Height = 4;
        io.Params().SetDpiX(50);
        io.Params().SetDpiY(100);
        io.AdjustDPI();
        TIEBitmap* out = io.GetIEBitmap();
        ASSERT_EQ(out->GetWidth(), 8);
        ASSERT_EQ(out->GetHeight(), 4);
        EXPECT_EQ(out->GetPixelFormat(), TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(out->GetAlpha(x, y), x < 4 ? 0 : 255) << x << "," << y;
    }
}

TEST_F(IOComponentTest, AdjustDPIOfAGivenBitmap) {
    TIEBitmap source;
    Pattern(source, 6, 3);
    TIOParamsVals params;
    params.SetDpiX(100);
    params.SetDpiY(100);
    EXPECT_EQ(IEAdjustDPIBitmap(&source, params, false), nullptr);
    params.SetDpiY(50);
    std::unique_ptr<TIEBitmap> adjusted = IEAdjustDPIBitmap(&source, params, false);
    ASSERT_NE(adjusted, nullptr);
    EXPECT_EQ(adjusted->GetWidth(), 6);
    EXPECT_EQ(adjusted->GetHeight(), 6);
    EXPECT_EQ(params.DpiY(), 100);
    EXPECT_EQ(params.EXIF_YResolution(), 100);  // through the setter
    EXPECT_EQ(source.GetHeight(), 3);
    TIEBitmap empty;
    params.SetDpiY(10);
    EXPECT_EQ(IEAdjustDPIBitmap(&empty, params, false), nullptr);
}

TEST_F(IOComponentTest, AssignParamsFromAComponentOrARecord) {
    TestIO a, b;
    a.Params().FileName = "/x/a.jpg";
    a.Params().FileType = 3;
    b.AssignParams(&a);
    EXPECT_EQ(b.Params().FileName, "/x/a.jpg");
    EXPECT_EQ(b.Params().FileType, 3);
    TIOParamsVals record;
    record.FileType = 8;
    b.AssignParams(&record);
    EXPECT_EQ(b.Params().FileType, 8);
    b.AssignParams(static_cast<const TRovodErIO*>(nullptr));
    b.AssignParams(static_cast<const TIOParamsVals*>(nullptr));
    b.AssignParams(&b);
    EXPECT_EQ(b.Params().FileType, 8);
}
