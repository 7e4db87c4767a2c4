// Files on the clipboard as the desktop's file managers put them there: URLs plus the copy/cut
// markers, read back with the marker.
#include "platform/ui/fileclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::CopyFilesToClipboard;
using platform::ReadFileList;

const QStringList kFiles = {QStringLiteral("/tmp/Holiday photos/beach 1.jpg"),
                           QStringLiteral("/tmp/caf\u00e9/#2%.png")};

TEST(FileClipboard, CopyAndCutUseTheFileManagersFormats) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        bool cut;
        QByteArray gnomeFirstLine;
        QByteArray kde;
    };
    for (const Case& c : {Case{false, "copy", "0"}, Case{true, "cut", "1"}}) {
        SCOPED_TRACE(c.gnomeFirstLine.constData());
        CopyFilesToClipboard(*clipboard, kFiles, c.cut);
        const QMimeData* data = clipboard->mimeData();
        ASSERT_NE(data, nullptr);
        // Blanks and other characters travel percent-encoded, one URL a line.
        EXPECT_EQ(data->data("text/uri-list"),
                  "file:///tmp/Holiday%20photos/beach%201.jpg\r\nfile:///tmp/caf%C3%A9/%232%25.png\r\n");
        EXPECT_EQ(data->data("x-special/gnome-copied-files"),
                  c.gnomeFirstLine + "\nfile:///tmp/Holiday%20photos/beach%201.jpg\nfile:///tmp/caf%C3%A9/%232%25.png");
        EXPECT_EQ(data->data("application/x-kde-cutselection"), c.kde);

        const platform::TClipboardFiles back = ReadFileList(*data);
        EXPECT_EQ(back.Files, kFiles);
        EXPECT_EQ(back.Cut, c.cut);
    }
}

TEST(FileClipboard, ReadsWhatOtherProgramsPutThere) {
    // A KDE file manager marks a cut with its own format only; other URLs are not local files.
    QMimeData kde;
    kde.setData("text/uri-list", "file:///home/u/a.jpg\r\nhttps://example.org/b.jpg\r\n");
    kde.setData("application/x-kde-cutselection", "1");
    EXPECT_EQ(ReadFileList(kde).Files, QStringList{"/home/u/a.jpg"});
    EXPECT_TRUE(ReadFileList(kde).Cut);
    // A plain list of URLs (a drag) is a copy.
    std::unique_ptr<QMimeData> drag(platform::NewFileListMimeData({"/x/y z.png"}));
    EXPECT_EQ(drag->data("text/uri-list"), "file:///x/y%20z.png\r\n");
    EXPECT_FALSE(ReadFileList(*drag).Cut);
}

} // namespace
