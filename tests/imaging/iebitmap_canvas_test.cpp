// Images on canvases: the image's own canvas and its row order, blending onto what a canvas shows,
// and the printing path with its strips, gamma and log.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ieblend.h"
#include "imaging/io/ieprintlog.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "rgbfixtures.h"
#include "tempfolder.h"

using namespace imaging;
using F = TIEPixelFormat;
using Op = TIERenderOperation;

namespace {

// Reads the first three bytes of a pixel as blue, green, red, the member order of TRGB. The step
// comes from the bitmap's depth, so 24-bit and 32-bit devices both work; a fourth byte is not
// looked at.
TRGB At(platform::TBitmap& b, int x, int y) {
    const uint8_t* p = b.ScanLine(y) + x * (b.BitsPerPixel() / 8);
    return TRGB{p[0], p[1], p[2]};
}

void Fill(platform::TBitmap& b, TRGB c) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // Same addressing as At. On a 32-bit bitmap the fourth byte keeps its value.
            uint8_t* p = b.ScanLine(y) + x * (b.BitsPerPixel() / 8);
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
}

std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, F::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

// A print log in a private file for one test, switched off afterwards.
class PrintLogTest : public TempFolderTest {
protected:
    // The base class goes first because the log path is built from its folder.
    void SetUp() override {
        TempFolderTest::SetUp();
        IESetPrintLogFile(fFolder + "print.log");
    }
    // The log setting is made through a free function and outlives the fixture object, so it is
    // undone here, before the base class tears down.
    void TearDown() override {
        IESetPrintLogFile("");
        TempFolderTest::TearDown();
    }
    // Rereads print.log from the start on each call, so the text holds the lines of all drawing
    // done so far in the test. A file that can't be opened gives an empty string.
    std::string LogText() {
        std::ifstream in(fFolder + "print.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

} // namespace

TEST(ImageCanvas, DrawsOnTheImageRowsWhateverTheOrigin) {
    for (const TIEBitmapOrigin origin : {TIEBitmapOrigin::ieboBOTTOMLEFT, TIEBitmapOrigin::ieboTOPLEFT}) {
        SCOPED_TRACE(static_cast<int>(origin));
        auto image = Filled(4, 3, RGB(0, 0, 0));
        image->SetOrigin(origin);
        // Asking for the canvas is what moves the pixels into a system bitmap, as the location
        // check below confirms.
        platform::TCanvas* canvas = image->Canvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(image->GetLocation(), TIELocation::ieTBitmap);
        canvas->Brush().Color = 0x0000FF;  // red
        // Right and bottom are exclusive, so this paints the single pixel (1, 0). In an image of 3
        // rows a flipped canvas would paint (1, 2) instead, which is why that pixel is checked as
        // well.
        canvas->FillRect({1, 0, 2, 1});
        EXPECT_EQ(image->GetPixels_ie24RGB(1, 0), RGB(255, 0, 0));
        EXPECT_EQ(image->GetPixels_ie24RGB(1, 2), RGB(0, 0, 0));
        EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), RGB(0, 0, 0));
    }
    // A canvas already handed out follows an origin change.
    auto image = Filled(2, 2, RGB(0, 0, 0));
    platform::TCanvas* canvas = image->Canvas();
    ASSERT_NE(canvas, nullptr);
    // The canvas pointer was taken under the earlier origin and is used again without asking for a
    // new one. If it kept the old row order, the fill of row 1 would land on row 0.
    image->SetOrigin(TIEBitmapOrigin::ieboTOPLEFT);
    canvas->Brush().Color = 0xFFFFFF;
    canvas->FillRect({0, 1, 1, 2});
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 1), RGB(255, 255, 255));
    EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), RGB(0, 0, 0));
}

