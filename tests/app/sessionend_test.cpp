// Ending the program by a signal (app/sessionend.h), in the test process: SIGTERM closes the windows
// as a user closes them, and the main thread's decodes read under a stop bound to TerminateAsked, as
// RunProgram has them. Once every window is closed the stop stays, so that a timer firing before
// the event loop ends (the viewer's retry) gives its decode up instead of holding the quit; a window
// that refuses to close keeps the program running, and its decodes work again.
#include "app/sessionend.h"
#include "guiapp.h"
#include "terminatesignal.h"
#include "thumbfixture.h"

#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"

#include <QCloseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>

namespace {

// A window that, when asked to close, accepts or refuses and queues a zero-time timer: it runs
// after the close step of the terminate path has ended, as the viewer's retry timer would.
class TClosingWindow : public QWidget {
public:
    bool Refuse = false;
    std::function<void()> AfterClose;

protected:
    void closeEvent(QCloseEvent* Event) override {
        Event->setAccepted(!Refuse);
        if (AfterClose) QTimer::singleShot(0, qApp, AfterClose);
    }
};

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the handlers the raised signal would end the test process.
        ASSERT_TRUE(apptest::InstallTerminateHandlers());
        imaging::IELibraryStartup();
        ASSERT_TRUE(folder_.isValid());
        photo_ = folder_.path() + "/p.jpg";
        ASSERT_TRUE(apptest::SaveBitmap(*apptest::SolidBitmap(64, 48, 10, 20, 30), photo_));
        ASSERT_FALSE(app::TerminateAsked());
        EXPECT_EQ(Decode(), Decoded::Whole);  // nothing stops it before the signal
    }
    void TearDown() override {
        // A stop left set (every window closed) is ended as the program allows: a window refuses.
        if (app::TerminateAsked()) {
            TClosingWindow refusing;
            refusing.Refuse = true;
            refusing.show();
            ::raise(SIGTERM);
            EXPECT_TRUE(apptest::WaitFor([] { return !app::TerminateAsked(); }));
        }
        apptest::RestoreTerminateDefaults();
        imaging::IELibraryShutdown();
    }

    enum class Decoded { Whole, Stopped, Failed };
    friend void PrintTo(Decoded D, std::ostream* Out) {
        *Out << (D == Decoded::Whole ? "decoded whole" : D == Decoded::Stopped ? "stopped" : "failed");
    }
    // The photo read on the main thread as RunProgram reads: under the stop bound to TerminateAsked.
    Decoded Decode() {
        const imaging::TIEDecodeStopScope quitting(app::TerminateAsked);
        imaging::TIEBitmap bitmap;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
        const bool loaded = io->LoadFromFile(photo_.toStdString());
        if (io->GetAborting() && imaging::TIEDecodeStopScope::StopAsked()) return Decoded::Stopped;
        return loaded && !io->GetAborting() && bitmap.GetWidth() == 64 ? Decoded::Whole : Decoded::Failed;
    }

    // Raises SIGTERM with Window shown; how a decode started by a zero-time timer queued while the
    // window was asked to close ended.
    Decoded DecodeAfterTheCloseStep(TClosingWindow& Window) {
        std::optional<Decoded> decoded;
        Window.AfterClose = [&] { decoded = Decode(); };
        Window.show();
        EXPECT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(apptest::WaitFor([&] { return decoded.has_value(); }));
        return decoded.value_or(Decoded::Failed);
    }

    QTemporaryDir folder_;
    QString photo_;
};

TEST_F(SessionEndTest, OnceEveryWindowIsClosedADecodeStartedBeforeTheLoopEndsIsStopped) {
    TClosingWindow window;
    EXPECT_EQ(DecodeAfterTheCloseStep(window), Decoded::Stopped);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(app::TerminateAsked());
}

TEST_F(SessionEndTest, AWindowThatRefusesToCloseKeepsItsDecodesWorking) {
    TClosingWindow window;
    window.Refuse = true;
    EXPECT_EQ(DecodeAfterTheCloseStep(window), Decoded::Whole);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(app::TerminateAsked());
    EXPECT_EQ(Decode(), Decoded::Whole);
}

} // namespace
