/*
 * Keeps a table of files and folders, one record each, and fills in what has to be read from the
 * files in the background. A batch runs between BeginUpdate and EndUpdate; EndUpdate sends the new
 * files to one worker task per information level, and the workers' results come back through the
 * event monitor to HandleInfo, which writes them into the records. Records are addressed by
 * number, so each list of work and of results carries the generation of the table it was made for,
 * and Clear raises that generation. Initialize must run before anything touches the records, as
 * the cached field pointers are set there.
 */
#include "app/filestore/filestore.h"

#include "Common/filelist.h"
#include "Common/fileutils.h"
#include "Common/messagebus.h"
#include "app/framework/filestorenotify.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/tasks/eventmonitor.h"
#include "platform/tasks/task.h"
#include "platform/ui/shellops.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <exception>

#include <sys/stat.h>

namespace app {

TFileStoreClass FileStoreClass;

TFileStore::TFileStore(const QString& AName)
    : FName(AName), FInfoTaskDispatch(std::make_unique<platform::TOmniEventMonitor>()) {
    FInfoTaskDispatch->OnTaskMessage = [this](const platform::IOmniTaskControlPtr& Task, platform::TOmniMessage& Message) {
        HandleInfo(Task, Message);
    };
}

// The monitor that leads to HandleInfo goes before the workers are stopped. StopUpdate returns
// once they have ended, which must be before the members they use are destroyed.
TFileStore::~TFileStore() {
    FInfoTaskDispatch.reset();
    StopUpdate(StopWaitMs);
}

// The order matters: the fields are defined before the table opens, and the index needs the
// pointer that FindFields looks up.
void TFileStore::Initialize() {
    CreateFields();
    FData.Open();
    FindFields();
    // Paths are case-sensitive here: "IMG.jpg" and "img.jpg" are two files.
    FData.AddIndex(*FfieldFilePath, true);
}

void TFileStore::CreateFields() {
    using T = TMemFieldType;
    FData.AddField(QStringLiteral("FilePath"), T::ftWideString, 1024).Visible = false;
    FData.AddField(QStringLiteral("Name"), T::ftWideString, 255);
    TMemField& order = FData.AddField(QStringLiteral("OrderID"), T::ftInteger);
    order.Visible = false;
    order.DisplayLabel = QStringLiteral("Order");
    // Six characters just hold "folder", the type AddFolder writes.
    FData.AddField(QStringLiteral("FileType"), T::ftString, 6).DisplayLabel = QStringLiteral("File type");
    FData.AddField(QStringLiteral("IsFolder"), T::ftBoolean).Visible = false;
    FData.AddField(QStringLiteral("IsLoaded"), T::ftBoolean).Visible = false;
    FData.AddField(QStringLiteral("Owner"), T::ftWideString, 255).Visible = false;
    FData.AddField(QStringLiteral("OwnerID"), T::ftInteger).Visible = false;
    FData.AddField(QStringLiteral("Visible"), T::ftBoolean).Visible = false;
    FData.AddField(QStringLiteral("ModifyDate"), T::ftDateTime).DisplayLabel = QStringLiteral("Modify date");
    TMemField& size = FData.AddField(QStringLiteral("FileSize"), T::ftLargeInt);
    size.DisplayLabel = QStringLiteral("File size");
    size.Alignment = Qt::AlignRight;
    // A file that could not be examined has no size in its record and shows an empty cell, not a
    // size of zero.
    size.OnGetText = [](const QVariant& Value) {
        return Value.isNull() ? QString() : common::FileSizeToStr(false, Value.toLongLong());
    };
}

// The names must match those in CreateFields letter for letter: the other methods dereference
// these pointers without a test.
void TFileStore::FindFields() {
    auto find = [this](const char* Name) { return FData.FindField(QString::fromLatin1(Name)); };
    FfieldName = find("Name");
    FfieldFilePath = find("FilePath");
    FfieldFileType = find("FileType");
    FfieldOwnerID = find("OwnerID");
    FfieldIsLoaded = find("IsLoaded");
    FfieldOwner = find("Owner");
    FfieldFileSize = find("FileSize");
    FfieldModifyDate = find("ModifyDate");
    FfieldIsFolder = find("IsFolder");
    FfieldVisible = find("Visible");
    FfieldOrderID = find("OrderID");
}

// "*" loads no mask at all, so the filter stays empty.
void TFileStore::SetFilter(const QString& Filter) {
    FFilter.Clear();
    if (Filter != QLatin1String("*")) FFilter.LoadFileMask(Filter);
}

// With bCheck a path already in the table is not added again; LoadFileList passes false and spares
// the lookup for each file.
void TFileStore::AddFile(common::IFileEnum*, const QString& FileName, bool bCheck) {
    if (bCheck && FData.Lookup(FileName) > 0) return;
    // Taken before Append, so it is the number of the record the table stands on: with two records
    // and the table on the second, the new file gets 2 and becomes record 3.
    const int orderID = FData.RecNo();
    FData.Append();
    FData.SetValue(*FfieldFilePath, FileName);
    FData.SetValue(*FfieldOrderID, orderID);
    FData.SetValue(*FfieldIsLoaded, false);
    FData.SetValue(*FfieldVisible, true);
    const QFileInfo file(FileName);  // the name's text only: Qt would lose bytes that are no UTF-8
    FData.SetValue(*FfieldName, file.fileName());
    FData.SetValue(*FfieldFileType, file.suffix().toLower());
    struct stat st {};
    // When stat fails the record is still added, with size and date left unset. The date counts in
    // days, so the fraction of a second is added as one: 500,000,000 ns give 500 ms, and 500 /
    // 86,400,000 of a day.
    if (::stat(platform::EncodeFileName(FileName).constData(), &st) == 0) {
        FData.SetValue(*FfieldFileSize, static_cast<qlonglong>(st.st_size));
        // The time the user's clock showed, as in every caption of the program.
        FData.SetValue(*FfieldModifyDate, platform::LocalDateTimeFromUnix(st.st_mtim.tv_sec) +
                                              static_cast<int>(st.st_mtim.tv_nsec / 1000000) / 86400000.0);
    }
    // Called before Post, so that what it sets in the new record is posted together with the
    // fields above.
    InitRecord();
    FData.Post();
    // Within a batch no notice goes out for the single file; EndUpdate sends one for the whole
    // batch.
    if (FUpdateCount == 0) common::MessageBus().Send(TFileAddNotify{FData.RecNo()});
}

void TFileStore::AddFolder(common::IFileEnum*, const QString& Folder) {
    if (!AllowFolders || FData.Lookup(Folder) > 0) return;
    FData.Append();
    FData.SetValue(*FfieldFilePath, Folder);
    // The slash has to go first: the file name of "/a/b/" is empty for QFileInfo, that of "/a/b"
    // is "b".
    FData.SetValue(*FfieldName, QFileInfo(platform::WithoutTrailingSlash(Folder)).fileName());
    // A folder has nothing to read: marked as loaded, it is passed over by ValidateInfo and
    // EnsureData.
    FData.SetValue(*FfieldIsLoaded, true);
    FData.SetValue(*FfieldIsFolder, true);
    FData.SetValue(*FfieldVisible, true);
    FData.SetValue(*FfieldFileType, QStringLiteral("folder"));
    FData.Post();
    if (FUpdateCount == 0) common::MessageBus().Send(TFileAddNotify{FData.RecNo()});
}

void TFileStore::LoadFileList(common::TFileList& List) {
    BeginUpdate();
    try {
        // Clear comes after BeginUpdate because it sets FLastRecNo back to 0: EndUpdate then takes
        // every record from 1 on as new.
        Clear();
        for (int i = 0; i < List.Count(); ++i) {
            const QString path = List.GetPath(i);
            if (path.endsWith(u'/')) AddFolder(nullptr, path);
            else AddFile(nullptr, path, false);
            List.SetInfo(i, QStringLiteral("recno"), FData.RecNo());
        }
    } catch (...) {
        // Ends the batch on failure too, or the update count would stay raised and the table's
        // controls disabled. The files added so far are still sent to the workers.
        EndUpdate(true);
        throw;
    }
    EndUpdate(true);
}

// Calls may be nested: the outermost one alone notes the last record and quiets the table.
void TFileStore::BeginUpdate() {
    if (FUpdateCount == 0) {
        FData.Last();
        FLastRecNo = FData.RecNo();
        FData.Loading = true;
        FData.DisableControls();
    }
    ++FUpdateCount;
}

void TFileStore::EndUpdate(bool bFindInfo) {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount > 0) return;
    FData.Loading = false;
    FData.SetRecNo(FLastRecNo);
    if (bFindInfo) {
        TFileIDList work;
        work.Generation = FGeneration;
        // The records added since BeginUpdate: with 10 before and 3 added, 11 to 13. Folders and
        // records with an owner are left out.
        for (int r = FLastRecNo + 1; r <= FData.RecordCount(); ++r) {
            if (FData.Value(r, *FfieldIsFolder).toBool()) continue;
            if (!FData.Value(r, *FfieldOwner).toString().isEmpty()) continue;
            work.Add(r, FData.Value(r, *FfieldFilePath).toString());
        }
        FData.EnableControls();
        if (work.Count() > 0) {
            // Tasks from earlier batches are kept and get the new list as a further message.
            FFileInfoTask.resize(FInfoLevels);
            for (int level = 0; level < FInfoLevels; ++level) {
                // A task that ended (it never should: every file is read under a catch) is replaced,
                // so that the lists sent later are still served.
                if (!FFileInfoTask[level] || FFileInfoTask[level]->Finished()) StartInfoTask(level);
                // Sending gives the list away, so each level gets a copy of its own.
                auto copy = std::make_unique<TFileIDList>();
                copy->Assign(work);
                copy->Generation = work.Generation;
                FFileInfoTask[level]->Send(1, std::move(copy));
            }
        }
    } else {
        FData.EnableControls();
    }
    common::MessageBus().Send(TFileAddNotify{FLastRecNo + 1});
}

