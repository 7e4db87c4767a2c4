// A scaled copy keeps what the photo carried: exiftool reads the same Exif (maker note and GPS
// included), IPTC, XMP and colour profile from the copy as from the source, apart from the pixel
// size, the orientation of pixels turned upright and the thumbnail, which shows the copy.
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/scaledmetadata.h"
#include "common/pngchunks.h"
#include "copyfixture.h"
#include "exiftooltags.h"
#include "metadata/exif_data.h"
#include "metadata/iptcdata.h"
#include "metadata/metadatablock.h"
#include "metadata/tiffparser.h"
#include "metadata/xmppacket.h"
#include "imaging/corpusfiles.h"
#include "imaging/dngfixture.h"
#include "imaging/giffixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

using copytest::ReadPicture;
using namespace exiftooltags;

// What a scaled copy may change: the file itself and how it is encoded (a TIFF page's strips), the
// pixel size, the orientation, the thumbnail and where each block lies.
bool MayDiffer(const std::string& Key) {
    const std::string group = Key.substr(0, Key.find(':'));
    const std::string tag = Key.substr(Key.find(':') + 1);
    for (const char* g : {"System", "File", "Composite", "JFIF", "IFD1"})
        if (group == g) return true;
    for (const char* t : {"ExifToolVersion", "ImageWidth", "ImageHeight", "ExifImageWidth", "ExifImageHeight",
                          "PixelXDimension", "PixelYDimension", "Orientation", "ThumbnailImage", "ThumbnailOffset",
                          "ThumbnailLength", "ExifOffset", "GPSInfo", "InteropOffset", "CurrentIPTCDigest", "StripOffsets",
                          "StripByteCounts", "RowsPerStrip",
                          // the tool that wrote the XMP packet: a packet written anew does not name it
                          "XMPToolkit"})
        if (tag == t) return true;
    return false;
}

// Moves the APPn and COM segments that follow the frame header in front of the other segments, as
// most writers place them. (The camera wrote its XMP packet after the frame header, and exiftool
// puts the colour profile beside it, where the image library does not look for it.)
void MetadataSegmentsFirst(const QString& File) {
    QFile file(File);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray data = file.readAll();
    QByteArray metadata, tables;
    qsizetype at = 2;
    while (at + 4 <= data.size() && uint8_t(data[at]) == 0xFF && uint8_t(data[at + 1]) != 0xDA) {
        const uint8_t code = uint8_t(data[at + 1]);
        const qsizetype length = 2 + (uint8_t(data[at + 2]) << 8 | uint8_t(data[at + 3]));
        ((code >= 0xE0 && code <= 0xEF) || code == 0xFE ? metadata : tables) += data.mid(at, length);
        at += length;
    }
    ASSERT_LT(at + 1, data.size());
    ASSERT_EQ(uint8_t(data[at + 1]), 0xDA);
    file.seek(0);
    file.write(data.left(2) + metadata + tables + data.mid(at));
}

// Every tag of the source that a copy keeps has its value in the copy, and the copy has no other.
void ExpectSameTags(const TTags& Before, const TTags& After) {
    for (const auto& [key, value] : Before) {
        if (MayDiffer(key)) continue;
        const auto found = After.find(key);
        if (found == After.end())
            ADD_FAILURE() << key << " is missing from the copy";
        else
            EXPECT_EQ(found->second, value) << key;
    }
    for (const auto& [key, value] : After) {
        if (!MayDiffer(key)) {
            EXPECT_EQ(Before.count(key), 1u) << key << " = " << value << " is new in the copy";
        }
    }
}

class ScaledMetadataTest : public copytest::CopyFolderTest {
protected:
    // A camera photo (640 x 480, Exif with maker note, GPS and thumbnail, XMP) given IPTC data, a
    // colour profile and the orientation asked for; its thumbnail has an orientation of its own
    // (turned left).
    QString CameraPhoto(const QString& Name, int Orientation) {
        const QString camera = QStringLiteral(GLIMMER_CORPUS_DIR "/exif-samples/jpg_gps_DSCN0010.jpg");
        if (!QFile::exists(camera)) return {};
        const QString file = Path(Name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!QFile::copy(camera, file)) return {};
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        const std::string profile = GLIMMER_TESTDATA_DIR "/../../imaging/io/profiles/a98.icc";
        const int status = std::system(("exiftool -q -q -m -overwrite_original -IPTC:Keywords=harbour "
                                        "-IPTC:Keywords=boats -IPTC:City=Portree '-ICC_Profile<=" + profile + "' " +
                                        "-IFD0:Orientation=" + std::to_string(Orientation) + " -IFD1:Orientation=8 -n " + Quoted(file) +
                                        " >/dev/null 2>&1").c_str());
        if (status != 0) return {};
        MetadataSegmentsFirst(file);
        return file;
    }

    // Runs the resize command of the browse page over File into Destination, boxed in 320 x 320.
    void Resize(const QString& File, const QString& Destination) {
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({320, 320});
        options.SetDestination(Destination);
        app::TImageProcessTask task({File}, options, app::TFilePlacement::ScaleOrCopy);
        task.SetNotify([](const app::TFileTaskMessage&) {});
        EXPECT_TRUE(task.Execute());
        EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
    }
};

TEST_F(ScaledMetadataTest, TheCopyKeepsThePhotosMetadata) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* Name;
        int Orientation;
        bool InPlace;
        int Width, Height;  // upright
    } cases[] = {
        {"upright.jpg", 1, false, 320, 240},  // copied into another folder
        {"turned.jpg", 6, true, 240, 320},    // scaled in place; the pixels are turned upright
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = CameraPhoto(QStringLiteral("src/") + c.Name, c.Orientation);
        if (source.isEmpty()) GTEST_SKIP() << "the camera photo of the corpus is not available";
        const QString original = Path(QStringLiteral("original-") + c.Name);
        ASSERT_TRUE(QFile::copy(source, original));
        const TTags before = Exiftool(original);
        ASSERT_EQ(before.count("IPTC:City"), 1u);
        ASSERT_EQ(before.count("ICC-header:ProfileClass"), 1u);
        ASSERT_EQ(before.count("GPS:GPSLatitude"), 1u);
        ASSERT_EQ(before.count("XMP-x:XMPToolkit"), 1u);
        ASSERT_EQ(Value(before, "IFD1:Orientation"), "8");

        Resize(source, c.InPlace ? Path("src") : Path("out"));
        const QString copy = c.InPlace ? source : Path(QStringLiteral("out/") + c.Name);
        const copytest::TPictureSize size = ReadPicture(copy);
        ASSERT_TRUE(size.Complete);
        EXPECT_EQ(size.Width, c.Width);
        EXPECT_EQ(size.Height, c.Height);

        const TTags after = Exiftool(copy);
        ExpectSameTags(before, after);

        // What had to change, changed.
        EXPECT_EQ(Value(after, "ExifIFD:ExifImageWidth"), std::to_string(c.Width));
        EXPECT_EQ(Value(after, "ExifIFD:ExifImageHeight"), std::to_string(c.Height));
        EXPECT_EQ(Value(after, "IFD0:Orientation"), "1");
        // The thumbnail shows the copy: upright, in its proportions, and says so (the old thumbnail's
        // orientation would turn it).
        EXPECT_EQ(Value(after, "IFD1:Orientation"), "1");
        const QString thumbnail = Path(QStringLiteral("thumbnail-") + c.Name);
        ASSERT_EQ(std::system(("exiftool -q -q -b -ThumbnailImage " + Quoted(copy) + " > " + Quoted(thumbnail)).c_str()), 0);
        const copytest::TPictureSize small = ReadPicture(thumbnail);
        ASSERT_TRUE(small.Complete);
        EXPECT_EQ(small.Width > small.Height, c.Width > c.Height);
        EXPECT_LE(std::max(small.Width, small.Height), 160);
    }
}

