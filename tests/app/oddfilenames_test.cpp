// Pictures whose names are no UTF-8 (bytes such as 0xFF 0xFE, as old cameras, archives and other
// systems leave them): listed with their own pictures and cache rows, shown by the viewer, dragged,
// copied, renamed and put into the trash under their own bytes.
#include "app/browse/browsepagefixture.h"
#include "app/copyresize/copydialogstep.h"
#include "app/viewer/viewerfixture.h"

#include "Common/fileenum.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/fileclipboard.h"
#include "platform/rawnames.h"

#include <QApplication>
#include <QByteArrayList>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using browsetest::BrowsePageTest;
using browsetest::Near;
using apptest::WaitFor;
using platform::DecodeFileName;
using platform::EncodeFileName;

// Under SQLite's UTF-8, the escape of 0xFF followed by "a" and by U+0461 would be one text: two
// pictures of one size whose cache keys must stay apart.
const QByteArray kRed = "x\xFF" "a.bmp";
const QByteArray kBlue = "x\xFF\xD1\xA1.bmp";

QString PathOf(const QString& folder, const QByteArray& name) { return folder + u'/' + DecodeFileName(name); }

// A one-colour 40 x 30 picture in the format of the name's extension, under a name given as bytes
// (written under a plain name first: the test's own writer takes text).
void MakeOddPicture(const QString& folder, const QByteArray& name, QColor colour) {
    const QString plain = folder + QStringLiteral("/plain-") + QString::number(colour.rgb(), 16) + name.right(4);
    auto bitmap = apptest::SolidBitmap(40, 30, uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
    ASSERT_TRUE(apptest::SaveBitmap(*bitmap, plain));
    ASSERT_EQ(::rename(EncodeFileName(plain).constData(), (EncodeFileName(folder) + '/' + name).constData()), 0);
}

using rawtest::Read;

// The names in a folder as the system has them, sorted by their bytes.
QByteArrayList RawNames(const QString& folder) { return rawtest::Names(EncodeFileName(folder)); }

class OddFileNamesTest : public BrowsePageTest {
protected:
    void TearDown() override {
        const QString files = root_, home = home_.path();
        BrowsePageTest::TearDown();
        // Qt's clean-up of the temporary folders cannot remove these names.
        rawtest::RemoveTree(EncodeFileName(files));
        rawtest::RemoveTree(EncodeFileName(home));
    }
    app::TImageBrowseFrame& OpenFolder() {
        withTree_ = true;
        auto& page = static_cast<app::TImageBrowseFrame&>(Page());
        common::MessageBus().Send(app::TShellTreePath{root_});
        EXPECT_TRUE(WaitFor([&] { return page.LastFolder() == root_ + "/" && Item(DecodeFileName(kBlue)); }));
        return page;
    }
    void SelectOnly(const QString& path) {
        Page().View->Selection().ClearAll();
        app::TEasyItem* item = Page().FindItem(path);
        ASSERT_NE(item, nullptr);
        item->SetSelected(true);
    }
    QColor PictureColour(const QByteArray& name) {
        app::TEasyItem* item = Item(DecodeFileName(name));
        const app::TxViewInfo* info = item ? app::TxView::InfoOf(item) : nullptr;
        imaging::TIEBitmap* picture = info && info->Data ? info->Data->Image() : nullptr;
        if (!picture || info->Data->State() != app::TThumbnailState::tsLoaded) return {};
        const imaging::TRGB rgb = picture->GetPixels(picture->GetWidth() / 2, picture->GetHeight() / 2);
        return QColor(rgb.r, rgb.g, rgb.b);
    }
};

TEST_F(OddFileNamesTest, ListedWithTheirPicturesThenDraggedCopiedRenamedAndTrashed) {
    MakeOddPicture(root_, kRed, Qt::red);
    MakeOddPicture(root_, kBlue, Qt::blue);
    const QByteArray redBytes = Read(EncodeFileName(root_) + '/' + kRed);
    app::TImageBrowseFrame& page = OpenFolder();

    // Each shows its own picture, from its own cache row that holds its name's bytes.
    ASSERT_TRUE(WaitFor([&] { return AllPicturesArrived(); }, 60000));
    EXPECT_TRUE(Near(PictureColour(kRed), Qt::red)) << PictureColour(kRed).name().toStdString();
    EXPECT_TRUE(Near(PictureColour(kBlue), Qt::blue)) << PictureColour(kBlue).name().toStdString();
    EXPECT_EQ(ImagesRows(256), 2);
    QByteArrayList keys;
    common::TxSQLiteStatement rows = Project().ThumbnailDatabase().Prepare16(
        QStringLiteral("select path from images256 where typeof(path) = 'blob' and state = 2"));
    while (rows.Step()) keys << rows.Column_Blob(0);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QByteArrayList{EncodeFileName(PathOf(root_, kRed)), EncodeFileName(PathOf(root_, kBlue))}));

    // A drag (and the clipboard) carries the bytes, and a drop finds the file again.
    SelectOnly(PathOf(root_, kRed));
    const std::unique_ptr<QMimeData> drag(page.NewDragMimeData());
    EXPECT_TRUE(drag->data("text/uri-list").contains("x%FFa.bmp")) << drag->data("text/uri-list").constData();
    EXPECT_EQ(platform::ReadFileList(*drag).Files, QStringList{PathOf(root_, kRed)});
    QStringList dropped;
    common::EnumDataObjectFiles(*drag, [&](common::IFileEnum&, const QString& name, bool) { dropped << name; }, nullptr);
    EXPECT_EQ(dropped, QStringList{PathOf(root_, kRed)});

    // Copy to a folder.
    const QString target = apptest::MakeFolder(root_ + "/copies");
    page.ChooseFolder = [&](QWidget*, const QString&, const QString&) { return target; };
    QPointer<QObject> run = page.CopyOrMoveTo(false);
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run.isNull(); }));
    EXPECT_EQ(RawNames(target), QByteArrayList{kRed});
    EXPECT_EQ(Read(EncodeFileName(target) + '/' + kRed), redBytes);

    // Rename by the template: the new name starts with the old one's bytes.
    SelectOnly(PathOf(root_, kRed));
    copytest::TWhenShown ok([](app::TImageCopyDialog& d) { d.btnOK->click(); });
    page.ProcessSelectedImages(app::TImageActivePage::iapRename);
    ASSERT_TRUE(ok.Shown());
    QByteArray renamed;
    for (const QByteArray& name : RawNames(root_))
        if (name.startsWith("x\xFF" "a - ")) renamed = name;
    ASSERT_FALSE(renamed.isEmpty()) << RawNames(root_).join(", ").toPercentEncoding(", ").constData();
    EXPECT_FALSE(RawNames(root_).contains(kRed));
    EXPECT_EQ(Read(EncodeFileName(root_) + '/' + renamed), redBytes);
    ASSERT_TRUE(WaitFor([&] { return Item(DecodeFileName(renamed)) && !Item(DecodeFileName(kRed)); }));

    // Into the trash, with a record of where it came from.
    SelectOnly(PathOf(root_, renamed));
    const auto answer = apptest::AnswerBox(QStringLiteral("DeleteConfirm"), QMessageBox::Yes);
    page.btnDelete->click();
    ASSERT_TRUE(WaitFor([&] { return answer->Seen == 1 && !RawNames(root_).contains(renamed); }));
    const QByteArray trash = EncodeFileName(home_.path()) + "/Trash";
    EXPECT_EQ(Read(trash + "/files/" + renamed), redBytes);
    const QByteArray info = Read(trash + "/info/" + renamed + ".trashinfo");
    const qsizetype at = info.indexOf("\nPath=") + 6;
    EXPECT_EQ(QByteArray::fromPercentEncoding(info.mid(at, info.indexOf('\n', at) - at)), EncodeFileName(root_) + '/' + renamed)
        << info.constData();
    EXPECT_EQ(RawNames(root_), (QByteArrayList{"copies", kBlue}));
}

