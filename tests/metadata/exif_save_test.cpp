// Saving Exif data: the block layout, the JPEG and TIFF write-back, failures that must leave the
// user's file whole, and round trips over the corpus.
#include "imaging/container/iebitmap.h"
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/jpegsegments.h"
#include "metadata/tiffrewriter.h"
#include "metadata/xmppacket.h"
#include "metadata/bytebuilder.h"
#include "metadata/exiftoolrun.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace metadata {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "exifsave-XXXXXX").string();
        fPath = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(fPath, fs::perms::owner_all, ec);
        fs::remove_all(fPath, ec);
    }
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

// A minimal JPEG: SOI, APP0, SOF0 of 16 x 8, SOS and a few scan bytes, EOI.
std::vector<uint8_t> TinyJPEG() {
    testing::ByteBuilder b;
    b.Bytes({0xFF, 0xD8});
    b.Segment(0xE0, testing::BytesOf(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    b.Segment(0xC0, {8, 0, 8, 0, 16, 1, 1, 0x11, 0});
    b.Segment(0xDA, {1, 1, 0, 0, 63, 0});
    b.Bytes({0x12, 0x34, 0x56, 0xFF, 0x00, 0x78});
    b.Bytes({0xFF, 0xD9});
    return b;
}

// The bytes from the start of scan on: the picture data a metadata save must never touch.
std::vector<uint8_t> ScanData(const std::vector<uint8_t>& jpeg) {
    platform::TMemoryStream s(jpeg);
    auto parser = JPEGHeader(s, JPEGMarkers({jmStartOfScan}));
    if (!parser->MoveNext()) return {};
    return {jpeg.begin() + parser->Current()->Offset(), jpeg.end()};
}

TEST(ExifSave, BlockWithGeneralTagsOnly) {
    TExifData data;
    data.SetImageDescription("a picture of things");
    platform::TMemoryStream block;
    data.SaveToStream(block);
    const auto bytes = testing::AllBytes(block);
    ASSERT_GE(bytes.size(), 8u + 18u);
    EXPECT_EQ(bytes[0], 'I');
    EXPECT_EQ(bytes[4], 8);  // the General directory right after the header
    // one entry, then the next-directory offset 0, then the text
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 22, bytes.begin() + 26), (std::vector<uint8_t>{0, 0, 0, 0}));
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    EXPECT_EQ(back.ImageDescription(), "a picture of things");
    platform::TMemoryStream again;
    back.SaveToStream(again);  // the pointer tags a save adds are no change of the data
    EXPECT_FALSE(back.Modified());
}

TEST(ExifSave, ValuesStartOnEvenOffsets) {
    TExifData data;
    data.SetCameraMake("abcd");     // 5 bytes with the terminator
    data.SetCameraModel("efghij");  // 7
    data.SetSoftware("klmnopqr");   // 9
    platform::TMemoryStream block;
    data.SaveToStream(block);
    block.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(block);
    TTiffParserEnumerator e = parser->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    for (const TTiffTagInfo& info : e.Current()->TagInfo()) EXPECT_EQ(info.DataOffset % 2, 0u) << info.ID;
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    EXPECT_EQ(back.Software(), "klmnopqr");
}

// The main directory moves behind the maker note, onto an even offset when the note's size is odd.
TEST(ExifSave, MakerNoteKeepsItsPlaceAndTheMainDirectoryMovesBehindIt) {
    for (const std::string note : {"MAKERNOT", "MAKERNO"}) {
        SCOPED_TRACE(note);
        testing::ByteBuilder b(TEndianness::SmallEndian);
        b.Text("II").Word(42).Long(8);
        b.Word(1).Entry(34665, 4, 1, 26).Long(0);
        b.Word(1).Entry(37500, 7, static_cast<uint32_t>(note.size()), 44).Long(0);
        b.Text(note);
        platform::TMemoryStream source(b.Data());
        TExifData data;
        data.LoadFromStream(source);
        data.SetImageDescription(std::string(100, 'd'));  // the main directory now reaches the maker note
        platform::TMemoryStream block;
        data.SaveToStream(block);
        const auto bytes = testing::AllBytes(block);
        ASSERT_GE(bytes.size(), 44 + note.size());
        EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 44 + static_cast<std::ptrdiff_t>(note.size())), note);
        block.SetPosition(0);
        TTiffParserEnumerator e = ParseTiff(block)->GetEnumerator();
        ASSERT_TRUE(e.MoveNext());
        EXPECT_GE(e.Current()->TagInfo().at(0).HeaderOffset, 44 + note.size());
        EXPECT_EQ(e.Current()->TagInfo().at(0).HeaderOffset % 2, 0u);
        for (const TTiffTagInfo& info : e.Current()->TagInfo()) EXPECT_EQ(info.DataOffset % 2, 0u) << info.ID;
        block.SetPosition(0);
        TExifData back;
        back.LoadFromStream(block);
        EXPECT_EQ(back.ImageDescription(), std::string(100, 'd'));
        ASSERT_NE(back[TExifSectionKind::esDetails].Find(37500), nullptr);
        EXPECT_EQ(back[TExifSectionKind::esDetails].Find(37500)->OriginalDataOffset(), 44u);
    }
}

// A Nikon maker note whose count leaves out its 10-byte header, as some cameras write it: its bit
// depth value and its (empty) scan directory lie past the count. Read from the block, the note takes
// them; a save that puts the thumbnail's directory behind the note leaves them where they point.
TEST(ExifSave, AMakerNoteCountedShortKeepsWhatItsPointersReach) {
    testing::ByteBuilder note(TEndianness::SmallEndian);
    note.Text(std::string_view("Nikon\0\2\x10\0\0", 10)).Text("II").Word(42).Long(8);
    note.Word(2).Entry(0x0E10, 4, 1, 46).Entry(0x0E22, 3, 4, 38).Long(0);  // directory at 18, ends at 48
    note.Word(8).Word(8).Word(8).Word(0);                                    // bit depth at 48
    note.Word(0).Long(0);                                                    // scan directory at 56
    const std::vector<uint8_t> whole = note;
    ASSERT_EQ(whole.size(), 62u);

    testing::ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8);
    b.Word(1).Entry(34665, 4, 1, 26).Long(0);
    b.Word(1).Entry(37500, 7, 52, 44).Long(0);  // counted without the header
    b.Append(whole);
    platform::TMemoryStream source(b.Data());
    TExifData data;
    data.LoadFromStream(source);
    auto bitDepth = [](TExifData& exif) {
        const TExifTag* tag = exif[TExifSectionKind::esMakerNote].Find(0x0E22);
        return tag ? tag->Bytes() : std::vector<uint8_t>{};
    };
    EXPECT_EQ(bitDepth(data), (std::vector<uint8_t>{8, 0, 8, 0, 8, 0, 0, 0}));

    data.SetThumbnail(TinyJPEG());
    platform::TMemoryStream block;
    data.SaveToStream(block);
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    ASSERT_NE(back[TExifSectionKind::esDetails].Find(37500), nullptr);
    EXPECT_EQ(back[TExifSectionKind::esDetails].Find(37500)->Bytes(), whole);
    EXPECT_EQ(bitDepth(back), (std::vector<uint8_t>{8, 0, 8, 0, 8, 0, 0, 0}));
    EXPECT_EQ(back.ThumbnailData(), TinyJPEG());
}

