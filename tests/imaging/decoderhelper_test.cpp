// The decoder helper that runs jxrlib and libwmf: decodes from several threads at once give what one
// thread gives, damaged files included, the runner refuses any answer that is not complete, and a
// helper never outlives the decode that started it: a stop kills it, and so does its caller's end.
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/codecs/metafile/wmfrender.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/params/ioparams.h"
#include "magickoracle.h"
#include "metafilefixture.h"
#include "rastercodecs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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
TDecoded ReadHDPhotoWith(const std::vector<uint8_t>& Bytes, TestProgress& p) {
    platform::TMemoryStream s(Bytes);
    TIOParamsVals params;
    TIEBitmap b;
    ReadHDPStream(s, &b, params, p.rec);
    TDecoded d{p.aborting, b.GetWidth(), b.GetHeight(), {}};
    for (int32_t y = 0; !d.Refused && y < b.GetHeight(); ++y)
        d.Pixels.insert(d.Pixels.end(), b.GetScanLine(y), b.GetScanLine(y) + b.GetWidth() * 3);
    return d;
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

// Run by AHelperEndsWithItsParent in a child process: starts a decode, tells its helper's id and
// dies as a crash would, without a word to the helper.
TEST(DecoderHelperChild, StartsADecodeAndDies) {
    if (std::getenv("GLIMMER_DECODE_THEN_DIE") == nullptr) GTEST_SKIP() << "runs only as the child of AHelperEndsWithItsParent";
    const std::vector<uint8_t> slow = SlowHDPhoto();
    std::thread([&slow] { ReadHDPhoto(slow); }).detach();
    std::vector<pid_t> helpers;
    ASSERT_TRUE(WaitUntil([&] { return !(helpers = HelpersOf(::getpid(), true)).empty(); }));
    std::printf("helper %d\n", int(helpers.front()));
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

// A program that ends while its helper decodes (killed, crashed, or ended with _exit by a quit)
// takes the helper with it: this test adopts the orphan and sees it killed, not ending its decode.
TEST(DecoderHelper, AHelperEndsWithItsParent) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct TRestore {
        ~TRestore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } restore;
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The child runs that one test, whatever this run's googletest settings are.
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0) settings.emplace_back(*e);
    settings.emplace_back("GLIMMER_DECODE_THEN_DIE=1");
    std::vector<char*> env;
    for (std::string& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DecoderHelperChild.StartsADecodeAndDies";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) said.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << said;
    const size_t at = said.find("helper ");
    ASSERT_NE(at, std::string::npos) << said;
    const pid_t helper = pid_t(std::atol(said.c_str() + at + 7));
    ASSERT_GT(helper, 0);
    // Its parent gone, the helper is this process's child now.
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the helper went on decoding alone";
}

} // namespace
