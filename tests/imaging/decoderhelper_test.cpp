// The decoder helper that runs jxrlib and libwmf: decodes from several threads at once give what one
// thread gives, damaged files included, the runner refuses any answer that is not complete, and a
// helper never outlives the decode that started it: a stop kills it, and so does its caller's end.
// The JPEG 2000 helper kept for several decodes: it serves one after another, each with its own
// budget and ceiling; any end but success ends it, a helper gone while it waited fails no decode,
// several threads decode at once, waiting helpers end, and they end with the program.
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/metafile/wmfrender.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/params/ioparams.h"
#include "j2kfixture.h"
#include "magickoracle.h"
#include "metafilefixture.h"
#include "rastercodecs.h"
#include "selfspawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace imaging;
using namespace imaging_test;

namespace {

// What a decode gave: refused, or a size and its pixels.
struct TDecoded {
    bool Refused = true;
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    bool operator==(const TDecoded&) const = default;
};

// Read with the progress record P (its abort flag may be set from another thread).
// What a reader left in B: its 24-bit rows unless it was refused.
TDecoded DecodedOf(TIEBitmap& B, bool Refused) {
    TDecoded d{Refused, B.GetWidth(), B.GetHeight(), {}};
    for (int32_t y = 0; !d.Refused && y < B.GetHeight(); ++y)
        d.Pixels.insert(d.Pixels.end(), B.GetScanLine(y), B.GetScanLine(y) + B.GetWidth() * 3);
    return d;
}

TDecoded ReadHDPhotoWith(const std::vector<uint8_t>& Bytes, TestProgress& p) {
    platform::TMemoryStream s(Bytes);
    TIOParamsVals params;
    TIEBitmap b;
    ReadHDPStream(s, &b, params, p.rec);
    return DecodedOf(b, p.aborting);
}

TDecoded ReadHDPhoto(const std::vector<uint8_t>& Bytes) {
    TestProgress p;
    return ReadHDPhotoWith(Bytes, p);
}

TDecoded DrawWMF(const std::vector<uint8_t>& Bytes) {
    TDecoded d;
    if (!IEWMFSize(Bytes, 96, d.Width, d.Height)) return d;
    std::vector<uint32_t> canvas(size_t(d.Width) * size_t(d.Height), 0x123456);
    d.Refused = !IEDrawWMF(Bytes, canvas.data(), d.Width, d.Height);
    d.Pixels.resize(canvas.size() * 4);
    std::memcpy(d.Pixels.data(), canvas.data(), d.Pixels.size());
    return d;
}

struct TInput {
    std::vector<uint8_t> Bytes;
    std::function<TDecoded(const std::vector<uint8_t>&)> Decode;
};

std::vector<TInput> Inputs() {
    TIEBitmap picture(37, 21, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) picture.SetPixels(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 12), uint8_t(x ^ y)});
    platform::TMemoryStream hdp;
    TIOParamsVals params;
    params.HDP_Lossless = true;
    TestProgress w;
    WriteHDPStream(hdp, picture, params, w.rec);
    const std::string data = std::string(GLIMMER_TESTDATA_DIR) + "/hdphoto/";
    const std::vector<uint8_t> wmf =
        TWMFBuilder(64, 48).FilledRect(0, 0, 32, 48, ColorRef(255, 0, 0)).FilledRect(40, 8, 60, 40, ColorRef(0, 0, 255)).Build();
    return {
        {hdp.Data(), ReadHDPhoto},
        {ReadFileBytes(data + "damaged-container.jxr"), ReadHDPhoto},
        {ReadFileBytes(data + "damaged-entropy.jxr"), ReadHDPhoto},
        {wmf, DrawWMF},
        {std::vector<uint8_t>(wmf.begin(), wmf.begin() + 40), DrawWMF},
    };
}

// Each thread decodes every input a few times; the helper is started from all of them at once.
TEST(DecoderHelper, SeveralThreadsDecodeAsOneThreadDoes) {
    const std::vector<TInput> inputs = Inputs();
    std::vector<TDecoded> alone;
    for (const TInput& i : inputs) alone.push_back(i.Decode(i.Bytes));
    EXPECT_FALSE(alone[0].Refused);
    EXPECT_EQ(alone[0].Width, 37);
    EXPECT_TRUE(alone[1].Refused);
    EXPECT_TRUE(alone[2].Refused);
    EXPECT_FALSE(alone[3].Refused);
    EXPECT_EQ(alone[3].Width, 64);

    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < inputs.size(); ++i)
                    if (!(inputs[i].Decode(inputs[i].Bytes) == alone[i])) ++differing;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(differing.load(), 0);
}

