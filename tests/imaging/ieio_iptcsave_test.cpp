// IPTC datasets saved through the I/O component, read back by exiftool: a caption edited after a
// load, a caption given to a new picture and a cleared list reach the file in every format that
// carries IPTC, and a JPEG's other Photoshop resources stay with it.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"
#include "tempfolder.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr int32_t kRecord = 2, kCaption = 120;

bool HaveExiftool() { return !imaging_test::CommandOutput("exiftool -ver 2>/dev/null").empty(); }

std::string Exiftool(const std::string& tag, const std::string& path) {
    std::string out = imaging_test::CommandOutput("exiftool -s -s -s -" + tag + " '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void Picture(TIEBitmap& b) {
    b.Allocate(24, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y)};
}

// A Photoshop resource: 8BIM, id, empty name, size, data (padded to even).
std::string Resource(uint16_t id, const std::string& data) {
    std::string r = "8BIM";
    r += static_cast<char>(id >> 8);
    r += static_cast<char>(id);
    r += std::string(2, '\0');
    for (int i = 3; i >= 0; --i) r += static_cast<char>(data.size() >> (8 * i));
    r += data;
    if (data.size() % 2 != 0) r += '\0';
    return r;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    platform::TMemoryStream m;
    m.LoadFromFile(path);
    return m.Data();
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class IptcSave : public StartedLibraryTest {};

} // namespace

// Every writer that carries IPTC: a caption edited after a load, a caption of a new picture, and a
// caption removed (the list cleared) are what the saved file holds.
TEST_F(IptcSave, EditedCaptionsReachEveryFormat) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool absent";
    for (const std::string ext : {"jpg", "tif", "psd"}) {
        SCOPED_TRACE(ext);
        const std::string first = fFolder + "first." + ext, edited = fFolder + "edited." + ext,
                          cleared = fFolder + "cleared." + ext;
        {
            TRovodErIO io;  // a new picture given a caption
            Picture(*io.GetIEBitmap());
            io.Params().IPTC_Info.AddStringItem(kRecord, kCaption, "first caption");
            io.SaveToFile(first);
            ASSERT_FALSE(io.GetAborting());
        }
        EXPECT_EQ(Exiftool("Caption-Abstract", first), "first caption");

        TRovodErIO io;
        ASSERT_TRUE(io.LoadFromFile(first));
        TIEIPTCInfoList& iptc = io.Params().IPTC_Info;
        const int32_t idx = iptc.IndexOf(kRecord, kCaption);
        ASSERT_GE(idx, 0);
        EXPECT_FALSE(iptc.UserChanged());
        iptc.SetStrings(idx, "edited caption");
        io.SaveToFile(edited);
        EXPECT_EQ(Exiftool("Caption-Abstract", edited), "edited caption");

        iptc.Clear();
        io.SaveToFile(cleared);
        EXPECT_EQ(Exiftool("Caption-Abstract", cleared), "");
    }
}

// A JPEG's other Photoshop resources survive a caption edit and the removal of the IPTC datasets;
// with no other resource the removal leaves no Photoshop block. A load and save without an edit keeps
// the caption as read.
TEST_F(IptcSave, JpegKeepsOtherPhotoshopResources) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool absent";
    const std::string source = fFolder + "source.jpg", edited = fFolder + "edited.jpg",
                      cleared = fFolder + "cleared.jpg", plain = fFolder + "plain.jpg", same = fFolder + "same.jpg";
    {
        // A file from another program: the Photoshop block right after the start of the image.
        TRovodErIO io;
        Picture(*io.GetIEBitmap());
        platform::TMemoryStream jpeg;
        io.SaveToStreamJpeg(jpeg);
        TIEIPTCInfoList caption;
        caption.AddStringItem(kRecord, kCaption, "old caption");
        const std::vector<uint8_t> iptc = caption.SaveToStandardBuffer(false);
        // Copyright flag on, then the IPTC resource: the caption sits after another resource.
        const std::string app13 = std::string("Photoshop 3.0\0", 14) + Resource(1034, std::string(1, '\1')) +
                                  Resource(1028, std::string(iptc.begin(), iptc.end()));
        const std::string segment = std::string("\xFF\xED", 2) + static_cast<char>((app13.size() + 2) >> 8) +
                                    static_cast<char>(app13.size() + 2) + app13;
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.Data().data()), 2);
        out << segment;
        out.write(reinterpret_cast<const char*>(jpeg.Data().data()) + 2, std::streamsize(jpeg.Data().size() - 2));
    }
    ASSERT_EQ(Exiftool("Caption-Abstract", source), "old caption");
    ASSERT_EQ(Exiftool("CopyrightFlag", source), "True");

    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(source));
    io.SaveToFile(same);
    EXPECT_EQ(Exiftool("Caption-Abstract", same), "old caption");

    TIEIPTCInfoList& iptc = io.Params().IPTC_Info;
    iptc.SetStrings(iptc.IndexOf(kRecord, kCaption), "new caption");
    io.SaveToFile(edited);
    EXPECT_EQ(Exiftool("Caption-Abstract", edited), "new caption");
    EXPECT_EQ(Exiftool("CopyrightFlag", edited), "True");
    // One Photoshop block, not a second one beside the old.
    EXPECT_EQ(Exiftool("a -Caption-Abstract", edited), "new caption");

    iptc.Clear();
    io.SaveToFile(cleared);
    EXPECT_EQ(Exiftool("Caption-Abstract", cleared), "");
    EXPECT_EQ(Exiftool("CopyrightFlag", cleared), "True");

    TRovodErIO fresh;
    Picture(*fresh.GetIEBitmap());
    fresh.Params().IPTC_Info.AddStringItem(kRecord, kCaption, "gone");
    fresh.Params().IPTC_Info.Clear();
    fresh.SaveToFile(plain);
    EXPECT_FALSE(Contains(FileBytes(plain), "Photoshop 3.0"));
}