// The Level parameter travels with the task, and HandleInfo reads it back to know which level a
// result belongs to.
void TFileStore::StartInfoTask(int Level) {
    FFileInfoTask[Level] =
        platform::CreateTask([this, Level](platform::IOmniTask& Task) { InfoWorker(Task, Level); },
                             FName + QStringLiteral("_FileInfo"))
            ->SetParameter(QStringLiteral("Level"), Level)
            ->MonitorWith(*FInfoTaskDispatch)
            ->Run();
}

// Runs on the worker threads and, through ValidateInfo and EnsureData, on their caller's thread,
// so ReadFileInfo may be running several times at once. Null means that nothing could be read.
std::unique_ptr<TFileInfo> TFileStore::SafeReadFileInfo(const QString& FileName, int Level) const {
    try {
        return ReadFileInfo(FileName, Level);
    } catch (const std::exception&) {
        // A damaged file has no information; the files after it still get theirs.
    } catch (...) {
    }
    return nullptr;
}

void TFileStore::InfoWorker(platform::IOmniTask& Task, int Level) {
    // The worker compares generations through this shared atomic, which Clear stores to, and does
    // not touch FGeneration.
    const std::shared_ptr<std::atomic<int64_t>> latest = FLatest;
    // A file being read when the store stops (the folder or the program closes) is given up at its
    // next marker instead of being read to the end.
    const imaging::TJpegReadStopScope stop([&Task] { return Task.Terminated(); });
    platform::TOmniMessage message;
    while (Task.Receive(message)) {
        if (message.MsgID != 1) continue;
        const std::shared_ptr<TFileIDList> work = message.Object<TFileIDList>();
        if (!work) continue;
        auto results = std::make_unique<TFileInfoList>();
        results->Generation = work->Generation;
        QElapsedTimer batch;
        batch.start();
        for (int i = 0; i < work->Count(); ++i) {
            // The table was reloaded: what is left of this list is for records that no longer exist.
            if (Task.Terminated() || latest->load() != work->Generation) break;
            const TFileIDRec& id = work->GetID(i);
            if (std::unique_ptr<TFileInfo> info = SafeReadFileInfo(id.Path, Level))
                results->Add(id.RecNo, std::move(info));
            // Results go out in batches, so that a long list fills in while it is read. The time
            // is looked at after a file, never within one, and files that gave nothing do not
            // cause an empty batch.
            if (batch.elapsed() > InfoBatchMs && results->Count() > 0) {
                Task.Send(0, std::move(results));
                results = std::make_unique<TFileInfoList>();
                // Each new batch needs the generation again, as HandleInfo drops results whose
                // generation is not the current one.
                results->Generation = work->Generation;
                batch.restart();
            }
        }
        if (Task.Terminated()) break;
        // What is left may be empty, or outdated when the table was reloaded; HandleInfo writes
        // nothing in either case.
        Task.Send(0, std::move(results));
    }
}

