#include "platform/ui/crashreport.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

// Everything the handlers read is prepared at install time: after a crash only calls that are
// safe inside a signal handler are made (open, write, close, backtrace into a descriptor).
char reportFolder[4096];
char programName[1024];
std::atomic<bool> installed{false};
std::atomic<bool> reported{false};
const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void Write(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

// Decimal digits of value, zero-padded to width, into text (at least 24 bytes); no allocation.
void NumberText(char* text, long long value, int width = 1) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 22);
    while (n < width && n < 22) digits[n++] = '0';
    if (value < 0) digits[n++] = '-';
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
}

void WriteNumber(int fd, long long value, int width = 1) {
    char text[24];
    NumberText(text, value, width);
    Write(fd, text);
}

// UTC date and time from seconds since 1970 (days to civil date by plain arithmetic).
void WriteUtcTime(int fd, long long seconds) {
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    WriteNumber(fd, year, 4);
    Write(fd, "-");
    WriteNumber(fd, month, 2);
    Write(fd, "-");
    WriteNumber(fd, day, 2);
    Write(fd, " ");
    WriteNumber(fd, rest / 3600, 2);
    Write(fd, ":");
    WriteNumber(fd, rest / 60 % 60, 2);
    Write(fd, ":");
    WriteNumber(fd, rest % 60, 2);
    Write(fd, " UTC");
}

int OpenReport(long long now) {
    // The path is built in a fixed buffer; a folder too long for it was refused at install.
    char path[sizeof reportFolder + 64];
    char* p = path;
    auto append = [&](const char* s) {
        while (*s && p < path + sizeof path - 1) *p++ = *s++;
    };
    auto appendNumber = [&](long long v) {
        char text[24];
        NumberText(text, v);
        append(text);
    };
    append(reportFolder);
    append("/crash-");
    appendNumber(now);
    append("-");
    appendNumber(getpid());
    append(".txt");
    *p = 0;
    // A new file only, never through a link someone placed there.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void WriteReport(const char* what, const char* detail) {
    if (reported.exchange(true) || reportFolder[0] == 0) return;
    const long long now = static_cast<long long>(time(nullptr));
    const int fd = OpenReport(now);
    if (fd < 0) return;
    Write(fd, "Fatal error: ");
    Write(fd, what);
    if (detail && *detail) {
        Write(fd, ": ");
        Write(fd, detail);
    }
    Write(fd, "\nProgram: ");
    Write(fd, programName);
    Write(fd, "\nProcess: ");
    WriteNumber(fd, getpid());
    Write(fd, "\nTime: ");
    WriteUtcTime(fd, now);
    Write(fd, "\nCall stack:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "fatal signal";
    }
}

void OnFatalSignal(int signal, siginfo_t*, void*) {
    WriteReport(SignalName(signal), nullptr);
    // The handler was reset on entry (SA_RESETHAND): raised again, the signal ends the process
    // the way it would have without us, core dump included.
    raise(signal);
}

void OnTerminate() {
    std::string message = "terminate called without an active exception";
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "unknown exception";
        }
    }
    WriteReport("Uncaught exception", message.c_str());
    std::abort();
}

void CopyInto(char* buffer, size_t size, const QByteArray& text) {
    const size_t n = std::min(size - 1, size_t(text.size()));
    memcpy(buffer, text.constData(), n);
    buffer[n] = 0;
}

} // namespace

void TCrashReporter::Install(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    if (size_t(encoded.size()) < sizeof reportFolder && !encoded.contains('\0'))
        CopyInto(reportFolder, sizeof reportFolder, encoded);
    else
        reportFolder[0] = 0; // not a folder we could write to
    if (installed.exchange(true)) return;

    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    CopyInto(programName, sizeof programName, QFile::encodeName(program));

    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now, not inside the handler

    // Its own stack, so that a stack overflow can still be reported.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals) sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
}

bool TCrashReporter::Active() { return installed; }

bool TCrashReporter::Configured() { return reportFolder[0] != 0; }

QString TCrashReporter::ReportFolder() { return QFile::decodeName(reportFolder); }

} // namespace platform
