/*
 * Makes a child process die in two ways and reads the report each death leaves behind. The parent
 * creates the folder and hands it over by environment; the child installs the reporter there and
 * then crashes. Back in the parent, the exit signal is checked first, then the report's text,
 * which has outlived the process that wrote it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "platform/ui/crashreport.h"

using namespace platform;

namespace {

// The crashing statement runs in a child process that starts this test binary again, so both
// must agree on the report folder: the parent makes it and passes it on in the environment (the
// child, which dies, makes none that would be left behind).
QString ReportFolder(std::optional<QTemporaryDir>& owner) {
    const QByteArray inherited = qgetenv("GLIMMER_CRASH_TEST_FOLDER");
    if (!inherited.isEmpty()) return QString::fromLocal8Bit(inherited);
    owner.emplace();
    qputenv("GLIMMER_CRASH_TEST_FOLDER", owner->path().toLocal8Bit());
    return owner->path();
}

// Exit code 3 is no signal, so a reporter that failed to install fails KilledBySignal and cannot
// pass for the crash.
void InstallOrExit(const QString& folder) {
    TCrashReporter::Install(folder);
    if (!TCrashReporter::Active() || !TCrashReporter::Configured() || TCrashReporter::ReportFolder() != folder) _exit(3);
}

[[noreturn]] void ThrowPastNoexcept() noexcept(false) { throw std::runtime_error("settings store is gone"); }
// An exception leaving a noexcept function calls std::terminate at once; without that, the death
// test would catch it itself and no SIGABRT would come.
void UncaughtException() noexcept { ThrowPastNoexcept(); }

QString OnlyReport(const QString& folder) {
    const QStringList reports = QDir(folder).entryList({"crash-*.txt"}, QDir::Files);
    // None, several or an unreadable report all give an empty text, which fails the caller's
    // contains() checks.
    if (reports.size() != 1) return QString();
    QFile file(QDir(folder).filePath(reports.first()));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(CrashReporter, AFatalSignalOrAnUncaughtExceptionLeavesAReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<QTemporaryDir> owner;
    const QString folder = ReportFolder(owner);
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        const char* expected;
    };
    const Case cases[] = {
        {"invalid memory access", [] { raise(SIGSEGV); }, SIGSEGV, "SIGSEGV"},
        {"uncaught exception", [] { UncaughtException(); }, SIGABRT, "Uncaught exception: settings store is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OnlyReport accepts exactly one file, so the previous case's report has to go first.
        for (const QString& old : QDir(folder).entryList(QDir::Files)) QFile::remove(QDir(folder).filePath(old));
        EXPECT_EXIT(
            {
                InstallOrExit(folder);
                c.crash();
            },
            testing::KilledBySignal(c.signal), "");
        const QString report = OnlyReport(folder);
        EXPECT_TRUE(report.contains(c.expected)) << report.toStdString();
        EXPECT_TRUE(report.contains("Call stack:")) << report.toStdString();
    }
    // Only the parent owns the folder; a repeated run in this process would otherwise inherit the
    // path of a deleted one.
    if (owner) qunsetenv("GLIMMER_CRASH_TEST_FOLDER");
}
