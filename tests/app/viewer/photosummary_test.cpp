// Subject lines, the exposure line and the temporary copies handed to the sharing dialogs.
#include "app/viewer/photosummary.h"
#include "app/viewer/preparedphotos.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"

#include "app/viewer/picturefolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks the texts built from a photo's Exif data and the files that PreparePhotos hands out, on
// pictures written on the spot into the fixture's temporary folder. Photo() writes JPEGs with or
// without Exif data, and the inherited Picture() writes one-colour pictures in the format of their
// extension. The tests pass those paths to the app functions and compare the returned strings,
// list entries and decoded files. Copies land in the folder named by PreparedPhotosFolder() and go
// when their list is freed, so a list must stay alive while its copies are read.
class PhotoTexts : public apptest::TPictureFolder {
protected:
    // A JPEG; with Exif data when ExifOriginal is not null (its original date, possibly empty).
    QString Photo(const QString& name, const char* ExifOriginal) {
        auto bmp = apptest::SolidBitmap(32, 24, 90, 90, 90);
        auto io = imaging::TRovodErIO::CreateFromBitmap(bmp.get());
        // Only a null pointer leaves the Exif fields untouched; "" still marks the file as having
        // Exif data, with an empty date.
        if (ExifOriginal) {
            io->Params().EXIF_HasEXIFData = true;
            io->Params().EXIF_Model = "test";
            io->Params().EXIF_DateTimeOriginal = ExifOriginal;
        }
        const QString file = Path(name);
        QDir().mkpath(QFileInfo(file).path());
        io->SaveToFile(file.toStdString());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_FALSE(io->GetAborting());
        return file;
    }

};

TEST_F(PhotoTexts, ExposureLineJoinsThePiecesPresent) {
    // The expected texts use a decimal point, so the default locale is pinned; one with a decimal
    // comma could give "2,8".
    QLocale::setDefault(QLocale::c());
    struct Case {
        bool exif;
        double fnumber, seconds;
        int iso;
        const char* text;
    };
    // A zero value drops its piece together with the separator. Times under a second show as a
    // fraction (1 / 0.004 = 250, so "1/250 sec"), longer ones as plain seconds. Without the Exif
    // flag the line is empty even when the values are set.
    const Case cases[] = {
        {true, 2.8, 0.004, 200, "f/2.8, 1/250 sec, ISO 200"},
        {true, 0, 0, 200, "ISO 200"},
        {true, 0, 0.004, 0, "1/250 sec"},
        {true, 4, 0, 0, "f/4"},
        {true, 0, 1.0, 100, "1 sec, ISO 100"},
        {true, 0, 2.5, 0, "2.5 sec"},
        {true, 0, 0, 0, ""},
        {false, 2.8, 0.004, 200, ""},
    };
    for (const Case& c : cases) {
        imaging::TIOParamsVals params;
        params.EXIF_HasEXIFData = c.exif;
        params.SetEXIF_FNumber(c.fnumber);
        params.SetEXIF_ExposureTime(c.seconds);
        params.EXIF_ISOSpeedRatings[0] = c.iso;
        EXPECT_EQ(app::ParamsInfo(params), QString::fromUtf8(c.text)) << c.text;
    }
    // The default locale is process-wide, so it is put back for tests that format dates with
    // QLocale().
    QLocale::setDefault(QLocale::system());
}

TEST_F(PhotoTexts, SubjectIsDatedByTheFirstPhotoWithExifData) {
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    const QString plain = Photo("plain.jpg", nullptr);
    const QString undated = Photo("undated.jpg", "");
    const QString dated = Photo("dated.jpg", "2014:08:26 15:30:00");
    const QString aug26 = QLocale().toString(QDate(2014, 8, 26), QLocale::LongFormat);

    // One path gives "Photo", several give "Photos"; with no Exif data to go by, the date is
    // today's.
    EXPECT_EQ(app::GenerateSubject({plain}), QStringLiteral("Photo - ") + today);
    EXPECT_EQ(app::GenerateSubject({plain, dated}), QStringLiteral("Photos - ") + aug26);
    // The first photo with Exif data decides, even when its date is empty.
    EXPECT_EQ(app::GenerateSubject({plain, undated, dated}), QStringLiteral("Photos - ") + today);
    // The missing file is passed over for the date but still counts towards the plural.
    EXPECT_EQ(app::GenerateSubject({Path("missing.jpg"), dated}), QStringLiteral("Photos - ") + aug26);
}

