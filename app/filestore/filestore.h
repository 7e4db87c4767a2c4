#pragma once
// The file store: one record per entry of the folder being shown (path, name, type, size, date,
// folder flag, plus the columns a subclass adds), kept in a memory table that the list view reads.
// Columns that are expensive to read are filled in the background: one information task per level
// reads them with ReadFileInfo and hands batches back to the main thread (at most every 300 ms),
// where ApplyFileInfo writes them into the records.
//
// Every load of the table has a generation. Work lists and their results carry the generation they
// were made for; results of an older load are dropped, so after a reload no record receives the
// information of the file that stood at its number before. A file whose reading throws gets no
// information; the task goes on with the rest of the list.
//
// The table, the records and the bus messages belong to the main thread. ReadFileInfo runs on the
// information tasks and must not touch the table.
#include "app/filestore/memtable.h"
#include "Common/stringhash.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace common {
class TFileList;
class IFileEnum;
}

namespace platform {
class IOmniTask;
class IOmniTaskControl;
class TOmniEventMonitor;
class TOmniMessage;
}

namespace app {

// The information of one file at one level, as a subclass reads it.
class TFileInfo {
public:
    virtual ~TFileInfo() = default;
};

// The work list of an information task.
struct TFileIDRec {
    int RecNo = 0;
    QString Path;
};

class TFileIDList {
public:
    void Add(int RecNo, const QString& Path) { FItems.push_back({RecNo, Path}); }
    void Assign(const TFileIDList& List) { FItems.insert(FItems.end(), List.FItems.begin(), List.FItems.end()); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TFileIDRec& GetID(int Index) const { return FItems[Index]; }
    // The load the list was made for.
    int64_t Generation = 0;

private:
    std::vector<TFileIDRec> FItems;
};

// Results of an information task.
struct TFileInfoRec {
    int RecNo = 0;
    std::unique_ptr<TFileInfo> Info;
};

class TFileInfoList {
public:
    void Add(int RecNo, std::unique_ptr<TFileInfo> Info) { FItems.push_back({RecNo, std::move(Info)}); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TFileInfoRec& GetInfo(int Index) { return FItems[Index]; }
    int64_t Generation = 0;

private:
    std::vector<TFileInfoRec> FItems;
};

class TFileStore {
public:
    static constexpr int InfoBatchMs = 300;
    // How long destruction waits for each information task before it waits for the file being read.
    static constexpr unsigned StopWaitMs = 2000;

    // A store of class T, its fields defined and its table open. Stores are made only this way:
    // the fields come from virtual members, which a constructor cannot call.
    template <typename T>
    static std::unique_ptr<T> New(const QString& AName) {
        std::unique_ptr<T> store(new T(AName));
        store->Initialize();
        return store;
    }
    virtual ~TFileStore();
    TFileStore(const TFileStore&) = delete;
    TFileStore& operator=(const TFileStore&) = delete;

    TMemTable& Data() { return FData; }
    const TMemTable& Data() const { return FData; }
    const QString& Name() const { return FName; }
    common::TWideStringHash& Filter() { return FFilter; }
    // "*" keeps every file; otherwise a ";"-separated list of extensions.
    void SetFilter(const QString& Filter);
    bool AllowFolders = true;
    bool ProcessSubfolders = false;
    int InfoLevels() const { return FInfoLevels; }

    // Appends a file record (Enum is not used). With bCheck, a path already present adds nothing.
    void AddFile(common::IFileEnum* Enum, const QString& FileName, bool bCheck);
    // Appends a folder record ("/" at the end of the path), unless folders are off or it is there.
    void AddFolder(common::IFileEnum* Enum, const QString& Folder);
    // Clears the table and lists the entries in order; each entry's "recno" value becomes its
    // record number. The information of the files is read in the background.
    void LoadFileList(common::TFileList& List);

    void BeginUpdate();
    void EndUpdate(bool bFindInfo);
    // Ends every information task, waiting at most maxWait_ms for each. A JPEG file a task is reading
    // is given up at its next marker segment.
    void StopUpdate(unsigned maxWait_ms);

    // The level-0 information of the current record, read now when it is not loaded yet.
    // ValidateInfo marks the record loaded only when there was information; EnsureData always.
    void ValidateInfo();
    void EnsureData();

