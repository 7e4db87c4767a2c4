// The Exif thumbnail drawn from a picture and fitted into the standard size.
#include "imaging/container/iebitmap.h"
#include "metadata/bytebuilder.h"
#include "metadata/exif_data.h"
#include "metadata/jpegdraw.h"
#include "metadata/jpegsegments.h"

#include <gtest/gtest.h>

#include "imaging/exifthumbnailfixture.h"

#include <memory>

namespace metadata {
namespace {

using imaging::TIEBitmap;
using imaging::TIEPixelFormat;

// Channels are named here in red, green, blue order; code that touches picture rows has to swap
// them.
struct TRGB {
    uint8_t r, g, b;
};

// A picture of four coloured quarters: red, blue on top, green, white below.
std::unique_ptr<TIEBitmap> Quarters(int32_t width, int32_t height) {
    auto picture = std::make_unique<TIEBitmap>(width, height, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture->GetScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            // For an odd size the halves are rounded down, so the right and bottom quarters get
            // the extra column or row.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const TRGB c = !bottom ? (right ? TRGB{0, 0, 255} : TRGB{255, 0, 0})
                                   : (right ? TRGB{255, 255, 255} : TRGB{0, 255, 0});
            row[3 * x] = c.b;  // the 24-bit rows hold blue, green, red
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return picture;
}

// Turns the stored blue, green, red order back into TRGB. It steps 3 bytes per pixel, so the
// picture must be a 24-bit one.
TRGB PixelAt(TIEBitmap& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.GetScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// JPEG is lossy, so each channel may be off by up to 39; a difference of 40 already fails. The
// pure colours tested differ by 255 in some channel and cannot be confused.
bool Near(TRGB a, TRGB b) {
    auto close = [](uint8_t u, uint8_t v) { return u > v ? u - v < 40 : v - u < 40; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

struct TSize {
    int32_t w, h;
    friend bool operator==(const TSize&, const TSize&) = default;
};

TSize FrameSize(const std::vector<uint8_t>& jpeg) {
    platform::TMemoryStream stream(jpeg);
    // Both start at 0, so whatever the call leaves unset comes out as 0 and not as a stray value.
    uint16_t w = 0, h = 0;
    TryReadJPEGFrameSize(stream, w, h);
    return {w, h};
}

// A JPEG of the Quarters picture at its own size.
std::vector<uint8_t> QuartersJPEG(int32_t width, int32_t height) {
    TExifThumbnail jpeg;
    // The limits equal the picture's own size, so nothing is scaled. The temporary picture lives
    // until the end of this statement, which covers the whole call.
    DrawGraphicToJPEG(Quarters(width, height).get(), jpeg, width, height);
    return jpeg.Bytes();
}

TEST(ExifThumbnail, CreatedFromAPictureFitsAndKeepsItsColoursInPlace) {
    TExifData data;
    auto& section = data[TExifSectionKind::esThumbnail];
    // Both size tags start with a wrong value of 1, so the checks below pass only if creating the
    // thumbnail rewrites them.
    section.SetWordValue(256, 0, 1);
    section.SetWordValue(257, 0, 1);
    auto source = Quarters(100, 50);
    // The width limits the scale: 160 / 100 = 1.6, and 50 * 1.6 = 80 rows.
    data.CreateThumbnail(source.get(), 160, 120);  // enlarged: a small picture fills the width
    ASSERT_TRUE(data.HasThumbnail());
    EXPECT_EQ(FrameSize(data.ThumbnailData()), (TSize{160, 80}));
    EXPECT_EQ(section.GetWordValue(256, 0, 0, 0, 65535), 160);
    EXPECT_EQ(section.GetWordValue(257, 0, 0, 0, 65535), 80);

    TIEBitmap back;
    ASSERT_TRUE(DecodeJPEGImage(data.ThumbnailData(), back, 0, 0));
    ASSERT_EQ(back.GetWidth(), 160);
    // Each quarter of the 160 x 80 result is 80 x 40, and the probes sit at the quarter centres,
    // away from the edges where JPEG blends colours. Swapped channels or a flipped picture would
    // put a wrong colour at some probe.
    const struct {
        int32_t x, y;
        TRGB expected;
    } probes[] = {{40, 20, {255, 0, 0}}, {120, 20, {0, 0, 255}}, {40, 60, {0, 255, 0}}, {120, 60, {255, 255, 255}}};
    for (const auto& p : probes) {
        const TRGB got = PixelAt(back, p.x, p.y);
        EXPECT_TRUE(Near(got, p.expected)) << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g) << " "
                                           << int(got.b);
    }
}

TEST(ExifThumbnail, NoPictureOrAnEmptyOneRemovesTheThumbnail) {
    TIEBitmap empty;
    // The cast gives both entries the same type, without which the braced list has no type to
    // deduce.
    for (TIEBitmap* source : {static_cast<TIEBitmap*>(nullptr), &empty}) {
        TExifData data;
        data.SetThumbnail(QuartersJPEG(16, 8));
        // Cleared after the setup, so the flag checked below can only come from CreateThumbnail.
        data.SetModified(false);
        data.CreateThumbnail(source);
        EXPECT_FALSE(data.HasThumbnail());
        EXPECT_TRUE(data.Modified());
    }
    // drawing nothing leaves the destination as it was
    TExifThumbnail dest;
    const std::vector<uint8_t> jpeg = QuartersJPEG(16, 8);
    platform::TMemoryStream stream(jpeg);
    dest.LoadFromStream(stream);
    DrawGraphicToJPEG(&empty, dest, 160, 120);
    // Unlike CreateThumbnail, which removes the thumbnail for an empty picture, the drawing
    // routine keeps the bytes already held.
    EXPECT_EQ(dest.Bytes(), jpeg);
}

TEST(ExifThumbnail, StandardizingFitsOnlyWhatIsLargerThan160By120) {
    const struct {
        // Shrinking keeps the proportions: 200 x 100 scales by 0.8 to 160 x 80, and 100 x 200 by
        // 0.6 to 60 x 120. A size inside the limits, such as 120 x 90, is not enlarged, unlike in
        // CreateThumbnail.
        TSize stored, expected;
    } cases[] = {
        {{160, 120}, {160, 120}}, {{200, 100}, {160, 80}}, {{100, 200}, {60, 120}},
        {{640, 480}, {160, 120}}, {{120, 90}, {120, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.w) + "x" + std::to_string(c.stored.h));
        TExifData data;
        const std::vector<uint8_t> stored = QuartersJPEG(c.stored.w, c.stored.h);
        // Makes sure the prepared JPEG really has the size the case names before anything is
        // concluded from it.
        ASSERT_EQ(FrameSize(stored), c.stored);
        data.SetThumbnail(stored);
        data.StandardizeThumbnail();
        EXPECT_EQ(FrameSize(data.ThumbnailData()), c.expected);
        if (c.stored == c.expected) {
            // An equal size would not prove this, since encoding again could change the bytes and
            // lose quality.
            EXPECT_EQ(data.ThumbnailData(), stored);  // not encoded again
        }
    }
}

TEST(ExifThumbnail, ThumbnailThatDoesNotDecodeStaysAsItIs) {
    // frame headers with no picture data behind them: 400 x 300, and one too large to be a thumbnail
    for (const std::vector<uint8_t>& size : {std::vector<uint8_t>{0x01, 0x2C, 0x01, 0x90},
                                             std::vector<uint8_t>{0xFD, 0xE8, 0xFD, 0xE8}}) {
        testing::ByteBuilder b;
        b.Bytes({0xFF, 0xD8});
        // The height comes before the width: 0x012C is 300 and 0x0190 is 400. In the second case
        // both sides are 0xFDE8, or 65000.
        b.Segment(0xC0, {8, size[0], size[1], size[2], size[3], 1, 1, 0x11, 0});
        b.Segment(0xDA, {1, 1, 0, 0, 63, 0});
        b.Bytes({0x12, 0x34, 0xFF, 0xD9});
        const std::vector<uint8_t> damaged = b;
        TExifData data;
        data.SetThumbnail(damaged);
        data.StandardizeThumbnail();
        // A failed decode must not cost the file its thumbnail, so the damaged bytes come back
        // unchanged.
        EXPECT_EQ(data.ThumbnailData(), damaged);
    }
}

TEST(ExifThumbnail, OnlyFramesOfAThumbnailsSizeAreDecodedToBeStandardized) {
    // The bound counts the declared frame, not the scaled output: a progressive decode keeps every
    // coefficient of the frame at any scale.
    const struct {
        // The first two cases sit exactly on the bound and are fitted to 120 x 120; one more
        // column is already refused. The 31992 x 31992 frame would mean over a billion
        // coefficients for a small result.
        const char* name;
        std::vector<uint8_t> stored;
        TSize expected;  // {0, 0}: left as it is
    } cases[] = {
        {"1024 x 1024", imaging_test::GreyJpeg(1024, 1024, 200), {120, 120}},
        {"progressive 1024 x 1024", imaging_test::GreyJpeg(1024, 1024, 200, true), {120, 120}},
        {"1025 x 1024", imaging_test::GreyJpeg(1025, 1024, 200), {0, 0}},
        {"progressive 31992 x 31992", imaging_test::ProgressiveThumbnailBomb(), {0, 0}},
        {"baseline 20000 x 20000", imaging_test::BaselineThumbnailBomb(), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TExifData data;
        data.SetThumbnail(c.stored);
        data.StandardizeThumbnail();
        // The 0 x 0 marker selects a comparison of the bytes; the other cases compare only the
        // frame size, since they are encoded anew.
        if (c.expected == TSize{0, 0}) {
            EXPECT_EQ(data.ThumbnailData(), c.stored);
        } else {
            EXPECT_EQ(FrameSize(data.ThumbnailData()), c.expected);
        }
    }
}

} // namespace
} // namespace metadata