// A TIFF scaled into a TIFF keeps its tags the same way; the page's own structure is the copy's.
TEST_F(ScaledMetadataTest, ATiffCopyKeepsItsTags) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/scan.tif");
    copytest::MakePicture(source, 640, 480);
    const std::string profile = GLIMMER_TESTDATA_DIR "/../../imaging/io/profiles/a98.icc";
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -Make=Scanner -Model=S1 -Artist=Someone "
                           "-DateTimeOriginal='2014:08:26 10:30:00' -ExposureTime=0.01 -GPSLatitude=57.4 "
                           "-GPSLatitudeRef=N -IPTC:City=Portree -XMP-dc:Title=Harbour '-ICC_Profile<=" +
                           profile + "' " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    const QString original = Path("original.tif");
    ASSERT_TRUE(QFile::copy(source, original));
    const TTags before = Exiftool(original);
    ASSERT_EQ(before.count("IPTC:City"), 1u);
    Resize(source, Path("out"));
    const QString copy = Path("out/scan.tif");
    const copytest::TPictureSize size = ReadPicture(copy);
    ASSERT_TRUE(size.Complete);
    EXPECT_EQ(size.Width, 320);
    const TTags after = Exiftool(copy);
    ExpectSameTags(before, after);
}

// An Exif block that holds no more than the source's, but a remade thumbnail would not fit one
// JPEG segment: the copy keeps the tags and goes without a thumbnail.
TEST_F(ScaledMetadataTest, AFullExifBlockLeavesTheThumbnailOut) {
    const QString source = Path("src/full.jpg");
    copytest::MakePicture(source, 800, 600, "2014:08:26 10:30:00");
    const std::string description(64000, 'd');
    {
        imaging::TIEBitmap tiny(8, 8, imaging::TIEPixelFormat::ie24RGB);
        auto io = imaging::TRovodErIO::CreateFromBitmap(&tiny);
        platform::TMemoryStream thumbnail;
        io->SaveToStream(thumbnail, imaging::ieftJPEG);
        metadata::TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(source.toStdString()));
        exif.SetImageDescription(description);
        exif.SetThumbnail(thumbnail.Data());
        exif.SaveToGraphic(source.toStdString());
    }
    Resize(source, Path("out"));
    const QString copy = Path("out/full.jpg");
    EXPECT_EQ(ReadPicture(copy).Width, 320);
    metadata::TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(copy.toStdString()));
    EXPECT_EQ(exif.ImageDescription(), description);
    EXPECT_EQ(exif.DateTime().Value(), *platform::TryEncodeDateTime({2014, 8, 26}, {10, 30, 0, 0}));
    EXPECT_FALSE(exif.HasThumbnail());
    EXPECT_EQ(exif.SectionNoMakerNote(metadata::TExifSectionKind::esThumbnail).Count(), 0);
}

// An XMP packet the metadata library refuses: its markup (the size properties among it) nests
// `Depth` structures deep inside a description, then ends with `Ending`.
std::string UnreadablePacket(int Depth, const std::string& Ending) {
    std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF"
                         " xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
                         " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>"
                         "<tiff:ImageWidth>640</tiff:ImageWidth><dc:title>Harbour</dc:title>";
    for (int i = 0; i < Depth; ++i) packet += "<dc:s><rdf:Description>";
    for (int i = 0; i < Depth; ++i) packet += "</rdf:Description></dc:s>";
    return packet + Ending;
}
const std::string kPacketEnd = "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Puts Packet into the file as it stands (the library would not read it).
void PutPacketAsItIs(const QString& File, const std::string& Packet) {
    platform::TMemoryStream bytes(std::vector<uint8_t>(Packet.begin(), Packet.end()));
    metadata::TXMPPacket xmp;
    xmp.SetDataToLazyLoad(std::make_shared<metadata::TMetadataBlock>(bytes, bytes.GetSize()));
    xmp.SaveToGraphic(File.toStdString());
}

// A packet the library cannot read (damaged, or nesting past what it reads) cannot be brought up to
// date: a resize in place keeps it as the bytes it was, once, beside the photo's other metadata.
TEST_F(ScaledMetadataTest, AnXMPPacketThatCannotBeReadIsKeptAsItWas) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* Name;
        std::string Packet;
    } cases[] = {
        {"damaged.jpg", UnreadablePacket(0, "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>")},  // a description without end
        {"deep.jpg", UnreadablePacket(600, kPacketEnd)},
        {"deep.tif", UnreadablePacket(600, kPacketEnd)},
        {"damaged.psd", UnreadablePacket(0, "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("src/") + c.Name);
        copytest::MakePicture(source, 640, 480);
        {
            metadata::TExifData exif;
            ASSERT_TRUE(exif.LoadFromGraphic(source.toStdString()));
            exif.SetCameraMake("Scanner");
            exif.SaveToGraphic(source.toStdString());
            metadata::TIPTCData iptc;
            iptc.SetCity("Portree");
            iptc.SaveToGraphic(source.toStdString());
            PutPacketAsItIs(source, c.Packet);
        }
        const std::string extract = "exiftool -q -q -m -b -XMP " + Quoted(source) + " 2>/dev/null";
        ASSERT_EQ(imaging_test::CommandOutput(extract), c.Packet);
        Resize(source, Path("src"));
        EXPECT_EQ(ReadPicture(source).Width, 320);
        EXPECT_TRUE(imaging_test::CommandOutput(extract) == c.Packet) << "the packet is not the source's";
        EXPECT_EQ(copytest::Contents(source).count("<x:xmpmeta"), 1);
        metadata::TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(source.toStdString()));
        EXPECT_EQ(exif.CameraMake(), "Scanner");
        metadata::TIPTCData iptc;
        ASSERT_TRUE(iptc.LoadFromGraphic(source.toStdString()));
        EXPECT_EQ(iptc.City(), "Portree");
    }
}