// A folder whose name is no UTF-8 (a Latin-1 name) opens from its tile in the list, by a double click
// and by Return, as it does from the tree.
TEST_F(OddFileNamesTest, AFolderTileOpensByDoubleClickAndByReturn) {
    const QByteArray oddName = "Alt_\xFC" "berall";
    ASSERT_EQ(::mkdir(EncodeFileName(root_) + '/' + oddName, 0755), 0);
    const QString odd = PathOf(root_, oddName);
    MakeOddPicture(root_, kRed, Qt::red);
    ASSERT_EQ(::rename(EncodeFileName(PathOf(root_, kRed)).constData(), (EncodeFileName(odd) + "/inside.bmp").constData()), 0);
    withTree_ = true;
    app::TLayoutBrowseFrame& page = Page();
    QApplication::setActiveWindow(&page);
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "double click");
        common::MessageBus().Send(app::TShellTreePath{root_});
        app::TEasyItem* tile = nullptr;
        ASSERT_TRUE(WaitFor([&] { return page.LastFolder() == root_ + "/" && (tile = Item(DecodeFileName(oddName) + "/")); }));
        page.View->Selection().ClearAll();
        tile->SetSelected(true);
        page.View->Selection().SetFocusedItem(tile);
        if (byReturn) {
            QTest::keyClick(page.View, Qt::Key_Return);
        } else {
            const QPoint at = page.View->ItemRectInViewport(tile).center();
            QTest::mouseClick(page.View->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(page.View->viewport(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(WaitFor([&] { return page.LastFolder() == odd + "/" && page.FindItem(odd + "/inside.bmp"); }));
        EXPECT_EQ(RawNames(root_), QByteArrayList{oddName});
    }
}

class OddFileNameViewerTest : public apptest::TViewerTest {
protected:
    void TearDown() override {
        const QString files = root_;
        TViewerTest::TearDown();
        rawtest::RemoveTree(EncodeFileName(files));
    }
};

TEST_F(OddFileNameViewerTest, TheViewerShowsThePicture) {
    Photo("plain.jpg", Qt::green);
    const QString odd = PathOf(root_, "caf\xE9\xFF\xFE.jpg");
    ASSERT_EQ(::rename(EncodeFileName(root_ + "/plain.jpg").constData(), EncodeFileName(odd).constData()), 0);
    Open(odd);
    EXPECT_EQ(Frame().FileName(), odd);
    EXPECT_TRUE(Shows(Qt::green));
}

} // namespace
