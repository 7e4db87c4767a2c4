#pragma once
// TFileList: the ordered list of file and folder paths the program works on (the current folder's
// images, the viewer's list). Entries may be stored relative to a common base path. Each entry
// can carry named pointer-sized values ("recno": the entry's record number in the file store);
// procedures registered by name dispose of them when an entry goes. Paths compare exactly.
#include "Common/hash.h"
#include "Common/notifyevent.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace common {

// ---- Named values of one entry --------------------------------------------------------------

// One node of an entry's chain. The head is created empty and takes the name of the first value.
// Names compare exactly. What Data means, and who owns it, is the caller's business.
struct TCustomInfo {
    QString FName;
    intptr_t FData = 0;
    std::unique_ptr<TCustomInfo> FNext;
};
using PCustomInfo = TCustomInfo*;

std::unique_ptr<TCustomInfo> NewCustomInfo(const QString& name, intptr_t data);
// Stores Data under Name in the chain that begins at Info; a previous value of that name (the
// empty head's 0 included) is first handed to the disposal registry. Returns the node.
PCustomInfo SetCustomInfoData(PCustomInfo info, const QString& name, intptr_t data);
// The value under Name, or 0.
intptr_t GetCustomInfoData(const TCustomInfo* info, const QString& name);

// The process-wide registry of procedures that dispose of a replaced value, by name (ignoring case).
class TCustomInfoDispose {
public:
    using TDisposeInfoRef = std::function<void(const QString& name, intptr_t data)>;

    static TCustomInfoDispose& Instance();
    // Each name is registered once; a later registration of the name is ignored.
    void RegisterDispose(const QString& name, TDisposeInfoRef proc);
    // Calls the procedure of Name with (Name, Data); the procedure alone decides what releasing
    // Data means (it may be a plain number). Without a procedure, nothing happens.
    void DisposeInfo(const QString& name, intptr_t data) const;

private:
    THash<QString, TDisposeInfoRef> procs_;
};

void RegisterCustomInfoDispose(const QString& name, TCustomInfoDispose::TDisposeInfoRef proc);

// ---- The list -------------------------------------------------------------------------------

class TFileList {
public:
    // Disposes of an entry's value of one name when the entry is removed or the list cleared.
    using TDestroyCustomInfoRef = std::function<void(intptr_t data)>;

    TFileList() = default;
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    // Appends FileName as given; returns its index.
    int Add(const QString& fileName);
    int Count() const { return static_cast<int>(entries_.size()); }
    // The stored entry (relative to the base path when one is set), and the full path.
    const QString& GetFile(int index) const;
    QString GetPath(int index) const;
    // The index of a full path, or -1.
    int IndexOF(const QString& filePath) const;
    // Removes the entry of a full path, disposing of its values.
    void Remove(const QString& fileName);
    // Empties the base path, disposes of every entry's values and removes every entry.
    void Clear();
    // The entries become copies of AList's names (without values), the base path AList's;
    // raises OnChange.
    void Assign(const TFileList& list);
    // Nothing when either index is outside the list or they are equal.
    void Move(int indexFrom, int indexTo);
    // Removes every entry that ends with "/" (a folder).
    void RemoveFolders();
    // True when the extension of an entry is in the ";"-separated list (ignoring case).
    bool ExtensionExists(const QString& extensions) const;

    const QString& BasePath() const { return basePath_; }
    // Makes the entries relative to their longest common folder; raises OnChange.
    void FindBasePath();
    // Makes the entries full paths again and empties the base path.
    void RemoveBasePath();
    // The folder part of Value becomes the base path; every entry must begin with it. Raises OnChange.
    void SetBasePath(const QString& value);

    // The entry's chain head, created empty when the entry has none yet.
    PCustomInfo GetCustomInfo(int index);
    intptr_t GetInfo(int index, const QString& name);
    void SetInfo(int index, const QString& name, intptr_t value);

    TDestroyCustomInfoRef GetOnDestroyCustomInfo(const QString& name) const;
    // An empty procedure removes the one of Name.
    void SetOnDestroyCustomInfo(const QString& name, TDestroyCustomInfoRef proc);

    int32_t Tag = 0;  // the owner's; the list never reads it
    TNotifyEvent OnChange;

private:
    struct TEntry {
        QString name;
        std::unique_ptr<TCustomInfo> info;
    };

    TEntry& At(int index);
    const TEntry& At(int index) const;
    void DisposeEntry(TEntry& entry) const;
    void StripBase();
    void DoChange();

    std::vector<TEntry> entries_;
    QString basePath_;
    std::map<QString, TDestroyCustomInfoRef> onDestroyCustomInfo_;  // names compare exactly
};

} // namespace common