// A JPEG copy holds a packet as it is in one segment: a larger one that cannot be read refuses the
// JPEG copy with the reason (the copy would lose it), not the TIFF copy.
TEST_F(ScaledMetadataTest, AJpegCopyOfAnUnreadablePacketPastOneSegmentIsRefused) {
    const QString tiff = Path("deep.tif"), jpeg = Path("copy.jpg"), tiffCopy = Path("copy.tif");
    copytest::MakePicture(tiff, 64, 48);
    copytest::MakePicture(jpeg, 32, 24);
    copytest::MakePicture(tiffCopy, 32, 24);
    PutPacketAsItIs(tiff, UnreadablePacket(25000, kPacketEnd));
    app::TScaledPictureFacts facts;
    facts.Width = 32, facts.Height = 24, facts.LoadedWidth = 64, facts.LoadedHeight = 48;
    for (const auto& [copyFile, refused] : {std::pair{jpeg, true}, std::pair{tiffCopy, false}}) {
        SCOPED_TRACE(copyFile.toStdString());
        platform::TFileStream source(tiff.toStdString(), platform::TFileMode::fmOpenRead);
        const QByteArray bytes = copytest::Contents(copyFile);
        platform::TMemoryStream copy(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::string reason;
        try {
            app::CarryPhotoMetadata(source, copy, facts);
        } catch (const platform::Exception& e) {
            reason = e.what();
        }
        // The reason names the packet (not the segment writer's bounds).
        EXPECT_EQ(reason.find("XMP") != std::string::npos, refused) << reason;
    }
}

// The type of a tag in the first directory of a TIFF file, as our parser reads it; none when absent.
std::optional<metadata::TTiffDataType> FirstDirectoryTagType(const QString& File, metadata::TTiffTagID ID) {
    platform::TFileStream stream(File.toStdString(), platform::TFileMode::fmOpenRead);
    metadata::TTiffParserEnumerator directories = metadata::ParseTiff(stream)->GetEnumerator();
    metadata::ITiffTagPtr tag;
    if (!directories.MoveNext() || !directories.Current()->FindTag(ID, tag)) return std::nullopt;
    return tag->DataType();
}

// The private data a raw converter writes for the maker note of the corpus's Canon photo: "Adobe" 0,
// then the "MakN" record (length, byte order, the note's offset in the photo, the note). Empty when
// the photo is not available.
std::string CanonMakerNoteRecord() {
    metadata::TExifData photo;
    if (!QFile::exists(QStringLiteral(GLIMMER_CORPUS_DIR "/metadata-samples/Canon.jpg")) ||
        !photo.LoadFromGraphic(std::string(GLIMMER_CORPUS_DIR "/metadata-samples/Canon.jpg")))
        return {};
    const metadata::TExifTag* note = photo.Sections(metadata::TExifSectionKind::esDetails).Find(37500);
    if (!note) return {};
    const auto bigEndian32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string record = photo.Endianness() == metadata::TEndianness::BigEndian ? "MM" : "II";
    record += bigEndian32(uint32_t(note->OriginalDataOffset64()));
    record.append(note->Bytes().begin(), note->Bytes().end());
    return std::string("Adobe\0MakN", 10) + bigEndian32(uint32_t(record.size())) + record;
}

// IPTC and XMP reach every copy as the bytes they were, in the place the copy's format keeps them
// (tag 33723 and tag 700 of BYTE in a TIFF, APP13 and APP1 in a JPEG), whatever the source's byte
// order or the type its writer gave them; a maker note's pointers still find their data.
TEST_F(ScaledMetadataTest, IPTCXMPAndTheMakerNoteArriveWhole) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const std::string caption = "Boats in the harbour at dusk";
    struct Case {
        const char* Name;
        const char* Source;  // "big-endian", "dng", "canon-dng" (maker note in its private data) or "nikon"
        const char* Copy;    // the copy's name; empty: scaled in place
    } cases[] = {
        {"big-endian TIFF to TIFF", "big-endian", "copy.tif"},
        {"big-endian TIFF scaled in place", "big-endian", ""},
        {"big-endian DNG to JPEG", "dng", "copy.dng"},  // written as "copy.jpg"
        {"Canon DNG to JPEG", "canon-dng", "copy.jpg"},
        {"Nikon JPEG to JPEG", "nikon", "copy.jpg"},
        {"Nikon JPEG to TIFF", "nikon", "copy.tif"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder + QStringLiteral("/out"));
        QString source;
        if (std::string(c.Source) == "big-endian") {
            source = folder + QStringLiteral("/photo.tif");
            ASSERT_EQ(std::system(("convert -size 640x480 gradient:white-navy -define tiff:endian=msb " + Quoted(source) +
                                   " >/dev/null 2>&1").c_str()), 0);
        } else if (std::string(c.Source) == "dng") {
            source = folder + QStringLiteral("/photo.dng");
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const std::string dng = dngfixture::MakeDNG(640, 480, 1, 0, 0, false, /*BigEndian=*/true);
            file.write(dng.data(), qint64(dng.size()));
        } else if (std::string(c.Source) == "canon-dng") {
            const std::string privateData = CanonMakerNoteRecord();
            if (privateData.empty()) GTEST_SKIP() << "the Canon photo of the corpus is not available";
            source = folder + QStringLiteral("/photo.dng");
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const std::string dng = dngfixture::MakeDNG(640, 480, 1, 0, 0, false, false, [&](auto& ifd0) {
                ifd0.Ascii(271, "Canon");
                ifd0.Bytes(50740, std::vector<uint8_t>(privateData.begin(), privateData.end()));
            });
            file.write(dng.data(), qint64(dng.size()));
        } else {
            const QString camera = QStringLiteral(GLIMMER_CORPUS_DIR "/exif-samples/jpg_gps_DSCN0010.jpg");
            if (!QFile::exists(camera)) GTEST_SKIP() << "the camera photo of the corpus is not available";
            source = folder + QStringLiteral("/photo.jpg");
            ASSERT_TRUE(QFile::copy(camera, source));
            QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
        }
        ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original '-IPTC:Caption-Abstract=" + caption +
                               "' -XMP-dc:Title=Harbour " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);

        const bool inPlace = !*c.Copy;
        QString copy = inPlace ? source : folder + QStringLiteral("/out/") + QString::fromLatin1(c.Copy);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        ASSERT_EQ(ReadPicture(copy).Width, 320);
        const bool tiffCopy = copy.endsWith(QStringLiteral(".tif"));

        metadata::TIPTCData iptc;
        ASSERT_TRUE(iptc.LoadFromGraphic(copy.toStdString()));
        EXPECT_EQ(iptc.CaptionOrAbstract(), caption);
        const TTags tags = Exiftool(copy);
        EXPECT_EQ(Value(tags, "IPTC:Caption-Abstract"), caption);
        EXPECT_EQ(Value(tags, "XMP-dc:Title"), "Harbour");
        // no block swapped, no pointer that misses, the XMP tag of the type it should have, and
        // the entries a JPEG's Exif data must have
        for (const std::string& warning : Warnings(copy))
            for (const char* fault : {"byte-swapped", "Bad ", "0x02bc", "required JPEG IFD0", "required JPEG ExifIFD"})
                EXPECT_EQ(warning.find(fault), std::string::npos) << warning;
        if (std::string(c.Source) == "canon-dng") {
            // the camera's tags, read where its maker note points (126 of them in a real photo)
            const TTags raw = Exiftool(source);
            const auto canonTags = [](const TTags& Tags) {
                TTags canon;
                for (const auto& [key, value] : Tags)
                    if (key.starts_with("Canon")) canon[key] = value;
                return canon;
            };
            EXPECT_GT(canonTags(raw).size(), 50u);
            EXPECT_EQ(canonTags(tags), canonTags(raw));
            EXPECT_EQ(Value(tags, "ExifIFD:ExifImageWidth"), "320");
        }

        metadata::TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(copy.toStdString()));
        if (tiffCopy) {
            EXPECT_EQ(FirstDirectoryTagType(copy, 700), metadata::TTiffDataType::tdByte);
        } else {
            // a JPEG keeps them in APP13 and APP1, not inside its Exif block
            EXPECT_EQ(exif.Sections(metadata::TExifSectionKind::esGeneral).Find(33723), nullptr);
            EXPECT_EQ(exif.Sections(metadata::TExifSectionKind::esGeneral).Find(700), nullptr);
        }
        if (std::string(c.Source) == "nikon") {
            // the scan directory and the bit depth, which the camera put past the count it gave
            EXPECT_TRUE(exif.Sections(metadata::TExifSectionKind::esMakerNote).Find(0x0E22));
            EXPECT_EQ(Value(tags, "Nikon:NEFBitDepth"), "0 0 0 0");
        }
    }
}


