#pragma once
// The browse page tests' fixture: a page (without a tree unless asked for) over a folder of pictures
// made on the spot, and pixel helpers for screenshots.
#include "Common/sqlitedb.h"
#include "app/browse/frbrowse.h"
#include "app/browse/frimagebrowse.h"
#include "app/listview/xview.h"
#include "app/thumbnails/folderthumbnail.h"
#include "app/thumbnails/imagethumbnail.h"
#include "app/thumbnails/thumbnailtask.h"
#include "app/apptestutil.h"
#include "app/guiapp.h"
#include "app/thumbfixture.h"
#include "app/windowfixture.h"

#include <QColor>
#include <QEvent>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace browsetest {

using apptest::MakeFile;
using apptest::MakeFolder;
using apptest::TBusRecorder;
using apptest::WaitFor;

class TPageWithoutTree : public app::TLayoutBrowseFrame {
public:
    TPageWithoutTree() : TLayoutBrowseFrame(nullptr, {}, &app::TImageThumbnail::Make) {}
    void UpdateInfo() override { ++InfoUpdates; }
    int InfoUpdates = 0;
};

class BrowsePageTest : public apptest::TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
        app::FolderThumbnailClass = &app::TImageFolderThumbnail::Make;
    }
    void TearDown() override {
        page_.reset();
        app::FolderThumbnailClass = nullptr;
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }

    // The page; without a tree unless asked for, so that no folder is announced but the test's.
    app::TLayoutBrowseFrame& Page() {
        if (!page_) {
            if (withTree_) page_ = std::make_unique<app::TImageBrowseFrame>();
            else page_ = std::make_unique<TPageWithoutTree>();
            page_->resize(1100, 700);
            page_->show();
        }
        return *page_;
    }

    // A picture file of one colour.
    void MakePicture(const QString& name, QColor colour, int w = 300, int h = 200) {
        auto bmp = apptest::SolidBitmap(w, h, colour.red(), colour.green(), colour.blue());
        ASSERT_TRUE(apptest::SaveBitmap(*bmp, root_ + "/" + name)) << name.toStdString();
    }
    // The folder as the tree announces it: loaded into the project, then notified.
    void ShowFolder(const QString& folder) {
        Page();
        Project().LoadItem(folder + "/");
        common::MessageBus().Send(app::TShellTreeNotify::Create(folder + "/"));
    }
    // Every thumbnail has its final picture in memory or failed.
    bool AllPicturesArrived() {
        app::TxThumbnails& thumbs = Page().Thumbnails();
        for (int i = 0; i < thumbs.Count(); ++i) {
            app::TxThumbnail* t = thumbs.GetImage(i);
            if (t->State() == app::TThumbnailState::tsError) continue;
            if (t->State() != app::TThumbnailState::tsLoaded || !t->Image()) return false;
        }
        return thumbs.Count() > 0;
    }
    app::TEasyItem* Item(const QString& name) { return Page().FindItem(root_ + "/" + name); }
    // The item captions in display order, names only.
    QStringList Names() {
        QStringList names;
        for (app::TEasyItem* i = Page().View->Items(0); i; i = Page().View->NextItem(i))
            names << app::TxView::InfoOf(i)->Caption.section(u'\r', 0, 0);
        return names;
    }
    int ImagesRows(int height) {
        common::TxSQLiteStatement stmt =
            Project().ThumbnailDatabase().Prepare16(QStringLiteral("select count(*) from images%1").arg(height));
        return stmt.Step() ? static_cast<int>(stmt.Column_Int(0)) : -1;
    }

    std::unique_ptr<app::TLayoutBrowseFrame> page_;
    bool withTree_ = false;
};

// Notes what Seen() answers at every paint of a widget.
class TPaintCounter : public QObject {
public:
    TPaintCounter(QWidget* Widget, std::function<int()> Seen) : FWidget(Widget), FSeen(std::move(Seen)) {
        FWidget->installEventFilter(this);
    }
    ~TPaintCounter() override { FWidget->removeEventFilter(this); }
    int LastSeen = -1;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == FWidget && Event->type() == QEvent::Paint) LastSeen = FSeen();
        return false;
    }

private:
    QWidget* FWidget;
    std::function<int()> FSeen;
};

inline int CountPixels(const QImage& shot, const QRect& area, const std::function<bool(QColor)>& match) {
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += match(QColor(shot.pixel(x, y)));
    return n;
}

inline bool Near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace browsetest
