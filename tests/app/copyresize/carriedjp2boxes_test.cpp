// A JPEG 2000 photo scaled in place, or copied, keeps its metadata boxes: Exif, XMP and IPTC brought up
// to date, the GeoTIFF box following the new pixels, the other boxes as they were; crafted box trees
// are walked within the file and end cleanly.
#include "app/copyresize/carriedjp2boxes.h"
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledmetadata.h"
#include "copyfixture.h"
#include "exiftooltags.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/j2kfixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace exiftooltags;
using TBytes = std::vector<uint8_t>;
using imaging_test::Box;

TBytes Bytes(const std::string& Text) { return TBytes(Text.begin(), Text.end()); }

TBytes Joined(std::initializer_list<TBytes> Parts) {
    TBytes all;
    for (const TBytes& p : Parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TBytes UUIDBox(const TBytes& ID, const TBytes& Contents) { return Box("uuid", Joined({ID, Contents})); }

const TBytes kGeoTIFFID = {0xb1, 0x4b, 0xf8, 0xbd, 0x08, 0x3d, 0x4b, 0x43, 0xa5, 0xae, 0x8c, 0xd7, 0xd5, 0xa6, 0xce, 0x03};
const TBytes kVendorID = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00};

// A GeoTIFF block: a TIFF directory of the pixel scale, tie points, transformation (where given) and
// the key directory saying whether a raster position is a pixel's corner (area) or its centre (point).
struct TGeo {
    bool Big = false;
    bool Point = false;
    std::vector<double> Scale, Ties, Transformation;
};

TBytes GeoTIFF(const TGeo& G) {
    TBytes b;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * (G.Big ? n - 1 - i : i))));
    };
    struct TEntry { uint16_t Tag, Type; std::vector<double> Doubles; std::vector<uint16_t> Shorts; };
    std::vector<TEntry> entries;
    if (!G.Scale.empty()) entries.push_back({33550, 12, G.Scale, {}});
    if (!G.Ties.empty()) entries.push_back({33922, 12, G.Ties, {}});
    if (!G.Transformation.empty()) entries.push_back({34264, 12, G.Transformation, {}});
    entries.push_back({34735, 3, {}, {1, 1, 0, 1, 1025, 0, 1, uint16_t(G.Point ? 2 : 1)}});
    b.insert(b.end(), G.Big ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    put(42, 2), put(8, 4), put(entries.size(), 2);
    size_t data = 8 + 2 + 12 * entries.size() + 4;
    for (const TEntry& e : entries) {
        const size_t count = e.Type == 12 ? e.Doubles.size() : e.Shorts.size();
        put(e.Tag, 2), put(e.Type, 2), put(count, 4), put(data, 4);
        data += count * (e.Type == 12 ? 8 : 2);
    }
    put(0, 4);
    for (const TEntry& e : entries) {
        for (double d : e.Doubles) put(std::bit_cast<uint64_t>(d), 8);
        for (uint16_t s : e.Shorts) put(s, 2);
    }
    return b;
}

std::vector<double> Doubles(const TBytes& Block, size_t At, size_t Count, bool Big) {
    std::vector<double> out;
    for (size_t k = 0; k < Count; ++k) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(Block[At + 8 * k + (Big ? 7 - i : i)]) << (8 * i);
        out.push_back(std::bit_cast<double>(v));
    }
    return out;
}

TBytes FileBytes(const QString& File) {
    const QByteArray data = copytest::Contents(File);
    return TBytes(data.begin(), data.end());
}

void WriteBytes(const QString& File, const TBytes& Data) {
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
}

