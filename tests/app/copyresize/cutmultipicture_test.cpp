// A photo whose multi-picture index lists pictures after its own (a gain map, a preview) that the file
// no longer holds, cut short after its first picture: it is copied in every format like any photo,
// and a JPEG copy carries no index of pictures it lacks. Nor does any copy keep what announces the
// pictures or data after the first (a gain map, a motion photo's video), whole or cut: the XMP
// properties and JPEG segments that give them stay behind, the photo's other metadata travels.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "exiftooltags.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The payload of an APP2 multi-picture index of two pictures: the file's own (Own bytes from its
// start) and one of Next bytes right after it, both offsets counted from the index's TIFF header at
// HeaderAt.
std::string MultiPictureIndex(uint32_t Own, uint32_t Next, uint32_t HeaderAt) {
    const uint32_t entries = 8 + 2 + 3 * 12 + 4;  // where the picture entries follow the directory
    std::string ifd = Be16(3);
    ifd += Be16(0xB000) + Be16(7) + Be32(4) + "0100";             // version
    ifd += Be16(0xB001) + Be16(4) + Be32(1) + Be32(2);           // number of pictures
    ifd += Be16(0xB002) + Be16(7) + Be32(32) + Be32(entries);    // the picture entries
    ifd += Be32(0);
    std::string list = Be32(0x20030000) + Be32(Own) + Be32(0) + Be16(0) + Be16(0);  // the primary picture
    list += Be32(0) + Be32(Next) + Be32(Own - HeaderAt) + Be16(0) + Be16(0);         // the gain map
    return std::string("MPF\0", 4) + "MM" + std::string("\0*\0\0\0\x08", 6) + ifd + list;
}

// What follows a camera photo's first picture, and what its leading segments say of it.
struct TFollowing {
    std::string Xmp;              // the XMP packet of an APP1 segment; none when empty
    bool GainMapSegment = false;  // an APP2 segment announcing a gain map
    bool Index = true;            // a multi-picture index of the first picture and the one after it
    std::string After;            // the bytes after the first picture; none when the file was cut there
    uint32_t AfterLength = 40000; // the length the index gives them when the file was cut
};

// A camera photo with an Exif block and the segments of Following: its multi-picture index gives a
// second picture right after the first (past the file's end when it was cut).
void MultiPicturePhoto(const QString& Path, const TFollowing& Following = {}) {
    copytest::MakePicture(Path, 640, 480, "2024:05:01 12:00:00");
    QByteArray data = copytest::Contents(Path);
    ASSERT_TRUE(data.startsWith("\xFF\xD8"));
    // After the leading APP0/APP1 segments, as cameras write it.
    int at = 2;
    while (uint8_t(data[at]) == 0xFF && (uint8_t(data[at + 1]) == 0xE0 || uint8_t(data[at + 1]) == 0xE1))
        at += 2 + (uint8_t(data[at + 2]) << 8 | uint8_t(data[at + 3]));
    std::string before;
    if (!Following.Xmp.empty()) {
        const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + Following.Xmp;
        before += std::string("\xFF\xE1", 2) + Be16(uint32_t(xmp.size()) + 2) + xmp;
    }
    if (Following.GainMapSegment) {
        const std::string version = std::string("urn:iso:std:iso:ts:21496:-1\0", 28) + std::string(4, '\0');
        before += std::string("\xFF\xE2", 2) + Be16(uint32_t(version.size()) + 2) + version;
    }
    if (!Following.Index) {
        data.insert(at, QByteArray(before.data(), qsizetype(before.size())));
        before.clear();
    }
    const uint32_t payload = Following.Index ? uint32_t(MultiPictureIndex(0, 0, 0).size()) : 0;
    const uint32_t own = uint32_t(data.size() + before.size()) + 4 + payload;
    const uint32_t headerAt = uint32_t(at + before.size()) + 8;
    const uint32_t next = Following.After.empty() ? Following.AfterLength : uint32_t(Following.After.size());
    const std::string index = MultiPictureIndex(own, next, headerAt);
    const std::string segments = before + std::string("\xFF\xE2", 2) + Be16(payload + 2) + index;
    if (Following.Index) data.insert(at, QByteArray(segments.data(), qsizetype(segments.size())));
    ASSERT_EQ(uint32_t(data.size()), own - (Following.Index ? 0 : 4));
    data.append(QByteArray(Following.After.data(), qsizetype(Following.After.size())));
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// A camera photo with an Exif block and a multi-picture index whose second picture lies past its end.
void CutMultiPicturePhoto(const QString& Path) { MultiPicturePhoto(Path); }

class CutMultiPictureTest : public copytest::CopyFolderTest {};

TEST_F(CutMultiPictureTest, ACopyHoldsWhatTheFileHoldsInEveryFormat) {
    const QString source = Path("src/uhdr.jpg");
    ASSERT_NO_FATAL_FAILURE(CutMultiPicturePhoto(source));
    ASSERT_TRUE(copytest::ReadPicture(source).Complete);
    QDir().mkpath(Path("out"));
    for (const char* extension : {"jpg", "png", "tif", "gif", "bmp", "psd", "jp2"}) {
        SCOPED_TRACE(extension);
        QString copy = Path(QStringLiteral("out/uhdr.") + extension);
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        const copytest::TPictureSize size = copytest::ReadPicture(copy);
        EXPECT_TRUE(size.Complete);
        EXPECT_EQ(size.Width, 320);
        EXPECT_EQ(size.Height, 240);
        EXPECT_FALSE(copytest::Contents(copy).contains(QByteArray("MPF\0", 4)));
    }
}

// An XMP packet with the photo's own title and rating, Attributes (and their Declarations) and a
// container directory of the primary picture and Item.
std::string PhotoXmp(const std::string& Declarations, const std::string& Attributes, const std::string& Item) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
           " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" " +
           Declarations + " xmp:Rating=\"4\" " + Attributes +
           "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at dusk</rdf:li></rdf:Alt></dc:title>"
           "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
           "<Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/></rdf:li>"
           "<rdf:li rdf:parseType=\"Resource\"><Container:Item " +
           Item + "/></rdf:li></rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string GainMapXmp(size_t Length) {
    return PhotoXmp("xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"", "hdrgm:Version=\"1.0\"",
                    "Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" + std::to_string(Length) + "\"");
}