TEST_F(PhotoTexts, OwnFilesPassAndOtherFormatsBecomeTemporaryCopies) {
    const QString jpeg = Photo("a.jpg", nullptr);
    const QString png = Picture("b.PNG", 20, 10);
    const QString tiff = Picture("c.tif", 40, 30);
    // Alpha 128 is below Picture's default of 256, so this TIFF has an alpha channel; that is why
    // its copy is expected as PNG while c.tif becomes a JPEG.
    const QString alpha = Picture("d.tif", 40, 30, 10, 200, 30, 128);
    QFile broken(Path("e.tif"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Starts with the little-endian TIFF signature, but no valid directory follows. The length is
    // given because of the embedded zero: 4 + 7 = 11 bytes.
    broken.write("II*\0garbage", 11);
    broken.close();

    const QString folder = app::PreparedPhotosFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    // lstat does not follow links, so a link to a directory under this name would fail the S_ISDIR
    // check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Size -1 keeps the original dimensions: the JPEG and PNG are passed on as they are,
    // upper-case extension included, and the TIFFs are re-encoded.
    auto prepared = app::PreparePhotos({jpeg, png, tiff, alpha, broken.fileName()}, -1);
    ASSERT_EQ(prepared->Count(), 4);  // the broken file is left out
    EXPECT_EQ(prepared->Strings(0), jpeg);
    EXPECT_FALSE(prepared->IsTemp(0));
    EXPECT_EQ(prepared->Strings(1), png);
    EXPECT_FALSE(prepared->IsTemp(1));
    EXPECT_EQ(prepared->Strings(2), folder + QStringLiteral("c.jpg"));
    EXPECT_EQ(prepared->Strings(3), folder + QStringLiteral("d.png"));
    for (int i = 2; i < 4; ++i) {
        EXPECT_TRUE(prepared->IsTemp(i));
        imaging::TIEBitmap back;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&back);
        io->LoadFromFile(prepared->Strings(i).toStdString());
        EXPECT_EQ(back.GetWidth(), 40);
    }
    // The paths are taken before the reset, since the list is gone afterwards; the first two
    // entries are the user's own files and must survive it.
    const QStringList copies = prepared->Paths().mid(2);
    prepared.reset();
    for (const QString& copy : copies) EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
    for (const QString& own : {jpeg, png, tiff, alpha}) EXPECT_TRUE(QFileInfo::exists(own)) << own.toStdString();
}

TEST_F(PhotoTexts, ScaledCopiesNeverMeetAnExistingName) {
    const QString folder = app::PreparedPhotosFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The sources share the base name "x" in different sub-folders, so their copies compete for
    // names in the one folder.
    const QString first = Picture("one/x.png", 300, 150);
    const QString second = Picture("two/x.png", 50, 40);
    // A picture of a format that is read but not written: its copy falls back to ".jpg".
    // (a cursor: an icon file of type 2).
    QFile icon(Picture("three/x.ico", 64, 64));
    ASSERT_TRUE(icon.open(QIODevice::ReadWrite));
    QByteArray bytes = icon.readAll();
    icon.close();
    ASSERT_GT(bytes.size(), 6);
    // Offset 2 is the low byte of the header's little-endian type field, where 1 means icon and 2
    // cursor; the size check above keeps the index in range.
    bytes[2] = 2;
    const QString odd = Path("three/x.cur");
    QFile cursor(odd);
    ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
    cursor.write(bytes);
    cursor.close();
    const QString jpeg = Photo("four/x.jpg", nullptr);

    // A name in the folder that is taken by a link must not be written through.
    const QString victim = Path("victim.txt");
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("x0.png")));

    // This list stays alive during the next call, so "x.png" is still taken when that call picks
    // its names.
    auto earlier = app::PreparePhotos({first}, 100);
    // The order matters: the JPEG claims "x.jpg" first, which pushes the cursor's fallback name on
    // to "x0.jpg".
    auto prepared = app::PreparePhotos({second, jpeg, odd}, 100);
    ASSERT_EQ(earlier->Count(), 1);
    EXPECT_EQ(earlier->Strings(0), folder + QStringLiteral("x.png"));
    ASSERT_EQ(prepared->Count(), 3);
    EXPECT_EQ(prepared->Strings(0), folder + QStringLiteral("x1.png"));  // "x.png" is the earlier copy, "x0.png" a link
    EXPECT_EQ(prepared->Strings(1), folder + QStringLiteral("x.jpg"));
    EXPECT_EQ(prepared->Strings(2), folder + QStringLiteral("x0.jpg"));  // its fallback name "x.jpg" is taken

    auto sizeOf = [](const QString& file) {
        imaging::TIEBitmap back;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&back);
        io->LoadFromFile(file.toStdString());
        return QSize(back.GetWidth(), back.GetHeight());
    };
    // 300 x 150 fitted into 100 is scaled by a third, giving 100 x 50.
    EXPECT_EQ(sizeOf(earlier->Strings(0)), QSize(100, 50));
    EXPECT_EQ(sizeOf(prepared->Strings(0)), QSize(50, 40));  // not enlarged
    EXPECT_EQ(sizeOf(prepared->Strings(1)), QSize(32, 24));
    EXPECT_EQ(sizeOf(prepared->Strings(2)), sizeOf(odd));
    EXPECT_EQ(sizeOf(odd), QSize(64, 64));

    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
    // Only the copies and the link are in the folder: no reserved name is left behind.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::System);
    // A plain sort puts "." before "0", so "x.png" comes ahead of "x0.jpg" as in the expected
    // list.
    names.sort();
    EXPECT_EQ(names, (QStringList{"x.jpg", "x.png", "x0.jpg", "x0.png", "x1.png"}));
    prepared.reset();
    earlier.reset();
    // The link was made by the test and belongs to neither list, so it is removed by hand before
    // the folder is expected to be empty.
    QFile::remove(folder + QStringLiteral("x0.png"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::System).isEmpty());
}

} // namespace
