// A camera photo cut at the very start of its scan (just after the start of scan's header, a few bytes
// into the scan data) is copied as any cut photo: the picture as read, at the size asked, with its Exif
// data kept, and the copy says it holds what could be read.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "exiftooltags.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <string>

namespace {

using namespace exiftooltags;

// Where the first start of scan's marker lies, walking the segments before it; -1 when none.
int StartOfScan(const QByteArray& Jpeg) {
    for (int at = 2; at + 4 <= Jpeg.size();) {
        if (uint8_t(Jpeg[at]) != 0xFF) return -1;
        if (uint8_t(Jpeg[at + 1]) == 0xDA) return at;
        at += 2 + (uint8_t(Jpeg[at + 2]) << 8 | uint8_t(Jpeg[at + 3]));
    }
    return -1;
}

class CutScanCopyTest : public copytest::CopyFolderTest {
protected:
    static bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }
};

TEST_F(CutScanCopyTest, APhotoCutAtTheStartOfItsScanIsCopiedWithItsExif) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const QString photo = Path("photo.jpg");
    copytest::MakePicture(photo, 640, 480, "2024:05:01 12:00:00");
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -IFD0:Make=Camera -IFD0:Model='Pocket 3' "
                           "-ExifIFD:DateTimeOriginal='2024:05:01 12:00:00' -ExifIFD:FNumber=2.8 " +
                           Quoted(photo))
                              .c_str()),
              0);
    const QByteArray whole = copytest::Contents(photo);
    const int sos = StartOfScan(whole);
    ASSERT_GT(sos, 0);
    const int header = 2 + (uint8_t(whole[sos + 2]) << 8 | uint8_t(whole[sos + 3]));  // marker, length, components
    ASSERT_GT(header, 8);
    // Cut within the scan's header, a file holds no picture any decoder reads: there is nothing to
    // copy, and nothing is refused.
    const struct {
        const char* name;
        int end;  // where the file ends
        bool picture;
    } cuts[] = {
        {"at the start of scan's marker", sos + 2, false},
        {"within its length", sos + 3, false},
        {"within its header", sos + 8, false},
        {"just after its header", sos + header, true},
        {"a byte into the scan", sos + header + 1, true},
        {"a few bytes into the scan", sos + header + 5, true},
        {"64 bytes into the scan", sos + header + 64, true},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const QString source = Path(QStringLiteral("cut %1.jpg").arg(cut.end));
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(whole.left(cut.end)), cut.end);
        }
        QString copy = Path(QStringLiteral("copy %1.jpg").arg(cut.end));
        app::TScaledCopyResult result = app::TScaledCopyResult::NotNeeded;
        try {
            result = app::WriteScaledCopy(source, {320, 320}, copy);
        } catch (const platform::Exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(result, cut.picture ? app::TScaledCopyResult::WrittenFromPart : app::TScaledCopyResult::NotNeeded);
        if (result != app::TScaledCopyResult::WrittenFromPart) continue;
        const copytest::TPictureSize size = copytest::ReadPicture(copy);
        EXPECT_TRUE(size.Complete);
        EXPECT_EQ(size.Width, 320);
        EXPECT_EQ(size.Height, 240);
        const TTags tags = Exiftool(copy);
        EXPECT_EQ(Value(tags, "IFD0:Make"), "Camera");
        EXPECT_EQ(Value(tags, "IFD0:Model"), "Pocket 3");
        EXPECT_EQ(Value(tags, "ExifIFD:DateTimeOriginal"), "2024:05:01 12:00:00");
        EXPECT_EQ(Value(tags, "ExifIFD:FNumber"), "2.8");
        EXPECT_EQ(Value(tags, "ExifIFD:ExifImageWidth"), "320");
    }
}

} // namespace