// A maker note takes the bytes its pointers reach past its count up to 64 KiB of them: a value that
// ends 64 KiB past the count is taken, one 70,000 bytes past is left where it is.
TEST(ExifSave, AMakerNoteTakesAtMost64KiBPastItsCount) {
    for (const int64_t past : {int64_t{65536}, int64_t{65537}, int64_t{70000}}) {
        SCOPED_TRACE(past);
        constexpr uint32_t kCount = 36, kNoteAt = 44;  // the header, one entry and the link
        const uint32_t valueAt = kCount + static_cast<uint32_t>(past) - 8;  // 8 bytes, from the note's start
        testing::ByteBuilder note(TEndianness::SmallEndian);
        note.Text(std::string_view("Nikon\0\2\x10\0\0", 10)).Text("II").Word(42).Long(8);
        note.Word(1).Entry(0x0E22, 3, 4, valueAt - 10).Long(0);
        note.Zeros(valueAt - note.Size()).Word(8).Word(8).Word(8).Word(0).Zeros(16);
        testing::ByteBuilder b(TEndianness::SmallEndian);
        b.Text("II").Word(42).Long(8);
        b.Word(1).Entry(34665, 4, 1, 26).Long(0);
        b.Word(1).Entry(37500, 7, kCount, kNoteAt).Long(0);
        ASSERT_EQ(b.Size(), kNoteAt);
        b.Append(note);
        platform::TMemoryStream source(b.Data());
        TExifData data;
        data.LoadFromStream(source);
        const TExifTag* makerNote = data[TExifSectionKind::esDetails].Find(37500);
        ASSERT_NE(makerNote, nullptr);
        EXPECT_EQ(makerNote->Bytes().size(), past <= 65536 ? kCount + past : kCount);
    }
}

// IPTC and XMP in a big-endian TIFF are bytes whatever type their writer declared (IPTC as LONG, as
// most writers do): read as they are, and XMP written back as BYTE.
TEST(ExifSave, IPTCAndXMPOfABigEndianTiffAreBytes) {
    const std::string caption = "Boats at harbor";  // 20 bytes as a data set: five LONGs
    testing::ByteBuilder b(TEndianness::BigEndian);
    b.Text("MM").Word(42).Long(8);
    b.Word(3).Entry(273, 4, 1, 100).Entry(279, 4, 1, 4).Entry(33723, 4, 5, 60).Long(0);
    b.Zeros(60 - b.Size()).Bytes({0x1C, 2, 120, 0, uint8_t(caption.size())}).Text(caption);
    b.Zeros(100 - b.Size()).Text("PIX1");
    TempDir dir;
    const fs::path file = dir.Path() / "big.tif";
    WriteFile(file, b);

    TIPTCData iptc;
    ASSERT_TRUE(iptc.LoadFromGraphic(file.string()));
    EXPECT_EQ(iptc.CaptionOrAbstract(), caption);
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(file.string()));
    EXPECT_EQ(exif.EmbeddedIPTC().CaptionOrAbstract(), caption);

    auto xmpType = [&] {
        const auto bytes = ReadFile(file);
        platform::TMemoryStream s(bytes);
        TTiffParserEnumerator pages = ParseTiff(s)->GetEnumerator();
        ITiffTagPtr tag;
        EXPECT_TRUE(pages.MoveNext() && pages.Current()->FindTag(700, tag));
        return tag ? tag->DataType() : TTiffDataType::tdUndefined;
    };
    TXMPPacket xmp;
    xmp.UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", 3);
    xmp.SaveToGraphic(file.string());
    EXPECT_EQ(xmpType(), TTiffDataType::tdByte);
    ASSERT_TRUE(exif.LoadFromGraphic(file.string()));
    exif.XMPPacket().UpdateProperty(TXMPNamespace::xsXMPBasic, "Rating", 4);
    exif.SaveToGraphic(file.string());
    EXPECT_EQ(xmpType(), TTiffDataType::tdByte);
    ASSERT_TRUE(iptc.LoadFromGraphic(file.string()));
    EXPECT_EQ(iptc.CaptionOrAbstract(), caption);
}

// A one-pixel TIFF in `order`, with `iptc` as tag 33723 of LONGs (padded with zeros) when given.
std::vector<uint8_t> OnePixelTiff(TEndianness order, const std::vector<uint8_t>& iptc = {}) {
    testing::ByteBuilder b(order);
    b.Text(order == TEndianness::BigEndian ? "MM" : "II").Word(42).Long(8);
    constexpr uint32_t kPixel = 200, kIPTC = 204;
    // a SHORT sits in the first two bytes of the value field
    auto shortValue = [order](uint32_t v) { return order == TEndianness::BigEndian ? v << 16 : v; };
    b.Word(iptc.empty() ? 9 : 10);
    b.Entry(256, 3, 1, shortValue(1)).Entry(257, 3, 1, shortValue(1)).Entry(258, 3, 1, shortValue(8));
    b.Entry(259, 3, 1, shortValue(1)).Entry(262, 3, 1, shortValue(1)).Entry(273, 4, 1, kPixel);
    b.Entry(277, 3, 1, shortValue(1)).Entry(278, 4, 1, 1).Entry(279, 4, 1, 1);
    if (!iptc.empty()) b.Entry(33723, 4, static_cast<uint32_t>((iptc.size() + 3) / 4), kIPTC);
    b.Long(0);
    b.Zeros(kPixel - b.Size()).Bytes({0x80, 0, 0, 0});
    b.Append(iptc).Zeros((4 - iptc.size() % 4) % 4);
    return b;
}

std::vector<uint8_t> CaptionDataSet(const std::string& caption) {
    testing::ByteBuilder b;
    b.Bytes({0x1C, 2, 120}).Word(static_cast<uint16_t>(caption.size())).Text(caption);
    return b;
}

