// A scaled PSD copy of a PSD photo keeps the photo's image resources, byte for byte, but those of
// what the copy no longer has (the thumbnails, the layers, channels it lacks), keeps the source's
// resolution as it was, its transparency and its grey, and the datasets a photo manager appended
// after the document. Read back with the metadata library's resource walk and the image library;
// exiftool where it runs.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "imaging/corpusfiles.h"
#include "imaging/magickoracle.h"
#include "metadata/adobeblocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using imaging::TIEBitmap;
using imaging::TRovodErIO;

void PutBE(std::string& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(char(uint8_t(v >> (8 * i))));
}

// One "8BIM" resource with an empty name, padded to even.
std::string Resource(uint16_t Id, const std::string& Data) {
    std::string r = "8BIM";
    PutBE(r, Id, 2);
    PutBE(r, 0, 2);
    PutBE(r, Data.size(), 4);
    r += Data;
    if (Data.size() & 1) r.push_back('\0');
    return r;
}

// A document of Channels raw channels (the colour ones of Mode, then extra ones), no layers, the
// given resources and Trailer appended. Colour channel c of pixel (x, y) is Colour(c, x, y); every
// extra channel is opaque on the left half and transparent on the right.
std::string Document(int Mode, int Channels, int Width, int Height, const std::string& Resources,
                     const std::function<uint8_t(int, int, int)>& Colour, const std::string& Trailer = {}) {
    std::string b = "8BPS";
    PutBE(b, 1, 2), PutBE(b, 0, 6);
    PutBE(b, Channels, 2), PutBE(b, Height, 4), PutBE(b, Width, 4), PutBE(b, 8, 2), PutBE(b, Mode, 2);
    PutBE(b, 0, 4);
    PutBE(b, Resources.size(), 4);
    b += Resources;
    PutBE(b, 0, 4);  // no layers
    PutBE(b, 0, 2);  // raw rows
    const int colours = Mode == 3 ? 3 : 1;
    for (int c = 0; c < Channels; ++c)
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) b.push_back(char(c < colours ? Colour(c, x, y) : x < Width / 2 ? 255 : 0));
    return b + Trailer;
}

// The resources of a PSD file by identifier, as the metadata library walks them: their data.
std::multimap<uint16_t, std::string> Resources(const QByteArray& File) {
    platform::TMemoryStream stream(std::vector<uint8_t>(File.begin(), File.end()));
    metadata::TPSDInfo info;
    std::multimap<uint16_t, std::string> found;
    metadata::IAdobeResBlockEnumeratorPtr blocks = metadata::ParsePSDHeader(stream, info);
    while (blocks->MoveNext()) {
        metadata::IAdobeResBlockPtr block = blocks->Current();
        EXPECT_TRUE(block->LoadedCleanly());
        platform::TStream& data = block->Data();
        std::string bytes(size_t(data.GetSize()), '\0');
        data.SetPosition(0);
        data.ReadBuffer(bytes.data(), data.GetSize());
        found.emplace(block->TypeID(), bytes);
    }
    return found;
}

uint16_t HeaderWord(const QByteArray& File, int At) { return uint16_t(uint8_t(File[At]) << 8 | uint8_t(File[At + 1])); }

std::string Exiftool(const QString& File, const std::string& Tags) {
    return imaging_test::CommandOutput("exiftool -q -q -s3 -n " + Tags + " '" + File.toStdString() + "' 2>/dev/null");
}

class ScaledPsdCopyTest : public copytest::CopyFolderTest {
protected:
    // The scaled copy (into a box of 32 x 32) of a source of these bytes.
    QByteArray Copy(const std::string& Name, const std::string& Bytes, QString* CopyPath = nullptr) {
        const QString source = Path(QString::fromStdString("src-" + Name));
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes.data(), qint64(Bytes.size()));
        f.close();
        QString copy = Path(QString::fromStdString(Name));
        EXPECT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        EXPECT_TRUE(copy.endsWith(".psd"));
        if (CopyPath) *CopyPath = copy;
        return copytest::Contents(copy);
    }
};

// IPTC datasets of records 1, 2 and 3, padded with zeros as some programs store them: the data the
// digest (1061) was taken of, which the copy keeps only when it keeps these bytes.
const std::string kIPTC = std::string("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8) +
                          std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) +
                          std::string("\x1C\x02\x78\x00\x07", 5) + "Caption" +
                          std::string("\x1C\x03\x00\x00\x02\x00\x01\x00\x00\x00", 10);
// A trailer of datasets after the document: record 2's 221 and 222, their length, the signature.
const std::string kTrailer = std::string("\x1C\x02\xDD\x00\x04\x00\x00\x00\x01", 9) +
                             std::string("\x1C\x02\xDE\x00\x04\x00\x00\x00\x06", 9) +
                             std::string("\x00\x00\x00\x12", 4) + "cbipcbbl";

