// The simple raster formats through the whole road a browser's thumbnail takes: saved by file name,
// then found by extension, by content and by a parameter-only read, and loaded back.
#include "imaging/container/iebitmap.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "iofixture.h"
#include "rastercodecs.h"
#include "rgbfixtures.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

// Saves one small picture in each simple raster format, then reads every file back by name, by
// content and for its parameters only. The fixture supplies the folder the files go to, and the
// codec rows must be in place before the first save, since saving and loading find their format
// there.
class RasterIO : public IOTestFixture {
protected:
    // Registers the codecs on construction and removes them on destruction, so each test starts
    // with its own rows.
    RasterCodecRows fRows;
};

TEST_F(RasterIO, EachFormatSavesByNameAndLoadsByExtensionContentAndParameters) {
    // Pure black and white survives even the one-bit formats, so one exact comparison serves all
    // cases; 3 x 2 also exposes swapped sides.
    auto image = Image({{RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0)}, {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)}});
    struct Case {
        const char* name;
        int32_t type;
        bool detected;  // the wireless bitmap has no signature
    };
    for (const Case& c : {Case{"a.bmp", ieftBMP, true}, Case{"a.tga", ieftTGA, true}, Case{"a.pcx", ieftPCX, true},
                          Case{"a.dcx", ieftDCX, true}, Case{"a.ico", ieftICO, true}, Case{"a.ppm", ieftPXM, true},
                          Case{"a.pbm", ieftPXM, true}, Case{"a.wbmp", ieftWBMP, false}}) {
        SCOPED_TRACE(c.name);
        auto io = TRovodErIO::CreateFromBitmap(image.get());
        // The icon is written at the picture's own size, because SamePixels fails on any
        // difference in width or height.
        io->Params().ICO_Sizes[0] = TSize{3, 2};
        io->Params().ICO_BitCount[0] = 24;
        const std::string path = fFolder + c.name;
        io->SaveToFile(path);
        ASSERT_FALSE(io->GetAborting());
        EXPECT_EQ(IEDetectFileFormat(path, false), c.detected ? c.type : 0);

        TRovodErIO byName;
        ASSERT_TRUE(byName.LoadFromFile(path));
        EXPECT_EQ(byName.Params().FileType, c.type);
        EXPECT_TRUE(SamePixels(*image, *byName.GetIEBitmap()));
        TRovodErIO byContent;
        // Must succeed for a.wbmp too, although detection above gives 0 for it.
        ASSERT_TRUE(byContent.LoadFromFileAuto(path));
        EXPECT_TRUE(SamePixels(*image, *byContent.GetIEBitmap()));

        TRovodErIO params;
        params.ParamsFromFile(path);
        if (c.detected) {
            EXPECT_EQ(params.Params().FileType, c.type);
            EXPECT_EQ(params.Params().Width, 3);
            EXPECT_EQ(params.Params().Height, 2);
        }
    }
}

} // namespace