// A JP2 file of the library's writer with boxes added to its header box (after the image header,
// in front of the writer's colour box), in front of its code stream and after it (the writer's
// boxes have 32-bit lengths).
TBytes WithBoxes(const TBytes& JP2, const TBytes& Header, const TBytes& Before, const TBytes& After) {
    TBytes out;
    for (size_t at = 0; at + 8 <= JP2.size();) {
        size_t length = size_t(JP2[at]) << 24 | size_t(JP2[at + 1]) << 16 | size_t(JP2[at + 2]) << 8 | JP2[at + 3];
        if (length == 0) length = JP2.size() - at;
        const std::string type(JP2.begin() + long(at) + 4, JP2.begin() + long(at) + 8);
        const TBytes contents(JP2.begin() + long(at) + 8, JP2.begin() + long(at + length));
        if (type == "jp2h") {
            const size_t image = size_t(contents[2]) << 8 | contents[3];  // the image header's length
            const TBytes h = Box("jp2h", Joined({TBytes(contents.begin(), contents.begin() + long(image)), Header,
                                                 TBytes(contents.begin() + long(image), contents.end())}));
            out.insert(out.end(), h.begin(), h.end());
        } else if (type == "jp2c") {
            const TBytes c = Joined({Before, Box("jp2c", contents), After});
            out.insert(out.end(), c.begin(), c.end());
        } else {
            out.insert(out.end(), JP2.begin() + long(at), JP2.begin() + long(at + length));
        }
        at += length;
    }
    return out;
}

class CarriedJP2BoxesTest : public copytest::CopyFolderTest {
protected:
    // A 64 x 48 JP2 photo, written by the library.
    TBytes Photo(const QString& Name) {
        const QString file = Path(Name);
        copytest::MakePicture(file, 64, 48);
        return FileBytes(file);
    }

    void Resize(const QString& File, const QString& Destination, int Side) {
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({Side, Side});
        options.SetDestination(Destination);
        app::TImageProcessTask task({File}, options, app::TFilePlacement::ScaleOrCopy);
        task.SetNotify([](const app::TFileTaskMessage&) {});
        EXPECT_TRUE(task.Execute());
        EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
    }

    static bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

    // exiftool writes Exif, XMP and IPTC into the file.
    static bool AddPhotoTags(const QString& File) {
        return std::system(("exiftool -q -q -m -overwrite_original -IFD0:Artist=Someone "
                            "'-ExifIFD:DateTimeOriginal=2014:08:26 10:30:00' -ExifIFD:ExifImageWidth=64 "
                            "-ExifIFD:ExifImageHeight=48 -XMP-dc:Title=Harbour -XMP-exif:ExifImageWidth=64 "
                            "-XMP-exif:ExifImageHeight=48 -IPTC:City=Portree " +
                            Quoted(File) + " >/dev/null 2>&1").c_str()) == 0;
    }
};

const std::string kCreationXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><IMAGE_CREATION xmlns=\"http://www.jpeg.org/jpx/1.0/xml\">"
    "<GENERAL_CREATION_INFO><CREATION_TIME>2001-08-01T15:40:00</CREATION_TIME></GENERAL_CREATION_INFO>"
    "</IMAGE_CREATION>";

// Capture resolution: 2834 pixels per metre both ways.
const TBytes kResolution = Box("res ", Box("resc", {0x0B, 0x12, 0x00, 0x01, 0x0B, 0x12, 0x00, 0x01, 0, 0}));

