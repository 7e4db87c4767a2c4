/*
 * Tests the options of a copy run: the rename template, the sizes and names taken from the first
 * picture, the destination folder, and the scaled copy itself. The option tests set values and
 * read back what the object derives from them. The ResizeTo tests check the returned flag together
 * with the files on disk, since a refusal must also leave nothing behind. Pictures are made with
 * MakePicture inside the fixture's folder and read back with ReadPicture.
 */
#include "app/copyresize/processproperties.h"

#include "copyfixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using copytest::MakePicture;
using copytest::ReadPicture;

class ProcessPropertiesTest : public copytest::CopyFolderTest {};

TEST_F(ProcessPropertiesTest, SlicesMakeTheTemplate) {
    app::TImageProcessProperties options;
    app::TImageRenameProperties& rename = options.Rename();
    EXPECT_EQ(rename.Template(), "[Name] - [Date:YYYY-MM-DD-hh-mm] ([Counter])");
    // GetSlice gives access to the stored slice, so this assignment shows up in Template(), which
    // joins the slices in index order. Index 4 is the last of the five, so the "!" ends the
    // template, while the empty slice 3 adds nothing.
    rename.GetSlice(4).FTemplate = QStringLiteral("!");
    EXPECT_EQ(rename.SliceCount(), 5);
    EXPECT_EQ(rename.GetSlice(3).FTemplate, "");
    EXPECT_EQ(rename.Template(), "[Name] - [Date:YYYY-MM-DD-hh-mm] ([Counter])!");
    // With every slice empty the template is empty too, and the file keeps its own name without
    // its folder; the index 3 then has no effect.
    for (int i = 0; i < rename.SliceCount(); ++i) rename.GetSlice(i).FTemplate.clear();
    EXPECT_EQ(rename.GetFileName(QStringLiteral("/x/IMG_7.jpg"), 3), "IMG_7.jpg");
}