void TFileStore::HandleInfo(const platform::IOmniTaskControlPtr& Task, platform::TOmniMessage& Message) {
    if (Message.MsgID != 0) return;
    const std::shared_ptr<TFileInfoList> results = Message.Object<TFileInfoList>();
    // Record numbers start again after Clear: a late result for the old record 5 would otherwise
    // be written to whichever file is record 5 now.
    if (!results || results->Generation != FGeneration) return;
    const int level = Task->Param(QStringLiteral("Level")).toInt();
    for (int i = 0; i < results->Count(); ++i) {
        TFileInfoRec& rec = results->GetInfo(i);
        if (!FData.SetRecNo(rec.RecNo)) continue;
        FData.Edit();
        ApplyFileInfo(*rec.Info, level);
        // Level 0 alone counts as loaded. If level 1 answers first, ValidateInfo and EnsureData
        // still read level 0 for that record.
        if (level == 0) FData.SetValue(*FfieldIsLoaded, true);
        FData.Post();
        common::MessageBus().Send(TFileUpdateNotify{rec.RecNo, level});
    }
}

// All tasks are told to stop before the first is waited for, so that they wind down side by side.
// The list ends up empty, and the next EndUpdate that has work starts new tasks.
void TFileStore::StopUpdate(unsigned maxWait_ms) {
    // Stopping a task also stops the read of the file it is at (see InfoWorker).
    for (auto& task : FFileInfoTask) {
        if (!task) continue;
        task->Stop();
    }
    for (auto& task : FFileInfoTask) {
        if (!task) continue;
        // The worker calls this store's ReadFileInfo: it must have left it before the store goes,
        // so a task still reading after maxWait_ms is waited for until that file is done.
        if (!task->WaitFor(maxWait_ms)) task->WaitFor(platform::INFINITE);
        task.reset();
    }
    FFileInfoTask.clear();
}