// The APPn and comment segments of a JPEG file before its first scan: marker and payload.
std::vector<std::pair<uint8_t, std::string>> JpegSegments(const QString& File) {
    const QByteArray data = copytest::Contents(File);
    std::vector<std::pair<uint8_t, std::string>> segments;
    qsizetype at = 2;
    while (at + 4 <= data.size() && uint8_t(data[at]) == 0xFF && uint8_t(data[at + 1]) != 0xDA) {
        const uint8_t code = uint8_t(data[at + 1]);
        const qsizetype length = uint8_t(data[at + 2]) << 8 | uint8_t(data[at + 3]);
        if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) segments.emplace_back(code, data.mid(at + 4, length - 2).toStdString());
        at += 2 + length;
    }
    return segments;
}

// A JPEG copy keeps the other blocks of its JPEG source: the comment, the Photoshop resources (but
// their thumbnail), the parts of an XMP packet too long for one segment and the vendors' blocks.
// Blocks that describe the old pixels stay behind, and the sizes the packet and the Exif data give
// follow the copy's.
// A JPEG's Exif data whose main directory also describes TIFF pixels (bits, compression, colour
// model, strips: what a converter or a damaged block leaves there): the copy's own frame says how its
// pixels are stored, so those go; the pixel size follows the copy and the other tags stay.
TEST_F(ScaledMetadataTest, AJpegCopyLeavesTheSourcesPixelStructureTagsOut) {
    const QString source = Path("src/converted.jpg");
    copytest::MakePicture(source, 640, 480);
    {
        metadata::TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(source.toStdString()));
        auto& general = exif.Sections(metadata::TExifSectionKind::esGeneral);
        general.SetWordValue(256, 0, 640);
        general.SetWordValue(257, 0, 480);
        general.SetWordValue(258, 0, 8);
        general.SetWordValue(259, 0, 1);
        general.SetWordValue(262, 0, 2);
        general.SetLongWordValue(273, 0, 8);
        general.SetWordValue(277, 0, 3);
        general.SetLongWordValue(279, 0, 921600);
        general.SetWordValue(284, 0, 1);
        exif.SetCameraMake("Scanner");
        exif.SaveToGraphic(source.toStdString());
    }
    Resize(source, Path("out"));
    metadata::TExifData copy;
    ASSERT_TRUE(copy.LoadFromGraphic(Path("out/converted.jpg").toStdString()));
    const auto& general = copy.Sections(metadata::TExifSectionKind::esGeneral);
    for (const metadata::TTiffTagID id : {258, 259, 262, 273, 277, 279, 284})
        EXPECT_EQ(general.Find(id), nullptr) << id;
    EXPECT_EQ(general.GetWordValue(256, 0, 0), 320);
    EXPECT_EQ(general.GetWordValue(257, 0, 0), 240);
    EXPECT_EQ(copy.CameraMake(), "Scanner");
}