// An IPTC block written into a TIFF goes as LONGs, the form readers expect, its bytes as they are in
// either byte order (and padded to whole LONGs): by the IPTC data's save, by the Exif data's save, and
// by a copy that takes the source's block into another file.
TEST(ExifSave, IPTCInATiffIsWrittenAsLongsWithItsBytesUnturned) {
    const std::string caption = "Boats at harbor";     // 20 bytes as a data set: five LONGs
    const std::string changed = "Boats at harbor!!";   // 22 bytes: padded to six LONGs
    enum TSave { kIPTCSave, kExifSave, kCopy };
    TempDir dir;
    for (TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian})
        for (TSave save : {kIPTCSave, kExifSave, kCopy}) {
            const std::string name = std::string(order == TEndianness::BigEndian ? "MM" : "II") +
                                     (save == kIPTCSave ? " IPTC save" : save == kExifSave ? " Exif save" : " copy");
            const fs::path source = dir.Path() / "source.tif", file = dir.Path() / "saved.tif";
            WriteFile(source, OnePixelTiff(order, CaptionDataSet(caption)));
            std::string expected = changed;
            if (save == kIPTCSave) {
                fs::copy_file(source, file, fs::copy_options::overwrite_existing);
                TIPTCData iptc;
                ASSERT_TRUE(iptc.LoadFromGraphic(file.string())) << name;
                iptc.SetCaptionOrAbstract(changed);
                iptc.SaveToGraphic(file.string());
            } else if (save == kExifSave) {
                fs::copy_file(source, file, fs::copy_options::overwrite_existing);
                TExifData exif;
                ASSERT_TRUE(exif.LoadFromGraphic(file.string())) << name;
                exif.EmbeddedIPTC().SetCaptionOrAbstract(changed);
                exif.SaveToGraphic(file.string());
            } else {
                WriteFile(file, OnePixelTiff(order));
                TIPTCData iptc;
                ASSERT_TRUE(iptc.LoadFromGraphic(source.string())) << name;
                iptc.SaveToGraphic(file.string());
                expected = caption;
            }
            const std::vector<uint8_t> bytes = ReadFile(file);
            platform::TMemoryStream stream(bytes);
            ITiffParserPtr parser = ParseTiff(stream);
            TTiffParserEnumerator pages = parser->GetEnumerator();
            ASSERT_TRUE(pages.MoveNext()) << name;
            const auto& entries = pages.Current()->TagInfo();
            const auto entry = std::find_if(entries.begin(), entries.end(), [](const TTiffTagInfo& e) { return e.ID == 33723; });
            ASSERT_NE(entry, entries.end()) << name;
            const std::vector<uint8_t> block = CaptionDataSet(expected);
            EXPECT_EQ(entry->DataType, TTiffDataType::tdLongWord) << name;
            EXPECT_EQ(entry->ElementCount, static_cast<int32_t>((block.size() + 3) / 4)) << name;
            std::vector<uint8_t> padded = block;
            padded.resize(static_cast<size_t>(entry->ElementCount) * 4, 0);
            ASSERT_LE(entry->DataOffset + padded.size(), bytes.size()) << name;
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + entry->DataOffset, bytes.begin() + entry->DataOffset + padded.size()),
                      padded) << name;
            TIPTCData back;
            ASSERT_TRUE(back.LoadFromGraphic(file.string())) << name;
            EXPECT_EQ(back.CaptionOrAbstract(), expected) << name;
            if (const auto report = testing::RunExiftool("-q -validate -warning -a -IPTC:Caption-Abstract -s -s", file)) {
                EXPECT_EQ(report->find("Non-standard format"), std::string::npos) << name << "\n" << *report;
                EXPECT_NE(report->find("Caption-Abstract: " + expected + "\n"), std::string::npos) << name << "\n" << *report;
            }
        }
}

// A TIFF whose first directory repeats an entry (two Software tags, the second a SHORT) is saved with
// the tag once, as read (the first), instead of refusing the save.
// The nine entries of a 1 x 1 grey page whose pixel lies at PixelAt, as the first of a directory.
void OnePixelEntries(testing::ByteBuilder& b, TEndianness Order, uint32_t PixelAt) {
    auto shortValue = [Order](uint32_t v) { return Order == TEndianness::BigEndian ? v << 16 : v; };
    b.Entry(256, 3, 1, shortValue(1)).Entry(257, 3, 1, shortValue(1)).Entry(258, 3, 1, shortValue(8));
    b.Entry(259, 3, 1, shortValue(1)).Entry(262, 3, 1, shortValue(1)).Entry(273, 4, 1, PixelAt);
    b.Entry(277, 3, 1, shortValue(1)).Entry(278, 4, 1, 1).Entry(279, 4, 1, 1);
}

// The file's bytes after Bytes were saved to it by the Exif data with a new camera make.
std::vector<uint8_t> SavedWithNewMake(const fs::path& File, const std::vector<uint8_t>& Bytes) {
    WriteFile(File, Bytes);
    TExifData exif;
    EXPECT_TRUE(exif.LoadFromGraphic(File.string()));
    exif.SetCameraMake("Maker");
    EXPECT_NO_THROW(exif.SaveToGraphic(File.string()));
    return ReadFile(File);
}

TEST(ExifSave, ATiffThatRepeatsATagIsSavedWithItOnce) {
    TempDir dir;
    for (TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian}) {
        SCOPED_TRACE(order == TEndianness::BigEndian ? "MM" : "II");
        testing::ByteBuilder b(order);
        b.Text(order == TEndianness::BigEndian ? "MM" : "II").Word(42).Long(8);
        auto shortValue = [order](uint32_t v) { return order == TEndianness::BigEndian ? v << 16 : v; };
        const uint32_t abc = order == TEndianness::BigEndian ? 0x61626300u : 0x00636261u;  // "abc\0"
        b.Word(11);
        OnePixelEntries(b, order, 200);
        b.Entry(305, 2, 4, abc).Entry(305, 3, 1, shortValue(7));
        b.Long(0);
        b.Zeros(200 - b.Size()).Bytes({0x80, 0, 0, 0});
        const fs::path file = dir.Path() / "repeated.tif";
        const std::vector<uint8_t> bytes = SavedWithNewMake(file, b);
        platform::TMemoryStream stream(bytes);
        TTiffParserEnumerator pages = ParseTiff(stream)->GetEnumerator();
        ASSERT_TRUE(pages.MoveNext());
        const auto& entries = pages.Current()->TagInfo();
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const TTiffTagInfo& e) { return e.ID == 305; }), 1);
        TExifData back;
        ASSERT_TRUE(back.LoadFromGraphic(file.string()));
        EXPECT_EQ(back.Software(), "abc");
        EXPECT_EQ(back.CameraMake(), "Maker");
    }
}

