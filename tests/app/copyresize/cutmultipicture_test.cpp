// A photo whose multi-picture index lists pictures after its own (a gain map, a preview) that the file
// no longer holds, cut short after its first picture: it is copied in every format like any photo,
// and a JPEG copy carries no index of pictures it lacks.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <cstdint>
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

// A camera photo with an Exif block and a multi-picture index whose second picture lies past its end.
void CutMultiPicturePhoto(const QString& Path) {
    copytest::MakePicture(Path, 640, 480, "2024:05:01 12:00:00");
    QByteArray data = copytest::Contents(Path);
    ASSERT_TRUE(data.startsWith("\xFF\xD8"));
    // After the leading APP0/APP1 segments, as cameras write it.
    int at = 2;
    while (uint8_t(data[at]) == 0xFF && (uint8_t(data[at + 1]) == 0xE0 || uint8_t(data[at + 1]) == 0xE1))
        at += 2 + (uint8_t(data[at + 2]) << 8 | uint8_t(data[at + 3]));
    const uint32_t payload = uint32_t(MultiPictureIndex(0, 0, 0).size());
    const uint32_t own = uint32_t(data.size()) + 4 + payload, headerAt = uint32_t(at) + 8;
    const std::string index = MultiPictureIndex(own, 40000, headerAt);
    const std::string segment = std::string("\xFF\xE2", 2) + Be16(payload + 2) + index;
    data.insert(at, QByteArray(segment.data(), qsizetype(segment.size())));
    ASSERT_EQ(uint32_t(data.size()), own);
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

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

} // namespace
