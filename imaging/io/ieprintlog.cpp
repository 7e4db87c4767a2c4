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

std::string& LogFile() {
    static std::string name;
    return name;
}

// The Exif form "yyyy:mm:dd hh:nn:ss" with the date's colons made dashes.
std::string Stamp() {
    std::string stamp = IEDateTimeToEXIFDateTime(platform::Now());
    if (stamp.size() > 7) stamp[4] = stamp[7] = '-';
    return stamp;
}

} // namespace

void IESetPrintLogFile(const std::string& FileName) {
    std::lock_guard guard(LogLock());
    LogFile() = FileName;
}

std::string IEPrintLogFile() {
    std::lock_guard guard(LogLock());
    return LogFile();
}

void IEPrintLog(const std::string& S) {
    std::lock_guard guard(LogLock());
    if (LogFile().empty()) return;
    const std::string line = Stamp() + " : " + S + "\n";
    std::FILE* f = std::fopen(LogFile().c_str(), "a");
    if (f == nullptr) {
        const int error = errno;
        throw platform::EInOutError("Cannot open the print log \"" + LogFile() + "\". " + std::strerror(error), error);
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0;
    const int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw platform::EInOutError("Cannot write the print log \"" + LogFile() + "\". " + std::strerror(error), error);
}

} // namespace imaging
