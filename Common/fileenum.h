#pragma once
// Folder enumeration: TFileEnum walks a folder's entries in the order the file system returns
// them and reports sub-folders and the files that pass its filter to a client. The client decides
// whether to descend: it calls EnumFiles again from AddFolder. Symbolic links are this system's
// shortcuts: a link to a folder is reported as the folder it leads to (its canonical path), a link
// to a file under its own path but judged by its target. Each folder is walked once per
// enumerator, whatever path leads to it, so link loops end. Entries that cannot be examined and
// folders that cannot be opened are skipped silently; the walk raises nothing of its own (an
// exception from a client, filter or handler ends it and reaches the caller).
// Files are not opened, so a file without read permission is listed like any other.
#include "Common/filefilter.h"
#include "Common/filelist.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>

class QMimeData;

namespace common {

enum class TFileEnumFlagType : uint8_t { feResolveShortcuts = 0 };
using TFileEnumFlags = uint8_t;  // a set of TFileEnumFlagType
constexpr TFileEnumFlags feResolveShortcuts = 1u << static_cast<unsigned>(TFileEnumFlagType::feResolveShortcuts);

// Called once per folder before it is read; setting cancel skips the folder.
using TLoadProgressEvent = std::function<void(const QString& folder, bool& cancel)>;
// Called for every file with the filter's verdict, which it may change either way.
using TFilterItemEvent = std::function<void(const QString& path, bool& accept)>;

// The directory entry being reported; Name refers to text of the walk and is valid only during
// the callback.
struct TSearchRec {
    QStringView Name;
    bool IsFolder = false;
};

class IFileEnum;

class IFileEnumClient {
public:
    virtual ~IFileEnumClient() = default;
    virtual void AddFile(IFileEnum& enumerator, const QString& fileName) = 0;
    // Folder ends with "/".
    virtual void AddFolder(IFileEnum& enumerator, const QString& folder) = 0;
};

class IFileEnum {
public:
    virtual ~IFileEnum() = default;

    virtual const TLoadProgressEvent& GetOnProgress() const = 0;
    virtual void SetOnProgress(TLoadProgressEvent event) = 0;
    // The filter is not owned; none accepts every file.
    virtual const TFileFilter* GetFilter() const = 0;
    virtual void SetFilter(const TFileFilter* filter) = 0;
    virtual const TFilterItemEvent& GetOnFilterItem() const = 0;
    virtual void SetOnFilterItem(TFilterItemEvent event) = 0;
    virtual IFileEnumClient& GetClient() const = 0;
    virtual TFileEnumFlags GetFlags() const = 0;
    virtual void SetFlags(TFileEnumFlags flags) = 0;

    // Walks one folder (a "/" is added when it lacks one).
    virtual void EnumFiles(const QString& folder) = 0;
    // Each path in turn: a folder is walked, an existing file that passes the filter is reported,
    // anything else is skipped. A symbolic link stands for its target.
    virtual void EnumFiles(const QStringList& files) = 0;
    // The local files of a drop.
    virtual void EnumFiles(const QMimeData& data) = 0;

    // Ends the innermost walk after the current entry, and the enclosing ones at their next entry.
    virtual void Abort() = 0;
    // Meaningful only inside a client callback, before it starts a nested walk.
    virtual const TSearchRec* CurrentSearchRec() const = 0;
    // 0 while the first folder is walked, 1 inside a sub-folder walked from a callback, ...
    virtual int CurrentRecurseLevel() const = 0;
};

class TFileEnum : public IFileEnum {
public:
    explicit TFileEnum(std::shared_ptr<IFileEnumClient> client);

    const TLoadProgressEvent& GetOnProgress() const override { return onProgress_; }
    void SetOnProgress(TLoadProgressEvent event) override { onProgress_ = std::move(event); }
    const TFileFilter* GetFilter() const override { return filter_; }
    void SetFilter(const TFileFilter* filter) override { filter_ = filter; }
    const TFilterItemEvent& GetOnFilterItem() const override { return onFilterItem_; }
    void SetOnFilterItem(TFilterItemEvent event) override { onFilterItem_ = std::move(event); }
    IFileEnumClient& GetClient() const override { return *client_; }
    TFileEnumFlags GetFlags() const override { return flags_; }
    void SetFlags(TFileEnumFlags flags) override { flags_ = flags; }