TEST(ImageCanvas, NoCanvasForImagesNoSystemBitmapHolds) {
    // 16-bit grey moves as 8-bit grey.
    TIEBitmap grey(2, 1, F::ie16g);
    grey.SetPixels_ie16g(1, 0, 0xAB12);
    // The call converts the image itself: its format is ie8g afterwards, and 0xAB12 keeps its high
    // byte, 0xAB.
    ASSERT_NE(grey.Canvas(), nullptr);
    EXPECT_EQ(grey.GetPixelFormat(), F::ie8g);
    EXPECT_EQ(grey.GetPixels_ie8(1, 0), 0xAB);

    // Formats without a system depth keep their pixels where they are.
    TIEBitmap deep(2, 1, F::ie48RGB);
    deep.SetPixels_ie48RGB(1, 0, TRGB48{1, 2, 3});
    // A refused canvas must have no side effect: location and 48-bit values are checked after both
    // kinds of canvas were requested.
    EXPECT_EQ(deep.Canvas(), nullptr);
    EXPECT_EQ(deep.IECanvas(), nullptr);
    EXPECT_EQ(deep.GetLocation(), TIELocation::ieMemory);
    EXPECT_EQ(deep.GetPixels_ie48RGB(1, 0), (TRGB48{1, 2, 3}));

    TIEBitmap virtualImage;
    // Colours come from this callback, which is installed before Allocate, so there are no stored
    // rows for a canvas to draw on.
    virtualImage.SetOnRenderVirtualPixel([](void*, int32_t, int32_t, TRGB& c) { c = RGB(1, 2, 3); });
    virtualImage.Allocate(2, 2, F::ie24RGB);
    EXPECT_EQ(virtualImage.Canvas(), nullptr);
}

TEST(ImageCanvas, AntiAliasedCanvasIsMadeOnceOverTheImageCanvas) {
    auto image = Filled(3, 3, RGB(0, 0, 0));
    platform::TIECanvas* smooth = image->IECanvas();
    ASSERT_NE(smooth, nullptr);
    // The smoothing canvas wraps the image's own canvas, so drawing through either one reaches the
    // same pixels.
    EXPECT_EQ(smooth->GetCanvas(), image->Canvas());
    EXPECT_TRUE(smooth->GetAntiAlias());
    EXPECT_EQ(image->IECanvas(), smooth);
    smooth->Brush().Color = 0x00FF00;
    smooth->FillRect({0, 0, 3, 3});
    EXPECT_EQ(image->GetPixels_ie24RGB(2, 2), RGB(0, 255, 0));
    // Leaving the system bitmap drops it.
    image->SetLocation(TIELocation::ieMemory);
    // The pointer in smooth must not be used after the move; a new request has to succeed from
    // memory again.
    EXPECT_NE(image->IECanvas(), nullptr);
}

