#include "imaging/codecs/childprocess.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iestreams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace imaging {

namespace {

// A descriptor that closes itself.
struct TFd {
    int Value = -1;
    TFd() = default;
    explicit TFd(int V) : Value(V) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    void Reset(int V = -1) {
        if (Value >= 0) ::close(Value);
        Value = V;
    }
};

// How often a running helper's caller asks its stop: a stopped decode ends within this.
constexpr int64_t kAskStopEveryMs = 20;

// A copy of Fd numbered above the helper's fixed descriptors, so that placing them there in the
// child never overwrites one still to be placed. Close-on-exec: no other child started meanwhile
// by another thread inherits it.
int AboveFixed(int Fd) { return Fd < 0 ? -1 : ::fcntl(Fd, F_DUPFD_CLOEXEC, decoderhelper::kDataFd + 1); }

// A memory file that Write has filled, or -1.
template <class TWrite>
int MemoryFile(const char* Name, TWrite&& Write) {
    TFd file(::memfd_create(Name, MFD_CLOEXEC));
    return file.Value >= 0 && Write(file.Value) ? AboveFixed(file.Value) : -1;
}

class TSpawnSetup {
public:
    TSpawnSetup() {
        FOk = ::posix_spawn_file_actions_init(&Actions) == 0;
        FOk = ::posix_spawnattr_init(&Attributes) == 0 && FOk;
    }
    ~TSpawnSetup() {
        ::posix_spawn_file_actions_destroy(&Actions);
        ::posix_spawnattr_destroy(&Attributes);
    }
    bool Ok() const { return FOk; }
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;

private:
    bool FOk;
};

// The descriptor of the open file that Stream reads (through buffered views too), with Offset moved
// from Stream's positions to the file's; -1 when it reads no file.
int FileBehind(platform::TStream& Stream, int64_t& Offset) {
    if (auto* view = dynamic_cast<TIEBufferedReadStream*>(&Stream)) {
        Offset += view->SourceOffset();
        return FileBehind(view->Source(), Offset);
    }
    auto* file = dynamic_cast<platform::THandleStream*>(&Stream);
    return file != nullptr ? file->Handle() : -1;
}

} // namespace

std::unique_ptr<TIEHelperInput> IEHelperInputOf(platform::TStream& Stream, int64_t Size) {
    const int64_t base = Stream.GetPosition();
    int64_t offset = base;
    const int fd = FileBehind(Stream, offset);
    std::unique_ptr<TIEHelperInput> data =
        fd >= 0 ? std::make_unique<TIEHelperInput>(fd, offset, Size) : std::make_unique<TIEHelperInput>(Stream, Size);
    Stream.SetPosition(base + Size);
    return data;
}

TIEHelperOutput::TIEHelperOutput(size_t Size, bool Mapped) : FSize(Size) {
    TFd file(::memfd_create("glimmer-output", MFD_CLOEXEC));
    if (file.Value < 0 || Size == 0 || ::ftruncate(file.Value, off_t(Size)) != 0) return;
    void* p = Mapped ? ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Value, 0) : nullptr;
    if (p == MAP_FAILED) return;
    FHandle = AboveFixed(file.Value);
    if (FHandle < 0) {
        if (p != nullptr) ::munmap(p, Size);
        return;
    }
    FData = static_cast<uint8_t*>(p);
}

TIEHelperInput::TIEHelperInput(const void* Bytes, size_t Size) : FSize(int64_t(Size)) {
    FHandle = MemoryFile("glimmer-data", [&](int Fd) { return decoderhelper::WriteAll(Fd, Bytes, Size); });
}

TIEHelperInput::TIEHelperInput(platform::TStream& Stream, int64_t Size) : FSize(Size) {
    FHandle = MemoryFile("glimmer-data", [&](int Fd) {
        std::vector<uint8_t> block(size_t(std::min<int64_t>(Size, 1 << 20)));
        for (int64_t left = Size; left > 0;) {
            const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
            if (Stream.Read(block.data(), n) != n || !decoderhelper::WriteAll(Fd, block.data(), size_t(n))) return false;
            left -= n;
        }
        return true;
    });
}

TIEHelperInput::TIEHelperInput(int Fd, int64_t Offset, int64_t Size)
    : FHandle(AboveFixed(Fd)), FOffset(Offset), FSize(Size) {}

TIEHelperInput::~TIEHelperInput() {
    if (FHandle >= 0) ::close(FHandle);
}

TIEHelperOutput::~TIEHelperOutput() {
    if (FData != nullptr) ::munmap(FData, FSize);
    if (FHandle >= 0) ::close(FHandle);
}