// The helpers sit beside the running executable and are named by absolute path; a request one
// cannot serve, an answer of another length than the task's reply, or none within the time limit
// fails the step.
TEST(DecoderHelper, IncompleteAnswersAreRefused) {
    for (const auto task : {decoderhelper::TTask::HDPhotoHeader, decoderhelper::TTask::WMFSize}) {
        const std::string helper = IEDecoderHelperPath(task);
        ASSERT_FALSE(helper.empty());
        EXPECT_EQ(helper.front(), '/');
        EXPECT_TRUE(std::filesystem::exists(helper)) << helper;
    }

    const std::vector<uint8_t> wmf = TWMFBuilder(64, 48).FilledRect(0, 0, 32, 48, ColorRef(255, 0, 0)).Build();
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::WMFSize;
    request.Dpi = 96;
    uint8_t reply[sizeof(decoderhelper::TWMFSize) + 4] = {};
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof(decoderhelper::TWMFSize), nullptr, 10000),
              TIEChildOutcome::Succeeded);
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof reply, nullptr, 10000), TIEChildOutcome::Failed);
    // No time at all: the helper is killed (and reaped) before it could answer.
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof(decoderhelper::TWMFSize), nullptr, 0),
              TIEChildOutcome::TimedOut);
    EXPECT_EQ(IERunDecoderHelper(request, {}, reply, sizeof(decoderhelper::TWMFSize), nullptr, 10000),
              TIEChildOutcome::Failed);
    request.Task = decoderhelper::TTask(99);
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, 0, nullptr, 10000), TIEChildOutcome::Failed);
    // Pixels asked for without an output to put them in.
    request.Task = decoderhelper::TTask::WMFDraw;
    request.Width = 64, request.Height = 48;
    EXPECT_EQ(IERunDecoderHelper(request, wmf, nullptr, 0, nullptr, 10000), TIEChildOutcome::Failed);
}

// A picture of 4000 x 4000 pixels of one colour: a small file whose decode takes the helper a while.
std::vector<uint8_t> SlowHDPhoto() { return ReadFileBytes(std::string(GLIMMER_TESTDATA_DIR) + "/hdphoto/flat-4000.jxr"); }

// The decoder helpers whose parent is Parent (zombies included); with Decoding, only those past
// their start that have mapped the output to write pixels into. A helper only just started holds the
// output's descriptor already, but has not yet asked to end with its parent.
bool MapsOutput(const std::filesystem::path& Process) {
    std::ifstream maps(Process / "maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/memfd:glimmer-output") != std::string::npos) return true;
    return false;
}

std::vector<pid_t> HelpersOf(pid_t Parent, bool Decoding = false) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        const pid_t parent = pid_t(std::atol(line.c_str() + close + 4));
        if (comm.rfind("glimmerdecoder", 0) != 0 || parent != Parent) continue;
        if (Decoding && !MapsOutput(entry.path())) continue;
        found.push_back(pid_t(std::atol(name.c_str())));
    }
    return found;
}