// DOUBLE values of a big-endian TIFF, in its first directory and in its Exif directory, are the same
// numbers after a save: in the file (each 8 bytes turned whole, not as two halves) and as the
// library reads them.
TEST(ExifSave, DoublesOfABigEndianTiffKeepTheirValues) {
    const double scales[] = {0.5, 1234.5678, -3.25e10}, exifValue = 6.02214076e23;
    testing::ByteBuilder b(TEndianness::BigEndian);
    auto doubleBytes = [&b](double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        b.Long(uint32_t(bits >> 32)).Long(uint32_t(bits));
    };
    b.Text("MM").Word(42).Long(8);
    b.Word(11);
    OnePixelEntries(b, TEndianness::BigEndian, 300);
    b.Entry(33550, 12, 3, 200).Entry(34665, 4, 1, 160);
    b.Long(0);
    b.Zeros(160 - b.Size()).Word(1).Entry(50000, 12, 1, 240).Long(0);
    b.Zeros(200 - b.Size());
    for (double v : scales) doubleBytes(v);
    b.Zeros(240 - b.Size());
    doubleBytes(exifValue);
    b.Zeros(300 - b.Size()).Bytes({0x80, 0});
    TempDir dir;
    const std::vector<uint8_t> bytes = SavedWithNewMake(dir.Path() / "doubles.tif", b);
    ASSERT_EQ(bytes[0], 'M');
    platform::TMemoryStream stream(bytes);
    ITiffParserPtr parser = ParseTiff(stream);
    TTiffParserEnumerator pages = parser->GetEnumerator();
    ASSERT_TRUE(pages.MoveNext());
    // The values as the file holds them and as the library reads them.
    auto check = [&](ITiffDirectory& directory, TTiffTagID id, std::vector<double> expected) {
        SCOPED_TRACE(id);
        ITiffTagPtr tag;
        ASSERT_TRUE(directory.FindTag(id, tag));
        ASSERT_EQ(tag->DataType(), TTiffDataType::tdDouble);
        ASSERT_EQ(tag->ElementCount(), int32_t(expected.size()));
        std::vector<double> inFile, read(expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            uint64_t bits = 0;
            for (size_t k = 0; k < 8; ++k) bits = bits << 8 | bytes[tag->OriginalDataOffset() + 8 * i + k];
            double v;
            std::memcpy(&v, &bits, 8);
            inFile.push_back(v);
        }
        tag->Data().SetPosition(0);
        tag->Data().ReadBuffer(read.data(), int64_t(8 * read.size()));
        EXPECT_EQ(inFile, expected);
        EXPECT_EQ(read, expected);
    };
    check(*pages.Current(), 33550, {scales[0], scales[1], scales[2]});
    ITiffTagPtr pointer;
    IFoundTiffDirectoryPtr details;
    ASSERT_TRUE(pages.Current()->FindTag(34665, pointer));
    ASSERT_TRUE(parser->ParseSubDirectory(*pointer, details));
    check(*details, 50000, {exifValue});
}

TEST(ExifSave, EmptySubDirectoriesLoseTheirPointers) {
    TExifData data;
    data.SetDateTimeOriginal(platform::TryEncodeDateTime({2013, 5, 6}, {7, 8, 9}).value());
    data.GPSLatitude().Assign(TTiffLongWordFraction(51, 1), TTiffLongWordFraction(30, 1),
                              TTiffLongWordFraction(15, 1), TGPSLatitudeRef::ltNorth);
    platform::TMemoryStream block;
    data.SaveToStream(block);
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    EXPECT_EQ(back.GPSLatitude().AsString(), "51,30,15N");
    EXPECT_FALSE(back.DateTimeOriginal().MissingOrInvalid());

    back[TExifSectionKind::esGPS].Clear();
    platform::TMemoryStream again;
    back.SaveToStream(again);
    EXPECT_EQ(back[TExifSectionKind::esGeneral].Find(34853), nullptr);
    EXPECT_NE(back[TExifSectionKind::esGeneral].Find(34665), nullptr);
}

TEST(ExifSave, ThumbnailEndsTheBlock) {
    TExifData data;
    data.SetOrientation(TTiffOrientation::toRightTop);
    data.SetThumbnail(TinyJPEG());
    platform::TMemoryStream block;
    data.SaveToStream(block);
    const auto bytes = testing::AllBytes(block);
    const auto thumb = TinyJPEG();
    ASSERT_GT(bytes.size(), thumb.size());
    EXPECT_TRUE(std::equal(thumb.begin(), thumb.end(), bytes.end() - static_cast<std::ptrdiff_t>(thumb.size())));
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    EXPECT_EQ(back.ThumbnailData(), thumb);
    EXPECT_EQ(back.Orientation(), TTiffOrientation::toRightTop);
}

TEST(ExifSave, JPEGKeepsPictureDataAndGainsExif) {
    TempDir dir;
    const fs::path file = dir.Path() / "tiny.jpg";
    WriteFile(file, TinyJPEG());
    TExifData data;
    data.SetUserRating(TWindowsStarRating::urThreeStars);
    data.SetExifImageWidth(TLongWordTagValue(1));
    data.SaveToGraphic(file.string());
    const auto saved = ReadFile(file);
    EXPECT_EQ(ScanData(saved), ScanData(TinyJPEG()));
    TExifData back;
    ASSERT_TRUE(back.LoadFromGraphic(file.string()));
    EXPECT_EQ(back.UserRating(), TWindowsStarRating::urThreeStars);
    EXPECT_EQ(back.ExifImageWidth().Value(), 16u);  // taken from the frame header on save
    EXPECT_EQ(back.ExifImageHeight().Value(), 8u);
}

TEST(ExifSave, OversizedExifBlockIsRefusedAndTheFileKept) {
    TempDir dir;
    const fs::path file = dir.Path() / "tiny.jpg";
    WriteFile(file, TinyJPEG());
    TExifData data;
    data.SetImageDescription(std::string(70000, 'x'));
    EXPECT_THROW(data.SaveToGraphic(file.string()), EVeskExifException);
    EXPECT_EQ(ReadFile(file), TinyJPEG());
}

// A colour picture (a diagonal gradient) as a JPEG made the way thumbnails are; `grain` adds a fixed
// noise of that many levels, which makes the file larger.
std::vector<uint8_t> PictureJPEG(int32_t width, int32_t height, int grain) {
    imaging::TIEBitmap picture(width, height, imaging::TIEPixelFormat::ie24RGB);
    std::minstd_rand noise(7);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.GetScanLine(y);
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int base = (x * 255 / width + y * 255 / height + 80 * c) % 256;
                const int jitter = grain > 0 ? static_cast<int>(noise() % static_cast<unsigned>(grain)) : 0;
                row[3 * x + c] = static_cast<uint8_t>(std::min(255, base + jitter));
            }
    }
    TExifThumbnail jpeg;
    DrawGraphicToJPEG(&picture, jpeg, width, height);
    return jpeg.Bytes();
}

std::pair<uint16_t, uint16_t> FrameSize(const std::vector<uint8_t>& jpeg) {
    platform::TMemoryStream s(jpeg);
    uint16_t w = 0, h = 0;
    TryReadJPEGFrameSize(s, w, h);
    return {w, h};
}