    void EnumFiles(const QString& folder) override;
    void EnumFiles(const QStringList& files) override;
    void EnumFiles(const QMimeData& data) override;

    void Abort() override { abort_ = true; }
    const TSearchRec* CurrentSearchRec() const override { return searchRec_; }
    int CurrentRecurseLevel() const override { return recurseLevel_ < 2 ? 0 : recurseLevel_ - 1; }

private:
    bool IsValidItem(const QString& path) const;
    void EnumPath(const QString& path);

    std::shared_ptr<IFileEnumClient> client_;
    const TFileFilter* filter_ = nullptr;
    TLoadProgressEvent onProgress_;
    std::set<std::pair<uint64_t, uint64_t>> visited_;  // device and inode of every folder walked
    TFilterItemEvent onFilterItem_;
    const TSearchRec* searchRec_ = nullptr;
    int recurseLevel_ = 0;
    bool abort_ = false;
    TFileEnumFlags flags_ = feResolveShortcuts;
};

// ---- Clients --------------------------------------------------------------------------------

enum class TFileListOptionType : uint8_t { flRecurse = 0, flIncludeFolders = 1 };
using TFileListOptions = uint8_t;
constexpr TFileListOptions flRecurse = 1u << static_cast<unsigned>(TFileListOptionType::flRecurse);
constexpr TFileListOptions flIncludeFolders = 1u << static_cast<unsigned>(TFileListOptionType::flIncludeFolders);

// Appends to a string list; with flIncludeFolders the folders too, with flRecurse it descends.
class TFileListClient : public IFileEnumClient {
public:
    TFileListClient(TFileListOptions options, QStringList& list) : options_(options), list_(list) {}
    void AddFile(IFileEnum& enumerator, const QString& fileName) override;
    void AddFolder(IFileEnum& enumerator, const QString& folder) override;

private:
    TFileListOptions options_;
    QStringList& list_;
};

// Hands every entry to a procedure; it descends only by calling EnumFiles itself.
using TEnumProc = std::function<void(IFileEnum& enumerator, const QString& name, bool isFolder)>;

class TEnumListClient : public IFileEnumClient {
public:
    explicit TEnumListClient(TEnumProc proc) : proc_(std::move(proc)) {}
    void AddFile(IFileEnum& enumerator, const QString& fileName) override;
    void AddFolder(IFileEnum& enumerator, const QString& folder) override;

private:
    TEnumProc proc_;
};

enum class TFileEnumOptionType : uint8_t { feoRecurse = 0, feoFolders = 1 };
using TFileEnumOptions = uint8_t;
constexpr TFileEnumOptions feoRecurse = 1u << static_cast<unsigned>(TFileEnumOptionType::feoRecurse);
constexpr TFileEnumOptions feoFolders = 1u << static_cast<unsigned>(TFileEnumOptionType::feoFolders);

// Fills the program's file list: files, and with feoFolders the folders (ending with "/").
class TFileListEnum : public IFileEnumClient {
public:
    TFileListEnum(TFileList& list, TFileEnumOptions options) : list_(list), options_(options) {}
    void AddFile(IFileEnum& enumerator, const QString& fileName) override;
    void AddFolder(IFileEnum& enumerator, const QString& folder) override;

private:
    TFileList& list_;
    TFileEnumOptions options_;
};

// ---- Convenience routines -------------------------------------------------------------------

std::shared_ptr<IFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> client, const TFileFilter* filter);
// The full paths of Folder's files that pass Filter (and its folders, or more, by Options).
QStringList ListFolderFiles(const QString& folder, const TFileFilter* filter, TFileListOptions options);
void EnumFolderFiles(const QString& folder, TEnumProc proc, const TFileFilter* filter);
void EnumDataObjectFiles(const QMimeData& data, TEnumProc proc, const TFileFilter* filter);

} // namespace common