std::string IEDecoderHelperPath(decoderhelper::TTask Task) {
    static const std::string folder = [] {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string p = n > 0 ? std::string(exe, size_t(n)) : std::string();
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    }();
    return folder.empty() ? folder : folder + decoderhelper::ProgramFor(Task);
}

TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const std::vector<uint8_t>& Bytes, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop) {
    if (Bytes.empty()) return TIEChildOutcome::Failed;
    const TIEHelperInput data(Bytes.data(), Bytes.size());
    return IERunDecoderHelper(Request, data, Reply, ReplySize, Output, TimeoutMs, Stop);
}

TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop) {
    return IERunDecoderHelper(Request, Data, Reply, ReplySize, Output, TimeoutMs, Stop, 0);
}

TIEChildOutcome IERunDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                   size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                   const std::function<bool()>& Stop, int64_t CpuMs) {
    using namespace decoderhelper;
    const std::string program = IEDecoderHelperPath(Request.Task);
    if (program.empty() || !Data.Valid() || (Output != nullptr && !Output->Valid()))
        return TIEChildOutcome::Failed;
    Request.Magic = kMagic;
    Request.Parent = int32_t(::getpid());
    Request.DataOffset = uint64_t(Data.Offset());
    Request.DataSize = uint64_t(Data.Size());
    Request.OutputSize = Output != nullptr ? Output->Size() : 0;
    TFd request(MemoryFile("glimmer-request", [&](int Fd) { return WriteAll(Fd, &Request, sizeof Request); }));
    int pipeEnds[2];
    if (request.Value < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) return TIEChildOutcome::Failed;
    TFd replyRead(pipeEnds[0]), replyWrite(AboveFixed(pipeEnds[1]));
    ::close(pipeEnds[1]);

    TSpawnSetup setup;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The helper starts with no signal blocked or ignored, its output silenced (the libraries
    // print their complaints) and nothing open but its own descriptors.
    bool ready = setup.Ok() && replyWrite.Value >= 0 &&
                 ::posix_spawnattr_setflags(&setup.Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                 ::posix_spawnattr_setsigmask(&setup.Attributes, &none) == 0 &&
                 ::posix_spawnattr_setsigdefault(&setup.Attributes, &all) == 0 &&
                 ::posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&setup.Actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&setup.Actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&setup.Actions, replyWrite.Value, kReplyFd) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&setup.Actions, request.Value, kRequestFd) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&setup.Actions, Data.Handle(), kDataFd) == 0;
    if (ready && Output != nullptr) ready = ::posix_spawn_file_actions_adddup2(&setup.Actions, Output->Handle(), kOutputFd) == 0;
    if (ready) ready = ::posix_spawn_file_actions_addclosefrom_np(&setup.Actions, kDataFd + 1) == 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (!ready || ::posix_spawn(&pid, program.c_str(), &setup.Actions, &setup.Attributes, argv, environ) != 0)
        return TIEChildOutcome::Failed;
    replyWrite.Reset();  // the helper's end: the pipe reports its end of file when the helper ends
    // The helper's processor time, all its threads together: the system's clock of the process.
    clockid_t cpuClock{};
    const bool budgeted = CpuMs > 0 && ::clock_getcpuclockid(pid, &cpuClock) == 0;
    const auto overBudget = [&] {
        timespec used{};
        return budgeted && ::clock_gettime(cpuClock, &used) == 0 &&
               int64_t(used.tv_sec) * 1000 + used.tv_nsec / 1000000 > CpuMs;
    };

    // The reply until the helper closes the pipe by ending, the time is up or a stop is asked.
    const auto stopAsked = [&Stop] { return Stop ? Stop() : TIEDecodeStopScope::StopAsked(); };
    std::vector<uint8_t> reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    bool ended = false, timedOut = false, stopped = false, spent = false;
    while (!ended && !timedOut && !(stopped = stopAsked()) && !(spent = overBudget())) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        timedOut = left.count() <= 0;
        pollfd p{replyRead.Value, POLLIN, 0};
        const int r = timedOut ? 0 : ::poll(&p, 1, int(std::min<int64_t>(left.count(), kAskStopEveryMs)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(replyRead.Value, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || reply.size() + size_t(n) > ReplySize) break;
        ended = n == 0;
        reply.insert(reply.end(), buffer, buffer + n);
    }
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (stopped) return TIEChildOutcome::Stopped;
    if (spent) return TIEChildOutcome::OverBudget;
    if (timedOut) return TIEChildOutcome::TimedOut;
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.size() != ReplySize)
        return TIEChildOutcome::Failed;
    if (ReplySize > 0) std::memcpy(Reply, reply.data(), ReplySize);
    return TIEChildOutcome::Succeeded;
}

} // namespace imaging