TEST_F(CarriedJP2BoxesTest, AJP2ScaledInPlaceKeepsItsMetadataBoxes) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/geo.jp2");
    const TBytes geo = GeoTIFF({false, false, {10, 10, 0}, {0, 0, 0, 500000, 4000000, 0}, {}});
    const TBytes uinf = Box("uinf", Joined({Box("ulst", Joined({{0, 1}, kVendorID})), Box("url ", Bytes(std::string("\0\0\0\0http://example.org/x", 25)))}));
    WriteBytes(source, WithBoxes(Photo("src/geo.jp2"), kResolution, Joined({UUIDBox(kGeoTIFFID, geo), uinf}),
                                 Joined({Box("xml ", Bytes(kCreationXML)), UUIDBox(kVendorID, Bytes("vendor data"))})));
    ASSERT_TRUE(AddPhotoTags(source));
    const QString original = Path("original.jp2");
    ASSERT_TRUE(QFile::copy(source, original));
    const TTags before = Exiftool(original);
    for (const char* key : {"IFD0:Artist", "XMP-dc:Title", "IPTC:City", "IFD0:PixelScale", "XML:ImageCreationGeneralCreationInfoCreationTime",
                            "Jpeg2000:CaptureXResolution", "Jpeg2000:URL"})
        ASSERT_EQ(before.count(key), 1u) << key;

    Resize(source, Path("src"), 32);
    EXPECT_EQ(copytest::ReadPicture(source).Width, 32);
    const TTags after = Exiftool(source);
    for (const auto& [key, value] : before) {
        const std::string group = key.substr(0, key.find(':')), tag = key.substr(key.find(':') + 1);
        if (group == "System" || group == "File" || group == "Composite" || group == "ExifTool") continue;
        if (tag == "ImageWidth" || tag == "ImageHeight" || tag == "ExifImageWidth" || tag == "ExifImageHeight" ||
            tag == "PixelScale" || tag == "XMPToolkit")  // a packet written anew names no tool
            continue;
        EXPECT_EQ(Value(after, key), value) << key;
    }
    // What the scaling changed, changed where it is kept.
    EXPECT_EQ(Value(after, "ExifIFD:ExifImageWidth"), "32");
    EXPECT_EQ(Value(after, "ExifIFD:ExifImageHeight"), "24");
    EXPECT_EQ(Value(after, "XMP-exif:ExifImageWidth"), "32");
    EXPECT_EQ(Value(after, "XMP-exif:ExifImageHeight"), "24");
    EXPECT_EQ(Value(after, "IFD0:PixelScale"), "20 20 0");
    // A box exiftool does not read arrives as it was.
    const TBytes copy = FileBytes(source), vendor = UUIDBox(kVendorID, Bytes("vendor data"));
    EXPECT_NE(std::search(copy.begin(), copy.end(), vendor.begin(), vendor.end()), copy.end());
    const std::vector<std::string> known = Warnings(original);
    for (const std::string& warning : Warnings(source))
        EXPECT_NE(std::find(known.begin(), known.end(), warning), known.end()) << "new warning: " << warning;
}

// The colour profile of the source's pixels describes the copy's (the writer marks them sRGB), and
// an XMP packet kept in an XML box is brought up to date there.
TEST_F(CarriedJP2BoxesTest, AProfileAndAPacketInAnXMLBoxFollowTheCopy) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    QFile profileFile(QStringLiteral(GLIMMER_TESTDATA_DIR "/../../imaging/io/profiles/a98.icc"));
    ASSERT_TRUE(profileFile.open(QIODevice::ReadOnly));
    const QByteArray profile = profileFile.readAll();
    const TBytes colour = Box("colr", Joined({{2, 0, 0}, TBytes(profile.begin(), profile.end())}));
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "exif:PixelXDimension='64' exif:PixelYDimension='48'><dc:format>image/jp2</dc:format>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const QString source = Path("src/profile.jp2");
    WriteBytes(source, WithBoxes(Photo("src/profile.jp2"), colour, {}, Box("xml ", Bytes(packet))));
    const TTags before = Exiftool(source);
    ASSERT_EQ(Value(before, "Jpeg2000:ColorSpecMethod"), "2 | 1");  // the profile first, then the writer's sRGB
    ASSERT_EQ(Value(before, "XML-exif:PixelXDimension"), "64");
    Resize(source, Path("src"), 32);
    const TTags after = Exiftool(source);
    EXPECT_EQ(Value(after, "Jpeg2000:ColorSpecMethod"), "2");
    EXPECT_EQ(Value(after, "ICC_Profile:ProfileDescription"), Value(before, "ICC_Profile:ProfileDescription"));
    EXPECT_EQ(Value(after, "XML-exif:PixelXDimension"), "32");
    EXPECT_EQ(Value(after, "XML-exif:PixelYDimension"), "24");
    EXPECT_EQ(Value(after, "XML-dc:Format"), "image/jp2");
    for (const auto& [key, value] : after) EXPECT_NE(key.rfind("XMP-", 0), 0u) << key << ": the packet moved";
}

