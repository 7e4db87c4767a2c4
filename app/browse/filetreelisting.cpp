/*
 * Asks the system directly about folders, converting names with the file name codec on the way in
 * and out. Each function stands alone and keeps no state between calls. Failure comes back as an
 * empty value, false or an invalid date.
 */
#include "app/browse/filetreelisting.h"

#include "platform/rtl/filenamecodec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace app {

namespace {

// unique_ptr skips the deleter for null, so a failed opendir never reaches closedir.
struct TDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

TDirHandle OpenFolder(const QString& Folder) {
    return TDirHandle(::opendir(platform::EncodeFileName(Folder).constData()));
}

} // namespace

std::optional<QStringList> ReadSubFolders(const QString& Folder) {
    TDirHandle dir = OpenFolder(Folder);
    if (!dir)
        return std::nullopt;
    // The descriptor belongs to the stream and closes with it; closing it separately would break
    // readdir.
    const int fd = ::dirfd(dir.get());
    QStringList names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;  // ".", ".." and hidden folders
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // The entry does not say: the kind of what it names (a link is followed).
            struct stat st {};
            // The name is looked up relative to the open folder; a dangling link fails here and is
            // left out.
            isFolder = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            names << platform::DecodeFileName(entry->d_name);
    }
    return names;
}

bool FolderCanBeRead(const QString& Folder) {
    TDirHandle dir = OpenFolder(Folder);
    // Even an empty folder normally yields "." first.
    return dir && ::readdir(dir.get()) != nullptr;
}

QDateTime FolderWriteTime(const QString& Folder) {
    struct stat st {};
    if (::stat(platform::EncodeFileName(Folder).constData(), &st) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

bool IsFolderPath(const QString& Path) {
    struct stat st {};
    return !Path.isEmpty() && ::stat(platform::EncodeFileName(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString CanonicalFolderPath(const QString& Path) {
    // realpath resolves plain files too, so they are turned away first.
    if (!IsFolderPath(Path))
        return {};
    // Given a null buffer, realpath allocates the result with malloc, hence free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(platform::EncodeFileName(Path).constData(), nullptr),
                                                               &std::free);
    return resolved ? platform::DecodeFileName(resolved.get()) : QString();
}

} // namespace app
