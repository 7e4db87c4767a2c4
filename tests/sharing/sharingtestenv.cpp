#include "sharingtestenv.h"

#include "fakeservice.h"
#include "sharing/sharingsettings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace sharingtest {

TTestSettings::TTestSettings() {
    FIni = std::make_shared<common::TXMLIni>(FDir.filePath(QStringLiteral("desktop.xml")));
    Set(QStringLiteral("Services\\Connection"), QStringLiteral("CAFile"), TFakeService::Shared().CAFile());
    Set(QStringLiteral("Services\\Connection"), QStringLiteral("Timeout"), QStringLiteral("20"));
    sharing::SetSharingIni(FIni);
}

TTestSettings::~TTestSettings() { sharing::SetSharingIni(nullptr); }

void TTestSettings::Set(const QString& Key, const QString& Name, const QString& Value) {
    FIni->OpenKey(Key, true);
    FIni->WriteString(Name, Value);
}

bool WaitFor(const std::function<bool()>& Done, int MaxMs) {
    QDeadlineTimer deadline(MaxMs);
    bool ok = false;
    while (!(ok = Done()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return ok;
}

namespace {

// True when a test of a suite whose name starts with Prefix is selected to run.
bool WillRun(const char* Prefix) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        if (std::string_view(suite.name()).starts_with(Prefix) && suite.test_to_run_count() > 0)
            return true;
    }
    return false;
}

class TSharingEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Every temporary folder of this run (the fakes', the tests', the browser's) goes into one
        // of its own, removed at the end even when the run ends through _Exit below.
        FTempRoot = std::make_unique<QTemporaryDir>();
        if (FTempRoot->isValid()) qputenv("TMPDIR", QFile::encodeName(FTempRoot->path()));
        if (WillRun("SignInWindow"))
            StartXvfb();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The embedded browser shares GL contexts with the application; it must be said before the
        // application exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static int argc = 1;
        static char name[] = "sharing_tests";
        static char* argv[] = {name, nullptr};
        FApp = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
        FTempRoot.reset();
        if (FXvfb.state() != QProcess::NotRunning) {
            FXvfb.terminate();
            FXvfb.waitForFinished(5000);
            // The browser engine leaves threads that cannot be stopped; the leak checker crashes
            // walking them at exit. After the tests and their report, such a run ends here, with
            // the tests' verdict, before the checker starts.
            std::atexit([] { std::_Exit(testing::UnitTest::GetInstance()->Passed() ? 0 : 1); });
        }
    }

private:
    void StartXvfb() {
        // Chromium refuses its sandbox as root; only these tests run the browser without it.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage");
        FXvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24")});
        QByteArray display;
        while (!display.endsWith('\n') && FXvfb.waitForReadyRead(20000))
            display += FXvfb.readAllStandardOutput();
        if (display.trimmed().isEmpty())
            return;  // no X server: the window tests skip
        qputenv("DISPLAY", ":" + display.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication* FApp = nullptr;
    QProcess FXvfb;
    std::unique_ptr<QTemporaryDir> FTempRoot;
};

const auto* const registered = testing::AddGlobalTestEnvironment(new TSharingEnvironment);

} // namespace
} // namespace sharingtest

// The embedded browser's engine (a system library, not ours) frees some objects through a base of
// another size; AddressSanitizer's check for that would stop the sign-in tests at start.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
