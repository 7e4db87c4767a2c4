#include "imaging/codecs/jpeg2000/j2kdecode.h"

#include "imaging/codecs/jpeg2000/iej2000.h"

#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/jpeg2000/j2kcost.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"

#include "imaging/container/iebase.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iethreadpool.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace imaging::j2000 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBeat = std::chrono::milliseconds(100);

// Decodes aside under way in the process, and the rate of the last one that ended whole (a first
// guess before).
std::atomic<int> gRunning{0};
std::atomic<double> gSamplesPerSecond{30e6};

// How far a decode expected to take Expected seconds has come after Seconds: it nears the end and
// never reaches it, however long the decode takes.
int32_t Estimate(double Seconds, double Expected) {
    return static_cast<int32_t>(kDecodedPercent * (1 - std::exp(-Seconds / Expected)));
}

// A slow machine decodes a quarter of a million samples a second: a decode taking far longer than
// that has gone astray.
int TimeoutMs(uint64_t Samples) { return static_cast<int>(30000 + std::min<uint64_t>(Samples / 250, 3600000)); }

// The library's workers share out a tile's code-blocks, tile after tile: a small tile holds too few
// to be worth handing out, and with workers a grid of them costs many times its decode in waking
// them (10000 x 10000 RGB in 64 x 64 tiles: 178 s of processor with eight workers, 23 s with one).
// A small picture of one tile too: starting eight workers costs a 160 x 120 picture five times its
// decode, and a 640 x 480 one is decoded as soon by one.
constexpr uint64_t kLeastSharedTile = 512 * 512;

// A thumbnail's decode that leaves out Reduce resolutions decodes tiles a quarter the size for each.
int WorkersFor(const TJ2KHeader& Header, int Reduce) {
    const uint64_t tile = uint64_t{std::min(Header.TileWidth, Header.Width)} * std::min(Header.TileHeight, Header.Height);
    return (tile >> (2 * std::clamp(Reduce, 0, 31))) < kLeastSharedTile ? 1 : std::max(IEGetCoresCount(), 1);
}

// A picture of up to this many samples decoded is decoded by a kept helper (childprocess.h): a new
// process for each would cost a folder of small pictures more than their decodes (its start, and its
// first touch of every page the library takes); a larger one gets a new helper, whose start is little
// beside its decode.
constexpr uint64_t kKeptSamples = uint64_t{4} << 20;

struct TRunning {
    TRunning() { ++gRunning; }
    ~TRunning() { --gRunning; }
};

// The image the helper described, whose samples lie in Output (which the image keeps). They are
// read from the file a band of rows at a time (THelperSamples): mapped for one image, each page's
// first read would stop for a fault of its own, which costs more than the reading (in a virtual
// machine, twice the whole decode's time). A kept helper's output is mapped already, its pages
// faulted in by the first image that used it (IEKeptHelperOutput): its rows are read there.
TImage ImageOver(const decoderhelper::TJ2KImage& Reply, std::shared_ptr<TIEHelperOutput> Output) {
    const uint32_t count = std::min<uint32_t>(Reply.Colour, 3);
    if (count == 0) return nullptr;
    auto samples = std::make_shared<THelperSamples>();
    std::vector<opj_image_cmptparm_t> parameters(count);
    for (uint32_t i = 0; i < count; ++i) {
        const decoderhelper::TJ2KComponent& c = Reply.Comps[i];
        const uint64_t bytes = uint64_t{c.W} * c.H * c.Bytes;
        if (c.Bytes != decoderhelper::J2KSampleBytes(c.Prec) || c.Offset > Output->Size() ||
            bytes > Output->Size() - c.Offset)
            return nullptr;
        parameters[i] = {};
        parameters[i].dx = c.Dx, parameters[i].dy = c.Dy, parameters[i].w = c.W, parameters[i].h = c.H;
        parameters[i].x0 = c.X0, parameters[i].y0 = c.Y0, parameters[i].prec = c.Prec, parameters[i].sgnd = c.Sgnd;
        samples->Components.push_back({c.Offset, c.Bytes});
    }
    opj_image_t* raw = opj_image_tile_create(count, parameters.data(), static_cast<OPJ_COLOR_SPACE>(Reply.ColorSpace));
    if (raw == nullptr) return nullptr;
    raw->x0 = Reply.X0, raw->y0 = Reply.Y0, raw->x1 = Reply.X1, raw->y1 = Reply.Y1;
    samples->Fd = Output->Handle();
    samples->Map = Output->Data();
    samples->Keep = std::move(Output);
    return TImage(raw, TImageFree{std::move(samples)});
}

} // namespace

