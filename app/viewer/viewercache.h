#pragma once
// The viewer's prefetch cache: the pictures of the current image and the ones after it, decoded
// and scaled down to the screen on one background task, so that moving to the next image shows it
// at once. One cache per viewer, made for the viewer's client size (rebuilt when that changes).
//
// Entries are kept in the order they were added; when the cache is full the oldest one goes. The
// pictures live in a virtual image list (a temporary store with a few images in memory).
//
// Threads: every member belongs to the main thread; the task only starts decodes one after the
// other and waits for each. The entry list is guarded by a reader/writer lock that is never held
// while waiting for the task or decoding. Each decode runs on a thread of its own
// (StartDecodeAside) and puts its picture into its entry itself when it ends, so that nobody has to
// wait for it: stopping the task, moving on, the cache's end and the program's quit never wait for a
// decode that answers a stop late. Such a decode is asked to stop,
// left to end alone, and its picture still taken when its entry wants it then. It keeps its slot
// (kMaxDecodesAside in the whole program) until it ends: while every slot is held the task waits,
// and then starts the picture asked for last, so that moving on however fast never runs more.
#include "app/viewer/decodeaside.h"
#include "imaging/container/ievirtuallist.h"
#include "platform/rtl/datetime.h"
#include "platform/tasks/eventmonitor.h"
#include "platform/tasks/locks.h"
#include "platform/tasks/task.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imaging {
class TIEBitmap;
class TIOParamsVals;
} // namespace imaging

namespace app {

// What a file was when it was read: a picture read ahead is handed out only while its file still
// has the size and modification time it had then.
struct TFileStamp {
    bool Exists = false;  // false: no file of that name (deleted or moved away)
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // nanoseconds since 1970
    bool operator==(const TFileStamp&) const = default;
};
// The file's stamp now (one stat of the name's own bytes).
TFileStamp FileStampOf(const QString& FileName);

class TImageCache {
    struct TDecodeJob;
    struct TLink;

public:
    // One cached file.
    class TImageInfo {
    public:
        const QString& FileName() const { return FFileName; }
        // The file's parameters as the decode left them (its Exif fields), with the picture's full
        // size as shown in OriginalWidth x OriginalHeight (across the stored size when the decode
        // turned it upright); nullptr until decoded. A file that could not be read has all four
        // sizes 0.
        std::shared_ptr<const imaging::TIOParamsVals> Params() const;
        // The Exif date-time of the file, else its last write time; 0 until decoded.
        platform::TDateTime Date() const;
        bool HasImage() const;
        // A decode has started (it stays so when the decode failed without a picture, not when the
        // task was stopped in the middle of it).
        bool Loading() const;
        // The file as the decode found it (its size is the one that goes with the picture); a
        // stamp of no file until decoded.
        TFileStamp Stamp() const;

    private:
        friend class TImageCache;
        TImageInfo(TImageCache* Owner, const QString& FileName) : FOwner(Owner), FFileName(FileName) {}

        TImageCache* FOwner;
        QString FFileName;
        // Written under the owner's write lock.
        std::shared_ptr<const imaging::TIOParamsVals> FParams;
        imaging::PIEVirtualImageInfo FImageIdx = nullptr;
        bool FLoading = false;  // a decode has started (stays set when it ended in an exception or failed)
        platform::TDateTime FDate = 0;
        TFileStamp FStamp;
        std::shared_ptr<TDecodeJob> FJob;  // the decode running for it, if any
    };

    // Pictures fit within Width x Height; at most MaxImages entries (at least one).
    TImageCache(int Width, int Height, int MaxImages);
    // Stops the task (its decode ends at the decoder's next step) and frees every picture.
    ~TImageCache();
    TImageCache(const TImageCache&) = delete;
    TImageCache& operator=(const TImageCache&) = delete;

    // Adds an entry for a file not cached yet and starts the task when needed.
    void Add(const QString& FileName);

    // The file's picture, adding the entry when it is missing. Not decoded yet: with bDelay nullptr
    // at once (ask again later; the entry is decoded next); without, the task is stopped and the file
    // decoded while this thread waits, at most WaitMs: nullptr when the decode takes longer (it goes
    // on alone, and OnDecoded tells when its picture is there), when no slot for it frees within
    // that time (the task decodes it next, once one does) or a quit is asked (see QuitAsked).
    // A file that cannot be read gives the error picture (UnreadPictureText on black: "Error loading
    // image", "File not found" when there is no such file, or why a picture too costly to decode was
    // not opened).
    //
    // A picture decoded earlier is handed out only while its file is as the decode found it (see
    // Current); otherwise it is forgotten and the file read again, as if it had not been decoded.
    //
    // The bitmap is the caller's own copy read from the store: it stays valid after its entry
    // leaves the cache, and changing it does not change the cached picture. A view keeps it or
    // copies from it; it never refers to the store itself.
    std::shared_ptr<imaging::TIEBitmap> Get(const QString& FileName, bool bDelay);

