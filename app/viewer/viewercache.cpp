#include "app/viewer/viewercache.h"

#include "Common/fileutils.h"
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
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>

namespace app {

using ReadLock = std::shared_lock<platform::TOmniMREW>;
using WriteLock = std::unique_lock<platform::TOmniMREW>;

namespace {

constexpr int MsgDecoded = 1;  // from the task: an entry is finished

// A file's picture at screen size, as an entry takes it.
struct TScreenPicture {
    std::unique_ptr<imaging::TIEBitmap> Bitmap;  // none when memory ran out
    std::shared_ptr<imaging::TIOParamsVals> Params;
    platform::TDateTime Date = 0;
    bool Stopped = false;  // given up for a stop asked of this thread's reads: no picture
};

// Decodes the file and fits it into Size on the calling thread; a file that does not read gives the
// error picture with all four sizes 0.
TScreenPicture DecodeForScreen(const QString& FileName, QSize Size) {
    TScreenPicture out;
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
            bitmap = MakeErrorImage(Size.width(), Size.height());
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

TImageCache::TImageCache(int Width, int Height, int MaxImages)
    : FCache(std::make_unique<imaging::TIEVirtualImageList>("ImageView", true)),
      FMaxImages(std::max(1, MaxImages)),
      FSize(std::max(1, Width), std::max(1, Height)),
      FTaskDispatch(std::make_unique<platform::TOmniEventMonitor>()) {
    QuitAsked = TerminateAsked;
    FCache->PrepareSpaceFor(FSize.width(), FSize.height(), 24, FMaxImages / 2 + 1);
    FTaskDispatch->OnTaskTerminated = [this](const platform::IOmniTaskControlPtr& Task) { TaskTerminated(Task); };
    FTaskDispatch->OnTaskMessage = [this](const platform::IOmniTaskControlPtr&, platform::TOmniMessage& Message) {
        if (Message.MsgID == MsgDecoded && OnDecoded) OnDecoded();
    };
}

TImageCache::~TImageCache() {
    StopTask();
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
        if (oldest.FLoading && oldest.FImageIdx == nullptr && FTask) {
            // The task may be decoding it, and may be waiting for this very lock: let go of the
            // lock before waiting for the task, then look again.
            lock.unlock();
            StopTask();
            lock.lock();
            continue;
        }
        if (oldest.FImageIdx) FCache->Delete(oldest.FImageIdx);
        FImages.erase(FImages.begin());
    }
    FImages.push_back(std::move(info));
    return FImages.back().get();
}

std::shared_ptr<imaging::TIEBitmap> TImageCache::Get(const QString& FileName, bool bDelay) {
    TImageInfo* info = Find(FileName);
    if (!info) {
        StopTask();
        info = AddEntry(FileName);
    }
    if (!info->HasImage()) {
        if (bDelay) return nullptr;
        StopTask();
        // The stopped task may just have finished this very entry: decoding it again would replace
        // (and lose) its picture. Once the program is asked to quit, nobody would see it.
        if (!info->HasImage() && !QuitAsked()) Decode(*info);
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
    if (!FTask) return;
    // The worker's decode sees the stop at its next step (the entry is decoded again later), then
    // the worker ends.
    FTask->Terminate(platform::INFINITE);
    FTask.reset();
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
    // Stopping the task (the viewer closes or jumps elsewhere) and the program's quit reach the decode
    // itself: a long one is given up at the decoder's next step instead of holding the main thread.
    const imaging::TIEDecodeStopScope stop([this, &Task] { return Task.Terminated() || QuitAsked(); });
    while (!Task.Terminated() && !QuitAsked()) {
        TImageInfo* next = nullptr;
        {
            WriteLock lock(FLock);
            for (const auto& info : FImages)
                if (info->FImageIdx == nullptr && !info->FLoading) {
                    info->FLoading = true;
                    next = info.get();
                    break;
                }
        }
        if (!next) return;
        if (Decode(*next)) Task.Send(MsgDecoded);
    }
}

bool TImageCache::Decode(TImageInfo& Info) {
    {
        WriteLock lock(FLock);
        Info.FLoading = true;
    }
    // Decoded on a thread of its own, which a quit leaves to end alone: a decode that cannot answer
    // the stop must not hold the main thread, the task or the program's end. It owns what it uses.
    auto picture = std::make_shared<TScreenPicture>();
    try {
        const bool ended = RunDecodeAside(
            [picture, fileName = Info.FFileName, size = FSize] { *picture = DecodeForScreen(fileName, size); }, QuitAsked);
        if (!ended) return false;  // the entry stays as being decoded: nothing decodes it again for a quit
    } catch (const std::exception&) {
        // No thread to be had: the entry keeps no picture.
        return true;
    }
    if (picture->Stopped) {
        // Given up, not damaged: the entry waits for its next decode.
        WriteLock lock(FLock);
        Info.FLoading = false;
        return false;
    }
    if (!picture->Bitmap) return true;  // out of memory: the entry keeps no picture
    try {
        imaging::PIEVirtualImageInfo idx = FCache->AddIEBitmap(picture->Bitmap.get());
        WriteLock lock(FLock);
        Info.FImageIdx = idx;
        Info.FParams = std::move(picture->Params);
        Info.FDate = picture->Date;
    } catch (const std::exception&) {
        // A store that cannot grow: the entry keeps no picture.
    }
    return true;
}

std::unique_ptr<imaging::TIEBitmap> MakeErrorImage(int Width, int Height) {
    Width = std::max(1, Width);
    Height = std::max(1, Height);
    QImage image(Width, Height, QImage::Format_BGR888);  // the byte order of a 24-bit picture
    image.fill(Qt::black);
    // Text needs the fonts of a GUI application; without one the picture stays black.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPainter painter(&image);
        painter.setPen(Qt::red);
        painter.setFont(QFont(QStringLiteral("Tahoma"), 32));
        painter.drawText(QRect(0, 0, Width, Height), Qt::AlignCenter | Qt::TextSingleLine,
                         platform::GetText(QStringLiteral("Error loading image")));
    }
    auto bitmap = std::make_unique<imaging::TIEBitmap>(Width, Height, imaging::TIEPixelFormat::ie24RGB);
    for (int y = 0; y < Height; ++y)
        std::memcpy(bitmap->GetScanLine(y), image.constScanLine(y), static_cast<size_t>(Width) * 3);
    return bitmap;
}

} // namespace app
