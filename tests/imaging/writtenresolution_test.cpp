// The PNG, BMP, PCX and PSD writers claim the resolution the record states, exactly, and none where it
// states none; their readers, and the GIF and TGA readers, take a file without a claim as stating none.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

class WrittenResolution : public StartedLibraryTest {};

// exiftool's values of the tags, one line each, without group names.
std::string Exiftool(const std::string& Path, const std::string& Tags) {
    return CommandOutput("exiftool -q -q -m -n -s3 " + Tags + " '" + Path + "' 2>/dev/null");
}

TEST_F(WrittenResolution, EachWriterClaimsWhatTheRecordStatesAndNothingElse) {
    const bool exiftool = HaveTool("exiftool"), identify = HaveTool("identify");
    struct Format {
        const char* Extension;
        const char* Tags;  // the file's resolution claim, for exiftool
    } formats[] = {
        {"png", "-PNG-pHYs:all"},
        {"bmp", "-File:PixelsPerMeterX -File:PixelsPerMeterY"},
        {"pcx", nullptr},  // read from the header: exiftool takes only the low byte of each field
        {"psd", "-Photoshop:XResolution -Photoshop:YResolution"},
    };
    struct Case {
        const char* Name;
        int DpiX, DpiY;
        bool Stated;
        const char* Claim[4];  // what exiftool finds in the PNG, BMP, PCX and PSD file
        int BackX, BackY;      // what the reader gives; 0: the default
    } cases[] = {
        {"not stated", 300, 300, false, {"", "0\n0\n", "0\n0\n", ""}, 0, 0},
        // PNG keeps the pixels' aspect ratio without a unit; the others have no form for it
        {"not stated, 3:2", 3, 2, false, {"3\n2\n0\n", "0\n0\n", "0\n0\n", ""}, 0, 0},
        {"72 dpi", 72, 72, true, {"2835\n2835\n1\n", "2835\n2835\n", "72\n72\n", "72\n72\n"}, 72, 72},
        {"300 dpi", 300, 300, true, {"11811\n11811\n1\n", "11811\n11811\n", "300\n300\n", "300\n300\n"}, 300, 300},
        {"96 x 72 dpi", 96, 72, true, {"3780\n2835\n1\n", "3780\n2835\n", "96\n72\n", "96\n72\n"}, 96, 72},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (int f = 0; f < 4; ++f) {
            const Format& format = formats[f];
            SCOPED_TRACE(std::string(c.Name) + ", " + format.Extension);
            const std::string path = fFolder + std::to_string(++n) + "." + format.Extension;
            TRovodErIO io;
            io.GetIEBitmap()->Allocate(6, 4, TIEPixelFormat::ie24RGB);
            io.GetIEBitmap()->Fill(0x204060);
            io.Params().SetDpiX(c.DpiX);
            io.Params().SetDpiY(c.DpiY);
            if (!c.Stated) io.Params().SetDpiUnstated();
            io.SaveToFile(path);
            ASSERT_FALSE(io.GetAborting());

            TRovodErIO back;
            ASSERT_TRUE(back.LoadFromFile(path));
            EXPECT_EQ(back.Params().DpiStated(), c.Stated);
            if (c.Stated) {
                EXPECT_EQ(back.Params().DpiX(), c.BackX);
                EXPECT_EQ(back.Params().DpiY(), c.BackY);
            } else {
                // the aspect ratio where the file keeps one
                const bool aspect = f == 0 && c.DpiX != c.DpiY;
                const std::pair<uint16_t, uint16_t> expected{aspect ? 3 : 1, aspect ? 2 : 1};
                EXPECT_EQ(back.Params().PixelAspect(), expected);
            }
            if (format.Tags == nullptr) {
                const std::vector<uint8_t> header = ReadFileBytes(path);
                ASSERT_GE(header.size(), 16u);
                EXPECT_EQ(std::to_string(header[12] | header[13] << 8) + "\n" +
                              std::to_string(header[14] | header[15] << 8) + "\n",
                          c.Claim[f]);
            } else if (exiftool) {
                EXPECT_EQ(Exiftool(path, format.Tags), c.Claim[f]);
            }
            if (exiftool) EXPECT_EQ(Exiftool(path, "-Warning"), "");
            if (identify) EXPECT_TRUE(MagickReadsCleanly(path));
        }
    }
}

// GIF and TGA files have no resolution: a picture read from one states none, whatever it was written from.
TEST_F(WrittenResolution, GifAndTgaFilesStateNone) {
    for (const char* extension : {"gif", "tga"}) {
        SCOPED_TRACE(extension);
        const std::string path = fFolder + "picture." + extension;
        TRovodErIO io;
        io.GetIEBitmap()->Allocate(6, 4, TIEPixelFormat::ie24RGB);
        io.GetIEBitmap()->Fill(0x204060);
        io.Params().SetDpi(72);
        io.SaveToFile(path);
        ASSERT_FALSE(io.GetAborting());
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromFile(path));
        EXPECT_FALSE(back.Params().DpiStated());
    }
}

// A picture made in the program and never read from a file states the default resolution.
TEST_F(WrittenResolution, AFreshPictureClaimsTheDefault) {
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(6, 4, TIEPixelFormat::ie24RGB);
    io.GetIEBitmap()->Fill(0);
    const std::string path = fFolder + "fresh.png";
    io.SaveToFile(path);
    TRovodErIO back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(back.Params().DpiStated());
    EXPECT_EQ(back.Params().DpiX(), GlobalSettingsInstance()->DefaultDPIX);
}

} // namespace