// The first file of a run gives the example name, the size to write and the new folder's name.
TEST_F(ProcessPropertiesTest, LoadParamsFromTheFirstFile) {
    MakePicture(Path("IMG_0001.JPG"), 320, 200, "2014:08:26 10:30:00");
    app::TImageProcessProperties options;
    // Switched off first, so that the check below proves LoadParams turns it on and does not
    // merely find it so.
    options.Resize().SetMaintainAspectRatio(false);
    options.LoadParams(Path("IMG_0001.JPG"));
    EXPECT_EQ(options.Rename().ExampleFileName(), Path("IMG_0001.JPG"));
    EXPECT_EQ(options.Resize().OriginalSize(), (platform::TSize{320, 200}));
    EXPECT_EQ(options.Resize().Size(), (platform::TSize{320, 200}));
    EXPECT_TRUE(options.Resize().MaintainAspectRatio());
    EXPECT_EQ(options.NewFolder().Folder(), "2014-08-26");
    // The index counts from 0 and the counter from 1, so index 2 gives "(3)". The extension keeps
    // its capitals.
    EXPECT_EQ(options.Rename().GetFileName(Path("IMG_0001.JPG"), 2), "IMG_0001 - 2014-08-26-10-30 (3).JPG");

    // Without Exif the folder keeps its name; a file that is no picture changes no size.
    MakePicture(Path("plain.jpg"), 10, 10);
    QFile text(Path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    app::TImageProcessProperties other;
    // Read before the load and compared after it, so the test does not depend on what the initial
    // folder name is.
    const QString folder = other.NewFolder().Folder();
    other.LoadParams(Path("plain.jpg"));
    EXPECT_EQ(other.NewFolder().Folder(), folder);
    app::TImageProcessProperties none;
    none.LoadParams(Path("notes.txt"));
    EXPECT_EQ(none.Resize().OriginalSize(), (platform::TSize{0, 0}));
}

TEST_F(ProcessPropertiesTest, DestinationWithNewFolder) {
    app::TImageProcessProperties options;
    options.NewFolder().SetFolder(QStringLiteral("2014-08-26"));
    options.SetDestination(QStringLiteral("/pics/out"));
    // The new folder is not active yet, so its name is left out; the missing slash at the end is
    // added.
    EXPECT_EQ(options.Destination(), "/pics/out/");
    options.NewFolder().SetActive(true);
    options.SetDestination(QStringLiteral("/pics/out/"));
    EXPECT_EQ(options.Destination(), "/pics/out/2014-08-26/");
    // A typed name stays one folder below the destination.
    for (const char* typed : {"..", "a/../../b", "."}) {
        options.NewFolder().SetFolder(QString::fromUtf8(typed));
        options.SetDestination(QStringLiteral("/pics/out"));
        // What follows the destination should be one folder name and its closing slash. With that
        // slash chopped off, another slash would mean a deeper path: "a/../../b/" would still hold
        // three. The names ".." and "." hold no slash, so they need the two checks of their own.
        const QString rest = options.Destination().mid(QStringLiteral("/pics/out/").size());
        EXPECT_FALSE(rest.chopped(1).contains(QLatin1Char('/'))) << typed;
        EXPECT_NE(rest, "../") << typed;
        EXPECT_NE(rest, "./") << typed;
    }
}

TEST_F(ProcessPropertiesTest, ResizeToWritesOnlyWhatIsTooLarge) {
    struct Case {
        int Width, Height;
        const char* Target;
        bool Written;
        const char* Result;  // the file written, when it is not the target
        // Compared only when a file is written; the cases that write nothing carry 0.
        int OutWidth, OutHeight;
    } cases[] = {
        {1600, 1200, "wide.jpg", true, nullptr, 1024, 768},
        {600, 1200, "tall.jpg", true, nullptr, 384, 768},
        {2048, 600, "strip.png", true, nullptr, 1024, 300},
        {800, 600, "small.jpg", false, nullptr, 0, 0},
        {1024, 768, "exact.jpg", false, nullptr, 0, 0},
        {1600, 1200, "odd.xyz", true, "odd.jpg", 1024, 768},
    };
    // The box is 1024 x 768 and the smaller ratio decides: 600 x 1200 shrinks by 768/1200 = 0.64
    // to 384 x 768, and 2048 x 600 by 0.5 to 1024 x 300. A picture that just fills the box counts
    // as fitting, so nothing is written for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        const QString source = Path(QStringLiteral("src-%1x%2.jpg").arg(c.Width).arg(c.Height));
        MakePicture(source, c.Width, c.Height);
        app::TImageResizeProperties resize;
        resize.SetSize({1024, 768});
        const QString target = Path(QString::fromUtf8(c.Target));
        EXPECT_EQ(resize.ResizeTo(source, target), c.Written);
        const QString written = c.Result ? Path(QString::fromUtf8(c.Result)) : target;
        if (!c.Written) {
            EXPECT_FALSE(QFileInfo::exists(target));
            continue;
        }
        // When the copy falls back to a ".jpg" name, no file may appear under the name asked for.
        EXPECT_FALSE(c.Result && QFileInfo::exists(target));
        const copytest::TPictureSize out = ReadPicture(written);
        EXPECT_TRUE(out.Complete);
        EXPECT_EQ(out.Width, c.OutWidth);
        EXPECT_EQ(out.Height, c.OutHeight);
        EXPECT_EQ(ReadPicture(source).Width, c.Width);  // the source stays as it was
    }
    // No box, no scaled copy (never one of no pixels).
    app::TImageResizeProperties none;
    // The loop above left this source in the folder, so the refusal comes from the box that was
    // never set and not from a missing file.
    EXPECT_FALSE(none.ResizeTo(Path("src-1600x1200.jpg"), Path("none.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Path("none.jpg")));
}

// Another file of the target's name is never replaced; the picture itself is, whole or not at all.
TEST_F(ProcessPropertiesTest, ResizeToNeverReplacesAnotherFile) {
    MakePicture(Path("big.jpg"), 1600, 1200);
    MakePicture(Path("taken.jpg"), 20, 20);
    MakePicture(Path("odd.jpg"), 30, 30);
    // The whole contents are kept, since a rewritten file could have the same size in pixels.
    const QByteArray taken = copytest::Contents(Path("taken.jpg"));
    app::TImageResizeProperties resize;
    resize.SetSize({400, 400});
    EXPECT_FALSE(resize.ResizeTo(Path("big.jpg"), Path("taken.jpg")));
    EXPECT_EQ(copytest::Contents(Path("taken.jpg")), taken);
    // The ".jpg" name a format without writer falls back to is no less protected.
    EXPECT_FALSE(resize.ResizeTo(Path("big.jpg"), Path("odd.xyz")));
    EXPECT_EQ(ReadPicture(Path("odd.jpg")).Width, 30);

    // An unusual mode, unlike the 0644 a new file gets under the common umask of 022, so the check
    // below shows that the scaled file takes over the permissions of the one it replaces.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("big.jpg")).constData(), 0640), 0);
    EXPECT_TRUE(resize.ResizeTo(Path("big.jpg"), Path("big.jpg")));
    const copytest::TPictureSize scaled = ReadPicture(Path("big.jpg"));
    EXPECT_TRUE(scaled.Complete);
    EXPECT_EQ(scaled.Width, 400);
    EXPECT_EQ(scaled.Height, 300);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("big.jpg")).constData(), &st), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(copytest::Names(Folder()), (QStringList{"big.jpg", "odd.jpg", "taken.jpg"}));
}

} // namespace