// A thumbnail of 640 x 480 pixels and about 90 KB, as some cameras and programs make them.
std::vector<uint8_t> LargeThumbnail() {
    std::vector<uint8_t> jpeg = PictureJPEG(640, 480, 28);
    EXPECT_EQ(FrameSize(jpeg), (std::pair<uint16_t, uint16_t>{640, 480}));
    EXPECT_GT(jpeg.size(), 85000u);
    EXPECT_LT(jpeg.size(), 100000u);
    return jpeg;
}

TEST(ExifSave, FailingSaveLeavesTheOriginalWhole) {
    // A TIFF whose second strip runs past the end: the rewrite fails while copying image data.
    testing::ByteBuilder b(TEndianness::SmallEndian);
    b.Text("II").Word(42).Long(8).Word(2);
    b.Entry(273, 4, 1, 40).Entry(279, 4, 1, 1000).Long(0);
    b.Zeros(40 - b.Size()).Text("strip");
    TempDir dir;
    const fs::path file = dir.Path() / "cut.tif";
    WriteFile(file, b);
    TExifData data;
    ASSERT_TRUE(data.LoadFromGraphic(file.string()));
    data.SetImageDescription("changed");
    EXPECT_THROW(data.SaveToGraphic(file.string()), platform::EReadError);
    EXPECT_EQ(ReadFile(file), b.Data());
    EXPECT_EQ(fs::directory_iterator(dir.Path())->path(), file);  // no temporary file left behind
}

// Saves a changed description into `file` in a child process after `prepare` ran there: 0 when the
// save raised, 1 when it succeeded, 3 when `prepare` could not set the child up.
int SaveInChild(const fs::path& file, size_t descriptionSize, const std::function<bool()>& prepare) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!prepare()) ::_exit(3);
        try {
            TExifData data;
            data.SetImageDescription(std::string(descriptionSize, 'd'));
            data.SaveToGraphic(file.string());
        } catch (const std::exception&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExifSave, ReadOnlyFolderLeavesTheOriginalWhole) {
    TempDir dir;
    const fs::path file = dir.Path() / "tiny.jpg";
    WriteFile(file, TinyJPEG());
    ::chmod(dir.Path().c_str(), 0555);
    // Root writes anywhere: the save runs in a child that drops to an unprivileged user.
    const int result = SaveInChild(file, 10, [] {
        return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
    });
    if (result == 3) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(result, 0) << "the save must fail in a read-only folder";
    EXPECT_EQ(ReadFile(file), TinyJPEG());
}

TEST(ExifSave, FullDiskLeavesTheOriginalWhole) {
    TempDir dir;
    const fs::path file = dir.Path() / "tiny.jpg";
    WriteFile(file, TinyJPEG());
    // A file-size limit just above the original makes the new copy's write fail as on a full disk.
    const int result = SaveInChild(file, 500, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{TinyJPEG().size() + 16, TinyJPEG().size() + 16};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    if (result == 3) GTEST_SKIP() << "cannot limit the file size";
    EXPECT_EQ(result, 0) << "the save must report the failed write";
    EXPECT_EQ(ReadFile(file), TinyJPEG());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(ExifSave, SettersWriteTheirTagsAndFollowExistingXMP) {
    TExifData data;
    data.XMPPacket().SetRawXML("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                               "<rdf:Description xmlns:exif='http://ns.adobe.com/exif/1.0/'"
                               " xmlns:tiff='http://ns.adobe.com/tiff/1.0/' exif:FNumber='1/1'"
                               " exif:MeteringMode='1' tiff:Make='old'/></rdf:RDF>");
    data.SetCameraMake("Maker");
    data.SetFNumber(TTiffLongWordFraction(28, 10));
    data.SetExposureBiasValue(TTiffLongIntFraction(-1, 3));
    data.SetMeteringMode(5);
    data.SetLensModel("Lens");
    data.SetColorSpace(1);
    EXPECT_EQ(data.CameraMake(), "Maker");
    EXPECT_EQ(data.FNumber(), TTiffLongWordFraction(28, 10));
    EXPECT_EQ(data.ExposureBiasValue(), TTiffLongIntFraction(-1, 3));
    EXPECT_EQ(data.MeteringMode(), 5);
    EXPECT_EQ(data.LensModel(), "Lens");
    EXPECT_EQ(data.ColorSpace(), 1);
    TXMPSchema* exif;
    ASSERT_TRUE(data.XMPPacket().FindSchema(TXMPNamespace::xsExif, exif));
    EXPECT_EQ(exif->Properties("FNumber").ReadValue(), "28/10");
    EXPECT_EQ(exif->Properties("MeteringMode").ReadValue(), "5");
    TXMPProperty* absent;
    EXPECT_FALSE(exif->FindProperty("ExposureBiasValue", absent));
    data.SetMeteringMode(-1);
    EXPECT_EQ(data.MeteringMode(), -1);
    EXPECT_FALSE(exif->FindProperty("MeteringMode", absent));
    TXMPSchema* tiff;
    ASSERT_TRUE(data.XMPPacket().FindSchema(TXMPNamespace::xsTIFF, tiff));
    EXPECT_EQ(tiff->Properties("Make").ReadValue(), "Maker");
}

TEST(ExifSave, SettersWithRulesOfTheirOwnSurviveASave) {
    TExifData data;
    data.SetAuthor("Ann Smith");  // no tag 315 yet: the UTF-16 tag
    data[TExifSectionKind::esGeneral].SetStringValue(315, "x");
    data.SetAuthor("Bob ");  // tag 315 exists: plain text, a last blank kept
    data.SetGPSDateTimeUTC(platform::TryEncodeDateTime({2020, 2, 29}, {23, 59, 58}).value());
    data.SetGPSSpeedRef(TGPSSpeedRef::srKnots);
    data.SetGPSAltitudeRef(TGPSAltitudeRef::alBelowSeaLevel);
    data.SetSubjectLocation({12, 34});
    data.SetOffsetSchema(TLongIntTagValue(-120));
    data.SetFileSource(TExifFileSource::fsDigitalCamera);
    platform::TMemoryStream block;
    data.SaveToStream(block);
    block.SetPosition(0);
    TExifData back;
    back.LoadFromStream(block);
    EXPECT_EQ(back.Author(), "Bob ");
    EXPECT_EQ(back[TExifSectionKind::esGeneral].GetStringValue(315), "Bob ");
    EXPECT_DOUBLE_EQ(back.GPSDateTimeUTC().Value(), platform::TryEncodeDateTime({2020, 2, 29}, {23, 59, 58}).value());
    EXPECT_EQ(back.GPSSpeedRef(), TGPSSpeedRef::srKnots);
    EXPECT_EQ(back.GPSAltitudeRef(), TGPSAltitudeRef::alBelowSeaLevel);
    EXPECT_EQ(back.SubjectLocation(), (TSmallPoint{12, 34}));
    EXPECT_EQ(back.OffsetSchema().Value(), -120);
    EXPECT_EQ(back.FileSource(), TExifFileSource::fsDigitalCamera);
    EXPECT_EQ(back[TExifSectionKind::esDetails].Find(41728)->DataType(), TTiffDataType::tdUndefined);
    back.SetGPSSpeedRef(TGPSSpeedRef::srMissingOrInvalid);
    EXPECT_EQ(back[TExifSectionKind::esGPS].Find(12), nullptr);
    back.SetAuthor("J\xC3\xB8rn");  // beyond ASCII: only the UTF-16 tag
    EXPECT_EQ(back[TExifSectionKind::esGeneral].Find(315), nullptr);
    EXPECT_EQ(back.Author(), "J\xC3\xB8rn");
}

// Rewrite reads every property and writes it back: the values read afterwards are the same.
TEST(ExifSave, RewriteKeepsTheValuesOfTheCorpus) {
    const fs::path corpus = GLIMMER_CORPUS_DIR;
    if (corpus.empty() || !fs::exists(corpus / "exif-samples")) GTEST_SKIP() << "corpus not available";
    int rewritten = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "exif-samples")) {
        if (entry.path().extension() != ".jpg") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TExifData data;
        try {
            if (!data.LoadFromGraphic(entry.path().string())) continue;
        } catch (const platform::Exception&) {
            continue;
        }
        auto values = [](TExifData& d) {
            return d.CameraMake() + "|" + d.CameraModel() + "|" + std::to_string(d.DateTimeOriginal().Value()) + "|" +
                   d.FNumber().AsString() + "|" + d.ExposureTime().AsString() + "|" + d.ISOSpeedRatings().AsString() +
                   "|" + std::to_string(static_cast<int>(d.Orientation())) + "|" + d.GPSLatitude().AsString() + "|" +
                   d.Resolution().ToString() + "|" + std::to_string(d.MeteringMode()) + "|" + d.ExifVersion().AsString();
        };
        const std::string before = values(data);
        try {
            data.Rewrite();
        } catch (const ENotOnlyASCIIError&) {
            continue;  // a text the file stores beyond ASCII cannot be written back into an ASCII tag
        }
        ++rewritten;
        EXPECT_EQ(values(data), before);
        platform::TMemoryStream block;
        data.SaveToStream(block);
        block.SetPosition(0);
        TExifData back;
        back.LoadFromStream(block);
        EXPECT_EQ(values(back), before);
    }
    EXPECT_GT(rewritten, 10);
}

