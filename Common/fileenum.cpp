#include "Common/fileenum.h"

#include "Common/fileutils.h"
#include "platform/rtl/filenamecodec.h"

#include <QMimeData>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// The canonical path of what a link finally leads to; empty for a dangling link or a loop.
QString CanonicalTarget(const QByteArray& nativePath) {
    char* resolved = ::realpath(nativePath.constData(), nullptr);
    if (!resolved) return QString();
    const QString target = platform::DecodeFileName(resolved);
    std::free(resolved);
    return target;
}

// Appends a file name as the file system gives it; most names are plain ASCII.
void AppendFileName(QString& path, const char* name) {
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            path += platform::DecodeFileName(QByteArrayView(name, static_cast<qsizetype>(length)));
            return;
        }
    path += QLatin1StringView(name, static_cast<qsizetype>(length));
}

// Closes the folder and restores the walk's state however the walk ends.
struct TWalkScope {
    int fd = -1;
    DIR* dir = nullptr;  // owns fd once set
    int& level;
    const TSearchRec*& searchRec;
    ~TWalkScope() {
        if (dir)
            ::closedir(dir);
        else if (fd >= 0)
            ::close(fd);
        searchRec = nullptr;
        --level;
    }
};

} // namespace

TFileEnum::TFileEnum(std::shared_ptr<IFileEnumClient> client) : client_(std::move(client)) {}

bool TFileEnum::IsValidItem(const QString& path) const {
    bool accept = !filter_ || filter_->IsValidFile(path);
    if (onFilterItem_) onFilterItem_(path, accept);
    return accept;
}

void TFileEnum::EnumFiles(const QString& folderPath) {
    if (folderPath.isEmpty()) return;
    const QString folder = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    const QByteArray native = platform::EncodeFileName(folder);
    abort_ = false;

    // A folder is known by its device and inode, so another spelling or a link leading back to
    // it finds it visited. One that cannot be opened or examined is still offered to the progress
    // handler, and then yields nothing.
    ++recurseLevel_;
    TWalkScope scope{::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), nullptr, recurseLevel_,
                     searchRec_};
    struct stat st;
    if ((scope.fd >= 0 ? ::fstat(scope.fd, &st) : ::stat(native.constData(), &st)) == 0 &&
        !visited_.emplace(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)).second)
        return;

    bool cancel = false;
    if (onProgress_) onProgress_(folder, cancel);
    if (cancel || scope.fd < 0) return;

    scope.dir = ::fdopendir(scope.fd);
    if (!scope.dir) return;
    const int dirFd = scope.fd;
    TSearchRec rec;
    // One buffer holds "folder/name" for each entry in turn: an entry that is not kept costs no
    // allocation, and a kept one only the copy its client keeps.
    QString path = folder;

    while (const dirent* entry = ::readdir(scope.dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat est;
            if (::fstatat(dirFd, name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;  // cannot be examined
            type = S_ISDIR(est.st_mode) ? DT_DIR : S_ISLNK(est.st_mode) ? DT_LNK : DT_REG;
        }

        if (path.isDetached()) {
            path.truncate(folder.size());
        } else {  // the last path went to a client: start a new buffer at once at its full size
            QString fresh;
            fresh.reserve(folder.size() + 256);
            fresh += folder;
            path = std::move(fresh);
        }
        AppendFileName(path, name);
        rec.Name = QStringView(path).mid(folder.size());
        rec.IsFolder = type == DT_DIR;

        if (type == DT_LNK && (flags_ & feResolveShortcuts)) {
            const QString linkPath = path;
            const QString target = CanonicalTarget(native + name);
            rec.Name = QStringView(linkPath).mid(folder.size());
            struct stat tst;
            searchRec_ = &rec;
            if (!target.isEmpty() && ::fstatat(dirFd, name, &tst, 0) == 0 && S_ISDIR(tst.st_mode)) {
                rec.IsFolder = true;
                client_->AddFolder(*this, target.endsWith(u'/') ? target : target + u'/');
            } else if (IsValidItem(target)) {
                client_->AddFile(*this, linkPath);
            }
        } else {
            searchRec_ = &rec;
            if (rec.IsFolder)
                client_->AddFolder(*this, path + u'/');
            else if (IsValidItem(path))
                client_->AddFile(*this, path);
        }
        searchRec_ = nullptr;
        if (abort_) break;
    }
}

void TFileEnum::EnumPath(const QString& pathGiven) {
    recurseLevel_ = 0;
    QString path = pathGiven;
    QByteArray native = platform::EncodeFileName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        path = CanonicalTarget(native);
        if (path.isEmpty()) return;
        native = platform::EncodeFileName(path);
    }
    if (::stat(native.constData(), &st) != 0) return;  // missing: skipped silently
    if (S_ISDIR(st.st_mode)) {
        EnumFiles(path);
        return;
    }
    if (!IsValidItem(path)) return;
    const TSearchRec rec{QStringView(path).mid(path.lastIndexOf(u'/') + 1), false};
    searchRec_ = &rec;
    struct Clear {
        const TSearchRec*& rec;
        ~Clear() { rec = nullptr; }
    } clear{searchRec_};
    client_->AddFile(*this, path);
}

void TFileEnum::EnumFiles(const QStringList& files) {
    abort_ = false;
    for (const QString& file : files) {
        EnumPath(file);
        if (abort_) break;
    }
}

void TFileEnum::EnumFiles(const QMimeData& data) {
    QStringList files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) files << platform::FileNameFromUrl(url);
    EnumFiles(files);
}

// ---- Clients --------------------------------------------------------------------------------

void TFileListClient::AddFile(IFileEnum&, const QString& fileName) { list_ << fileName; }

void TFileListClient::AddFolder(IFileEnum& enumerator, const QString& folder) {
    if (options_ & flIncludeFolders) list_ << folder;
    if (options_ & flRecurse) enumerator.EnumFiles(folder);
}

void TEnumListClient::AddFile(IFileEnum& enumerator, const QString& fileName) { proc_(enumerator, fileName, false); }

void TEnumListClient::AddFolder(IFileEnum& enumerator, const QString& folder) { proc_(enumerator, folder, true); }

void TFileListEnum::AddFile(IFileEnum&, const QString& fileName) { list_.Add(fileName); }

void TFileListEnum::AddFolder(IFileEnum& enumerator, const QString& folder) {
    if (options_ & feoFolders) list_.Add(IncludeTrailingSlash(folder));
    if (options_ & feoRecurse) enumerator.EnumFiles(folder);
}

// ---- Convenience routines -------------------------------------------------------------------

std::shared_ptr<IFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> client, const TFileFilter* filter) {
    auto enumerator = std::make_shared<TFileEnum>(std::move(client));
    enumerator->SetFilter(filter);
    return enumerator;
}

QStringList ListFolderFiles(const QString& folder, const TFileFilter* filter, TFileListOptions options) {
    QStringList list;
    CreateFileEnum(std::make_shared<TFileListClient>(options, list), filter)->EnumFiles(folder);
    return list;
}

void EnumFolderFiles(const QString& folder, TEnumProc proc, const TFileFilter* filter) {
    CreateFileEnum(std::make_shared<TEnumListClient>(std::move(proc)), filter)->EnumFiles(folder);
}

void EnumDataObjectFiles(const QMimeData& data, TEnumProc proc, const TFileFilter* filter) {
    CreateFileEnum(std::make_shared<TEnumListClient>(std::move(proc)), filter)->EnumFiles(data);
}

} // namespace common
