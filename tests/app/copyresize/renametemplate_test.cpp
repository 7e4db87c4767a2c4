/*
 * Tests how a renamed file gets its name: template tags are replaced, the source's extension is
 * added, and the date comes from the picture. The first two tests pass a fixed date and need no
 * files. The last one writes pictures to disk, because ImageDate reads its date from the file.
 */
#include "app/copyresize/renametemplate.h"

#include "copyfixture.h"

#include <gtest/gtest.h>

namespace {

// The result is dereferenced without a check, so the parts must form a valid date and time.
platform::TDateTime At(int Y, int M, int D, int h, int m, int s) {
    return *platform::TryEncodeDateTime({Y, M, D}, {h, m, s, 0});
}

// Positions in [Name:start,count] count from 1, so "5,4" takes "0001" from "IMG_0001", and without
// a count the rest of the name is taken. [Counter:n] gives n + index + 1: 100 with index 0 is 101,
// and without n index 9 gives 10. Tags match in any case.
TEST(RenameTemplate, NamesFromTemplates) {
    const platform::TDateTime date = At(2014, 8, 26, 10, 30, 5);
    const QString byDefault = QStringLiteral("[Name] - [Date:YYYY-MM-DD-hh-mm] ([Counter])");
    struct Case {
        QString Template, File;
        int Index;
        QString Expected;
    } cases[] = {
        {byDefault, "/pics/IMG_0001.JPG", 2, "IMG_0001 - 2014-08-26-10-30 (3).JPG"},
        {"[Name:5,4]", "IMG_0001.jpg", 0, "0001.jpg"},
        {"[name:5]", "IMG_0001.jpg", 0, "0001.jpg"},
        {"[Original Name:1,3]", "IMG_0001.jpg", 0, "IMG.jpg"},
        {"[Name:0,3]", "IMG_0001.jpg", 0, "IMG.jpg"},  // a start before the first character counts from it
        {"[Name:0,3]", "IMG_0001", 0, "IMG"},
        {"[Name:1,3]", "/pics/IMG_0001", 0, "IMG"},
        {"[NAME:20,2]", "IMG_0001.jpg", 0, "IMG_0001.jpg"},  // nothing left of the name: the file keeps its own
        {"[Counter:100]", "IMG_0001.jpg", 0, "101.jpg"},
        {"x[counter]", "IMG_0001.jpg", 9, "x10.jpg"},
        {"[Date]", "a.png", 0, "2014-08-26-10-30.png"},
        {"[date:YY.MM.DD hh-mm-ss]", "a.png", 0, "14.08.26 10-30-05.png"},
        {"", "IMG_0001.jpg", 4, "IMG_0001.jpg"},
        {"[unknown]", "IMG_0001.jpg", 4, "IMG_0001.jpg"},
        {"a?b*[Name]", "IMG_0001.jpg", 0, "a_b_IMG_0001.jpg"},
        {"[Name]", "archive.tar.gz", 0, "archive.tar.gz"},
        {"[Name] copy", "noext", 0, "noext copy"},
        // Never a separator, never the folder itself or its parent.
        {"../[Name]", "IMG_0001.jpg", 0, ".._IMG_0001.jpg"},
        {"[Date:YYYY/MM]", "IMG_0001.jpg", 0, "2014_08.jpg"},
        {"..", "noext", 0, "__"},
        {".", "noext", 0, "_"},
        {"..", "IMG_0001.jpg", 0, "__.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::RenamedFileName(c.Template, c.File, date, c.Index), c.Expected)
            << c.Template.toStdString() << " on " << c.File.toStdString();
}

TEST(RenameTemplate, DateFormats) {
    // Month, day, hour, minute and second all differ and have one digit, so a swapped field or a
    // missing leading zero shows. An empty format falls back to the default one, and a single M or
    // D stays as text.
    const platform::TDateTime date = At(2009, 3, 7, 8, 4, 9);
    struct Case {
        QString Format, Expected;
    } cases[] = {
        {"", "2009-03-07-08-04"},
        {"YYYY-MM-DD", "2009-03-07"},
        {"yyyy_dd", "2009_07"},
        {"hh.mm.ss", "08.04.09"},
        {"YY M D", "09 3 7"},
        {"at hh", "at 08"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::FormatImageDate(c.Format, date), c.Expected) << c.Format.toStdString();
}

// Only this test needs a folder for its files, so the others do without the fixture.
class RenameDateTest : public copytest::CopyFolderTest {};

// The Exif date wins; a picture without one is named by its file's time.
TEST_F(RenameDateTest, ExifDateElseFileTime) {
    copytest::MakePicture(Path("exif.jpg"), 16, 16, "2014:08:26 10:30:00");
    copytest::MakePicture(Path("plain.jpg"), 16, 16);
    QFile plain(Path("plain.jpg"));
    ASSERT_TRUE(plain.open(QIODevice::ReadWrite));
    // Qt sets a file's time only while the file is open. The QDateTime is in local time, and the
    // expected text below is the same local time.
    ASSERT_TRUE(plain.setFileTime(QDateTime(QDate(2011, 1, 2), QTime(3, 4, 6)), QFileDevice::FileModificationTime));
    plain.close();
    EXPECT_EQ(app::FormatImageDate("YYYY-MM-DD hh-mm", app::ImageDate(Path("exif.jpg"))), "2014-08-26 10-30");
    EXPECT_EQ(app::FormatImageDate("YYYY-MM-DD hh-mm-ss", app::ImageDate(Path("plain.jpg"))), "2011-01-02 03-04-06");
}

} // namespace
