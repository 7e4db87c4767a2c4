#pragma once
// The set-up of the viewer window's tests: a window test with the image library started, folders
// of small one-colour JPEGs, a viewer window opened on one of them and a look at what it shows.
#include "app/thumbnails/thumbnailtask.h"
#include "app/viewer/fmimageview.h"
#include "app/viewer/frimageview.h"
#include "app/viewer/imageview.h"
#include "app/viewer/viewercache.h"
#include "app/apptestutil.h"
#include "app/guiapp.h"
#include "app/messageboxanswer.h"
#include "app/thumbfixture.h"
#include "app/windowfixture.h"
#include "common/qtprinters.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

namespace apptest {

class TViewerTest : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        app::InitThumbnails();
    }
    void TearDown() override {
        delete form_.data();
        // A closed window frees itself later: before the project it uses goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app::FinalizeThumbnails();
        TWindowTest::TearDown();
    }

    // A one-colour JPEG (Width x Height) in the test's folder; sub-folders of the name are made.
    QString Photo(const QString& name, QColor colour, int width = 64, int height = 48) {
        const QString file = root_ + u'/' + name;
        MakeFolder(QFileInfo(file).path());
        auto bitmap = SolidBitmap(width, height, static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                                  static_cast<uint8_t>(colour.blue()));
        EXPECT_TRUE(SaveBitmap(*bitmap, file)) << file.toStdString();
        return file;
    }

    // The project lists the file's folder; a viewer window opens on the file and waits until it
    // shows it.
    app::TImageViewForm& Open(const QString& file) {
        Project().Load(QFileInfo(file).path());
        form_ = new app::TImageViewForm();
        form_->ViewFile(file);
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.data()));
        form_->activateWindow();
        EXPECT_TRUE(WaitFor([&] { return Frame().FCache != nullptr && Frame().FLastCurrent == Frame().FCurrentImage; }));
        return *form_;
    }
    app::TImageViewFrame& Frame() { return *form_->ImageViewFrame; }

    // A key on the viewer's display, as the user presses it.
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Frame().View, static_cast<Qt::Key>(key), modifiers);
    }

    // The colour at the centre of the window as it is painted (transitions ended).
    QColor CentreColour() {
        WaitFor([&] { return !Frame().View->TransitionRunning(); });
        const QImage shot = form_->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    static bool Near(QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    }
    // Waits until the centre shows the colour; the viewer's retry timer runs on the test's clock.
    bool Shows(QColor colour) {
        return WaitFor([&] {
            clock_->Advance(300);
            return Near(CentreColour(), colour);
        });
    }

    QPointer<app::TImageViewForm> form_;
};

} // namespace apptest
