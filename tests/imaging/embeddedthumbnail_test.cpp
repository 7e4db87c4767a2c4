// Embedded thumbnails are decoded only when the frame they declare is of a thumbnail's size
// (kMaxEmbeddedThumbnailPixels), whatever their scan mode: a larger one is skipped before the decoder
// allocates anything, and the photo around it still loads. Also the Photoshop thumbnail resource and
// the small JPEG of a CRW file, whose larger JPEG (the preview) still loads as before.
#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "imaging/exifthumbnailfixture.h"

#include <string>
#include <vector>

using namespace imaging;
using imaging_test::GreyJpeg;

namespace {

struct TThumbnailCase {
    std::string name;
    std::vector<uint8_t> jpeg;
    int32_t width, height;  // as decoded; 0 when it must be skipped
};

const std::vector<TThumbnailCase>& ThumbnailCases() {
    static const std::vector<TThumbnailCase> cases = {
        {"ordinary 160 x 120", GreyJpeg(160, 120, 200), 160, 120},
        {"1024 x 1024, at the bound", GreyJpeg(1024, 1024, 200), 1024, 1024},
        {"progressive 1024 x 1024", GreyJpeg(1024, 1024, 200, true), 1024, 1024},
        {"1025 x 1024, one column beyond", GreyJpeg(1025, 1024, 200), 0, 0},
        {"progressive 31992 x 31992 in a few hundred bytes", imaging_test::ProgressiveThumbnailBomb(), 0, 0},
        {"baseline 20000 x 20000", imaging_test::BaselineThumbnailBomb(), 0, 0},
    };
    return cases;
}

struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
};

void ReadPhoto(const std::vector<uint8_t>& Photo, TRead& Read) {
    platform::TMemoryStream s(Photo);
    TProgressRec progress;
    progress.Aborting = &Read.aborted;
    ReadJpegStream(s, nullptr, &Read.bitmap, Read.params, progress, {});
}

} // namespace

TEST(EmbeddedThumbnailBounds, ExifThumbnailsOfAThumbnailsSizeOnlyAndThePhotoAlwaysLoads) {
    for (const TThumbnailCase& c : ThumbnailCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jpeg.empty());
        const std::vector<uint8_t> photo = imaging_test::PhotoWithExifThumbnail(c.jpeg);
        ASSERT_LT(c.jpeg.size(), 60000u);  // it fits one marker segment

        // Any load reads the Exif block and with it the thumbnail.
        TRead plain;
        ReadPhoto(photo, plain);
        EXPECT_FALSE(plain.aborted);
        EXPECT_EQ(plain.bitmap.GetWidth(), 16);
        ASSERT_TRUE(plain.params.EXIF_Bitmap);
        EXPECT_EQ(plain.params.EXIF_Bitmap->GetWidth(), c.width);
        EXPECT_EQ(plain.params.EXIF_Bitmap->GetHeight(), c.height);

        // The thumbnail road (the browser's first pass): the thumbnail, or else the photo itself.
        TRead road;
        road.params.SetGetThumbnail(true);
        ReadPhoto(photo, road);
        EXPECT_FALSE(road.aborted);
        EXPECT_EQ(road.bitmap.GetWidth(), c.width != 0 ? c.width : 16);
        EXPECT_EQ(road.params.OriginalWidth, 16);
    }
}

TEST(EmbeddedThumbnailBounds, APhotoshopThumbnailBeyondTheBoundIsSkipped) {
    IELibraryStartup();
    for (const int32_t width : {1024, 1025}) {
        SCOPED_TRACE(width);
        TIEBitmap picture(40, 30, TIEPixelFormat::ie24RGB);
        picture.Fill(0x406080);
        TIOParamsVals params;
        params.EXIF_Bitmap = std::make_unique<TIEBitmap>(width, 1024, TIEPixelFormat::ie24RGB);
        params.EXIF_Bitmap->Fill(0xC0C0C0);
        platform::TMemoryStream doc;
        bool aborted = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        WritePSDStream(doc, params, progress, picture, nullptr);
        ASSERT_FALSE(aborted);

        TRovodErIO io;
        doc.SetPosition(0);
        ASSERT_TRUE(io.LoadFromStreamFormat(doc, ieftPSD));
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 40);
        ASSERT_TRUE(io.Params().EXIF_Bitmap);
        EXPECT_EQ(io.Params().EXIF_Bitmap->GetWidth(), width == 1024 ? 1024 : 0);
    }
    IELibraryShutdown();
}

// A CRW heap holding a 2048 x 1536 preview and a smaller JPEG as its thumbnail: the thumbnail only
// within the bound (1024 x 1024 is, 1100 x 1000 is not), the preview always.
TEST(EmbeddedThumbnailBounds, TheSmallJpegOfACRWFileWithinTheBoundAndItsPreviewAlways) {
    IELibraryStartup();
    const auto u16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    const auto u32 = [&](uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
    const auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    for (const int32_t width : {1024, 1100}) {
        SCOPED_TRACE(width);
        const int32_t height = width == 1024 ? 1024 : 1000;
        const std::string preview = text(GreyJpeg(2048, 1536, 90)), thumbnail = text(GreyJpeg(width, height, 200));
        // The heap: the data of its two records, its directory, the directory's offset.
        const std::string heap = preview + thumbnail + u16(2) + u16(0x2007) + u32(uint32_t(preview.size())) + u32(0) +
                                 u16(0x2008) + u32(uint32_t(thumbnail.size())) + u32(uint32_t(preview.size())) +
                                 u32(uint32_t(preview.size() + thumbnail.size()));
        std::string file = "II" + u32(26) + "HEAPCCDR";
        file.resize(26, '\0');
        file += heap;
        platform::TMemoryStream stream(std::vector<uint8_t>(file.begin(), file.end()));
        TIOParamsVals params;
        ReadCRWEXIF(stream, params);
        ASSERT_TRUE(params.EXIF_Bitmap);
        EXPECT_EQ(params.EXIF_Bitmap->GetWidth(), width == 1024 ? 1024 : 0);
        TIEBitmap largest;
        ASSERT_TRUE(ReadCRWEmbeddedJpeg(largest, stream));
        EXPECT_EQ(largest.GetWidth(), 2048);
    }
    IELibraryShutdown();
}
