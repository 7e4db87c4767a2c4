#include "imaging/io/ieprintlog.h"

#include "imaging/io/params/ioexif.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/rtlerrors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace imaging {

namespace {

std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

// The log: its name and, while one is named, the file kept open for appending.
struct TLog {
    std::string Name;
    std::FILE* File = nullptr;
    ~TLog() {
        if (File != nullptr) std::fclose(File);
    }
};

TLog& Log() {
    static TLog log;
    return log;
}

[[noreturn]] void Fail(const char* What, const std::string& Name, int Error) {
    throw platform::EInOutError(std::string(What) + " the print log \"" + Name + "\". " + std::strerror(Error), Error);
}

// The Exif form "yyyy:mm:dd hh:nn:ss" with the date's colons made dashes.
std::string Stamp() {
    std::string stamp = IEDateTimeToEXIFDateTime(platform::Now());
    if (stamp.size() > 7) stamp[4] = stamp[7] = '-';
    return stamp;
}

} // namespace

// Naming a log starts it empty; the file stays open until the next name, so a line costs one write
// and one flush, under the lock that keeps lines whole.
void IESetPrintLogFile(const std::string& FileName) {
    std::lock_guard guard(LogLock());
    TLog& log = Log();
    if (log.File != nullptr) {
        const bool closed = std::fclose(log.File) == 0;
        log.File = nullptr;
        if (!closed) Fail("Cannot close", log.Name, errno);
    }
    log.Name = FileName;
    if (FileName.empty()) return;
    log.File = std::fopen(FileName.c_str(), "w");
    if (log.File == nullptr) {
        const int error = errno;
        log.Name.clear();  // nothing is logged to a file that could not be made
        Fail("Cannot create", FileName, error);
    }
}

std::string IEPrintLogFile() {
    std::lock_guard guard(LogLock());
    return Log().Name;
}

void IEPrintLog(const std::string& S) {
    std::lock_guard guard(LogLock());
    TLog& log = Log();
    if (log.File == nullptr) return;
    const std::string line = Stamp() + " : " + S + "\n";
    if (std::fwrite(line.data(), 1, line.size(), log.File) != line.size() || std::fflush(log.File) != 0)
        Fail("Cannot write", log.Name, errno);
}

} // namespace imaging
