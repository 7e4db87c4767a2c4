#include "platform/rtl/atomicstream.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/runtimetext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>
#include <functional>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {
std::string FolderOf(const std::string& fileName) {
    const auto slash = fileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

// The mkostemp pattern of the temporary file: the target's name with a random suffix, in the
// target's folder. The suffix would make a name near the file system's limit too long to create
// (ENAMETOOLONG): such a name is shortened, never in the middle of a UTF-8 character, so that the
// temporary file still reads as the target's.
std::string TemporaryPattern(const std::string& fileName) {
    static constexpr std::string_view kSuffix = ".XXXXXX";
    const auto slash = fileName.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const long limit = ::pathconf(FolderOf(fileName).c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > static_cast<long>(kSuffix.size()) ? static_cast<size_t>(limit) : NAME_MAX;
    size_t keep = fileName.size() - nameStart;
    if (keep + kSuffix.size() > nameMax) {
        keep = nameMax - kSuffix.size();
        while (keep > 0 && (static_cast<unsigned char>(fileName[nameStart + keep]) & 0xC0) == 0x80) --keep;
    }
    return fileName.substr(0, nameStart + keep) + std::string(kSuffix);
}

unsigned NewFileMode(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);  // the only way to read it; put straight back
    ::umask(mask);
    return 0666 & ~mask;
}

// Runs job(i) (which must not throw) for every i below count on up to `threads` threads; with
// fewer when the system refuses more.
void RunTogether(size_t count, size_t threads, const std::function<void(size_t)>& job) {
    if (count <= 1 || threads <= 1) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 1; t < std::min(count, threads); ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads already running and this one share the jobs
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}

std::string WriteFailure(const std::string& fileName, const std::string& reason) {
    return RuntimeText("Cannot write \"%1\": %2", {fileName, reason});
}

// Flushes wait on the disk, not the processor: as many at once as the disk's queue likes to merge
// (a journalling file system commits concurrent flushes together).
constexpr size_t kConcurrentFlushes = 16;
} // namespace

bool SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

TAtomicFileStream::TAtomicFileStream(const std::string& fileName, int permissions) : fFileName(fileName) {
    const std::string pattern = TemporaryPattern(fileName);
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
    if (fCommitted) return;
    if (fHandle >= 0) ::close(fHandle);
    fHandle = -1;
    if (!fTempName.empty()) ::unlink(fTempName.c_str());
    fTempName.clear();
}

void TAtomicFileStream::StartWriteBack() {
    // Only a hint: MakeDurable waits for the bytes and reports any error.
    if (fHandle >= 0) ::sync_file_range(fHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TAtomicFileStream::WriteOut(int64_t bytes) {
    if (fHandle < 0 || bytes <= fWritingOut) return;
    ::sync_file_range(fHandle, fWritingOut, bytes - fWritingOut, SYNC_FILE_RANGE_WRITE);
    // The part before goes on while this one is queued behind it: the disk never waits for us. (A
    // length of 0 would mean the whole file.)
    if (fWritingOut > fOnDisk)
        ::sync_file_range(fHandle, fOnDisk, fWritingOut - fOnDisk,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    fOnDisk = fWritingOut;
    fWritingOut = bytes;
}

void TAtomicFileStream::MakeDurable() {
    if (fTempName.empty()) throw EWriteError(WriteFailure(fFileName, "already discarded"));
    // fdatasync: the bytes and what finds them (size, blocks) reach the disk; the times need not. The
    // mode goes with the same journal commit on journalling file systems, and with the folder's sync
    // after the rename in any case.
    if (::fchmod(fHandle, fMode) != 0 || ::fdatasync(fHandle) != 0) {
        const int error = errno;
        Discard();
        throw EWriteError(WriteFailure(fFileName, SystemErrorMessage(error)));
    }
    const int fd = fHandle;
    fHandle = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        Discard();
        throw EWriteError(WriteFailure(fFileName, SystemErrorMessage(error)));
    }
}

void TAtomicFileStream::MoveIntoPlace() {
    if (::rename(fTempName.c_str(), fFileName.c_str()) != 0) {
        const int error = errno;
        Discard();
        throw EWriteError(RuntimeText("Cannot replace \"%1\": %2", {fFileName, SystemErrorMessage(error)}));
    }
    fTempName.clear();
    fCommitted = true;
}

void TAtomicFileStream::Commit() {
    if (fCommitted) return;
    MakeDurable();
    MoveIntoPlace();
    SyncFolder(FolderOf(fFileName));
}

// ---------------------------------------------------------------------------------------------

void TAtomicFileBatch::Add(const std::string& fileName, const std::function<void(TStream&)>& write, int permissions) {
    auto file = std::make_unique<TAtomicFileStream>(fileName, permissions);
    write(*file);  // on an exception `file` removes the temporary file
    file->StartWriteBack();
    fFiles.push_back(std::move(file));
}

void TAtomicFileBatch::Commit() {
    std::vector<std::unique_ptr<TAtomicFileStream>> files = std::move(fFiles);
    fFiles.clear();
    std::vector<std::exception_ptr> failed(files.size());
    RunTogether(files.size(), kConcurrentFlushes, [&](size_t i) {
        try {
            files[i]->MakeDurable();
        } catch (...) {
            failed[i] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : failed)
        if (error) std::rethrow_exception(error);  // `files` removes every temporary file
    std::exception_ptr firstRenameError;
    std::set<std::string> folders;
    for (const auto& file : files) {
        try {
            file->MoveIntoPlace();
            folders.insert(FolderOf(file->FileName()));
        } catch (...) {
            if (!firstRenameError) firstRenameError = std::current_exception();
        }
    }
    for (const std::string& folder : folders) SyncFolder(folder);
    if (firstRenameError) std::rethrow_exception(firstRenameError);
}

void TAtomicFileBatch::Discard() { fFiles.clear(); }

} // namespace platform