// A motion photo's packet; the burst is the photo's own.
std::string MotionPhotoXmp(size_t Length) {
    const std::string length = std::to_string(Length);
    return PhotoXmp("xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"",
                    "GCamera:BurstID=\"burst-17\" GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\""
                    " GCamera:MotionPhotoPresentationTimestampUs=\"1466666\" GCamera:MicroVideo=\"1\""
                    " GCamera:MicroVideoVersion=\"1\" GCamera:MicroVideoOffset=\"" + length +
                        "\" GCamera:MicroVideoPresentationTimestampUs=\"1466666\"",
                    "Item:Semantic=\"MotionPhoto\" Item:Mime=\"video/mp4\" Item:Length=\"" + length + "\"");
}

TEST_F(CutMultiPictureTest, ACopySaysNothingOfWhatFollowedTheFirstPicture) {
    copytest::MakePicture(Path("gainmap.jpg"), 160, 120);
    const std::string gainMap = copytest::Contents(Path("gainmap.jpg")).toStdString();
    const std::string video = std::string("\0\0\0\x18" "ftypmp42\0\0\0\0" "mp42isom\0\0\0\x10" "mdat", 32) + std::string(8, 'v');
    const uint32_t gainMapLength = uint32_t(gainMap.size()), videoLength = uint32_t(video.size());
    const std::pair<const char*, TFollowing> photos[] = {
        {"gain map", {GainMapXmp(gainMapLength), true, true, gainMap}},
        {"gain map cut", {GainMapXmp(gainMapLength), true, true, {}, gainMapLength}},
        {"motion photo", {MotionPhotoXmp(videoLength), false, false, video}},
        {"motion photo cut", {MotionPhotoXmp(videoLength), false, false, {}, videoLength}},
    };
    // What announces the pictures or data after the first, in any copy's bytes.
    const QByteArray announcements[] = {"hdr-gain-map", "photos/1.0/container", "MotionPhoto", "MicroVideo",
                                        "urn:iso:std:iso:ts:21496", QByteArray("MPF\0", 4)};
    const bool exiftool = std::system("exiftool -ver >/dev/null 2>&1") == 0;
    for (const auto& [name, following] : photos) {
        const QString source = Path(QStringLiteral("src/%1.jpg").arg(QString::fromLatin1(name).replace(' ', '-')));
        ASSERT_NO_FATAL_FAILURE(MultiPicturePhoto(source, following));
        for (const QString& extension : {"jpg", "png", "tif", "psd", "gif", "jp2", "in place"}) {
            SCOPED_TRACE(std::string(name) + " as " + extension.toStdString());
            QString copy = Path(QStringLiteral("out/%1.%2").arg(QFileInfo(source).baseName(), extension));
            if (extension == "in place") {
                copy = Path(QStringLiteral("in-place/%1.jpg").arg(QFileInfo(source).baseName()));
                QDir().mkpath(QFileInfo(copy).absolutePath());
                ASSERT_TRUE(QFile::copy(source, copy));
                QString target = copy;
                ASSERT_EQ(app::WriteScaledCopy(copy, {320, 320}, target), app::TScaledCopyResult::Written);
                ASSERT_EQ(target, copy);
            } else {
                QDir().mkpath(QFileInfo(copy).absolutePath());
                ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
            }
            const QByteArray bytes = copytest::Contents(copy);
            for (const QByteArray& announcement : announcements) EXPECT_FALSE(bytes.contains(announcement)) << announcement.constData();
            EXPECT_TRUE(bytes.contains("Harbour at dusk"));
            if (following.Xmp.find("BurstID") != std::string::npos) EXPECT_TRUE(bytes.contains("burst-17"));
            if (!exiftool) continue;
            const exiftooltags::TTags tags = exiftooltags::Exiftool(copy);
            EXPECT_EQ(exiftooltags::Value(tags, "XMP-dc:Title"), "Harbour at dusk");
            EXPECT_EQ(exiftooltags::Value(tags, "XMP-xmp:Rating"), "4");
            if (!copy.endsWith(".gif")) EXPECT_EQ(exiftooltags::Value(tags, "IFD0:ModifyDate"), "2024:05:01 12:00:00");
        }
    }
}

} // namespace