    // Whether the file's decoded picture still shows the file: its size and modification time are
    // those the decode found (one stat). A picture of a file changed or gone since is forgotten, and
    // the entry waits for its next decode (the task's, or a Get's). False also without a picture.
    bool Current(const QString& FileName);

    // The entry of the file (exact name), nullptr when not cached. Valid until the entry leaves
    // the cache (an Add or Get of another file when full, or the cache's end).
    TImageInfo* Find(const QString& FileName);

    // Called on the main thread each time a decode has finished an entry (its picture, or the
    // error picture, can then be had without waiting).
    std::function<void()> OnDecoded;

    // How long a Get without delay waits for its decode: a usual picture is shown at once, and a
    // decode that takes longer (or cannot stop) never holds the window.
    int WaitMs = 1000;

    // Whether the program is asked to quit (app::TerminateAsked; tests set their own before the
    // first Add), asked from the main thread and the task. Once it answers yes, no decode starts,
    // the decodes waited for are asked to stop and the task ends, and a decode that does not stop
    // is left to end alone.
    std::function<bool()> QuitAsked;

    // Batches additions: the task starts at the end of the outermost batch.
    void BeginUpdate();
    void EndUpdate();

    QSize Size() const { return FSize; }
    int MaxImages() const { return FMaxImages; }
    // The cached file names, oldest first.
    QStringList FileNames() const;
    // Whether the background task is running or a decode of the cache has not ended yet (as the
    // main thread sees it).
    bool Busy() const { return FTask != nullptr || FDecodesRunning > 0; }
    // Pictures in the store (one per decoded entry).
    int StoredPictures() const { return FCache->ImageCount(); }

private:
    TImageInfo* FindLocked(const QString& FileName) const;
    bool CurrentPicture(TImageInfo& Info);
    // Adds an entry (removing the oldest when full); never checks whether the file is there.
    TImageInfo* AddEntry(const QString& FileName);
    void StartTask();
    // Ends the task (at once: it never waits for a decode once told to end) and asks every decode to
    // stop.
    void StopTask();
    void TaskTerminated(const platform::IOmniTaskControlPtr& Task);
    bool HasPendingEntry() const;
    void Work(platform::IOmniTask& Task);
    // The decode of Info, marked as being decoded (under the write lock), and its start on a thread
    // of its own: nullptr when no thread could be had (the entry then keeps no picture).
    std::shared_ptr<TDecodeJob> PrepareDecodeLocked(TImageInfo& Info);
    std::shared_ptr<TDecodeJob> LaunchDecode(TDecodeSlot Slot, std::shared_ptr<TDecodeJob> Job);
    // The next entry to decode (the one last asked for with delay first, then the oldest) started
    // in Slot; nullptr when none is left.
    std::shared_ptr<TDecodeJob> StartNextDecode(TDecodeSlot Slot);
    // Waits until Job has ended (true), Leave answers true or Deadline passes (false). A stop asked
    // of the calling thread's reads reaches the decode.
    static bool WaitForDecode(TDecodeJob& Job, const std::function<bool()>& Leave,
                              std::chrono::steady_clock::time_point Deadline);
    // On the decode's thread as it ends: its picture into its entry, if that is still there.
    void TakeDecoded(TDecodeJob& Job);
    // On the main thread after a decode has ended.
    void DecodeEnded(bool Finished);
    std::shared_ptr<imaging::TIEBitmap> ReadBitmap(const TImageInfo& Info);

    std::unique_ptr<imaging::TIEVirtualImageList> FCache;
    std::vector<std::unique_ptr<TImageInfo>> FImages;  // oldest first
    int FMaxImages;
    QSize FSize;
    mutable platform::TOmniMREW FLock;
    int FUpdate = 0;
    platform::IOmniTaskControlPtr FTask;
    std::unique_ptr<platform::TOmniEventMonitor> FTaskDispatch;
    QString FWanted;  // the file last asked for with delay (under the lock)
    // Decodes started and not yet reported to the main thread as ended.
    std::atomic<int> FDecodesRunning{0};
    // What a decode reaches of its cache when it ends; cut at the cache's end.
    std::shared_ptr<TLink> FLink;
    std::unique_ptr<QObject> FMainThread;  // decodes' reports arrive through its event queue
};

// What the picture of a file that cannot be read says, in the user's language: "File not found" when
// it does not Exist; why it was not opened and what to do when its reader refused it for what
// decoding it costs (Read, the load's parameters: RefusedForCost); else "Error loading image".
QString UnreadPictureText(bool Exists, const imaging::TIOParamsVals& Read);

// The picture shown for a file that cannot be read: black, Width x Height (at least 1 x 1), with Text
// (in the user's language) in red, centred, wrapped at blanks and made smaller until it fits.
std::unique_ptr<imaging::TIEBitmap> MakeErrorImage(int Width, int Height, const QString& Text);

} // namespace app
