#include "app/viewer/viewercache.h"

#include "Common/fileutils.h"
#include "app/costlypicture.h"
#include "app/sessionend.h"
#include "app/thumbnails/imagehelpers.h"
#include "app/viewer/decodeaside.h"
#include "app/viewer/viewerinfo.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <sys/stat.h>

namespace app {

using ReadLock = std::shared_lock<platform::TOmniMREW>;
using WriteLock = std::unique_lock<platform::TOmniMREW>;

namespace {

// How often a thread waiting for a decode asks whether to leave it: a quit, the task's end or
// a stop asked of its own reads is seen within this.
constexpr std::chrono::milliseconds kAskEvery{10};

// A file's picture at screen size, as an entry takes it.
struct TScreenPicture {
    std::unique_ptr<imaging::TIEBitmap> Bitmap;  // none when memory ran out
    std::shared_ptr<imaging::TIOParamsVals> Params;
    platform::TDateTime Date = 0;
    TFileStamp Stamp;      // the file as it was before it was read
    bool Stopped = false;  // given up for a stop asked of this thread's reads: no picture
};

// Decodes the file and fits it into Size on the calling thread; a file that does not read gives the
// error picture with all four sizes 0.
TScreenPicture DecodeForScreen(const QString& FileName, QSize Size) {
    TScreenPicture out;
    // Taken first: a change while the file is read shows at the next check.
    out.Stamp = FileStampOf(FileName);
    try {
        auto bitmap = std::make_unique<imaging::TIEBitmap>();
        auto params = std::make_shared<imaging::TIOParamsVals>();
        bool loaded = false;
        {
            auto io = imaging::TRovodErIO::CreateFromBitmap(bitmap.get());
            imaging::TIOParamsVals& p = io->Params();
            p.SetEnableAdjustOrientation(true);
            p.JPEG_EnableAdjustOrientation = true;
            p.TIFF_EnableAdjustOrientation = true;
            p.SetJPEG_GetExifThumbnail(false);
            p.Width = Size.width();
            p.Height = Size.height();
            p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_AUTOCALC;
            p.JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_IFAST;
            try {
                loaded = io->LoadFromFile(platform::EncodeFileNameStd(FileName)) && !io->GetAborting() && !bitmap->IsEmpty();
            } catch (const std::exception&) {
                loaded = false;  // a file that cannot be opened shows the error picture like a damaged one
            }
            params->Assign(p);
        }
        if (!loaded && imaging::TIEDecodeStopScope::StopAsked()) {
            out.Stopped = true;
            return out;
        }
        if (!loaded) {
            bitmap = MakeErrorImage(Size.width(), Size.height(), UnreadPictureText(out.Stamp.Exists, *params));
            params->Width = params->Height = 0;
            params->OriginalWidth = params->OriginalHeight = 0;
        } else {
            // The full size of the picture shown: turned upright, its sides change places too.
            const QSize full = ShownFullSize({params->OriginalWidth, params->OriginalHeight},
                                             {params->Width, params->Height}, {bitmap->GetWidth(), bitmap->GetHeight()});
            params->OriginalWidth = full.width();
            params->OriginalHeight = full.height();
        }
        platform::TDateTime date = ExifStrToDateTime(QString::fromStdString(params->EXIF_DateTime));
        if (date == 0) date = common::GetFileDate(FileName);
        if (bitmap->GetWidth() > Size.width() || bitmap->GetHeight() > Size.height()) {
            auto proc = imaging::TRovodErProc::CreateFromBitmap(bitmap.get());
            proc->Resample(Size.width(), Size.height(), imaging::TResampleFilter::rfNone, true);
        }
        out.Bitmap = std::move(bitmap);
        out.Params = std::move(params);
        out.Date = date;
    } catch (const std::exception&) {
        // Out of memory: no picture.
        out.Bitmap.reset();
    }
    return out;
}

} // namespace

TFileStamp FileStampOf(const QString& FileName) {
    struct stat st;
    if (::stat(platform::EncodeFileName(FileName).constData(), &st) != 0) return {};
    return {true, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// One entry's decode, shared by its thread, the entry and whoever waits for it.
struct TImageCache::TDecodeJob {
    QString FileName;
    QSize Size;
    std::atomic<bool> Stop{false};  // asked of the decode's reads
    TScreenPicture Picture;         // the decode's result until its entry has taken it
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;  // ended, and its entry (if still there) has taken its result
};

// What a decode reaches of its cache when it ends: nothing once the cache has gone.
struct TImageCache::TLink {
    std::mutex Lock;
    TImageCache* Cache = nullptr;
};

std::shared_ptr<const imaging::TIOParamsVals> TImageCache::TImageInfo::Params() const {
    ReadLock lock(FOwner->FLock);
    return FParams;
}

platform::TDateTime TImageCache::TImageInfo::Date() const {
    ReadLock lock(FOwner->FLock);
    return FDate;
}

bool TImageCache::TImageInfo::HasImage() const {
    ReadLock lock(FOwner->FLock);
    return FImageIdx != nullptr;
}

bool TImageCache::TImageInfo::Loading() const {
    ReadLock lock(FOwner->FLock);
    return FLoading;
}

TFileStamp TImageCache::TImageInfo::Stamp() const {
    ReadLock lock(FOwner->FLock);
    return FStamp;
}

TImageCache::TImageCache(int Width, int Height, int MaxImages)
    : FCache(std::make_unique<imaging::TIEVirtualImageList>("ImageView", true)),
      FMaxImages(std::max(1, MaxImages)),
      FSize(std::max(1, Width), std::max(1, Height)),
      FTaskDispatch(std::make_unique<platform::TOmniEventMonitor>()),
      FLink(std::make_shared<TLink>()),
      FMainThread(std::make_unique<QObject>()) {
    QuitAsked = TerminateAsked;
    FLink->Cache = this;
    FCache->PrepareSpaceFor(FSize.width(), FSize.height(), 24, FMaxImages / 2 + 1);
    FTaskDispatch->OnTaskTerminated = [this](const platform::IOmniTaskControlPtr& Task) { TaskTerminated(Task); };
}

TImageCache::~TImageCache() {
    // Nothing waits for a decode here: each is asked to stop, and one that cannot stop ends alone
    // without reaching the cache any more.
    StopTask();
    {
        std::lock_guard lock(FLink->Lock);
        FLink->Cache = nullptr;
    }
    FMainThread.reset();  // with the reports still queued
    FTaskDispatch.reset();
    // The store goes as a whole: no picture is deleted one by one.
    FImages.clear();
    FCache.reset();
}

TImageCache::TImageInfo* TImageCache::FindLocked(const QString& FileName) const {
    // Two names that differ in letter case are two files here.
    for (const auto& info : FImages)
        if (info->FFileName == FileName) return info.get();
    return nullptr;
}

TImageCache::TImageInfo* TImageCache::Find(const QString& FileName) {
    ReadLock lock(FLock);
    return FindLocked(FileName);
}

QStringList TImageCache::FileNames() const {
    ReadLock lock(FLock);
    QStringList names;
    for (const auto& info : FImages) names << info->FFileName;
    return names;
}

void TImageCache::Add(const QString& FileName) {
    if (Find(FileName)) return;
    AddEntry(FileName);
    StartTask();
}

TImageCache::TImageInfo* TImageCache::AddEntry(const QString& FileName) {
    std::unique_ptr<TImageInfo> info(new TImageInfo(this, FileName));
    WriteLock lock(FLock);
    while (static_cast<int>(FImages.size()) >= FMaxImages) {
        TImageInfo& oldest = *FImages.front();
        // A decode still running for it is asked to stop; its result finds no entry and is dropped.
        if (oldest.FJob) oldest.FJob->Stop = true;
        if (oldest.FImageIdx) FCache->Delete(oldest.FImageIdx);
        FImages.erase(FImages.begin());
    }
    FImages.push_back(std::move(info));
    return FImages.back().get();
}

bool TImageCache::Current(const QString& FileName) {
    TImageInfo* info = Find(FileName);
    return info && CurrentPicture(*info);
}

bool TImageCache::CurrentPicture(TImageInfo& Info) {
    if (!Info.HasImage()) return false;
    const TFileStamp now = FileStampOf(Info.FFileName);
    WriteLock lock(FLock);
    if (!Info.FImageIdx || Info.FStamp == now) return Info.FImageIdx != nullptr;
    // Changed or gone since it was read: read again, as the file is now.
    FCache->Delete(std::exchange(Info.FImageIdx, nullptr));
    Info.FParams.reset();
    Info.FDate = 0;
    Info.FStamp = {};
    Info.FLoading = false;
    return false;
}

std::shared_ptr<imaging::TIEBitmap> TImageCache::Get(const QString& FileName, bool bDelay) {
    TImageInfo* info = Find(FileName);
    if (!info) {
        if (!bDelay) StopTask();
        info = AddEntry(FileName);
    }
    if (CurrentPicture(*info)) return ReadBitmap(*info);
    if (bDelay) {
        // Decoded next: the viewer asks again for the picture it wants to show. A task busy with
        // another picture (perhaps one whose decode cannot stop, left to end alone) is started anew.
        bool pending;
        {
            WriteLock lock(FLock);
            FWanted = FileName;
            pending = !info->FLoading;
        }
        if (pending && FTask) StopTask();
        StartTask();
        return nullptr;
    }
    // Every decode is asked to stop, this entry's too: a stopped one is decoded again here, a
    // finished one is taken (decoding it again would replace, and lose, its picture). Once the
    // program is asked to quit, nobody would see it.
    StopTask();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    const auto leave = [this] { return QuitAsked() || imaging::TIEDecodeStopScope::StopAsked(); };
    while (!leave()) {
        std::shared_ptr<TDecodeJob> job;
        {
            ReadLock lock(FLock);
            if (info->FImageIdx) break;
            job = info->FJob;
            if (!job && info->FLoading) break;  // decoded without a picture (out of memory)
        }
        if (!job) {
            TDecodeSlot slot = WaitForDecodeSlot(leave, deadline);
            if (!slot) {
                // Every slot is held by decodes left to end alone: the task decodes it next, as
                // soon as one ends, and OnDecoded tells.
                if (!leave()) {
                    {
                        WriteLock lock(FLock);
                        FWanted = FileName;
                    }
                    StartTask();
                }
                break;
            }
            {
                WriteLock lock(FLock);
                // The decode stopped above may have ended meanwhile, with its picture.
                if (info->FImageIdx || info->FJob || info->FLoading) continue;
                job = PrepareDecodeLocked(*info);
            }
            if (!(job = LaunchDecode(std::move(slot), job))) break;
        }
        if (!WaitForDecode(*job, QuitAsked, deadline)) {
            // Left to end alone: its picture reaches the entry when it ends (a quit asks it to stop).
            if (QuitAsked()) job->Stop = true;
            break;
        }
    }
    return ReadBitmap(*info);
}

std::shared_ptr<imaging::TIEBitmap> TImageCache::ReadBitmap(const TImageInfo& Info) {
    imaging::PIEVirtualImageInfo idx;
    {
        ReadLock lock(FLock);
        idx = Info.FImageIdx;
    }
    if (!idx) return nullptr;
    std::shared_ptr<imaging::TIEBitmap> bitmap = FCache->GetBitmap(idx);
    // Checked in and out at once: the caller holds its own copy, which the store never touches.
    if (bitmap) FCache->ReleaseBitmap(bitmap.get(), false);
    return bitmap;
}

void TImageCache::BeginUpdate() {
    ++FUpdate;
}

void TImageCache::EndUpdate() {
    if (FUpdate > 0 && --FUpdate == 0) StartTask();
}

void TImageCache::StartTask() {
    // Once the program is asked to quit no decode starts (a refused quit starts it at the next addition).
    if (FUpdate > 0 || FTask || QuitAsked()) return;
    FTask = platform::CreateTask([this](platform::IOmniTask& Task) { Work(Task); }, QStringLiteral("ImageTask_0"))
                ->MonitorWith(*FTaskDispatch)
                ->Run();
}

void TImageCache::StopTask() {
    if (FTask) {
        // The worker never waits for a decode once told to end: this returns at once.
        FTask->Terminate(platform::INFINITE);
        FTask.reset();
    }
    // Each decode sees the stop at its decoder's next step (its entry is decoded again later); one
    // that cannot stop goes on alone.
    ReadLock lock(FLock);
    for (const auto& info : FImages)
        if (info->FJob) info->FJob->Stop = true;
}

bool TImageCache::HasPendingEntry() const {
    ReadLock lock(FLock);
    return std::any_of(FImages.begin(), FImages.end(),
                       [](const auto& info) { return info->FImageIdx == nullptr && !info->FLoading; });
}

void TImageCache::TaskTerminated(const platform::IOmniTaskControlPtr& Task) {
    if (Task != FTask) return;  // a task stopped earlier: its slot was already cleared
    FTask.reset();
    // An entry added while the worker was finding nothing more to do would otherwise wait for the
    // next addition.
    if (HasPendingEntry()) StartTask();
}

void TImageCache::Work(platform::IOmniTask& Task) {
    // Stopping the task (the viewer closes or jumps elsewhere) and the program's quit end the
    // worker at once: the decode it waits for is asked to stop, and left to end alone.
    const auto leave = [this, &Task] { return Task.Terminated() || QuitAsked(); };
    while (!leave() && HasPendingEntry()) {
        // The entry is chosen once a slot is had: while decodes left to end alone hold every slot,
        // the picture asked for last is the one that starts.
        TDecodeSlot slot = WaitForDecodeSlot(leave);
        if (!slot) return;
        std::shared_ptr<TDecodeJob> job = StartNextDecode(std::move(slot));
        if (!job) return;
        if (!WaitForDecode(*job, leave, std::chrono::steady_clock::time_point::max())) {
            if (QuitAsked()) job->Stop = true;  // StopTask asks it when the task is stopped
            return;
        }
    }
}

std::shared_ptr<TImageCache::TDecodeJob> TImageCache::PrepareDecodeLocked(TImageInfo& Info) {
    auto job = std::make_shared<TDecodeJob>();
    job->FileName = Info.FFileName;
    job->Size = FSize;
    Info.FLoading = true;
    Info.FJob = job;
    return job;
}

std::shared_ptr<TImageCache::TDecodeJob> TImageCache::StartNextDecode(TDecodeSlot Slot) {
    std::shared_ptr<TDecodeJob> job;
    {
        WriteLock lock(FLock);
        const auto pending = [](const TImageInfo* Info) { return Info && !Info->FImageIdx && !Info->FLoading; };
        TImageInfo* next = FWanted.isEmpty() ? nullptr : FindLocked(FWanted);
        if (!pending(next)) {
            next = nullptr;
            for (const auto& info : FImages)
                if (pending(info.get())) {
                    next = info.get();
                    break;
                }
        }
        if (!next) return nullptr;
        job = PrepareDecodeLocked(*next);
    }
    return LaunchDecode(std::move(Slot), job);
}

std::shared_ptr<TImageCache::TDecodeJob> TImageCache::LaunchDecode(TDecodeSlot Slot, std::shared_ptr<TDecodeJob> Job) {
    ++FDecodesRunning;
    try {
        // The decode owns what it uses: the cache and its entry may be gone when it ends.
        StartDecodeAside(
            std::move(Slot),
            [Job, link = FLink] {
                Job->Picture = DecodeForScreen(Job->FileName, Job->Size);
                {
                    std::lock_guard lock(link->Lock);
                    if (link->Cache) link->Cache->TakeDecoded(*Job);
                }
                Job->Picture = {};
                {
                    std::lock_guard lock(Job->Lock);
                    Job->Done = true;
                }
                Job->Ended.notify_all();
            },
            [Job] { return Job->Stop.load(); });
    } catch (const std::exception&) {
        // No thread to be had: the entry keeps no picture.
        --FDecodesRunning;
        WriteLock lock(FLock);
        for (const auto& info : FImages)
            if (info->FJob == Job) info->FJob.reset();
        return nullptr;
    }
    return Job;
}

bool TImageCache::WaitForDecode(TDecodeJob& Job, const std::function<bool()>& Leave,
                                std::chrono::steady_clock::time_point Deadline) {
    std::unique_lock lock(Job.Lock);
    while (!Job.Ended.wait_for(lock, kAskEvery, [&Job] { return Job.Done; })) {
        if (imaging::TIEDecodeStopScope::StopAsked()) Job.Stop = true;
        if ((Leave && Leave()) || std::chrono::steady_clock::now() >= Deadline) return false;
    }
    return true;
}

void TImageCache::TakeDecoded(TDecodeJob& Job) {
    TScreenPicture& picture = Job.Picture;
    imaging::PIEVirtualImageInfo idx = nullptr;
    if (!picture.Stopped && picture.Bitmap) {
        try {
            idx = FCache->AddIEBitmap(picture.Bitmap.get());
        } catch (const std::exception&) {
            // A store that cannot grow: the entry keeps no picture.
        }
    }
    bool finished = false;
    {
        WriteLock lock(FLock);
        for (const auto& info : FImages) {
            if (info->FJob.get() != &Job) continue;
            info->FJob.reset();
            if (picture.Stopped) {
                info->FLoading = false;  // given up, not damaged: it waits for its next decode
            } else {
                finished = true;
                if (idx) {
                    info->FImageIdx = std::exchange(idx, nullptr);
                    info->FParams = std::move(picture.Params);
                    info->FDate = picture.Date;
                    info->FStamp = picture.Stamp;
                }
            }
            break;
        }
    }
    if (idx) FCache->Delete(idx);  // its entry has left the cache
    QMetaObject::invokeMethod(FMainThread.get(), [this, finished] { DecodeEnded(finished); }, Qt::QueuedConnection);
}

void TImageCache::DecodeEnded(bool Finished) {
    --FDecodesRunning;
    // A stopped decode's entry, and the ones a left decode held back, wait for the task.
    if (!FTask && HasPendingEntry()) StartTask();
    if (Finished && OnDecoded) OnDecoded();
}

QString UnreadPictureText(bool Exists, const imaging::TIOParamsVals& Read) {
    if (!Exists) return platform::GetText(QStringLiteral("File not found"));
    if (Read.RefusedForCost)
        return platform::GetText(QStringLiteral("This picture was not opened.")) + QStringLiteral("\n\n") +
               CostlyPictureReason();
    return platform::GetText(QStringLiteral("Error loading image"));
}

std::unique_ptr<imaging::TIEBitmap> MakeErrorImage(int Width, int Height, const QString& Text) {
    Width = std::max(1, Width);
    Height = std::max(1, Height);
    QImage image(Width, Height, QImage::Format_BGR888);  // the byte order of a 24-bit picture
    image.fill(Qt::black);
    // Text needs the fonts of a GUI application; without one the picture stays black.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPainter painter(&image);
        painter.setPen(Qt::red);
        // Wrapped at blanks within a margin, in a font made smaller until the whole text fits.
        const QRect area(Width / 20, Height / 20, Width - 2 * (Width / 20), Height - 2 * (Height / 20));
        constexpr int flags = Qt::AlignCenter | Qt::TextWordWrap;
        QFont font(QStringLiteral("Tahoma"), 32);
        while (font.pointSize() > 6 && !area.contains(QFontMetrics(font, &image).boundingRect(area, flags, Text)))
            font.setPointSize(font.pointSize() - 2);
        painter.setFont(font);
        painter.drawText(area, flags, Text);
    }
    auto bitmap = std::make_unique<imaging::TIEBitmap>(Width, Height, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < Height; ++y)
        std::memcpy(bitmap->GetScanLine(y), image.constScanLine(y), static_cast<size_t>(Width) * 3);
    return bitmap;
}

} // namespace app