TEST_F(ScaledMetadataTest, AJpegCopyTakesTheSourcesBlocksButNotThoseOfItsOldPixels) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/camera.jpg");
    copytest::MakePicture(source, 640, 480, "2014:08:26 10:30:00");
    const QString thumbnail = Path("thumbnail.jpg");
    copytest::MakePicture(thumbnail, 32, 24);
    // an 85 KB description: exiftool puts most of it into extension segments
    std::string description;
    for (int i = 0; description.size() < 85000; ++i) description += "harbour " + std::to_string(i) + " ";
    {
        QFile text(Path("description.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(description.data(), qint64(description.size()));
    }
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original '-Comment=Taken with a DC210' "
                           "-Photoshop:CopyrightFlag=1 -Photoshop:URL=https://example.org/harbour "
                           "'-Photoshop:PhotoshopThumbnail<=" + thumbnail.toStdString() + "' "
                           "-IPTC:Caption-Abstract=Harbour '-XMP-dc:Description<=" + Path("description.txt").toStdString() +
                           "' -XMP-tiff:ImageWidth=640 -XMP-tiff:ImageHeight=480 -XMP-exif:ExifImageWidth=640 "
                           "-XMP-exif:ExifImageHeight=480 -ExifIFD:ExifImageWidth=640 -ExifIFD:ExifImageHeight=480 "
                           "-FocalLength=5.8 -FocalPlaneXResolution=4000 -FocalPlaneYResolution=3000 "
                           "-FocalPlaneResolutionUnit=2 -XMP-exif:FocalPlaneXResolution=4000 -n " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    // blocks of the vendors' own (with their identifiers), and blocks of the old pixels
    const std::vector<std::pair<uint8_t, std::string>> vendors = {
        {0xE1, std::string("QVCI\0\1\2\3", 8)},      // Casio
        {0xE5, std::string("RMETA\0\0\4ab", 10)},    // Ricoh
        {0xE6, std::string("GoPro\0GPMF\1", 11)},    // GoPro
        {0xE0, std::string("AVI1\0\0\0\0", 8)},      // video frame facts
        {0xEF, std::string("Q 70", 4)},              // a program's quality note
    };
    const std::vector<std::pair<uint8_t, std::string>> oldPixels = {
        {0xE0, std::string("JFXX\0\x10\xFF\xD8\xFF\xD9", 10)},  // JFIF thumbnail
        {0xE2, std::string("MPF\0MM\0*\0\0\0\x08", 12)},        // index of the pictures after the old ones
        {0xE2, std::string("FPXR\0\1\2", 7)},                   // FlashPix preview
        {0xE8, std::string("SPIFF\0\1\2", 8)},                  // the old picture's file header
        {0xEB, std::string("HDR_RI ver=1", 12)},                // ratio image of the old pixels
    };
    {
        QByteArray data = copytest::Contents(source), inserted;
        for (const auto* list : {&vendors, &oldPixels})
            for (const auto& [marker, payload] : *list)
                inserted += QByteArray("\xFF") + char(marker) + char((payload.size() + 2) >> 8) +
                            char((payload.size() + 2) & 0xFF) + QByteArray(payload.data(), qsizetype(payload.size()));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data.left(2) + inserted + data.mid(2));
    }
    const QString original = Path("original.jpg");
    ASSERT_TRUE(QFile::copy(source, original));
    const TTags before = Exiftool(original);
    ASSERT_GT(Value(before, "XMP-dc:Description").size(), 80000u);
    ASSERT_EQ(before.count("XMP-xmpNote:HasExtendedXMP"), 1u);
    ASSERT_EQ(before.count("Photoshop:PhotoshopThumbnail"), 1u);
    for (const char* tag : {"File:Comment", "Photoshop:URL", "Photoshop:CopyrightFlag", "XMP-tiff:ImageHeight",
                            "XMP-exif:ExifImageHeight", "XMP-exif:FocalPlaneXResolution"})
        ASSERT_EQ(before.count(tag), 1u) << tag;

    QString copy = Path("out/camera.jpg");
    QDir().mkpath(Path("out"));
    ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
    const TTags after = Exiftool(copy);
    struct Expected {
        const char* Tag;
        std::string Value;  // empty: the source's
    } expected[] = {
        {"File:Comment", ""},
        {"Photoshop:CopyrightFlag", ""},
        {"Photoshop:URL", ""},
        {"IPTC:Caption-Abstract", ""},
        {"XMP-dc:Description", ""},
        {"XMP-xmpNote:HasExtendedXMP", ""},
        {"Photoshop:PhotoshopThumbnail", "(missing)"},
        {"JFXX:ThumbnailImage", "(missing)"},
        // (exiftool's names of tiff:ImageLength, exif:PixelXDimension and exif:PixelYDimension)
        {"XMP-tiff:ImageWidth", "320"},
        {"XMP-tiff:ImageHeight", "240"},
        {"XMP-exif:ExifImageWidth", "320"},
        {"XMP-exif:ExifImageHeight", "240"},
        {"ExifIFD:ExifImageWidth", "320"},
        // pixels per inch on the sensor: halved with the pixels, so the sensor keeps its size
        {"ExifIFD:FocalPlaneXResolution", "2000"},
        {"ExifIFD:FocalPlaneYResolution", "1500"},
        {"XMP-exif:FocalPlaneXResolution", "2000"},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(Value(after, e.Tag), e.Value.empty() ? Value(before, e.Tag) : e.Value) << e.Tag;
    const auto segments = JpegSegments(copy);
    const auto has = [&segments](const std::pair<uint8_t, std::string>& s) {
        return std::find(segments.begin(), segments.end(), s) != segments.end();
    };
    for (const auto& block : vendors) EXPECT_TRUE(has(block)) << block.second.c_str();
    for (const auto& block : oldPixels) EXPECT_FALSE(has(block)) << block.second.c_str();
    const std::vector<std::string> warningsBefore = Warnings(original);
    for (const std::string& warning : Warnings(copy))
        EXPECT_NE(std::find(warningsBefore.begin(), warningsBefore.end(), warning), warningsBefore.end())
            << "new: " << warning;
}

// A JPEG whose only metadata is an XMP packet: the packet reaches the copy with the copy's size.
TEST_F(ScaledMetadataTest, AnXMPPacketAloneFollowsTheCopysSize) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/packet.jpg");
    copytest::MakePicture(source, 640, 480);
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -XMP-tiff:ImageWidth=640 -XMP-dc:Title=Harbour " +
                           Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    const TTags before = Exiftool(source);
    ASSERT_EQ(Value(before, "XMP-tiff:ImageWidth"), "640");
    ASSERT_EQ(before.count("IFD0:Software") + before.count("ExifIFD:ExifVersion"), 0u);
    QString copy = Path("out/packet.jpg");
    QDir().mkpath(Path("out"));
    ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
    const TTags after = Exiftool(copy);
    EXPECT_EQ(Value(after, "XMP-tiff:ImageWidth"), "320");
    EXPECT_EQ(Value(after, "XMP-dc:Title"), "Harbour");
}

