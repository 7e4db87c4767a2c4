#pragma once
// The crash reporter: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an exception
// that nobody caught, it writes a short report (what happened, the program, the time, the call
// stack) as "crash-<time>-<pid>.txt" into the report folder, then lets the process end as it would
// have without it.
#include <QString>

namespace platform {

class TCrashReporter {
public:
    // Installs the handlers; reports go to folder (which must exist). Call once, early, on the
    // main thread; a later call only changes the folder.
    static void Install(const QString& folder);
    // True once installed.
    static bool Active();
    // True when a report folder is set.
    static bool Configured();
    static QString ReportFolder();
};

} // namespace platform