// A JPEG written in place of a JP2 copy takes the photo's Exif, XMP and IPTC, brought up to date.
TEST_F(CarriedJP2BoxesTest, AJpegCopyOfAJP2TakesItsExifAndXMP) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("photo.jp2");
    WriteBytes(source, Photo("photo.jp2"));
    ASSERT_TRUE(AddPhotoTags(source));
    copytest::MakePicture(Path("copy.jpg"), 32, 24);
    platform::TFileStream from(source.toStdString(), platform::TFileMode::fmOpenRead);
    platform::TMemoryStream copy(FileBytes(Path("copy.jpg")));
    app::TScaledPictureFacts facts;
    facts.Width = 32, facts.Height = 24, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
    app::CarryPhotoMetadata(from, copy, facts);
    WriteBytes(Path("copy.jpg"), copy.Data());
    const TTags after = Exiftool(Path("copy.jpg"));
    EXPECT_EQ(Value(after, "IFD0:Artist"), "Someone");
    EXPECT_EQ(Value(after, "ExifIFD:DateTimeOriginal"), "2014:08:26 10:30:00");
    EXPECT_EQ(Value(after, "ExifIFD:ExifImageWidth"), "32");
    EXPECT_EQ(Value(after, "XMP-dc:Title"), "Harbour");
    EXPECT_EQ(Value(after, "XMP-exif:ExifImageWidth"), "32");
    EXPECT_EQ(Value(after, "IPTC:City"), "Portree");
}