// Reads level 0 for the current record at once, without waiting for the workers. After a failed
// read the record stays not loaded, so the next call tries again.
void TFileStore::ValidateInfo() {
    if (FData.RecNo() == 0 || FData.Value(*FfieldIsLoaded).toBool()) return;
    const std::unique_ptr<TFileInfo> info = SafeReadFileInfo(FData.Value(*FfieldFilePath).toString(), 0);
    if (!info) return;
    FData.Edit();
    ApplyFileInfo(*info, 0);
    FData.SetValue(*FfieldIsLoaded, true);
    FData.Post();
}

// Unlike ValidateInfo, marks the record as loaded even when the read fails, so that a damaged file
// is not read again at each call.
void TFileStore::EnsureData() {
    if (FData.RecNo() == 0 || FData.Value(*FfieldIsLoaded).toBool()) return;
    const std::unique_ptr<TFileInfo> info = SafeReadFileInfo(FData.Value(*FfieldFilePath).toString(), 0);
    FData.Edit();
    if (info) ApplyFileInfo(*info, 0);
    FData.SetValue(*FfieldIsLoaded, true);
    FData.Post();
}

// Copies the current record by field name; fields that Dest lacks are skipped. It neither begins
// nor posts an edit of Dest, which is left to the caller.
void TFileStore::CopyRecord(TMemTable& Dest) const {
    for (int i = 0; i < FData.FieldCount(); ++i) {
        const TMemField& field = FData.Field(i);
        if (TMemField* to = Dest.FindField(field.FieldName)) Dest.SetValue(*to, FData.Value(field));
    }
}

// Hides the record instead of removing it: the numbers of the records after it stay as they are,
// and results still on their way find the right ones.
void TFileStore::Delete(int RecNo) {
    if (!FData.SetRecNo(RecNo)) return;
    FData.Edit();
    FData.SetValue(*FfieldVisible, false);
    FData.Post();
    common::MessageBus().Send(TFileDeleteNotify{FData.Value(*FfieldFilePath).toString()});
}

// Closing and reopening empties the table but keeps its fields. The raised generation makes the
// workers give up their old lists and HandleInfo refuse what they had already sent.
void TFileStore::Clear() {
    FData.Close();
    FData.Open();
    FLastRecNo = 0;
    ++FGeneration;
    FLatest->store(FGeneration);
}

} // namespace app