// A PNG photo's copy keeps its texts (plain, compressed, international), XMP packet, Exif data and
// colour chunks: a PNG copy all of them and its background colour, a JPEG copy its Exif data and XMP packet; both with the
// copy's size and a thumbnail of it, and no warning the source does not have.
TEST_F(ScaledMetadataTest, APngCopyKeepsItsTextsExifXmpAndColour) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/photo.png"), thumbnail = Path("thumbnail.jpg");
    {
        imaging::TIEBitmap picture(640, 480, imaging::TIEPixelFormat::ie24RGB);
        auto io = imaging::TRovodErIO::CreateFromBitmap(&picture);
        io->Params().PNG_Background = imaging::TRGB{30, 20, 10};
        QDir().mkpath(Path("src"));
        io->SaveToFile(source.toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
    copytest::MakePicture(thumbnail, 160, 120);
    const std::string profile = GLIMMER_TESTDATA_DIR "/../../imaging/io/profiles/a98.icc";
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -PNG:Title=Harbour -PNG:Author=Ann "
                           "'-PNG:Copyright=(c) Ann' -PNG:Gamma=2.2 -XMP-dc:Creator=Ann -XMP-tiff:ImageWidth=640 "
                           "-EXIF:Make=Cam -EXIF:Artist=Ann -ExifIFD:ExifImageWidth=640 -ExifIFD:ExifImageHeight=480 "
                           "'-ThumbnailImage<=" + thumbnail.toStdString() + "' '-ICC_Profile<=" + profile + "' " +
                           Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    // compressed, and international (not Latin-1)
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -z '-PNG:Description=Boats at dawn' "
                           "'-PNG:Comment=na\xC3\xAFve \xE2\x82\xAC 5' " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    const TTags before = Exiftool(source);
    ASSERT_EQ(Value(before, "PNG:Comment"), "na\xC3\xAFve \xE2\x82\xAC 5");
    ASSERT_EQ(Value(before, "PNG:Gamma"), "2.2");
    ASSERT_EQ(Value(before, "PNG:BackgroundColor"), "10 20 30");
    QDir().mkpath(Path("out"));

    QString png = Path("out/photo.png");
    ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, png), app::TScaledCopyResult::Written);
    const TTags after = Exiftool(png);
    ExpectSameTags(before, after);
    EXPECT_EQ(Value(after, "PNG:ImageWidth"), "320");
    EXPECT_EQ(Value(after, "ExifIFD:ExifImageWidth"), "320");
    EXPECT_EQ(Value(after, "XMP-tiff:ImageWidth"), "320");
    EXPECT_NE(Value(after, "IFD1:ThumbnailLength"), "(missing)");
    EXPECT_EQ(Warnings(png), Warnings(source));

    QString jpeg = Path("out/photo.jpg");
    ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, jpeg), app::TScaledCopyResult::Written);
    const TTags fromPng = Exiftool(jpeg);
    for (const char* key : {"IFD0:Make", "IFD0:Artist", "XMP-dc:Creator"}) EXPECT_EQ(Value(fromPng, key), Value(before, key)) << key;
    EXPECT_EQ(Value(fromPng, "ExifIFD:ExifImageWidth"), "320");
    EXPECT_EQ(Value(fromPng, "XMP-tiff:ImageWidth"), "320");
    EXPECT_NE(Value(fromPng, "IFD1:ThumbnailLength"), "(missing)");
    EXPECT_EQ(Warnings(jpeg), std::vector<std::string>{});
}

// A GIF of 640 x 480 pixels in Frames frames (the second 200 x 100 at 100, 100) with an XMP packet
// and a colour profile.
void GifPhoto(const QString& File, int Frames) {
    gif_test::TFileLayout f;
    f.Width = 640;
    f.Height = 480;
    f.GlobalTable = gif_test::Greys(4);
    f.Loop = 0;
    gif_test::TFrameLayout frame;
    frame.Width = 640, frame.Height = 480, frame.Bits = 2;
    for (int i = 0; i < 640 * 480; ++i) frame.Indexes.push_back(uint8_t(i % 640 / 160));
    f.Frames = {frame};
    frame.Left = frame.Top = 100, frame.Width = 200, frame.Height = 100;
    frame.Indexes.assign(200 * 100, 3);
    if (Frames > 1) f.Frames.push_back(frame);
    const std::string bytes = gif_test::Build(f);
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile file(File);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    file.close();
    const std::string profile = GLIMMER_TESTDATA_DIR "/../../imaging/io/profiles/a98.icc";
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -XMP-dc:Title=Harbour -XMP-dc:Creator=Ann "
                           "'-XMP-dc:Rights=(c) Ann' -XMP-tiff:ImageWidth=640 '-ICC_Profile<=" + profile + "' " +
                           Quoted(File) + " >/dev/null 2>&1").c_str()), 0);
}

// A GIF photo's copy keeps its XMP packet (title, creator, rights) and colour profile, once, the
// packet with the copy's size: a GIF copy of a still picture or an animation, beside the source or
// in its place, and a JPEG copy.
TEST_F(ScaledMetadataTest, AGifCopyKeepsItsXmpAndColourProfile) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const struct {
        int frames;
        const char* copy;
    } cases[] = {{1, "photo.gif"}, {2, "photo.gif"}, {1, "photo.jpg"}};
    for (const auto& c : cases) {
        const QString folder = Path(QStringLiteral("%1-%2").arg(c.frames).arg(c.copy)), source = folder + "/photo.gif";
        SCOPED_TRACE(folder.toStdString());
        GifPhoto(source, c.frames);
        const TTags before = Exiftool(source);
        ASSERT_EQ(Value(before, "XMP-dc:Title"), "Harbour");
        ASSERT_EQ(Value(before, "ICC_Profile:ProfileDescription"), "Artifex Software A98 ICC Profile");
        QString copy = folder + "/out/" + c.copy;
        QDir().mkpath(folder + "/out");
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        QStringList results{copy};
        if (copy.endsWith(".gif")) {
            Resize(source, folder);
            results << source;
        }
        for (const QString& result : results) {
            SCOPED_TRACE(result.toStdString());
            const TTags after = Exiftool(result);
            for (const auto& [key, value] : before)
                if ((key.starts_with("XMP") || key.starts_with("ICC")) && !MayDiffer(key)) EXPECT_EQ(Value(after, key), value) << key;
            EXPECT_EQ(Value(after, "XMP-tiff:ImageWidth"), "320");
            EXPECT_EQ(ReadPicture(result).Width, 320);
        }
    }
}

