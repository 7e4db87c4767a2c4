// The XMP packet and the Exif block travel through a load and a save of the I/O component: a JPEG's
// packet reaches XMP_Info (full load and parameters alone) and comes back in the JPEG or TIFF saved
// from it, a TIFF's packet reaches a JPEG, and a camera's JPEG keeps every XMP value and its maker
// note. exiftool is the oracle where it is installed.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"
#include "tempfolder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace imaging;

namespace {

const std::string kPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at dusk</rdf:li></rdf:Alt></dc:title>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

bool HaveExiftool() { return !imaging_test::CommandOutput("exiftool -ver 2>/dev/null").empty(); }

std::string Exiftool(const std::string& args, const std::string& path) {
    std::string out = imaging_test::CommandOutput("exiftool " + args + " '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Every tag of the groups exiftool is asked for, one "-Group:Tag=value" line each, sorted.
std::vector<std::string> ExiftoolLines(const std::string& groups, const std::string& path) {
    const std::string out = Exiftool("-q -q -a -G1 -n -args " + groups, path);
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < out.size()) {
        size_t end = out.find('\n', from);
        if (end == std::string::npos) end = out.size();
        if (end > from) lines.push_back(out.substr(from, end - from));
        from = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void Picture(TIEBitmap& b) {
    b.Allocate(24, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            reinterpret_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y)};
}

bool FileContains(const std::string& path, const std::string& text) {
    platform::TMemoryStream m;
    m.LoadFromFile(path);
    const std::vector<uint8_t>& bytes = m.Data();
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

// A picture with an Exif block (so that the XMP segment is not the first APP1) and the packet.
void SavePictureWithPacket(const std::string& path) {
    TRovodErIO io;
    Picture(*io.GetIEBitmap());
    io.Params().EXIF_HasEXIFData = true;
    io.Params().EXIF_Artist = "me";
    io.Params().SetXMP_Info(kPacket);
    io.SaveToFile(path);
    ASSERT_FALSE(io.GetAborting());
}

class XmpCarry : public StartedLibraryTest {};

} // namespace

// A JPEG's packet fills XMP_Info on a full load and on the parameters road; the next file without one
// leaves it empty.
TEST_F(XmpCarry, JpegLoadFillsXMPInfo) {
    const std::string withPacket = fFolder + "packet.jpg", without = fFolder + "plain.jpg";
    SavePictureWithPacket(withPacket);
    ASSERT_TRUE(FileContains(withPacket, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + kPacket));
    {
        TRovodErIO io;
        Picture(*io.GetIEBitmap());
        io.SaveToFile(without);
    }

    TRovodErIO io;
    ASSERT_TRUE(io.LoadFromFile(withPacket));
    EXPECT_EQ(io.Params().XMP_Info(), kPacket);
    EXPECT_EQ(io.Params().EXIF_Artist, "me");  // the Exif block before it is read too
    ASSERT_TRUE(io.LoadFromFile(without));
    EXPECT_EQ(io.Params().XMP_Info(), "");

    TRovodErIO params;
    params.ParamsFromFile(withPacket);
    EXPECT_EQ(params.Params().XMP_Info(), kPacket);
}

// JPEG -> JPEG, JPEG -> TIFF, TIFF -> JPEG (and the same through PSD) by a load and a save each: the
// packet arrives whole.
TEST_F(XmpCarry, PacketSurvivesLoadAndSave) {
    const std::string source = fFolder + "source.jpg";
    SavePictureWithPacket(source);
    struct Step {
        std::string from, to;
    };
    const Step steps[] = {
        {source, fFolder + "again.jpg"},
        {source, fFolder + "copy.tif"},
        {fFolder + "copy.tif", fFolder + "back.jpg"},
        {source, fFolder + "copy.psd"},
        {fFolder + "copy.psd", fFolder + "fromPsd.jpg"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to);
        TRovodErIO io;
        ASSERT_TRUE(io.LoadFromFile(s.from));
        io.SaveToFile(s.to);
        ASSERT_FALSE(io.GetAborting());
        EXPECT_TRUE(FileContains(s.to, kPacket));
        if (HaveExiftool()) {
            EXPECT_EQ(Exiftool("-s -s -s -XMP-dc:Title", s.to), "Harbour at dusk");
            EXPECT_EQ(Exiftool("-s -s -s -XMP-xmp:Rating", s.to), "4");
        }
    }
}

// Camera JPEGs of the corpus: a load and a save as JPEG, as TIFF, and that TIFF saved as JPEG keep
// every XMP value, and the maker note of the Nikon layout the Exif fields carry.
TEST_F(XmpCarry, CorpusJpegsKeepXMPAndMakerNote) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool absent";
    const std::vector<std::string> files = imaging_test::CorpusFiles({".jpg"});
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    // "-XMP:..." or "-MakerNotes:..." lines of one file, without the places of blocks in the file
    // ("...Start", "...Offset"), which move with the note.
    const auto metadata = [](const std::string& path, const std::string& group) {
        std::vector<std::string> lines = ExiftoolLines("-G0 -XMP:all -MakerNotes:all", path), kept;
        for (const std::string& l : lines) {
            const std::string tag = l.substr(0, l.find('='));
            if (l.starts_with("-" + group + ":") && !tag.ends_with("Start") && !tag.ends_with("Offset"))
                kept.push_back(l);
        }
        return kept;
    };
    int32_t withXMP = 0, withMakerNote = 0;
    for (const std::string& file : files) {
        if (file.find("metadata-samples") == std::string::npos) continue;
        const std::vector<std::string> xmp = metadata(file, "XMP");
        const bool nikon = Exiftool("-s -s -s -Make", file).find("NIKON") != std::string::npos;
        const std::vector<std::string> note = nikon ? metadata(file, "MakerNotes") : std::vector<std::string>();
        if (xmp.empty() && note.empty()) continue;
        SCOPED_TRACE(file);
        TRovodErIO io;
        if (!io.LoadFromFile(file)) continue;  // not every sample decodes
        const std::string name = fFolder + std::filesystem::path(file).stem().string();
        io.SaveToFile(name + ".jpg");
        io.SaveToFile(name + ".tif");
        ASSERT_FALSE(io.GetAborting());
        TRovodErIO back;
        ASSERT_TRUE(back.LoadFromFile(name + ".tif"));
        back.SaveToFile(name + ".back.jpg");
        // The extension of an extended packet lies in further JPEG segments, which the marker list
        // keeps for a JPEG; XMP_Info, and so a TIFF, holds the main packet only.
        const bool extended = std::any_of(xmp.begin(), xmp.end(),
                                          [](const std::string& l) { return l.starts_with("-XMP:HasExtendedXMP="); });
        for (const std::string saved : {name + ".jpg", name + ".tif", name + ".back.jpg"}) {
            SCOPED_TRACE(saved);
            if (!extended || saved == name + ".jpg") EXPECT_EQ(metadata(saved, "XMP"), xmp);
            if (!note.empty()) EXPECT_EQ(metadata(saved, "MakerNotes"), note);
        }
        withXMP += xmp.empty() ? 0 : 1;
        withMakerNote += note.empty() ? 0 : 1;
    }
    EXPECT_GT(withXMP, 0);
    EXPECT_GT(withMakerNote, 0);
}