TIEChildOutcome DecodeImageAside(platform::TStream& Stream, bool JP2, const TJ2KHeader& Header, int Reduce,
                                 TProgressRec& Progress, TImage& Image) {
    const TRunning running;
    // the samples decoded: each resolution left out takes three quarters of them
    const uint64_t area = (uint64_t{Header.Width} * Header.Height) >> (2 * std::clamp(Reduce, 0, 31));
    const uint64_t samples = area * std::max<size_t>(Header.Precisions.size(), 1);
    // Every component the library gives is at most the image's size; at most three are kept, each
    // sample in the bytes it needs. The memory file takes only what is written (a kept helper's
    // decode: what the earlier decodes that used it wrote, IEKeptHelperOutput), and is mapped by
    // neither process: rows are read through its descriptor (THelperSamples).
    const uint64_t bound = HelperOutputBytes(Header);
    const bool kept = samples <= kKeptSamples;
    const int64_t start = Stream.GetPosition(), size = Stream.GetSize();
    if (start < 0 || size <= start || bound == 0 || bound > SIZE_MAX) return TIEChildOutcome::Failed;
    std::unique_ptr<TIEHelperInput> data = IEHelperInputOf(Stream, size - start);
    if (!data->Valid()) return TIEChildOutcome::Failed;
    std::shared_ptr<TIEHelperOutput> output = kept ? IEKeptHelperOutput(static_cast<size_t>(bound))
                                                   : std::make_shared<TIEHelperOutput>(static_cast<size_t>(bound), /*Mapped=*/false);

    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::J2KDecode;
    request.JP2 = JP2 ? 1 : 0;
    request.Threads = static_cast<uint32_t>(WorkersFor(Header, Reduce));
    request.MemoryLimit = HelperLimit(DecodeBytes(Stream, Header), Header);
    request.J2KReduce = static_cast<uint32_t>(std::max(Reduce, 0));
    const double expected = std::max(static_cast<double>(samples) / gSamplesPerSecond.load(), 0.1);
    const Clock::time_point began = Clock::now();
    Clock::time_point reported = began;
    Progress.Report(0);
    // asked every few milliseconds while the helper decodes: the estimate goes out every beat
    const auto stop = [&] {
        if (IEAbortingOrStopAsked(Progress)) return true;
        const Clock::time_point now = Clock::now();
        if (now - reported >= kBeat) {
            reported = now;
            Progress.Report(Estimate(std::chrono::duration<double>(now - began).count(), expected));
        }
        return false;
    };
    decoderhelper::TJ2KImage reply{};
    const int64_t cpuMs = static_cast<int64_t>(DecodeCpuMs(Header));
    const TIEChildOutcome outcome =
        kept ? IERunKeptDecoderHelper(request, *data, &reply, sizeof reply, output.get(), TimeoutMs(samples), stop, cpuMs)
            : IERunDecoderHelper(request, *data, &reply, sizeof reply, output.get(), TimeoutMs(samples), stop, cpuMs);
    if (outcome != TIEChildOutcome::Succeeded) return outcome;
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (seconds > 0.05) gSamplesPerSecond = static_cast<double>(samples) / seconds;
    Image = ImageOver(reply, std::move(output));
    return Image != nullptr ? TIEChildOutcome::Succeeded : TIEChildOutcome::Failed;
}

} // namespace imaging::j2000

namespace imaging {

int J2000DecodesAside() { return j2000::gRunning.load(); }

} // namespace imaging