// Exif data or an XMP packet that does not read goes into a PNG copy as it was (nothing in it can be
// brought up to date, and nothing is lost). A JPEG copy, which would have to rewrite Exif data, is
// refused; it takes a packet that does not parse as the bytes it was, as for a JPEG source, but not
// one whose compressed text is damaged (there are no bytes to take).
TEST_F(ScaledMetadataTest, UnreadableExifDataOrXmpOfAPngIsKeptAsItWasOrRefused) {
    const std::string damagedPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF>cut short";
    const struct {
        const char* name;
        std::string chunk;
        const char* jpegRefusal;  // nullptr: the JPEG copy holds the packet's bytes
    } cases[] = {
        {"exif", testpng::PngChunk("eXIf", "not a TIFF structure"), ""},
        {"compressed xmp", testpng::PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + "not a zlib stream"),
         "XMP packet is not valid"},
        {"xmp", testpng::PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + damagedPacket), nullptr},
        {"long xmp",
         testpng::PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + damagedPacket + std::string(70000, ' ')),
         "a JPEG copy cannot hold it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Path(QStringLiteral("src-%1/photo.png").arg(c.name));
        copytest::MakePicture(source, 640, 480);
        QByteArray png = copytest::Contents(source);
        png.insert(33, QByteArray::fromStdString(c.chunk));  // after the signature and the header chunk
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(png), png.size());
        }
        const QString out = Path(QStringLiteral("out-%1/").arg(c.name));
        QDir().mkpath(out);
        QString copy = out + "photo.png";
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        EXPECT_TRUE(copytest::Contents(copy).contains(QByteArray::fromStdString(c.chunk)));
        EXPECT_EQ(ReadPicture(copy).Width, 320);

        QString jpeg = out + "photo.jpg";
        if (c.jpegRefusal) {
            copytest::ExpectCopyRefused(source, {320, 320}, jpeg, c.jpegRefusal);
        } else {
            ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, jpeg), app::TScaledCopyResult::Written);
            const QByteArray segment = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + QByteArray::fromStdString(damagedPacket);
            EXPECT_TRUE(copytest::Contents(jpeg).contains(segment));
            EXPECT_EQ(ReadPicture(jpeg).Width, 320);
        }
        EXPECT_EQ(copytest::Contents(source), png);
    }
}

// A PNG photo whose only metadata is an XMP packet: the packet of its copy, PNG or JPEG, states the
// copy's size (no Exif data is saved, which would otherwise take the packet along).
TEST_F(ScaledMetadataTest, AnXmpPacketAloneStatesTheCopysSize) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString source = Path("src/packet.png");
    copytest::MakePicture(source, 640, 480);
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -XMP-tiff:ImageWidth=640 -XMP-exif:ExifImageWidth=640 "
                           "-XMP-dc:Title=Harbour " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    const TTags before = Exiftool(source);
    ASSERT_EQ(Value(before, "XMP-tiff:ImageWidth"), "640");
    ASSERT_EQ(before.count("IFD0:Make") + before.count("ExifIFD:ExifVersion"), 0u);
    QDir().mkpath(Path("out"));
    for (const char* name : {"out/packet.png", "out/packet.jpg"}) {
        SCOPED_TRACE(name);
        QString copy = Path(name);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        const TTags after = Exiftool(copy);
        EXPECT_EQ(Value(after, "XMP-tiff:ImageWidth"), "320");
        EXPECT_EQ(Value(after, "XMP-exif:ExifImageWidth"), "320");
        EXPECT_EQ(Value(after, "XMP-dc:Title"), "Harbour");
    }
}

// ---- Trailers after the picture's end --------------------------------------------------------------

std::string Big32(uint32_t Value) {
    return {char(Value >> 24), char(Value >> 16), char(Value >> 8), char(Value)};
}
std::string Big16(uint16_t Value) { return {char(Value >> 8), char(Value)}; }

// An IPTC dataset.
std::string Dataset(uint8_t Record, uint8_t Tag, const std::string& Value) {
    return std::string("\x1C") + char(Record) + char(Tag) + Big16(uint16_t(Value.size())) + Value;
}

const std::string kTrailerIPTC = Dataset(2, 0, Big16(2)) + Dataset(2, 120, "Harbour at dawn") + Dataset(2, 90, "Portree");

// An AFCP trailer at file position Start holding the IPTC data: header, one entry, the data, end.
std::string AFCPTrailer(int64_t Start) {
    const uint32_t start = uint32_t(Start);
    return "AXS!" + Big16(1) + Big16(1) + Big32(0) + "IPTC" + Big32(uint32_t(kTrailerIPTC.size())) + Big32(start + 24) +
           kTrailerIPTC + "AXS!" + Big32(start) + Big32(0);
}

std::string PhotoMechanicTrailer() {
    const std::string marks = Dataset(2, 221, Big32(1)) + Dataset(2, 222, Big32(6)) + Dataset(2, 216, Big32(2)) +
                              Dataset(2, 217, Big32(438)) + Dataset(2, 220, Big32(1072));
    return marks + Big32(uint32_t(marks.size())) + "cbipcbbl";
}

std::string FotoStationRecord(uint16_t Kind, const std::string& Data) {
    return Data + Big16(Kind) + Big32(uint32_t(Data.size() + 10)) + "\xA1\xB2\xC3\xD4";
}

// The editor's record: original size, planes, resolution, rotation, a separator, crop, crop rotation.
std::string FotoStationSoftEdit() {
    std::string data;
    for (uint32_t v : {1536u, 1024u, 3u, 38626u, 27000u, 0x11222211u, 18422u, 24458u, 83035u, 77817u, 0u, 0u})
        data += Big32(v);
    return FotoStationRecord(2, data);
}

// A tiny JPEG, as a thumbnail record holds one.
const std::string kThumbnailRecord = FotoStationRecord(3, std::string("\xFF\xD8\xFF\xFE\x00\x04hi\xFF\xD9", 10));

