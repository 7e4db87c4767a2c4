// The program asked to quit (SIGTERM, in the test process) while the viewer shows a picture whose
// decode cannot hear a stop, as the JPEG 2000 library's one call for a picture of one tile: the
// window's thread does not wait for it, every window closes, and the decode is left to end alone
// (the program then ends without waiting for it, see RunProgram).
#include "app/viewer/viewerfixture.h"

#include "app/sessionend.h"
#include "app/viewer/decodeaside.h"
#include "app/viewer/helddecodes.h"
#include "app/terminatesignal.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <signal.h>
#include <unistd.h>
#include <thread>

namespace {

// A window that refuses to close: raising the signal again with it shown ends the stop the test left.
class TRefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* Event) override { Event->ignore(); }
};

class ViewerQuitTest : public apptest::TViewerTest {
protected:
    void SetUp() override {
        TViewerTest::SetUp();
        // Without the handlers the raised signal would end the test process.
        ASSERT_TRUE(apptest::InstallTerminateHandlers());
        ASSERT_FALSE(app::TerminateAsked());
    }
    void TearDown() override {
        if (app::TerminateAsked()) {
            TRefusingWindow refusing;
            refusing.show();
            ::raise(SIGTERM);
            EXPECT_TRUE(apptest::WaitFor([] { return !app::TerminateAsked(); }));
        }
        apptest::RestoreTerminateDefaults();
        TViewerTest::TearDown();
    }
};

TEST_F(ViewerQuitTest, ADecodeThatCannotStopHoldsNeitherTheWindowNorTheQuit) {
    const QString held = root_ + "/photos/held.pcx";
    Photo("photos/a.jpg", Qt::red);
    ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, 20, 30), held));
    apptest::THeldDecodes decodes;
    decodes.Deaf = true;
    decodes.Holding = true;
    // The signal arrives while the window's thread shows the picture, once its decode has begun.
    std::thread signal([&decodes] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!decodes.Held && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (decodes.Held) ::kill(::getpid(), SIGTERM);
    });
    Project().Load(QFileInfo(held).path());
    form_ = new app::TImageViewForm();
    form_->ViewFile(held);
    form_->show();
    EXPECT_TRUE(apptest::WaitFor([&] { return form_.isNull() || !form_->isVisible(); }));
    signal.join();
    ASSERT_TRUE(app::TerminateAsked());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still inside its decode, left to end alone: the program would end now.
    EXPECT_TRUE(decodes.Held);
    EXPECT_EQ(app::DecodesAsideRunning(), 1);
    EXPECT_EQ(decodes.Reads, 1);
    decodes.Release = true;
    app::WaitForDecodesAside();
    EXPECT_FALSE(decodes.Held);
}

} // namespace