TEST_F(ScaledPsdCopyTest, TheCopyKeepsTheResourcesThatDoNotDescribeWhatItLacks) {
    const struct {
        uint16_t id;
        std::string data;
        bool kept;  // in the 4-channel copy of a 4-channel source
        bool keptOfFive;  // in the 4-channel copy of a source with a second extra channel
    } table[] = {
        {1005, std::string("\x00\x00\x00\x01\x00\x01\x00\x01\x00\x00\x00\x01\x00\x01\x00\x01", 16), true, true},
        {1033, std::string(40, '\x07'), false, false},
        {1036, std::string(40, '\x07'), false, false},
        {1037, std::string("\x00\x00\x00\x1E", 4), true, true},
        {1049, std::string("\x00\x00\x00\x1E", 4), true, true},
        {1034, std::string("\x01", 1), true, true},
        {1035, "https://example.org/", true, true},
        {1054, std::string("\x00\x00\x00\x00", 4), true, true},
        {1057, std::string("\x00\x00\x00\x01\x01\x00\x00\x00\x02\x00W\x00r\x00\x00\x00\x00\x00\x00\x00\x01", 21), true,
         true},
        {1062, std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x3F\x80\x00\x00", 14), true, true},
        {1064, std::string("\x00\x00\x00\x02\x3F\xF0\x00\x00\x00\x00\x00\x00", 12), true, true},
        {1028, kIPTC, true, true},
        {1061, std::string(16, '\x5A'), true, true},
        {1006, "\x0CTransparency", true, false},
        {1045, std::string("\x00\x00\x00\x01\x00T\x00\x00", 8), true, false},
        {1053, std::string("\x00\x00\x00\x07", 4), true, false},
        {1024, std::string("\x00\x01", 2), false, false},
        {1026, std::string("\x00\x00\x00\x00", 4), false, false},
        {1069, std::string("\x00\x01\x00\x00\x00\x03", 6), false, false},
    };
    std::string resources;
    for (const auto& r : table) resources += Resource(r.id, r.data);
    const auto colour = [](int c, int x, int y) { return uint8_t(c == 0 ? x * 4 : c == 1 ? y * 8 : 0x60); };

    for (const int channels : {4, 5}) {
        SCOPED_TRACE(channels);
        QString path;
        const QByteArray copy = Copy("rgba" + std::to_string(channels) + ".psd",
                                     Document(3, channels, 64, 32, resources, colour, kTrailer), &path);
        ASSERT_GE(copy.size(), 26);
        EXPECT_EQ(HeaderWord(copy, 12), 4);  // colours and the transparency
        EXPECT_EQ(HeaderWord(copy, 24), 3);
        const std::multimap<uint16_t, std::string> found = Resources(copy);
        for (const auto& r : table) {
            SCOPED_TRACE(r.id);
            const bool kept = channels == 4 ? r.kept : r.keptOfFive;
            EXPECT_EQ(found.count(r.id), kept ? 1u : 0u);
            if (kept && found.count(r.id) > 0) EXPECT_EQ(found.find(r.id)->second, r.data);
        }
        EXPECT_TRUE(copy.endsWith(QByteArray(kTrailer.data(), int(kTrailer.size()))));

        TIEBitmap read;
        auto io = TRovodErIO::CreateFromBitmap(&read);
        io->LoadFromFile(path.toStdString());
        ASSERT_FALSE(io->GetAborting());
        ASSERT_EQ(read.GetWidth(), 32);
        ASSERT_TRUE(read.HasAlphaChannel());
        EXPECT_EQ(read.GetAlpha(4, 8), 255);
        EXPECT_EQ(read.GetAlpha(27, 8), 0);

        if (!imaging_test::HaveTool("exiftool")) continue;
        EXPECT_EQ(Exiftool(path, "-PhotoMechanic:Tagged -PhotoMechanic:ColorClass -IPTC:Caption-Abstract"),
                  "1\n6\nCaption\n");
    }
}

// A grey photo's copy is grey, and one without a resolution resource gets none: readers then
// assume for the copy what they assumed for the photo.
TEST_F(ScaledPsdCopyTest, AGreyPhotoWithoutResolutionGivesAGreyCopyWithoutOne) {
    const std::string angle = Resource(1037, std::string("\x00\x00\x00\x78", 4));
    const QByteArray copy =
        Copy("grey.psd", Document(1, 1, 64, 32, angle, [](int, int x, int y) { return uint8_t(x * 3 + y); }));
    ASSERT_GE(copy.size(), 26);
    EXPECT_EQ(HeaderWord(copy, 12), 1);
    EXPECT_EQ(HeaderWord(copy, 24), 1);
    const std::multimap<uint16_t, std::string> found = Resources(copy);
    EXPECT_EQ(found.count(1005), 0u);
    ASSERT_EQ(found.count(1037), 1u);
    EXPECT_EQ(found.find(1037)->second, std::string("\x00\x00\x00\x78", 4));
}

} // namespace