// A bare code stream (a JP2 file named as one) has no boxes: a copy that would lose the photo's
// metadata is refused, one that loses only the header's resolution is written.
TEST_F(CarriedJP2BoxesTest, ACodeStreamCopyIsRefusedWhereItWouldLoseMetadata) {
    copytest::MakePicture(Path("copy.j2k"), 32, 24);
    const TBytes photo = Photo("photo.jp2"), codeStream = FileBytes(Path("copy.j2k"));
    struct Case {
        const char* Name;
        TBytes Source;
        bool Refused;
    } cases[] = {
        {"an XML box", WithBoxes(photo, {}, {}, Box("xml ", Bytes(kCreationXML))), true},
        {"a GeoTIFF box", WithBoxes(photo, {}, UUIDBox(kGeoTIFFID, GeoTIFF({})), {}), true},
        {"the resolution alone", WithBoxes(photo, kResolution, {}, {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream source(c.Source), copy(codeStream);
        app::TScaledPictureFacts facts;
        facts.Width = 32, facts.Height = 24, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
        if (c.Refused)
            EXPECT_THROW(app::CarryPhotoMetadata(source, copy, facts), platform::Exception);
        else
            EXPECT_NO_THROW(app::CarryPhotoMetadata(source, copy, facts));
    }
}

// Scaled from 64 x 48 to 32 x 12: the pixel scale grows by the factors, raster positions shrink by
// them, counted from the corners (pixel is area) or from the first pixel's centre (pixel is point).
TEST_F(CarriedJP2BoxesTest, GeoTIFFPositionsFollowTheNewPixels) {
    struct Case {
        const char* Name;
        TGeo Geo;
        std::vector<double> Scale, Ties, Transformation;  // expected
    } cases[] = {
        {"area, little-endian", {false, false, {10, 20, 0}, {3, 4, 0, 500, 900, 0}, {}}, {20, 80, 0}, {1.5, 1, 0, 500, 900, 0}, {}},
        {"point, big-endian", {true, true, {10, 20, 0}, {0, 0, 0, 500, 900, 0, 2, 2, 0, 520, 860, 0}, {}}, {20, 80, 0},
         {-0.25, -0.375, 0, 500, 900, 0, 0.75, 0.125, 0, 520, 860, 0}, {}},
        {"point, transformation", {false, true, {}, {}, {10, 0, 0, 500, 0, -20, 0, 900, 0, 0, 0, 0, 0, 0, 0, 1}}, {}, {},
         {20, 0, 0, 505, 0, -80, 0, 870, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes block = GeoTIFF(c.Geo);
        ASSERT_TRUE(app::ScaleGeoTIFFBlock(block, 64, 48, 32, 12));
        size_t at = 8 + 2 + 12 * (1 + !c.Geo.Scale.empty() + !c.Geo.Ties.empty() + !c.Geo.Transformation.empty()) + 4;
        EXPECT_EQ(Doubles(block, at, c.Scale.size(), c.Geo.Big), c.Scale);
        at += 8 * c.Scale.size();
        EXPECT_EQ(Doubles(block, at, c.Ties.size(), c.Geo.Big), c.Ties);
        at += 8 * c.Ties.size();
        EXPECT_EQ(Doubles(block, at, c.Transformation.size(), c.Geo.Big), c.Transformation);
    }
    // Values that do not lie within the block, and a block cut short, stay as they were.
    TBytes outside = GeoTIFF({false, false, {10, 20, 0}, {}, {}});
    outside[8 + 2 + 8] = 0xF0;  // the pixel scale's offset far beyond the block
    const TBytes unchanged = outside;
    app::ScaleGeoTIFFBlock(outside, 64, 48, 32, 12);
    EXPECT_EQ(outside, unchanged);
    TBytes cut = GeoTIFF({false, false, {10, 20, 0}, {}, {}});
    cut.resize(12);
    const TBytes cutBefore = cut;
    EXPECT_FALSE(app::ScaleGeoTIFFBlock(cut, 64, 48, 32, 12));
    EXPECT_EQ(cut, cutBefore);
}

// An association binds what it holds to what it marks: one that marks a region of the old pixels
// (a region box in it, or in an association it holds) would label other pixels of the copy and
// stays behind; one about the whole picture goes with it as it was, before or after the code stream.
TEST_F(CarriedJP2BoxesTest, AssociationsMarkingARegionStayBehind) {
    const TBytes photo = Photo("photo.jp2");
    // One rectangle of 16 x 16 pixels at (8, 8).
    const TBytes region = Box("roid", {1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 16});
    const TBytes whole = Box("asoc", Joined({Box("lbl ", Bytes("harbour")), Box("xml ", Bytes("<note/>"))}));
    const TBytes marked = Box("asoc", Joined({region, Box("lbl ", Bytes("the red boat"))}));
    const TBytes nestedMark =
        Box("asoc", Joined({Box("lbl ", Bytes("faces of the crew")), Box("asoc", Joined({Box("lbl ", Bytes("Ann at the helm")), region}))}));
    struct Case {
        const char* Name;
        TBytes Before, After;  // the code stream's neighbours in the source
        std::vector<TBytes> Carried;
        std::vector<std::string> Lost;  // labels the copy must not hold
    } cases[] = {
        {"the whole picture", whole, whole, {whole}, {}},
        {"a region", marked, {}, {}, {"the red boat"}},
        {"a region in a nested association", {}, nestedMark, {}, {"faces of the crew", "Ann at the helm"}},
        {"beside each other", {}, Joined({marked, whole, nestedMark}), {whole}, {"the red boat", "faces of the crew", "Ann at the helm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream source(WithBoxes(photo, {}, c.Before, c.After));
        copytest::MakePicture(Path("copy.jp2"), 32, 24);
        platform::TMemoryStream copy(FileBytes(Path("copy.jp2")));
        app::TScaledPictureFacts facts;
        facts.Width = 32, facts.Height = 24, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
        app::CarryPhotoMetadata(source, copy, facts);
        const TBytes& d = copy.Data();
        for (const TBytes& box : c.Carried)
            EXPECT_NE(std::search(d.begin(), d.end(), box.begin(), box.end()), d.end());
        const std::string text(d.begin(), d.end());
        for (const std::string& label : c.Lost) EXPECT_EQ(text.find(label), std::string::npos) << label;
        EXPECT_EQ(text.find("roid"), std::string::npos);
    }
}

// Crafted box trees in the source: the walk stays within the file and within each superbox, ends at
// the first box that does not fit, and gives up on associations nested beyond reason; what was
// readable before the damage is carried, the copy stays a whole JP2 file.
TEST_F(CarriedJP2BoxesTest, CraftedBoxTreesEndCleanly) {
    const TBytes photo = Photo("photo.jp2");
    const TBytes xml = Box("xml ", Bytes("<kept/>"));
    // Depth associations, each holding the next, the innermost Inner.
    auto nested = [](uint32_t Depth, const TBytes& Inner) {
        TBytes b;
        for (uint32_t i = 0; i < Depth; ++i) {
            const uint32_t n = 8 * (Depth - i) + uint32_t(Inner.size());
            b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'a', 's', 'o', 'c'});
        }
        b.insert(b.end(), Inner.begin(), Inner.end());
        return b;
    };
    TBytes pastEnd = Box("xml ", Bytes("<lost/>"));
    pastEnd[0] = 0x7F;  // a length far beyond the file
    TBytes huge64 = {0, 0, 0, 1, 'x', 'm', 'l', ' ', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '<', 'l', '/', '>'};
    TBytes toTheEnd = Box("xml ", Bytes("<kept too/>"));
    toTheEnd[3] = 0;  // length 0: the last box reaches the file's end
    TBytes badChild = Box("jp2h", Box("res ", Box("resc", TBytes(10, 1))));
    badChild[8 + 3] = 0xF0;  // the resolution box claims more than its header box holds
    TBytes manyBoxes;
    for (int i = 0; i < 100000; ++i) {
        const TBytes free = Box("free", {});
        manyBoxes.insert(manyBoxes.end(), free.begin(), free.end());
    }
    struct Case {
        const char* Name;
        TBytes After;       // after the code stream
        std::string Kept;   // text the copy holds
        std::string Lost;   // text it must not hold
    } cases[] = {
        {"length past the end", Joined({xml, pastEnd}), "<kept/>", "<lost/>"},
        {"64-bit length past the end", Joined({xml, huge64}), "<kept/>", "<l/>"},
        {"length 0 at the end", Joined({xml, toTheEnd}), "<kept too/>", ""},
        {"deep associations", Joined({xml, nested(200000, Box("roid", TBytes(17, 0))), nested(200000, Box("xml ", Bytes("<deep/>")))}), "<kept/>", "<deep/>"},
        {"a header box's child past its end", Joined({badChild, xml}), "<kept/>", ""},
        {"many empty boxes", Joined({manyBoxes, xml}), "<kept/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream source(Joined({photo, c.After}));
        copytest::MakePicture(Path("copy.jp2"), 32, 24);
        platform::TMemoryStream copy(FileBytes(Path("copy.jp2")));
        app::TScaledPictureFacts facts;
        facts.Width = 32, facts.Height = 24, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
        app::CarryPhotoMetadata(source, copy, facts);
        const std::string text(copy.Data().begin(), copy.Data().end());
        EXPECT_NE(text.find(c.Kept), std::string::npos);
        if (!c.Lost.empty()) EXPECT_EQ(text.find(c.Lost), std::string::npos);
        imaging::j2000::TJ2KHeader header;
        copy.SetPosition(0);
        ASSERT_TRUE(imaging::j2000::ReadJ2KHeader(copy, header));
        EXPECT_EQ(header.Width, 32u);
        // Every box of the copy lies within it, one after another up to its end.
        size_t at = 0;
        while (at + 8 <= copy.Data().size()) {
            const TBytes& d = copy.Data();
            const size_t length = size_t(d[at]) << 24 | size_t(d[at + 1]) << 16 | size_t(d[at + 2]) << 8 | d[at + 3];
            ASSERT_GE(length, 8u);
            at += length;
        }
        EXPECT_EQ(at, copy.Data().size());
    }
}

} // namespace