// Metadata that programs append after the picture's end travels with the copy, after its end: as
// it was, or for an AFCP trailer with its file positions moved to where it now lies. Trailers that
// are not metadata (pictures of the old pixels, a video, unknown bytes) stay behind, and so does a
// trailer whose lengths or positions point outside the bytes after the picture. A resize in place
// keeps the trailers too.
TEST_F(ScaledMetadataTest, MetadataTrailersFollowTheCopysEnd) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString picture = Path("picture.jpg");
    copytest::MakePicture(picture, 640, 480);
    const QByteArray pixels = copytest::Contents(picture);
    ASSERT_TRUE(pixels.endsWith("\xFF\xD9"));
    const auto motionVideo = [](int64_t) { return Big32(24) + "ftypmp42" + std::string(12, '\0') + "mdat"; };
    using TTrailer = std::function<std::string(int64_t Start)>;  // the bytes for a trailer at Start
    struct Case {
        const char* Name;
        TTrailer Source, Copy;  // the copy's trailer; none: nothing after its end
        std::vector<std::string> Left;  // tags of the source the copy does not have
    } cases[] = {
        {"AFCP", AFCPTrailer, AFCPTrailer, {}},
        {"PhotoMechanic", [](int64_t) { return PhotoMechanicTrailer(); }, [](int64_t) { return PhotoMechanicTrailer(); }, {}},
        {"FotoStation, with a zero byte after the picture and a thumbnail record",
         [](int64_t) { return std::string(1, '\0') + FotoStationRecord(1, kTrailerIPTC) + kThumbnailRecord + FotoStationSoftEdit(); },
         [](int64_t) { return FotoStationRecord(1, kTrailerIPTC) + FotoStationSoftEdit(); },
         {"FotoStation:ThumbnailImage"}},
        {"all three, one after another",
         [](int64_t Start) {
             const std::string first = FotoStationRecord(1, kTrailerIPTC) + PhotoMechanicTrailer();
             return first + AFCPTrailer(Start + int64_t(first.size()));
         },
         [](int64_t Start) {
             const std::string first = FotoStationRecord(1, kTrailerIPTC) + PhotoMechanicTrailer();
             return first + AFCPTrailer(Start + int64_t(first.size()));
         },
         {}},
        // (the trailer cannot be found from the end: exiftool does not read it either)
        {"a video after a trailer", [&](int64_t Start) { return AFCPTrailer(Start) + motionVideo(0); }, nullptr, {}},
        {"a video alone", motionVideo, nullptr, {}},
        {"PhotoMechanic length beyond the file",
         [](int64_t) { std::string t = PhotoMechanicTrailer(); t.replace(t.size() - 12, 4, Big32(0xFFFFFFF0)); return t; },
         nullptr, {}},
        {"FotoStation length reaching into the picture",
         [](int64_t) { std::string t = FotoStationSoftEdit(); t.replace(t.size() - 8, 4, Big32(uint32_t(t.size() + 20))); return t; },
         nullptr, {}},
        {"AFCP entry beyond its trailer",
         [](int64_t Start) { std::string t = AFCPTrailer(Start); t.replace(20, 4, Big32(uint32_t(Start + 4000))); return t; },
         nullptr, {}},
        {"AFCP start inside the picture",
         [](int64_t Start) { std::string t = AFCPTrailer(Start); t.replace(t.size() - 8, 4, Big32(uint32_t(Start - 100))); return t; },
         nullptr, {}},
    };
    QDir().mkpath(Path("src"));
    QDir().mkpath(Path("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path("src/trailer.jpg"), original = Path("original.jpg");
        QFile::remove(source);
        QFile::remove(original);
        const std::string trailer = c.Source(pixels.size());
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pixels + QByteArray(trailer.data(), qsizetype(trailer.size())));
        }
        ASSERT_TRUE(QFile::copy(source, original));
        const TTags before = Exiftool(source);
        for (const std::string& tag : c.Left) ASSERT_EQ(before.count(tag), 1u) << tag;
        QString copy = Path("out/trailer.jpg");
        QFile::remove(copy);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        QString inPlace = source;
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, inPlace), app::TScaledCopyResult::Written);
        for (const QString& file : {copy, inPlace}) {
            const QByteArray bytes = copytest::Contents(file);
            const qsizetype end = bytes.lastIndexOf("\xFF\xD9") + 2;
            ASSERT_GT(end, 2);
            const QByteArray tail = bytes.mid(end);
            EXPECT_EQ(tail.toStdString(), c.Copy ? c.Copy(end) : std::string()) << file.toStdString();
        }
        if (!c.Copy) continue;  // (exiftool reads some of the faulty ones all the same)
        TTags after = Exiftool(copy), expected = before;
        for (const std::string& tag : c.Left) {
            EXPECT_EQ(after.count(tag), 0u) << tag;
            expected.erase(tag);
        }
        ExpectSameTags(expected, after);
        const std::vector<std::string> warningsBefore = Warnings(original);
        for (const std::string& warning : Warnings(copy))
            EXPECT_NE(std::find(warningsBefore.begin(), warningsBefore.end(), warning), warningsBefore.end())
                << "new: " << warning;
    }
}

// A segment: marker, length and payload.
std::string JpegSegment(uint8_t Marker, const std::string& Payload) {
    return std::string("\xFF") + char(Marker) + Big16(uint16_t(Payload.size() + 2)) + Payload;
}

const std::string kPacket =
    "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
    "<dc:format>image/jpeg</dc:format><xmp:CreatorTool>Darkroom 9</xmp:CreatorTool>"
    "<xmp:CreateDate>2017-03-13T23:03:09-07:00</xmp:CreateDate></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end='w'?>";

// Blocks of the source that are broken in ways the copy cannot mend: what can be read arrives, and
// what cannot be read as what it claims to be travels as the bytes it is; neither stops the copy.
TEST_F(ScaledMetadataTest, BrokenBlocksOfTheSourceLeaveTheRestWhole) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString picture = Path("picture.jpg");
    copytest::MakePicture(picture, 640, 480);
    const QByteArray pixels = copytest::Contents(picture);
    const std::string copyrightFlag = "8BIM" + Big16(0x040A) + Big16(0) + Big32(1) + std::string("\1\0", 2);
    const std::string quality = "8BIM" + Big16(0x0406) + Big16(0) + Big32(7) + std::string("\0\4\0\0\0\1\1\0", 8);
    const std::string photoshop = std::string("Photoshop 3.0\0", 14) + copyrightFlag + quality;
    struct Case {
        const char* Name;
        std::string Blocks;  // after the start of image
        std::string Kept;    // a block the copy holds as it is
    } cases[] = {
        // The length of the Photoshop segment falls 16 bytes short of its resources: the XMP packet
        // that follows the 16 bytes is read as the decoder reads the segments.
        {"a segment shorter than its data",
         [&] {
             std::string app13 = JpegSegment(0xED, photoshop);
             app13.replace(2, 2, Big16(uint16_t(photoshop.size() + 2 - 16)));
             return app13 + JpegSegment(0xE1, kPacket);
         }(),
         std::string()},
        // Cut within the first directory's offset: no tag can be read.
        {"an Exif block cut in its header", JpegSegment(0xE1, std::string("Exif\0\0MM\0*\0\0\0", 13)) + JpegSegment(0xE1, kPacket),
         JpegSegment(0xE1, std::string("Exif\0\0MM\0*\0\0\0", 13))},
    };
    QDir().mkpath(Path("src"));
    QDir().mkpath(Path("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path("src/broken.jpg");
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pixels.left(2) + QByteArray(c.Blocks.data(), qsizetype(c.Blocks.size())) + pixels.mid(2));
        }
        const TTags before = Exiftool(source);
        ASSERT_EQ(Value(before, "XMP-xmp:CreatorTool"), "Darkroom 9");
        QString copy = Path("out/broken.jpg");
        QFile::remove(copy);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        ExpectSameTags(before, Exiftool(copy));
        if (!c.Kept.empty())
            EXPECT_TRUE(copytest::Contents(copy).contains(QByteArray(c.Kept.data(), qsizetype(c.Kept.size()))));
        const std::vector<std::string> warningsBefore = Warnings(source);
        for (const std::string& warning : Warnings(copy))
            EXPECT_NE(std::find(warningsBefore.begin(), warningsBefore.end(), warning), warningsBefore.end())
                << "new: " << warning;
    }
}

} // namespace