    bool Locate(const QString& FileName) { return FData.Locate(FileName); }
    bool Locate(int RecNo) { return FData.SetRecNo(RecNo); }
    // Copies the current record's values into the fields of the same name of Dest's current record.
    void CopyRecord(TMemTable& Dest) const;
    // Hides record RecNo (its "Visible" becomes false) and tells the bus which path went.
    void Delete(int RecNo);
    // Drops every record; results still on their way for the old records are dropped.
    virtual void Clear();

    // The load the table holds now (each Clear starts a new one).
    int64_t Generation() const { return FGeneration; }

    virtual QString GroupField() const { return {}; }
    virtual QString MainField() const { return QStringLiteral("Name"); }
    virtual void* GetCustomData() const { return nullptr; }

    TMemField& fieldName() const { return *FfieldName; }
    TMemField& fieldFilePath() const { return *FfieldFilePath; }
    TMemField& fieldFileType() const { return *FfieldFileType; }
    TMemField& fieldOwnerID() const { return *FfieldOwnerID; }
    TMemField& fieldIsLoaded() const { return *FfieldIsLoaded; }
    TMemField& fieldOwner() const { return *FfieldOwner; }
    TMemField& fieldFileSize() const { return *FfieldFileSize; }
    TMemField& fieldModifyDate() const { return *FfieldModifyDate; }
    TMemField& fieldIsFolder() const { return *FfieldIsFolder; }
    TMemField& fieldVisible() const { return *FfieldVisible; }
    TMemField& fieldOrderID() const { return *FfieldOrderID; }

protected:
    explicit TFileStore(const QString& AName);
    // Defines the fields, opens the table, finds the field objects and adds the path index.
    void Initialize();

    // Runs on an information task: the file's information at Level, or nullptr when it has none.
    // It may throw; the file then gets nothing. The tasks call it until they have ended, so every
    // class that overrides it calls StopUpdate(StopWaitMs) in its destructor.
    virtual std::unique_ptr<TFileInfo> ReadFileInfo(const QString& FileName, int Level) const = 0;
    // Main thread, current record in edit mode.
    virtual void ApplyFileInfo(const TFileInfo& Info, int Level) = 0;
    virtual void InitRecord() {}
    virtual void CreateFields();
    // Looks up the field objects after the table is defined.
    virtual void FindFields();

    int FInfoLevels = 1;

private:
    void StartInfoTask(int Level);
    void InfoWorker(platform::IOmniTask& Task, int Level);
    void HandleInfo(const std::shared_ptr<platform::IOmniTaskControl>& Task, platform::TOmniMessage& Message);
    std::unique_ptr<TFileInfo> SafeReadFileInfo(const QString& FileName, int Level) const;

    TMemTable FData;
    QString FName;
    int FUpdateCount = 0;
    int FLastRecNo = 0;
    int64_t FGeneration = 1;
    // The newest generation, read by the tasks to skip what is left of older lists.
    std::shared_ptr<std::atomic<int64_t>> FLatest = std::make_shared<std::atomic<int64_t>>(1);
    std::vector<std::shared_ptr<platform::IOmniTaskControl>> FFileInfoTask;
    std::unique_ptr<platform::TOmniEventMonitor> FInfoTaskDispatch;
    common::TWideStringHash FFilter;

    TMemField* FfieldName = nullptr;
    TMemField* FfieldFilePath = nullptr;
    TMemField* FfieldFileType = nullptr;
    TMemField* FfieldOwnerID = nullptr;
    TMemField* FfieldIsLoaded = nullptr;
    TMemField* FfieldOwner = nullptr;
    TMemField* FfieldFileSize = nullptr;
    TMemField* FfieldModifyDate = nullptr;
    TMemField* FfieldIsFolder = nullptr;
    TMemField* FfieldVisible = nullptr;
    TMemField* FfieldOrderID = nullptr;
};

// Makes the store of a page; set to the image store at start-up.
using TFileStoreClass = std::function<std::unique_ptr<TFileStore>(const QString& AName)>;
extern TFileStoreClass FileStoreClass;

} // namespace app