TEST(ExifSave, TiffKeepsGeneralValuesAndLaterPages) {
    // Two pages; the first has make, resolution and an old Exif pointer that must not survive.
    testing::ByteBuilder b(TEndianness::BigEndian);
    b.Text("MM").Word(42).Long(8);
    b.Word(5);
    b.Entry(271, 2, 4, 0x41424300);         // "ABC"
    b.Entry(273, 4, 1, 200);
    b.Entry(279, 4, 1, 4);
    b.Entry(282, 5, 1, 100);
    b.Entry(296, 3, 1, 2u << 16);
    b.Long(120);
    b.Zeros(100 - b.Size()).Long(72).Long(1);
    b.Zeros(120 - b.Size()).Word(3);
    b.Entry(273, 4, 1, 204);
    b.Entry(279, 4, 1, 4);
    b.Entry(282, 5, 1, 100);
    b.Long(0);
    b.Zeros(200 - b.Size()).Text("PIX1").Text("PIX2");
    TempDir dir;
    const fs::path file = dir.Path() / "pages.tif";
    WriteFile(file, b);

    TExifData data;
    ASSERT_TRUE(data.LoadFromGraphic(file.string()));
    data.SetOrientation(TTiffOrientation::toBottomRight);
    data.SetDateTimeOriginal(platform::TryEncodeDateTime({2020, 1, 2}, {3, 4, 5}).value());
    data.SaveToGraphic(file.string());

    TExifData back;
    ASSERT_TRUE(back.LoadFromGraphic(file.string()));
    EXPECT_EQ(back.CameraMake(), "ABC");
    EXPECT_EQ(back.Orientation(), TTiffOrientation::toBottomRight);
    EXPECT_EQ(back.Resolution().X(), TTiffLongWordFraction(72, 1));
    EXPECT_FALSE(back.DateTimeOriginal().MissingOrInvalid());

    const auto bytes = ReadFile(file);
    platform::TMemoryStream s(bytes);
    ITiffParserPtr parser = ParseTiff(s);
    TTiffParserEnumerator pages = parser->GetEnumerator();
    std::vector<std::string> pixels;
    while (pages.MoveNext()) {
        ITiffTagPtr offsets, res;
        ASSERT_TRUE(pages.Current()->FindTag(273, offsets));
        EXPECT_TRUE(pages.Current()->FindTag(282, res)) << "page " << pages.Current()->Index();
        const uint32_t at = GetTagLongWords(*offsets)[0];
        pixels.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at, 4);
    }
    EXPECT_EQ(pixels, (std::vector<std::string>{"PIX1", "PIX2"}));
}

TEST(ExifSave, UnsupportedGraphicIsRefused) {
    platform::TMemoryStream graphic(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'});
    TExifData data;
    EXPECT_THROW(data.SaveToGraphic(graphic), EUnsupportedGraphicFormat);
}

// Tags exiftool reports, per file: "Group:Tag" -> value (numbers as stored, -n), or nothing when
// exiftool is not installed.
using TToolReport = std::map<std::string, std::map<std::string, std::string>>;

std::optional<TToolReport> ExiftoolReport(const fs::path& folder) {
    const std::string command = "exiftool -q -q -a -G1 -s -n -args -m '" + folder.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    TToolReport report;
    std::string current;
    char line[65536];
    bool any = false;
    while (std::fgets(line, sizeof line, pipe)) {
        any = true;
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.rfind("-System:FileName=", 0) == 0) current = text.substr(17);
        const size_t eq = text.find('=');
        if (text.empty() || text[0] != '-' || eq == std::string::npos || current.empty()) continue;
        // tags reported twice (-a: a second XMP packet in a resource block) are kept in order
        std::string& value = report[current][text.substr(1, eq - 1)];
        value += (value.empty() ? "" : " | ") + text.substr(eq + 1);
    }
    const int status = ::pclose(pipe);
    if (!any || status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) return std::nullopt;
    return report;
}

