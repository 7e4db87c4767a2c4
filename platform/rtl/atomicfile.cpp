#include "platform/rtl/atomicfile.h"

#include "platform/rtl/exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
std::string FolderOf(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

[[noreturn]] void Fail(int fd, const std::string& tempName, const std::string& what) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    throw EWriteError(what + ": " + SystemErrorMessage(error));
}
} // namespace

void ReplaceFileAtomically(const std::string& fileName, std::string_view contents, unsigned permissions) {
    std::string pattern = fileName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600: nobody can pre-create it
    if (fd < 0) throw EFCreateError(fileName, SystemErrorMessage(errno));
    const std::string tempName(name.data());

    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            Fail(fd, tempName, "Cannot write \"" + fileName + "\"");
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, permissions) != 0) Fail(fd, tempName, "Cannot write \"" + fileName + "\"");
    if (::fsync(fd) != 0) Fail(fd, tempName, "Cannot write \"" + fileName + "\"");
    if (::close(fd) != 0) Fail(-1, tempName, "Cannot write \"" + fileName + "\"");
    if (::rename(tempName.c_str(), fileName.c_str()) != 0) Fail(-1, tempName, "Cannot replace \"" + fileName + "\"");

    // Make the rename itself durable.
    const int dir = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform
