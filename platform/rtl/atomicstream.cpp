#include "platform/rtl/atomicstream.h"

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

unsigned NewFileMode(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);  // the only way to read it; put straight back
    ::umask(mask);
    return 0666 & ~mask;
}
} // namespace

TAtomicFileStream::TAtomicFileStream(const std::string& fileName, int permissions) : fFileName(fileName) {
    std::string pattern = fileName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fHandle = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600: nobody can pre-create it
    if (fHandle < 0) throw EFCreateError(fileName, SystemErrorMessage(errno));
    fOwnsHandle = true;
    fTempName = name.data();
    fMode = permissions >= 0 ? static_cast<unsigned>(permissions) : NewFileMode(fileName);
}

TAtomicFileStream::~TAtomicFileStream() { Discard(); }

void TAtomicFileStream::Discard() {
    if (fCommitted || fHandle < 0) return;
    ::close(fHandle);
    fHandle = -1;
    ::unlink(fTempName.c_str());
}

void TAtomicFileStream::Commit() {
    if (fCommitted) return;
    if (fHandle < 0) throw EWriteError("Cannot write \"" + fFileName + "\": already discarded");
    const auto fail = [this](const std::string& what) {
        const int error = errno;
        Discard();
        throw EWriteError(what + " \"" + fFileName + "\": " + SystemErrorMessage(error));
    };
    if (::fchmod(fHandle, fMode) != 0 || ::fsync(fHandle) != 0) fail("Cannot write");
    const int fd = fHandle;
    fHandle = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(fTempName.c_str());
        throw EWriteError("Cannot write \"" + fFileName + "\": " + SystemErrorMessage(error));
    }
    if (::rename(fTempName.c_str(), fFileName.c_str()) != 0) {
        const int error = errno;
        ::unlink(fTempName.c_str());
        throw EWriteError("Cannot replace \"" + fFileName + "\": " + SystemErrorMessage(error));
    }
    fCommitted = true;
    // Make the rename itself durable.
    const int dir = ::open(FolderOf(fFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace platform