// What a save may change: the values set, where things are stored, and the file's own data.
bool MayChange(const std::string& key) {
    static const char* const kChanged[] = {
        "DateTimeOriginal", "Orientation", "Rating", "Title", "Subject", "XMPToolkit", "RatingPercent", "UserComment", "XPComment", "Keywords", "GPSLatitude",
        "GPSLatitudeRef", "GPSVersionID", "GPSPosition", "StripOffsets", "ThumbnailOffset", "TileOffsets",
        "ExifOffset", "GPSInfo", "InteropOffset", "FileSize", "FileModifyDate", "FileAccessDate",
        "FileInodeChangeDate", "FilePermissions", "Directory", "CodedCharacterSet", "ApplicationRecordVersion",
        "CurrentIPTCDigest", "IPTCDigest", "ExifByteOrder", "Warning", "SubfileType", "PreviewImageStart",
        "OtherImageStart", "SPIFF:XResolution", "SPIFF:YResolution", "JpgFromRawStart", "ThumbnailImage", "PreviewImage", "Padding", "OffsetSchema",
        // set with the date; the pixel size is taken from the frame header on every JPEG save
        "SubSecTimeOriginal", "SubSecDateTimeOriginal", "ExifImageWidth", "ExifImageHeight",
        "IFD1:Compression",  // a JPEG thumbnail is always marked as one
        // known limits: maker-note values stored beyond the maker note's declared size read what
        // now follows it; a second picture and a SPIFF header located by absolute position
        "NEFBitDepth", "FlashExposureComp", "MPImageStart", "SPIFF:ImageWidth", "SPIFF:ImageHeight"};
    const std::string tag = key.substr(key.find(':') + 1);
    for (const char* name : kChanged)
        if (tag == name || key == name) return true;
    return false;
}

// Every JPEG and TIFF of the corpus: change date, orientation, rating, GPS, comment and IPTC keywords
// on a copy, read them back, and have exiftool confirm that every other tag it reports is unchanged;
// the picture data of a JPEG stays byte for byte.
TEST(ExifSave, CorpusRoundTrips) {
    const fs::path corpus = GLIMMER_CORPUS_DIR;
    if (corpus.empty() || !fs::exists(corpus / "exif-samples")) GTEST_SKIP() << "corpus not available";
    TempDir dir;
    std::map<fs::path, std::vector<uint8_t>> originals;
    for (const char* folder : {"exif-samples", "metadata-samples"}) {
        if (!fs::exists(corpus / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!entry.is_regular_file() || (ext != ".jpg" && ext != ".jpeg" && ext != ".tif" && ext != ".tiff"))
                continue;
            const fs::path copy = dir.Path() / (std::string(folder) + "-" + entry.path().filename().string());
            fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
            originals[copy] = ReadFile(copy);
        }
    }
    const std::optional<TToolReport> before = ExiftoolReport(dir.Path());

    int saved = 0;
    std::set<std::string> edited, withoutThumbnail;
    for (const auto& [copy, original] : originals) {
        SCOPED_TRACE(copy.filename().string());
        const std::string ext = copy.extension().string();
        const bool jpeg = ext == ".jpg" || ext == ".JPG" || ext == ".jpeg";
        TExifData data;
        try {
            if (!data.LoadFromGraphic(copy.string())) continue;
        } catch (const platform::Exception&) {
            continue;  // damaged files are refused when read
        }
        const auto when = platform::TryEncodeDateTime({2021, 7, 14}, {10, 20, 30}).value();
        data.SetDateTimeOriginal(when);
        data.SetOrientation(TTiffOrientation::toRightTop);
        data.SetUserRating(TWindowsStarRating::urFourStars);
        data.SetComments("round trip");
        data.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(51, 1),
                                  TTiffLongWordFraction(24, 1), TGPSLatitudeRef::ltNorth);
        try {
            data.SaveToGraphic(copy.string());
        } catch (const EVeskExifException& e) {
            // refusals (a block too large for one segment) leave the copy whole
            EXPECT_EQ(ReadFile(copy), original) << e.what();
            continue;
        }
        ++saved;
        TExifData back;
        ASSERT_TRUE(back.LoadFromGraphic(copy.string()));
        EXPECT_EQ(back.Orientation(), TTiffOrientation::toRightTop);
        // a TIFF's main directory is read for the tags the Exif data manages there, and the 16-bit
        // rating is not one of them (exiftool checks it below)
        if (jpeg) {
            EXPECT_EQ(back.UserRating(), TWindowsStarRating::urFourStars);
        }
        EXPECT_EQ(back.Comments(), "round trip");
        EXPECT_EQ(back.GPSLatitude().AsString(), "48,51,24N");
        EXPECT_DOUBLE_EQ(back.DateTimeOriginal().Value(), when);
        EXPECT_EQ(back.CameraModel(), data.CameraModel());
        if (jpeg) {
            EXPECT_EQ(ScanData(ReadFile(copy)), ScanData(original));
        }

        TIPTCData iptc;
        iptc.LoadFromGraphic(copy.string());
        iptc.SetKeywords({"alpha", "beta"});
        iptc.SaveToGraphic(copy.string());
        TIPTCData iptcBack;
        iptcBack.LoadFromGraphic(copy.string());
        EXPECT_EQ(iptcBack.Keywords(), (std::vector<std::string>{"alpha", "beta"}));
        TExifData afterIPTC;
        ASSERT_TRUE(afterIPTC.LoadFromGraphic(copy.string()));
        EXPECT_EQ(afterIPTC.Orientation(), TTiffOrientation::toRightTop);

        TXMPPacket xmp;
        try {
            xmp.LoadFromGraphic(copy.string());
        } catch (const EInvalidXMPPacket&) {
            continue;  // a damaged packet is refused when read
        }
        xmp.SetUpdatePolicy(TXMPWritePolicy::xwAlwaysUpdate);
        xmp.UpdateProperty(TXMPNamespace::xsDublinCore, "title", "Round & \"trip\"", TXMPPropertyKind::xpAltArray);
        xmp.UpdateBagProperty(TXMPNamespace::xsDublinCore, "subject", {"alpha", "beta"});
        xmp.SaveToGraphic(copy.string());
        TXMPPacket xmpBack;
        xmpBack.LoadFromGraphic(copy.string());
        TXMPSchema* dc;
        ASSERT_TRUE(xmpBack.FindSchema(TXMPNamespace::xsDublinCore, dc));
        EXPECT_EQ(dc->Properties("title").ReadValue(), "Round & \"trip\"");
        EXPECT_EQ(dc->Properties("subject").ReadValue(), "alpha,beta");
        edited.insert(copy.filename().string());
        if (!data.HasThumbnail()) withoutThumbnail.insert(copy.filename().string());
    }
    EXPECT_GT(saved, 20);

    if (!before) return;  // exiftool not installed
    const std::optional<TToolReport> after = ExiftoolReport(dir.Path());
    ASSERT_TRUE(after);
    for (const std::string& name : edited) {
        SCOPED_TRACE(name);
        const auto& old = before->at(name);
        const auto& now = after->at(name);
        EXPECT_EQ(now.count("IFD0:Orientation") ? now.at("IFD0:Orientation") : "", "6");
        EXPECT_EQ(now.count("IFD0:Rating") ? now.at("IFD0:Rating") : "", "4");
        EXPECT_EQ(now.count("ExifIFD:DateTimeOriginal") ? now.at("ExifIFD:DateTimeOriginal") : "", "2021:07:14 10:20:30");
        EXPECT_EQ(now.count("IPTC:Keywords") ? now.at("IPTC:Keywords") : "", "alpha, beta");
        EXPECT_EQ(now.count("IFD0:XPComment") ? now.at("IFD0:XPComment") : "", "round trip");
        EXPECT_EQ(now.count("GPS:GPSLatitudeRef") ? now.at("GPS:GPSLatitudeRef") : "", "N");
        // the packet of the APP1 segment is the one changed; a copy in a resource block stays
        EXPECT_NE(now.count("XMP-dc:Title") ? now.at("XMP-dc:Title").find("Round & \"trip\"") : std::string::npos,
                  std::string::npos);
        EXPECT_NE(now.count("XMP-dc:Subject") ? now.at("XMP-dc:Subject").find("alpha, beta") : std::string::npos,
                  std::string::npos);
        for (const auto& [key, value] : old) {
            if (MayChange(key)) continue;
            // an empty structure is written as a property holding an empty description
            if (value == "." && key.rfind("XMP-", 0) == 0 && now.count(key) && now.at(key).empty()) continue;
            // a thumbnail that is no JPEG (strips, damaged data) is not carried over, nor its directory
            if (withoutThumbnail.count(name) && (key.rfind("IFD1:", 0) == 0 || key.rfind("Composite:", 0) == 0))
                continue;
            auto it = now.find(key);
            EXPECT_TRUE(it != now.end() && it->second == value)
                << key << " was \"" << value.substr(0, 80) << "\", now "
                << (it == now.end() ? "missing" : "\"" + it->second.substr(0, 80) + "\"");
        }
    }
}

