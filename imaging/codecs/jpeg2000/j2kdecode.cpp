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
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
constexpr int kReadPercent = 5;          // the file's bytes read, of the reader's progress
constexpr int64_t kReadPart = 4 << 20;  // bytes read between two asks of the stop

// What the reading thread and the decoding thread share; the last of them to let go frees it.
struct TJob {
    std::vector<uint8_t> Bytes;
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

// The rest of Stream, as far as it can be read; false when it is empty, no memory holds it or a stop
// is asked.
bool ReadRest(platform::TStream& Stream, std::vector<uint8_t>& Bytes, TProgressRec& Progress) {
    const int64_t total = Stream.GetSize() - Stream.GetPosition();
    if (total <= 0) return false;
    try {
        Bytes.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t got = 0;
    while (got < total) {
        if (IEAbortingOrStopAsked(Progress)) return false;
        const int64_t n = Stream.Read(Bytes.data() + got, std::min(kReadPart, total - got));
        if (n <= 0) break;
        got += n;
        Progress.Report(static_cast<int32_t>(got * kReadPercent / total));
    }
    Bytes.resize(static_cast<size_t>(got));  // the library sees only what the file gave
    return got > 0;
}

void Run(std::shared_ptr<TJob> Job, bool JP2, int Threads, uint64_t Samples) {
    const Clock::time_point start = Clock::now();
    TImage image;
    bool decoded = false;
    {
        platform::TMemoryStream bytes(std::move(Job->Bytes));
        TStreamLink link{&bytes};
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

// Leaves the decode to end alone, counted until it does.
void Drop(TJob& Job) {
    TRoom& room = Room();
    std::lock_guard<std::mutex> lock(room.Lock);
    if (Job.Finished) return;
    Job.Dropped = true;
    ++room.Left;
}

// How far a decode expected to take Expected seconds has come after Seconds: it nears the end and
// never reaches it, however long the decode takes.
int32_t Estimate(double Seconds, double Expected) {
    const double part = 1 - std::exp(-Seconds / Expected);
    return kReadPercent + static_cast<int32_t>((kDecodedPercent - kReadPercent) * part);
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
    auto job = std::make_shared<TJob>();
    if (!ReadRest(Stream, job->Bytes, Progress)) return false;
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
    Progress.Report(kReadPercent);
    std::unique_lock<std::mutex> lock(job->Lock);
    while (!job->Done) {
        lock.unlock();
        if (IEAbortingOrStopAsked(Progress)) {
            Drop(*job);
            return false;
        }
        lock.lock();
        if (job->Ended.wait_for(lock, kBeat, [&] { return job->Done; })) break;
        lock.unlock();
        Progress.Report(Estimate(std::chrono::duration<double>(Clock::now() - start).count(), expected));
        lock.lock();
    }
    Image = std::move(job->Image);
    return job->Decoded;
}

} // namespace imaging::j2000

namespace imaging {

int J2000DecodesAside() {
    j2000::TRoom& room = j2000::Room();
    std::lock_guard<std::mutex> lock(room.Lock);
    return room.Running;
}

} // namespace imaging