bool WaitUntil(const std::function<bool()>& Condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A stop asked while the helper decodes, through the thread's stop scope or the progress record's
// abort flag, kills the helper and reaps it: the decode is refused at once and no helper is left.
TEST(DecoderHelper, AStopKillsTheHelper) {
    const std::vector<uint8_t> slow = SlowHDPhoto();
    ASSERT_FALSE(slow.empty());
    for (const bool byFlag : {false, true}) {
        SCOPED_TRACE(byFlag ? "abort flag" : "stop scope");
        std::atomic<bool> stop{false};
        TestProgress progress;
        TDecoded decoded;
        std::thread decode([&] {
            const TIEDecodeStopScope scope([&] { return !byFlag && stop.load(); });
            decoded = ReadHDPhotoWith(slow, progress);
        });
        const bool seen = WaitUntil([] { return !HelpersOf(::getpid(), true).empty(); });
        if (byFlag) progress.aborting = true;  // the flag a component's cancel sets
        stop = true;
        decode.join();
        ASSERT_TRUE(seen);
        EXPECT_TRUE(decoded.Refused);
        EXPECT_EQ(decoded.Width, 0);  // no pixels came: the helper did not finish
        EXPECT_TRUE(HelpersOf(::getpid()).empty());
    }
}

// A small lossless JPEG 2000 code stream of a W x H colour picture, and its pixels.
struct TJ2K {
    std::vector<uint8_t> Bytes, Pixels;
};

TJ2K SmallJ2K(int32_t W, int32_t H, int Seed) {
    TIEBitmap picture(W, H, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            picture.SetPixels(x, y, TRGB{uint8_t(x * 3 + Seed), uint8_t(y * 5 + Seed * 7), uint8_t((x ^ y) + Seed * 31)});
    platform::TMemoryStream s;
    TIOParamsVals params;
    params.J2000_Rate = 1;  // lossless
    TestProgress p;
    WriteJ2000Stream(s, &picture, params, p.rec, TIEJ2000Format::CodeStream);
    TJ2K j2k{s.Data(), {}};
    for (int32_t y = 0; y < H; ++y) j2k.Pixels.insert(j2k.Pixels.end(), picture.GetScanLine(y), picture.GetScanLine(y) + W * 3);
    return j2k;
}

TDecoded ReadJ2KWith(const std::vector<uint8_t>& Bytes, TestProgress& p) {
    platform::TMemoryStream s(Bytes);
    TIOParamsVals params;
    TIEBitmap b;
    ReadJ2000Stream(s, &b, params, p.rec, false);
    return DecodedOf(b, p.aborting);
}

TDecoded ReadJ2K(const std::vector<uint8_t>& Bytes) {
    TestProgress p;
    return ReadJ2KWith(Bytes, p);
}

// 577 bytes whose packets (16 tiles of 65,535 layers of 1 x 1 precincts, a POC of 31 progressions)
// cost the library seconds: refused once it has spent its small picture's budget.
std::vector<uint8_t> CostlyPackets() {
    return imaging_test::EmptyTilesStream({.Width = 32, .Height = 32, .TileWidth = 8, .TileHeight = 8, .Levels = 0,
                                           .DataBytes = 4, .Byte = 1, .Layers = 65535, .Progressions = 31,
                                           .OnePixelPrecincts = true});
}

bool IsZombie(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Processor milliseconds a process has spent so far.
int64_t CpuMsOf(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    int64_t user = 0, system = 0;
    for (int i = 3; i <= 15 && (fields >> field); ++i) {
        if (i == 14) user = std::atoll(field.c_str());
        if (i == 15) system = std::atoll(field.c_str());
    }
    return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Each test starts with no helper waiting from another one.
class KeptDecoderHelper : public ::testing::Test {
protected:
    void SetUp() override {
        IEEndKeptDecoderHelpers();
        ASSERT_TRUE(HelpersOf(::getpid()).empty());
    }
    void TearDown() override { IEEndKeptDecoderHelpers(); }
};

// A small picture's decode leaves its helper waiting, and the next decode is that helper's, also
// when the thread whose decode started it has ended (a helper ends with the thread that started it).
TEST_F(KeptDecoderHelper, ServesOneDecodeAfterAnotherAndOutlivesTheThreadThatAskedForIt) {
    const TJ2K first = SmallJ2K(160, 120, 1), second = SmallJ2K(97, 61, 2);
    TDecoded decoded;
    std::thread([&] { decoded = ReadJ2K(first.Bytes); }).join();
    EXPECT_FALSE(decoded.Refused);
    EXPECT_EQ(decoded.Pixels, first.Pixels);
    const std::vector<pid_t> waiting = HelpersOf(::getpid());
    ASSERT_EQ(waiting.size(), 1u);
    decoded = ReadJ2K(second.Bytes);
    EXPECT_FALSE(decoded.Refused);
    EXPECT_EQ(decoded.Width, 97);
    EXPECT_EQ(decoded.Pixels, second.Pixels);
    EXPECT_EQ(HelpersOf(::getpid()), waiting) << "the helper of the first decode served the second";
}

// A decode over its budget or stopped while the helper decodes, or a helper killed from outside
// while it waits: the helper is ended and reaped, never asked again, and the next good file decodes
// (a helper gone before it took the request is replaced by a new one for that same decode).
TEST_F(KeptDecoderHelper, AHelperEndedOtherwiseThanBySuccessIsNotUsedAgainAndFailsNoGoodFile) {
    const TJ2K good = SmallJ2K(64, 48, 3);
    const std::vector<uint8_t> costly = CostlyPackets();
    const struct {
        const char* Name;
        std::function<void(pid_t)> End;  // ends the decode after the waiting helper's, or that helper
    } cases[] = {
        {"over its budget", [&](pid_t) { EXPECT_TRUE(ReadJ2K(costly).Refused); }},
        {"stopped while it decodes",
         [&](pid_t) {
             TestProgress p;
             p.rec.fOnProgress = [&](void*, int32_t Percent) {
                 if (J2000DecodesAside() > 0 && Percent > 0) p.aborting = true;
             };
             EXPECT_TRUE(ReadJ2KWith(costly, p).Refused);
         }},
        {"killed while it waits",
         [&](pid_t Helper) {
             ASSERT_EQ(::kill(Helper, SIGKILL), 0);
             ASSERT_TRUE(WaitUntil([&] { return IsZombie(Helper); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(ReadJ2K(good.Bytes).Refused);
        const std::vector<pid_t> waiting = HelpersOf(::getpid());
        ASSERT_EQ(waiting.size(), 1u);
        c.End(waiting[0]);
        const TDecoded next = ReadJ2K(good.Bytes);
        EXPECT_FALSE(next.Refused);
        EXPECT_EQ(next.Pixels, good.Pixels);
        const std::vector<pid_t> after = HelpersOf(::getpid());
        EXPECT_EQ(std::count(after.begin(), after.end(), waiting[0]), 0) << "ended, reaped and not asked again";
        EXPECT_EQ(after.size(), 1u) << "the new helper waits";
        IEEndKeptDecoderHelpers();
    }
}

// Each decode a kept helper serves has its own processor budget, counted from its start, and its
// own memory ceiling: what the helper spent or was allowed for earlier decodes does not carry over.
TEST_F(KeptDecoderHelper, EachDecodeHasItsOwnBudgetAndCeiling) {
    // noise, so that the lossless decode costs processor time
    TIEBitmap noise(1024, 1024, TIEPixelFormat::ie24RGB);
    uint32_t state = 12345;
    for (int32_t y = 0; y < 1024; ++y) {
        uint8_t* row = noise.GetScanLine(y);
        for (int32_t x = 0; x < 3 * 1024; ++x) row[x] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    }
    platform::TMemoryStream costly;
    TIOParamsVals params;
    params.J2000_Rate = 1;
    TestProgress p;
    WriteJ2000Stream(costly, &noise, params, p.rec, TIEJ2000Format::CodeStream);
    const TJ2K small = SmallJ2K(64, 48, 4);
    const auto run = [](const std::vector<uint8_t>& Bytes, uint64_t Outputs, uint64_t MemoryLimit, int64_t CpuMs) {
        decoderhelper::TRequest request;
        request.Task = decoderhelper::TTask::J2KDecode;
        request.MemoryLimit = MemoryLimit;
        TIEHelperOutput output(Outputs, /*Mapped=*/false);
        decoderhelper::TJ2KImage reply{};
        const TIEHelperInput data(Bytes.data(), Bytes.size());
        return IERunKeptDecoderHelper(request, data, &reply, sizeof reply, &output, 60000, {}, CpuMs);
    };
    ASSERT_EQ(run(costly.Data(), 3 * 1024 * 1024, 0, 0), TIEChildOutcome::Succeeded);
    const std::vector<pid_t> waiting = HelpersOf(::getpid());
    ASSERT_EQ(waiting.size(), 1u);
    const int64_t spent = CpuMsOf(waiting[0]);
    ASSERT_GE(spent, 40) << "the first decode spent a budget's worth";
    // a budget below what the helper has spent in all, far above what this decode takes
    EXPECT_EQ(run(small.Bytes, 3 * 64 * 48, 0, spent / 2), TIEChildOutcome::Succeeded);
    EXPECT_EQ(HelpersOf(::getpid()), waiting);
    // a ceiling below what the picture's samples need fails its decode, and the next one has its own
    EXPECT_EQ(run(costly.Data(), 3 * 1024 * 1024, uint64_t{8} << 20, 0), TIEChildOutcome::Failed);
    EXPECT_EQ(run(costly.Data(), 3 * 1024 * 1024, uint64_t{256} << 20, 0), TIEChildOutcome::Succeeded);
}

// The descriptors open in this process.
std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) open.push_back(entry.path().filename());
    std::sort(open.begin(), open.end());
    return open;
}

// The helpers' output files this process has mapped.
size_t OutputsMapped() {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find("glimmer-output") != std::string::npos;
    return count;
}

// Threads decode at once, each with a helper of its own: every decode gives its picture, no more
// helpers wait afterwards than decoded at once, and once they have ended no descriptor is left open
// and no output mapped.
TEST_F(KeptDecoderHelper, SeveralThreadsDecodeAtOnce) {
    const std::vector<std::string> before = OpenDescriptors();
    const std::vector<TJ2K> pictures = {SmallJ2K(160, 120, 5), SmallJ2K(33, 200, 6), SmallJ2K(300, 17, 7)};
    constexpr int kThreads = 6;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                const TJ2K& picture = pictures[size_t(t + round) % pictures.size()];
                const TDecoded d = ReadJ2K(picture.Bytes);
                if (d.Refused || d.Pixels != picture.Pixels) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(HelpersOf(::getpid()).size(), size_t(kThreads));
    IEEndKeptDecoderHelpers();
    EXPECT_TRUE(HelpersOf(::getpid()).empty());
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(OutputsMapped(), 0u);
}

// A helper that waits ends a few seconds after its last decode, reaped, and the output kept for the
// next decode is let go with it: nothing stays for the program's life after one thumbnail.
TEST_F(KeptDecoderHelper, WaitingHelpersEnd) {
    const std::vector<std::string> before = OpenDescriptors();
    ASSERT_FALSE(ReadJ2K(SmallJ2K(64, 48, 8).Bytes).Refused);
    ASSERT_FALSE(HelpersOf(::getpid()).empty());
    EXPECT_EQ(OutputsMapped(), 1u);
    EXPECT_TRUE(WaitUntil([] { return HelpersOf(::getpid()).empty(); }));
    EXPECT_TRUE(WaitUntil([] { return OutputsMapped() == 0; }));
    EXPECT_EQ(OpenDescriptors(), before);
}

// How the child of AHelperEndsWithItsParent ends its part.
constexpr const char* kDecoding = "decoding", *kKeptKilled = "kept-killed", *kKeptQuits = "kept-quits";

// Run by AHelperEndsWithItsParent in a child process: starts a decode, tells its helper's id and
// dies as a crash would, without a word to the helper; or decodes a small JPEG 2000 picture, tells
// its waiting helper's id and dies so, or quits.
TEST(DecoderHelperChild, StartsADecodeAndDies) {
    const char* mode = std::getenv("GLIMMER_DECODE_THEN_DIE");
    if (mode == nullptr) GTEST_SKIP() << "runs only as the child of AHelperEndsWithItsParent";
    std::vector<pid_t> helpers;
    if (std::strcmp(mode, kDecoding) == 0) {
        const std::vector<uint8_t> slow = SlowHDPhoto();
        std::thread([&slow] { ReadHDPhoto(slow); }).detach();
        ASSERT_TRUE(WaitUntil([&] { return !(helpers = HelpersOf(::getpid(), true)).empty(); }));
    } else {
        std::thread([] { ReadJ2K(SmallJ2K(64, 48, 9).Bytes); }).join();
        helpers = HelpersOf(::getpid());
        ASSERT_FALSE(helpers.empty());
    }
    std::printf("helper %d\n", int(helpers.front()));
    std::fflush(stdout);
    if (std::strcmp(mode, kKeptQuits) == 0) std::exit(0);
    ::kill(::getpid(), SIGKILL);
}

// A program that ends while its helper decodes (killed, crashed, or ended with _exit by a quit)
// takes the helper with it: this test adopts the orphan and sees it killed, not ending its decode.
// A kept helper waiting for a decode ends too, whether the program is killed or quits.
TEST(DecoderHelper, AHelperEndsWithItsParent) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct TRestore {
        ~TRestore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } restore;
    for (const char* mode : {kDecoding, kKeptKilled, kKeptQuits}) {
        SCOPED_TRACE(mode);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // The child runs that one test, whatever this run's googletest settings are.
        std::vector<std::string> settings;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "GTEST_", 6) != 0) settings.emplace_back(*e);
        settings.emplace_back(std::string("GLIMMER_DECODE_THEN_DIE=") + mode);
        const pid_t child = imaging_test::SpawnThisTest("DecoderHelperChild.StartsADecodeAndDies", settings, out[1]);
        ::close(out[1]);
        ASSERT_GT(child, 0);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) said.append(buffer, size_t(n));
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (mode == kKeptQuits) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        else EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << said;
        const size_t at = said.find("helper ");
        ASSERT_NE(at, std::string::npos) << said;
        const pid_t helper = pid_t(std::atol(said.c_str() + at + 7));
        ASSERT_GT(helper, 0);
        if (mode == kKeptQuits) {
            // the quitting program ended and reaped it
            EXPECT_TRUE(::kill(helper, 0) != 0 && errno == ESRCH) << "the helper outlived the program";
            continue;
        }
        // Its parent gone, the helper is this process's child now.
        ASSERT_EQ(::waitpid(helper, &status, 0), helper);
        if (mode == kDecoding) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper went on decoding alone";
    }
}

} // namespace
