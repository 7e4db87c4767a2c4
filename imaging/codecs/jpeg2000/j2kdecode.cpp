#include "imaging/codecs/jpeg2000/j2kdecode.h"

#include "imaging/codecs/jpeg2000/iej2000.h"

#include "imaging/container/iebase.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iethreadpool.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace imaging::j2000 {

bool DecodeImage(TStreamLink& Link, bool JP2, int Threads, TImage& Image) {
    std::string errors;
    TOpjStream stream = OpenReadStream(Link);
    TCodec codec(opj_create_decompress(JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!stream || !codec) return false;
    SilenceCodec(codec.get(), errors);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return false;
    opj_codec_set_threads(codec.get(), Threads);
    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(stream.get(), codec.get(), &raw);
    Image.reset(raw);
    if (!header || raw == nullptr || raw->numcomps == 0 || raw->x1 <= raw->x0 || raw->y1 <= raw->y0) return false;
    return opj_decode(codec.get(), stream.get(), raw) && opj_end_decompress(codec.get(), stream.get()) && !Link.Stopped;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBeat = std::chrono::milliseconds(100);

// The reading thread's stream, lent to the decoding thread until the reading thread takes it back
// (when a stop leaves the decode alone): from then on every read fails, as at the end of the data,
// and the stream is never touched again.
class TLentStream : public platform::TStream {
public:
    explicit TLentStream(platform::TStream& Stream) : fStream(&Stream) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        std::lock_guard<std::mutex> lock(fLock);
        return fStream ? fStream->Read(Buffer, Count) : 0;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
        std::lock_guard<std::mutex> lock(fLock);
        return fStream ? fStream->Seek(Offset, Origin) : -1;
    }
    int64_t GetSize() override {
        std::lock_guard<std::mutex> lock(fLock);
        return fStream ? fStream->GetSize() : 0;
    }
    // Waits for a read under way.
    void TakeBack() {
        std::lock_guard<std::mutex> lock(fLock);
        fStream = nullptr;
    }

private:
    std::mutex fLock;
    platform::TStream* fStream;
};

// What the reading thread and the decoding thread share; the last of them to let go frees it.
struct TJob {
    explicit TJob(platform::TStream& Stream) : Lent(Stream) {}
    TLentStream Lent;
    std::atomic<bool> Dropped{false};  // set by the reading thread when a stop leaves the decode alone
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false, Decoded = false;  // under Lock
    TImage Image;                        // under Lock, once Done
    bool Finished = false;               // under the room's lock: the decode has given back its memory
};

// The decodes aside of the process. Never destroyed: a decode left alone may end after main.
struct TRoom {
    std::mutex Lock;
    std::condition_variable Freed;
    int Running = 0;
    int Left = 0;                    // decodes a stop left to end alone
    double SamplesPerSecond = 30e6;  // of the last decode that ended whole; a first guess before
};
TRoom& Room() {
    static TRoom* room = new TRoom;
    return *room;
}

void Run(std::shared_ptr<TJob> Job, bool JP2, int Threads, uint64_t Samples) {
    const Clock::time_point start = Clock::now();
    TImage image;
    bool decoded = false;
    {
        TStreamLink link{&Job->Lent};
        link.Dropped = &Job->Dropped;
        decoded = DecodeImage(link, JP2, Threads, image);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool kept = decoded && !Job->Dropped.load();
    {
        std::lock_guard<std::mutex> lock(Job->Lock);
        Job->Done = true;
        Job->Decoded = kept;
        if (kept) Job->Image = std::move(image);
    }
    Job->Ended.notify_all();
    image.reset();  // a decode left alone gives its memory back before its place
    TRoom& room = Room();
    {
        std::lock_guard<std::mutex> lock(room.Lock);
        Job->Finished = true;
        --room.Running;
        if (Job->Dropped.load()) --room.Left;
        if (kept && seconds > 0.05) room.SamplesPerSecond = static_cast<double>(Samples) / seconds;
    }
    room.Freed.notify_all();
}

// Leaves the decode to end alone, counted until it does, and takes the stream back.
void Drop(TJob& Job) {
    TRoom& room = Room();
    {
        std::lock_guard<std::mutex> lock(room.Lock);
        if (!Job.Finished) {
            Job.Dropped = true;
            ++room.Left;
        }
    }
    Job.Lent.TakeBack();
}

// How far a decode expected to take Expected seconds has come after Seconds: it nears the end and
// never reaches it, however long the decode takes.
int32_t Estimate(double Seconds, double Expected) {
    return static_cast<int32_t>(kDecodedPercent * (1 - std::exp(-Seconds / Expected)));
}

} // namespace

bool DecodeImageAside(platform::TStream& Stream, bool JP2, uint64_t Samples, TProgressRec& Progress, TImage& Image) {
    TRoom& room = Room();
    {
        // Stops asked again and again leave no more than kJ2000DecodesLeft decodes alone: a new one
        // waits for them, holding nothing yet.
        std::unique_lock<std::mutex> lock(room.Lock);
        while (room.Left >= kJ2000DecodesLeft) {
            room.Freed.wait_for(lock, kBeat);
            lock.unlock();
            if (IEAbortingOrStopAsked(Progress)) return false;
            Progress.Report(0);
            lock.lock();
        }
    }
    auto job = std::make_shared<TJob>(Stream);
    double rate = 0;
    {
        std::lock_guard<std::mutex> lock(room.Lock);
        ++room.Running;
        rate = room.SamplesPerSecond;
    }
    try {
        std::thread(Run, job, JP2, IEGetCoresCount(), Samples).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(room.Lock);
            --room.Running;
        }
        room.Freed.notify_all();
        return false;
    }
    const double expected = std::max(static_cast<double>(Samples) / rate, 0.1);
    const Clock::time_point start = Clock::now();
    Progress.Report(0);
    for (;;) {
        if (IEAbortingOrStopAsked(Progress)) {
            Drop(*job);
            return false;
        }
        {
            std::unique_lock<std::mutex> lock(job->Lock);
            if (job->Ended.wait_for(lock, kBeat, [&] { return job->Done; })) {
                Image = std::move(job->Image);
                return job->Decoded;
            }
        }
        Progress.Report(Estimate(std::chrono::duration<double>(Clock::now() - start).count(), expected));
    }
}

} // namespace imaging::j2000

namespace imaging {

int J2000DecodesAside() {
    j2000::TRoom& room = j2000::Room();
    std::lock_guard<std::mutex> lock(room.Lock);
    return room.Running;
}

} // namespace imaging