// A small thumbnail that carries a large comment segment: too large although it needs no fitting.
std::vector<uint8_t> SmallThumbnailWithALargeComment() {
    const std::vector<uint8_t> picture = PictureJPEG(120, 90, 0);
    testing::ByteBuilder b;
    b.Bytes({0xFF, 0xD8}).Segment(0xFE, std::vector<uint8_t>(62000, 'c'));
    b.Append(std::vector<uint8_t>(picture.begin() + 2, picture.end()));
    return b;
}

// A photo whose Exif thumbnail is too large for the block's segment saves with the thumbnail fitted
// into 160 x 120 (or, that small already, encoded again); exiftool finds every other tag as it was,
// and the picture data stays byte for byte.
TEST(ExifSave, LargeThumbnailIsShrunkAndEverythingElseKept) {
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> thumbnail;
        std::pair<uint16_t, uint16_t> size;
    } cases[] = {{"640 x 480, 90 KB", LargeThumbnail, {160, 120}},
                 {"120 x 90 with a comment", SmallThumbnailWithALargeComment, {120, 90}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.Path() / "photo.jpg";
        WriteFile(file, PictureJPEG(320, 240, 0));
        {
            TExifData exif;
            exif.SetCameraMake("Glimmer");
            exif.SetCameraModel("T-1");
            exif.SetDateTimeOriginal(platform::TryEncodeDateTime({2021, 7, 14}, {10, 20, 30}).value());
            exif.SetExposureTime(TTiffLongWordFraction(1, 250));
            exif.SetFNumber(TTiffLongWordFraction(28, 10));
            exif.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(51, 1),
                                      TTiffLongWordFraction(24, 1), TGPSLatitudeRef::ltNorth);
            exif.SetThumbnail(PictureJPEG(160, 120, 0));
            auto& ifd1 = exif[TExifSectionKind::esThumbnail];
            ifd1.SetWordValue(256, 0, 160);
            ifd1.SetWordValue(257, 0, 120);
            ifd1.SetFractionValue(282, 0, TTiffLongWordFraction(72, 1));
            ifd1.SetWordValue(296, 0, 2);
            exif.SaveToGraphic(file.string());
        }
        const std::vector<uint8_t> original = ReadFile(file);
        const std::optional<TToolReport> before = ExiftoolReport(dir.Path());

        TExifData data;
        ASSERT_TRUE(data.LoadFromGraphic(file.string()));
        const std::vector<uint8_t> large = c.thumbnail();
        ASSERT_GT(large.size(), 61440u);
        data.SetThumbnail(large);
        ASSERT_NO_THROW(data.SaveToGraphic(file.string()));

        TExifData back;
        ASSERT_TRUE(back.LoadFromGraphic(file.string()));
        ASSERT_TRUE(back.HasThumbnail());
        EXPECT_EQ(FrameSize(back.ThumbnailData()), c.size);
        EXPECT_LE(back.ThumbnailData().size(), 61440u);
        EXPECT_EQ(back.CameraModel(), "T-1");
        EXPECT_EQ(ScanData(ReadFile(file)), ScanData(original));

        if (!before) continue;  // exiftool not installed
        const std::optional<TToolReport> after = ExiftoolReport(dir.Path());
        ASSERT_TRUE(after);
        const auto& old = before->at("photo.jpg");
        const auto& now = after->at("photo.jpg");
        const std::set<std::string> changes = {"System:FileSize", "System:FileModifyDate", "System:FileAccessDate",
                                               "System:FileInodeChangeDate", "IFD1:ThumbnailOffset",
                                               "IFD1:ThumbnailLength", "IFD1:ThumbnailImage",
                                               "IFD1:ImageWidth", "IFD1:ImageHeight"};
        ASSERT_TRUE(old.count("IFD1:XResolution"));
        // the thumbnail's size tags follow the thumbnail
        EXPECT_EQ(now.count("IFD1:ImageWidth") ? now.at("IFD1:ImageWidth") : "", std::to_string(c.size.first));
        EXPECT_EQ(now.count("IFD1:ImageHeight") ? now.at("IFD1:ImageHeight") : "", std::to_string(c.size.second));
        for (const auto& [key, value] : old) {
            if (changes.count(key)) continue;
            const auto it = now.find(key);
            EXPECT_TRUE(it != now.end() && it->second == value)
                << key << " was \"" << value << "\", now " << (it == now.end() ? "missing" : "\"" + it->second + "\"");
        }
        for (const auto& [key, value] : now)
            EXPECT_TRUE(old.count(key) || changes.count(key)) << key << " is new";
    }
}

// A block that does not fit one segment even with the thumbnail shrunk is refused; the file stays.
TEST(ExifSave, BlockTooLargeAfterShrinkingTheThumbnailIsRefused) {
    TempDir dir;
    const fs::path file = dir.Path() / "photo.jpg";
    WriteFile(file, PictureJPEG(64, 48, 0));
    const std::vector<uint8_t> original = ReadFile(file);
    TExifData data;
    data.SetImageDescription(std::string(62000, 'x'));
    data.SetThumbnail(LargeThumbnail());
    EXPECT_THROW(data.SaveToGraphic(file.string()), EVeskExifException);
    EXPECT_EQ(ReadFile(file), original);
}

} // namespace
} // namespace metadata
