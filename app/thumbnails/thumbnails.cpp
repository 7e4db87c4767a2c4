#include "app/thumbnails/thumbnails.h"

#include "Common/fileenum.h"
#include "Common/filelist.h"
#include "Common/fileutils.h"
#include "app/project/dmproject.h"
#include "app/thumbnails/thumbdbconnect.h"
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/tasks/task.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <exception>

namespace app {

TxThumbnailClass FolderThumbnailClass;

// ---- TxThumbnail --------------------------------------------------------------------------------

TxThumbnail::TxThumbnail(TxThumbnails* AOwner, const QString& FileName) : FFileName(FileName), FOwner(AOwner) {}

TxThumbnail::~TxThumbnail() = default;

platform::TDateTime TxThumbnail::GetDate() const { return common::GetFileDate(FFileName); }

int64_t FileWriteTime(const QString& FileName) {
    struct stat st;
    if (::stat(platform::EncodeFileName(FileName).constData(), &st) != 0) return -1;
    // Wrapped rather than overflowing for times past 2262 (a file may carry any time): two times
    // still differ unless they are 584 years apart.
    const uint64_t ns = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    return static_cast<int64_t>(ns);
}

imaging::TIEBitmap* TxThumbnail::GetImage() {
    if (FID == 0) return nullptr;
    if (!FImage && FOwner) FOwner->Pool().GetImage(*this);
    return FImage.get();
}

std::unique_ptr<TxThumbnailInfoLoader> TxThumbnail::NewInfoLoader(TxThumbnailTask*) const { return nullptr; }

// ---- Loaders ------------------------------------------------------------------------------------

TxThumbnailCustomLoader::~TxThumbnailCustomLoader() = default;
TxThumbnailLoader::~TxThumbnailLoader() = default;
TxThumbnailInfoLoader::~TxThumbnailInfoLoader() = default;

void TxThumbnailLoader::CopyToThumbnail(TxThumbnail& Thumb) {
    Thumb.FState = FState;
    Thumb.FID = FID;
    // A picture made for the replaced file is in the row now.
    if (FRemake && FImage) Thumb.FChanged = false;
    TxThumbnailPool& pool = Thumb.FOwner->Pool();
    // The picture in memory is replaced by the one just made, or dropped so that painting reads
    // the row again.
    if (FImage)
        pool.Add(Thumb, std::move(FImage));
    else
        pool.Remove(Thumb);
}

bool TxThumbnailLoader::StopRequested() const { return FOwner && FOwner->Stopped(); }

void TxThumbnailLoader::StoreImage(std::unique_ptr<imaging::TIEBitmap> Bitmap, TThumbnailState State) {
    if (FOwner && Bitmap) {
        TxThumbnailTask* run = FOwner;
        // Checked under the cache lock: once a run is stopped, nothing of it reaches the cache after
        // what a newer run writes.
        FOwner->Connect().Post(*this, *Bitmap, State, [run] { return !run->Stopped(); });
    }
    FImage = std::move(Bitmap);
    FState = State;
}

void TxThumbnailLoader::FetchCachedImage() {
    if (!FOwner || FID == 0) return;
    TThumbnailState state = FState;
    FImage = FOwner->Connect().GetImage(FID, state);
    FState = state;
}

void TxThumbnailInfoLoader::CopyToThumbnail(TxThumbnail& Thumb) {
    if (FInfo) Thumb.FInfo = std::move(FInfo);
}

TxThumbnailLoaderList::~TxThumbnailLoaderList() {
    if (FOwns)
        for (TxThumbnailCustomLoader* loader : FItems) delete loader;
}

// ---- TxThumbnailPool ----------------------------------------------------------------------------

void TxThumbnailPool::Append(TxThumbnail& Thumbnail) {
    FList.push_back(&Thumbnail);
    if (static_cast<int>(FList.size()) > MaxCount) {
        TxThumbnail* oldest = FList.front();
        FList.pop_front();
        oldest->FImage.reset();
    }
}

struct TxThumbnailPool::TFetched {
    QString FileName;
    int64_t ID = 0;
    TThumbnailState State = TThumbnailState::tsWaiting;
    bool Found = false;
    std::unique_ptr<imaging::TIEBitmap> Picture;
};

namespace {
using TFetchedList = std::vector<TxThumbnailPool::TFetched>;
}

TxThumbnailPool::TxThumbnailPool(TxThumbnails& Owner) : FOwner(Owner) {}

TxThumbnailPool::~TxThumbnailPool() {
    // The fetch decodes with the image library, which the engine's shut-down finalises once the
    // runs have ended: it must have left its picture before the collection is gone. It looks at the
    // stop request between pictures, so this waits for one small picture at most. Releasing the
    // control then drops whatever it still sent.
    if (FFetch) FFetch->Terminate(platform::INFINITE);
}

void TxThumbnailPool::Clear() {
    FList.clear();
    FRequests.clear();
    FAsked.clear();
}

void TxThumbnailPool::GetImage(TxThumbnail& Thumbnail) {
    if (!FOwner.Connect() || Thumbnail.FID == 0 || FAsked.contains(Thumbnail.FileName())) return;
    FAsked.insert(Thumbnail.FileName());
    FRequests.emplace_back(Thumbnail.FileName(), Thumbnail.FID);
    if (!FFetch) StartFetch();
}

void TxThumbnailPool::StartFetch() {
    std::shared_ptr<TxThumbnailDBConnect> connect = FOwner.ConnectPtr();
    if (!connect || FRequests.empty()) return;
    FFetch = platform::CreateTask(
                 [connect, requests = std::move(FRequests)](platform::IOmniTask& task) {
                     auto results = std::make_unique<TFetchedList>();
                     for (const auto& [name, id] : requests) {
                         if (task.Terminated()) return;
                         TFetched r{name, id, TThumbnailState::tsWaiting, false, nullptr};
                         try {
                             r.Picture = connect->GetImage(id, r.State);
                             r.Found = r.State != TThumbnailState::tsWaiting;
                         } catch (const std::exception& e) {
                             qWarning("Cannot read the thumbnail of \"%s\": %s", qPrintable(name), e.what());
                         }
                         results->push_back(std::move(r));
                     }
                     task.Send(0, std::move(results));
                 },
                 QStringLiteral("ThumbnailFetchTask"))
                 ->OnMessage([this](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& m) {
                     if (auto results = m.Object<TFetchedList>()) Fetched(*results);
                 })
                 ->OnTerminated([this](const platform::IOmniTaskControlPtr&) {
                     FFetch.reset();
                     StartFetch();
                 })
                 ->Run();
    FRequests.clear();
}

void TxThumbnailPool::Fetched(std::vector<TFetched>& Results) {
    std::vector<TxThumbnail*> updated;
    for (TFetched& r : Results) {
        FAsked.remove(r.FileName);
        const int index = FOwner.Find(r.FileName);
        if (index < 0) continue;
        TxThumbnail& thumb = *FOwner.GetImage(index);
        // The row was replaced meanwhile (a newer picture was delivered): this one is stale.
        if (thumb.FID != r.ID || thumb.FImage) continue;
        if (r.Found) thumb.FState = r.State;
        if (!r.Picture) continue;
        thumb.FImage = std::move(r.Picture);
        Append(thumb);
        updated.push_back(&thumb);
    }
    if (!updated.empty()) FOwner.PicturesFetched(updated);
}

void TxThumbnailPool::Add(TxThumbnail& Thumbnail, std::unique_ptr<imaging::TIEBitmap> Picture) {
    Remove(Thumbnail);
    Thumbnail.FImage = std::move(Picture);
    if (Thumbnail.FImage) Append(Thumbnail);
}

void TxThumbnailPool::Remove(TxThumbnail& Thumbnail) {
    if (!Thumbnail.FImage) return;
    const auto it = std::find(FList.begin(), FList.end(), &Thumbnail);
    if (it != FList.end()) FList.erase(it);
    Thumbnail.FImage.reset();
}

// ---- TxThumbnails -------------------------------------------------------------------------------

namespace {

class TThumbnailListImpl final : public IThumbnailList {
public:
    int Count() const override { return static_cast<int>(FItems.size()); }
    TxThumbnail* GetItem(int Index) const override { return FItems[Index]; }
    std::vector<TxThumbnail*> FItems;
};

bool IsFolderName(const QString& Name) { return Name.endsWith(QLatin1Char('/')); }

} // namespace

TxThumbnails::TxThumbnails(TxThumbnailClass ThumbnailClass, IImageTable* ImageTable)
    : FThumbnailClass(std::move(ThumbnailClass)), FImageTable(ImageTable), FPool(*this) {}

TxThumbnails::~TxThumbnails() {
    Stop(0);
    FPool.Clear();
    FList.clear();
}

void TxThumbnails::Append(const QString& FileName) {
    const TxThumbnailClass& cls = IsFolderName(FileName) && FolderThumbnailClass ? FolderThumbnailClass : FThumbnailClass;
    FList.push_back(cls(this, FileName));
}

void TxThumbnails::Clear() {
    Stop(0);
    FPool.Clear();
    FList.clear();
    FHash.reset();
}

void TxThumbnails::Load(const QString& Folder, const common::TFileFilter* Filter) {
    Clear();
    common::EnumFolderFiles(
        Folder,
        [this](common::IFileEnum&, const QString& name, bool isFolder) {
            if (!isFolder) Append(name);
        },
        Filter);
}

void TxThumbnails::Load(const common::TFileList& Files) {
    QStringList names;
    for (int i = 0; i < Files.Count(); ++i) names << Files.GetPath(i);
    Load(names);
}

void TxThumbnails::Load(const QStringList& Files) {
    Stop(0);
    const int maxIndex = Count() - 1;
    std::vector<bool> kept(static_cast<size_t>(Count()), false);
    for (const QString& name : Files) {
        if (name.isEmpty()) continue;
        // Only the thumbnails from before the reload are looked at: a new name given twice
        // yields two thumbnails.
        int found = -1;
        if (FHash) {
            found = Find(name);
        } else {
            for (int i = 0; i <= maxIndex && found < 0; ++i)
                if (FList[i]->FileName() == name) found = i;
        }
        bool changed = false;
        if (found >= 0 && found <= maxIndex) {
            // A file replaced since its picture was made (scaled in place, written by another
            // program) gets a new entry: the kept one would go on showing the old picture and caption.
            const TxThumbnail& thumb = *FList[found];
            const std::optional<int32_t> key = thumb.SizeKey();
            const std::optional<int64_t> time = thumb.WriteTime();
            changed = (key && *key != ThumbnailFileSizeKey(name)) || (time && *time != FileWriteTime(name));
            if (!changed) {
                kept[static_cast<size_t>(found)] = true;
                continue;
            }
        }
        Append(name);
        FList.back()->FChanged = changed;
    }
    for (int i = maxIndex; i >= 0; --i)
        if (!kept[static_cast<size_t>(i)]) DropThumbnail(i);
    RebuildHash();
}

void TxThumbnails::DropThumbnail(int Index) {
    FPool.Remove(*FList[Index]);
    FList.erase(FList.begin() + Index);
}

void TxThumbnails::RebuildHash() {
    FHash = std::make_unique<QHash<QString, int>>();
    FHash->reserve(Count());
    // The first of two equal names is the one found, as in a search from the front.
    for (int i = Count() - 1; i >= 0; --i) FHash->insert(FList[i]->FileName(), i + 1);
}

int TxThumbnails::Find(const QString& FileName, int MaxIndex) const {
    if (FHash) return FHash->value(FileName, 0) - 1;
    const int last = MaxIndex <= 0 ? Count() - 1 : std::min(MaxIndex, Count() - 1);
    for (int i = 0; i <= last; ++i)
        if (FList[i]->FileName() == FileName) return i;
    return -1;
}

QString TxThumbnails::Files() const {
    QStringList names;
    names.reserve(Count());
    for (const auto& thumb : FList) names << thumb->FileName();
    return names.join(QLatin1Char('\n'));
}

void TxThumbnails::ReadImages() {
    if (!FImageTable) throw platform::Exception("The thumbnail collection has no image table");
    FImageTable->CreateTable(FOptions.Height);
    if (!FConnect) FConnect = std::make_shared<TxThumbnailDBConnect>(FImageTable);
    // The run gets statements of its own on its height's table: a run stopped later can never
    // write into the table of a newer one.
    FConnect = FConnect->NewRunConnect();
    FTask = TxThumbnailTask::Create(*this, FConnect);
    FTask->Run();
}

void TxThumbnails::Stop(unsigned maxWait_ms) {
    if (!FTask) return;
    std::shared_ptr<TxThumbnailTask> run = std::move(FTask);
    // A run that is no longer current never reaches the collection again, which may be freed
    // before its workers end.
    run->Detach();
    run->Stop();
    if (maxWait_ms != 0) run->WaitFor(maxWait_ms);
}

void TxThumbnails::SetTaskCount(int Value) {
    Stop(0);
    FTaskCount = std::max(1, Value);
}

void TxThumbnails::MoveFirst(const TxThumbnail& Thumbnail) {
    if (FTask) FTask->MoveFirst(Thumbnail);
}

void TxThumbnails::MoveIndex(const TxThumbnail& Thumbnail, int Idx) {
    if (FTask) FTask->MoveIndex(Thumbnail, Idx);
}

void TxThumbnails::DeliverResults(TxThumbnailTask* Sender, TxThumbnailLoaderList& Batch, bool Information) {
    if (!Sender || Sender != FTask.get()) return;
    const TxThumbnailUpdateEvent& event = Information ? OnUpdateInfo : OnUpdate;
    if (!event) return;
    TThumbnailListImpl list;
    for (int i = 0; i < Batch.Count(); ++i) {
        TxThumbnailCustomLoader* loader = Batch.Item(i);
        const int index = Find(loader->FileName());
        if (index < 0) continue;
        TxThumbnail& thumb = *FList[index];
        // The entry stays with the file as its first result found it: a later run that finds the
        // file replaced (scaled in place while the viewer was open) brings a new picture, but the
        // caption and date stay those of the old file, so the next reload must still see the change
        // and make the entry anew.
        if (!thumb.FSizeKey) thumb.FSizeKey = loader->FSizeKey;
        if (!thumb.FWriteTime) thumb.FWriteTime = loader->FWriteTime;
        loader->CopyToThumbnail(thumb);
        list.FItems.push_back(&thumb);
    }
    auto handler = event;  // the handler may replace itself
    handler(this, list);
}

void TxThumbnails::PicturesFetched(const std::vector<TxThumbnail*>& Thumbnails) {
    if (!OnUpdate) return;
    TThumbnailListImpl list;
    list.FItems = Thumbnails;
    auto handler = OnUpdate;
    handler(this, list);
}

void TxThumbnails::EndUpdateInfo(TxThumbnailTask* Sender) {
    if (!Sender || Sender != FTask.get() || !OnEndUpdateInfo) return;
    auto handler = OnEndUpdateInfo;
    handler(this);
}

void TxThumbnails::RunEnded(TxThumbnailTask* Sender) {
    if (Sender && Sender == FTask.get()) FTask.reset();
}

} // namespace app
