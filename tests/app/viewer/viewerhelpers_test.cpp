// The viewer's neighbours on disk: the folder beside the current one, and the movie beside a
// camera's ".thm" picture (never a program or a desktop entry).
#include "app/viewer/siblingfolder.h"
#include "app/viewer/videocompanion.h"
#include "app/viewer/viewerinfo.h"

#include "Common/fileutils.h"

#include "app/apptestutil.h"
#include "common/qtprinters.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using apptest::MakeFile;
using apptest::MakeFolder;

// The expected start is built with the same formatters as the line itself, so the test pins the
// order, the separators and the size part, not a date format. A width and height of 0 stand for a
// picture that could not be read.
TEST(ViewerInformation, PhotoLineLeavesOutThePixelSizeOfAFileThatCouldNotBeRead) {
    const platform::TDateTime when = *platform::TryEncodeDateTime({2015, 2, 26}, {4, 20, 3});
    const QString start = common::DateTimeToStr(when) + QStringLiteral(", ") + common::FileSizeToStr(true, 5000);
    EXPECT_EQ(app::ViewerPhotoLine(when, 5000, 6000, 4000), start + QStringLiteral(", 6000x4000"));
    EXPECT_EQ(app::ViewerPhotoLine(when, 5000, 0, 0), start);
}

// A long path is shortened before the photo column (in a narrow window) and before the rotate
// buttons at the top centre, not drawn under them.
TEST(ViewerInformation, ALongPathStaysClearOfThePhotoColumnAndTheRotateButtons) {
    struct Case {
        const char* name;
        QSize size;
        QRect buttons;
        QRect clear;  // left as the picture is
    };
    // The photo column takes the margin plus the column width at the right edge of the 600 pixel
    // wide window.
    const int columnLeft = 600 - app::ViewerInfoMargin - app::ViewerInfoColumn;
    // The first case has an empty button rectangle, so only the photo column limits the path. In
    // the second the buttons span x 752 to 848, around the centre of 1600, and the strip checked
    // runs from the top edge to their bottom, 2 + 48 = 50.
    const Case cases[] = {
        {"narrow window", QSize(600, 120), QRect(), QRect(columnLeft, 0, 600 - columnLeft, 40)},
        {"rotate buttons", QSize(1600, 120), QRect(752, 2, 96, 48), QRect(752, 0, 96, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two renders differ only in the file name, so any pixel that differs comes from the path.
        const auto render = [&](const QString& FileName) {
            QImage image(c.size, QImage::Format_RGB888);
            image.fill(Qt::black);
            QPainter painter(&image);
            app::TViewerInfo info;
            info.FileName = FileName;
            info.Position = 1;
            info.Count = 70;
            info.PhotoLine = QStringLiteral("13.12.2026 10:05:49, 9,46 KB, 100x77");
            info.TopButtons = c.buttons;
            app::DrawViewerInfo(painter, c.size, info);
            return image;
        };
        const QImage withPath = render(QStringLiteral("/home/someone/Pictures/") + QString(300, u'n') + ".jpg");
        const QImage without = render(QString());
        EXPECT_EQ(withPath.copy(c.clear), without.copy(c.clear));
        // Without this check a path that is not drawn at all would pass the one above.
        EXPECT_NE(withPath.copy(0, 0, c.clear.left(), 40), without.copy(0, 0, c.clear.left(), 40));
    }
}

TEST(SiblingFolder, NeighboursInNaturalOrderAndNothingAtTheEnds) {
    QTemporaryDir dir;
    const QString root = MakeFolder(dir.path() + "/parent");
    // Made out of order and in mixed case: the neighbours must come as f1, f2, F3, f10, with
    // numbers compared by value. The hidden folder would sort before f1, where the test expects
    // nothing.
    for (const char* name : {"f10", "f2", "F3", ".hidden", "f1"}) MakeFolder(root + "/" + name);
    // By name it would follow f10, the last folder.
    MakeFile(root + "/f25.txt");  // a file is no neighbour
    const struct {
        const char* folder;
        bool next;
        QString expected;
    } cases[] = {
        {"f1", true, root + "/f2/"},  {"f2", true, root + "/F3/"}, {"F3", true, root + "/f10/"},
        {"f10", false, root + "/F3/"}, {"f10", true, ""},          {"f1", false, ""},
        {"f2/", false, root + "/f1/"},  // a trailing "/" is the same folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::SiblingFolder(root + "/" + c.folder, c.next), c.expected) << c.folder << " " << c.next;
    EXPECT_EQ(app::SiblingFolder("/", true), "");
    EXPECT_EQ(app::SiblingFolder(root + "/gone", true), "");
}

TEST(CompanionVideo, OnlyAPlainMovieFileOfTheSameNameIsOffered) {
    QTemporaryDir dir;
    const QString thm = dir.path() + "/MVI_0001.THM";
    MakeFile(thm);
    EXPECT_TRUE(app::IsVideoThumbnail(thm));
    EXPECT_FALSE(app::IsVideoThumbnail(dir.path() + "/MVI_0001.jpg"));
    EXPECT_EQ(app::FindCompanionVideo(thm), "");

    // Same-named things that must never be started.
    MakeFile(dir.path() + "/MVI_0001.desktop", "[Desktop Entry]\nExec=touch /tmp/owned\n");
    MakeFile(dir.path() + "/MVI_0001.sh", "#!/bin/sh\n");
    MakeFile(dir.path() + "/MVI_0001.mp4", "not really");
    // The ending fits, but the execute permission rules the file out.
    QFile::setPermissions(dir.path() + "/MVI_0001.mp4", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A movie's name on a link that leads to the script.
    ASSERT_TRUE(QFile::link(dir.path() + "/MVI_0001.sh", dir.path() + "/MVI_0001.mkv"));
    // A plain movie, but of another picture.
    MakeFile(dir.path() + "/MVI_0002.mov");
    EXPECT_EQ(app::FindCompanionVideo(thm), "");

    // The rejected files still lie beside it and must not hide it; the upper-case ending is
    // accepted and returned as it is on disk.
    MakeFile(dir.path() + "/MVI_0001.MOV");
    EXPECT_EQ(app::FindCompanionVideo(thm), dir.path() + "/MVI_0001.MOV");
}

} // namespace
