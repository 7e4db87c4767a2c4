#pragma once
// A copy run stopped inside a long file, for the tests of each place a copy starts: the "Copy images"
// dialog is answered with a width and OK; the read of one page of a TIFF waits (heldpage.h); once
// the run's window shows that page under way, what it shows is kept and its Cancel pressed.
#include "app/copyresize/copydialogstep.h"
#include "app/copyresize/copyfixture.h"
#include "app/copyresize/heldpage.h"
#include "app/guiapp.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace copytest {

// A TIFF at Path of Pages grey pages of 400 x 300 in LZW.
inline void GreyPages(const QString& Path, int Pages) {
    imaging::TIEBitmap page(400, 300, imaging::TIEPixelFormat::ie8g);
    page.Fill(40);
    TIFFPages(Path, Pages, page, imaging::TIOTIFFCompression::ioTIFF_LZW, 1);
}

// The run's progress window on screen; nullptr when none is.
inline QProgressDialog* ShownRunProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible() && d->objectName() == "FileTaskProgress")
            return d;
    return nullptr;
}

// Holds page HeldPage of every TIFF read from the time it is made; answers the copy dialog with
// Width; presses Cancel once the run's window names the held page (Label, that is, ends with
// Expected), keeping what the window showed then.
class TCancelInsideFile {
public:
    TCancelInsideFile(int HeldPage, int Width, const QString& Expected)
        : fHeld(HeldPage), fDialog([Width](app::TImageCopyDialog& d) {
              d.edWidth->setValue(Width);
              d.btnOK->click();
          }) {
        QObject::connect(&fPoll, &QTimer::timeout, [this, Expected] {
            QProgressDialog* run = ShownRunProgress();
            if (!run || !fHeld.Held || !run->labelText().endsWith(Expected)) return;
            fPoll.stop();
            Value = run->value();
            Maximum = run->maximum();
            Label = run->labelText();
            QPushButton* cancel = run->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            cancel->click();
            Cancelled = true;
        });
        fPoll.start(5);
    }

    bool Cancelled = false;
    int Value = -1, Maximum = -1;  // the bar when Cancel was pressed
    QString Label;

private:
    THeldPage fHeld;
    TWhenShown fDialog;
    QTimer fPoll;
};

// The run was held at page Page of Pages of its one file and cancelled there: its window's bar stood
// past the pages before, short of its end, and the stop is no failure of the file.
inline void ExpectCancelledAtPage(const TCancelInsideFile& Run, int Page, int Pages) {
    EXPECT_TRUE(Run.Cancelled);
    EXPECT_GE(int64_t(Run.Value) * Pages, int64_t(Run.Maximum) * Page) << Run.Value << " of " << Run.Maximum;
    EXPECT_LT(Run.Value, Run.Maximum);
    EXPECT_TRUE(apptest::ShownMessage(QStringLiteral("FileTaskFailed")).isEmpty());
}

} // namespace copytest