TEST(ImageCanvas, AlphaBlendingIsTheSameInPlaceAndThroughACopy) {
    // A 2 x 1 source: white with alpha 0 and 102; drawn 2:1 onto grey (100).
    auto src = Filled(2, 1, RGB(255, 255, 255));
    const uint8_t alpha[] = {0, 102};
    std::memcpy(src->GetAlphaChannel()->GetScanLine(0), alpha, 2);
    // The alpha bytes were copied straight into the row, so the full mark is cleared by hand; with
    // values 0 and 102 the channel is not opaque throughout.
    src->GetAlphaChannel()->SetFull(false);
    // The expected colour comes from IEBlendRGB itself, which updates its second argument. The
    // test therefore shows that the drawing paths agree with that function, not that its formula
    // is right. By plain arithmetic the blend is 100 + 155 x 102 / 255 = 162.
    const TRGB blended = [] {
        TRGB d = RGB(100, 100, 100);
        IEBlendRGB(RGB(255, 255, 255), d, 102);
        return d;
    }();

    struct Case {
        const char* name;
        platform::TPixelFormat format;
        bool flipped;
        int32_t x;  // the left edge of the drawn area
    };
    const Case cases[] = {
        {"24-bit, in place", platform::TPixelFormat::pf24bit, false, 1},
        {"32-bit", platform::TPixelFormat::pf32bit, false, 1},
        {"flipped", platform::TPixelFormat::pf24bit, true, 1},
        {"partly outside", platform::TPixelFormat::pf24bit, false, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TBitmap device;
        device.SetPixelFormat(c.format);
        device.SetSize(6, 2);
        Fill(device, RGB(100, 100, 100));
        platform::TCanvas& canvas = device.Canvas();
        // Maps y to 1 - y, so a picture drawn at row 0 is expected on row 1.
        if (c.flipped) canvas.SetTransform({1, 0, 0, -1, 0, 1});
        src->RenderToCanvasWithAlpha(&canvas, c.x, 0, 4, 1, 0, 0, 2, 1);
        const int row = c.flipped ? 1 : 0;
        for (int x = 0; x < 6; ++x) {
            // Each source pixel covers two columns, and the one with alpha 102 takes the
            // right-hand pair: columns 3 and 4 for x = 1, columns 0 and 1 for x = -2, where the
            // transparent pixel falls outside the device.
            const bool opaquePart = x >= c.x + 2 && x < c.x + 4;
            EXPECT_EQ(At(device, x, row), opaquePart ? blended : RGB(100, 100, 100)) << x;
            EXPECT_EQ(At(device, x, 1 - row), RGB(100, 100, 100)) << x;
        }
    }
}

TEST(ImageCanvas, OpacityWithoutAlphaIsAppliedOnce) {
    auto src = Filled(2, 2, RGB(255, 255, 255));
    platform::TBitmap device;
    device.SetPixelFormat(platform::TPixelFormat::pf32bit);  // through the copy
    device.SetSize(2, 2);
    src->RenderToCanvasWithAlpha(&device.Canvas(), 0, 0, 2, 2, 0, 0, 2, 2, 255, TResampleFilter::rfNone,
                                 Op::ielNormal, 0.5);
    // White at half opacity over black is 127.5, truncated to 127. Applying the opacity a second
    // time would leave about 63.
    EXPECT_EQ(At(device, 1, 1), RGB(127, 127, 127));
}

TEST_F(PrintLogTest, PaintingFailuresAreLoggedNotRaised) {
    class Failing : public TIEVirtualBitmapProvider {
    public:
        void Render(TIEBitmap*, int32_t, int32_t, uint8_t**, int32_t, int32_t, int32_t, int32_t, const int32_t*,
                    const int32_t*, int32_t, TIERenderOperation, double) override {
            // Raised in the middle of drawing, so the exception has to be caught inside
            // RenderToCanvasWithAlpha and its message passed to the log.
            throw EIEException("the provider failed");
        }
        void* GetSegment(TIEBitmap*, int32_t, int32_t, int32_t) override { return nullptr; }
    };
    TIEBitmap image;
    image.SetVirtualBitmapProvider(std::make_unique<Failing>());
    image.Allocate(4, 4, F::ie24RGB);
    platform::TBitmap device;
    device.SetPixelFormat(platform::TPixelFormat::pf24bit);
    device.SetSize(4, 4);
    EXPECT_NO_THROW(image.RenderToCanvasWithAlpha(&device.Canvas(), 0, 0, 4, 4, 0, 0, 4, 4));
    EXPECT_NE(LogText().find(" : TIEBitmap.RenderToCanvasWithAlpha: the provider failed\n"), std::string::npos);
}

TEST_F(PrintLogTest, PrintingSendsStripsOfTheResampledPicture) {
    auto src = Filled(4, 4, RGB(128, 0, 255));
    src->SetMinFileSize(4 * 12 * 2);  // strips of 2 rows of a 10-pixel 24-bit row (32 bytes): (96 / 4) / 32 = 0 -> 1
    platform::TBitmap device;
    device.SetPixelFormat(platform::TPixelFormat::pf24bit);
    device.SetSize(12, 8);
    src->RenderToCanvas(&device.Canvas(), 1, 1, 10, 5, TResampleFilter::rfTriangle, 2.2);
    // Gamma 2.2 maps 128 to Round(255 x (128 / 255) ^ (1 / 2.2)) = 186.
    EXPECT_EQ(At(device, 1, 1), RGB(186, 0, 255));
    // The 10 x 5 area starting at (1, 1) ends at (10, 5). The two black pixels checked next touch
    // its corners from outside, so a size wrong by one shows up.
    EXPECT_EQ(At(device, 10, 5), RGB(186, 0, 255));
    EXPECT_EQ(At(device, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(At(device, 11, 6), RGB(0, 0, 0));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "TIEBitmap.RenderToCanvas: stripHeight=1\n"), 1);
    // With the strip height raised from 0 to 1, five rows make five strips, and the log must show
    // one release for each strip printed.
    EXPECT_EQ(Count(log, "TIEBitmap.RenderToCanvas: PrintPict y="), 5);
    EXPECT_EQ(Count(log, "PrintPict: calling GlobalFree"), 5);
    EXPECT_EQ(Count(log, "TIEBitmap.RenderToCanvas: end\n"), 1);

    // The last strip is shorter when the height is not a multiple of the strip height.
    IESetPrintLogFile(fFolder + "second.log");
    // 256 / 4 = 64 bytes hold two rows of 32 bytes. Five rows then print as strips at y = 0, 2 and
    // 4, the last with one row.
    src->SetMinFileSize(int64_t{4} * 32 * 2);  // 2 rows
    Fill(device, RGB(0, 0, 0));
    src->RenderToCanvas(&device.Canvas(), 0, 0, 10, 5, TResampleFilter::rfTriangle, 1);
    // LogText reads print.log, so this file is opened directly. A separate log keeps the first
    // run's lines out of the counts.
    std::ifstream second(fFolder + "second.log");
    std::stringstream text;
    text << second.rdbuf();
    EXPECT_EQ(Count(text.str(), "stripHeight=2\n"), 1);
    EXPECT_EQ(Count(text.str(), "PrintPict y=4\n"), 1);
    EXPECT_EQ(Count(text.str(), "PrintPict y="), 3);
    // The last pixel of the short strip; with gamma 1 the red value stays 128.
    EXPECT_EQ(At(device, 9, 4), RGB(128, 0, 255));
}

TEST_F(PrintLogTest, DrawingUnscaledUsesNoGamma) {
    TIEBitmap src(2, 2, F::ie8g);
    src.Fill(128);
    platform::TBitmap device;
    device.SetPixelFormat(platform::TPixelFormat::pf24bit);
    device.SetSize(5, 5);
    src.DrawToCanvas(&device.Canvas(), 2, 3);
    EXPECT_EQ(At(device, 3, 4), RGB(128, 128, 128));
    EXPECT_EQ(At(device, 1, 3), RGB(0, 0, 0));
    EXPECT_NE(LogText().find("filter=none"), std::string::npos);

    // Stretched without a filter: each destination pixel takes the nearest source pixel.
    TIEBitmap two(2, 1, F::ie24RGB);
    two.SetPixels_ie24RGB(0, 0, RGB(10, 0, 0));
    two.SetPixels_ie24RGB(1, 0, RGB(20, 0, 0));
    // Columns 0 and 1 take the first source pixel, 2 and 3 the second. The checks sit on both
    // sides of that seam, where interpolation would give a value between 10 and 20.
    two.RenderToCanvas(&device.Canvas(), 0, 0, 4, 1, TResampleFilter::rfNone, 1);
    EXPECT_EQ(At(device, 1, 0), RGB(10, 0, 0));
    EXPECT_EQ(At(device, 2, 0), RGB(20, 0, 0));

    // Nothing for an empty size, after the first log line.
    src.RenderToCanvas(&device.Canvas(), 0, 0, 0, 4, TResampleFilter::rfNone, 0);
    const std::string log = LogText();
    const std::string last = "TIEBitmap.RenderToCanvas: begin\n";
    // Guards the subtraction below, which is unsigned and would wrap if the log were shorter than
    // the line.
    ASSERT_GE(log.size(), last.size());
    // The begin line must be the very end of the log, which shows that the zero-width call logged
    // nothing after it.
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}
