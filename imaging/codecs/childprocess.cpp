#include "imaging/codecs/childprocess.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iestreams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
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
    // The helper starts with no signal blocked or ignored, its output silenced (the libraries
    // print their complaints) and nothing open but its own descriptors.
    TSpawnSetup() {
        FOk = ::posix_spawn_file_actions_init(&Actions) == 0;
        FOk = ::posix_spawnattr_init(&Attributes) == 0 && FOk;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        FOk = FOk && ::posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
              ::posix_spawnattr_setsigmask(&Attributes, &none) == 0 &&
              ::posix_spawnattr_setsigdefault(&Attributes, &all) == 0 &&
              ::posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
              ::posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
              ::posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0) == 0;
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

// What a helper's caller watches while it waits for an answer: its stop (Stop, or the thread's
// TIEDecodeStopScope when empty), its time limit and the helper's processor time (all its threads
// together: the system's clock of the process) against a budget.
class TWatch {
public:
    TWatch(int TimeoutMs, const std::function<bool()>& Stop)
        : FDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs)), FStop(Stop) {}
    // Counts Pid's processor time against CpuMs (0: no bound), from its start or, FromNow, from here.
    void Budget(pid_t Pid, int64_t CpuMs, bool FromNow) {
        FBudgeted = CpuMs > 0 && ::clock_getcpuclockid(Pid, &FClock) == 0;
        FCpuMs = CpuMs;
        FBase = FBudgeted && FromNow ? Used() : 0;
    }
    bool StopAsked() const { return FStop ? FStop() : TIEDecodeStopScope::StopAsked(); }
    bool Spent() const { return FBudgeted && Used() - FBase > FCpuMs; }
    // Milliseconds left of the time limit, rounded up: none left at 0 or below.
    int64_t LeftMs() const {
        return std::chrono::ceil<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now()).count();
    }

private:
    int64_t Used() const {
        timespec used{};
        return ::clock_gettime(FClock, &used) == 0 ? int64_t(used.tv_sec) * 1000 + used.tv_nsec / 1000000 : 0;
    }
    std::chrono::steady_clock::time_point FDeadline;
    const std::function<bool()>& FStop;
    clockid_t FClock{};
    bool FBudgeted = false;
    int64_t FCpuMs = 0, FBase = 0;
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

// What the runner fills in of a request: who asks, where the data lie and how large the output is.
void Address(decoderhelper::TRequest& Request, const TIEHelperInput& Data, const TIEHelperOutput* Output) {
    Request.Magic = decoderhelper::kMagic;
    Request.Parent = int32_t(::getpid());
    Request.DataOffset = uint64_t(Data.Offset());
    Request.DataSize = uint64_t(Data.Size());
    Request.OutputSize = Output != nullptr ? Output->Size() : 0;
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

namespace {
// The pool of IEKeptHelperOutput, kept with the kept helpers (below).
void GiveBackOutput(int Fd, uint64_t Capacity, uint8_t* Map);
} // namespace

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
    if (FCapacity > 0) {
        GiveBackOutput(FHandle, FCapacity, FData);
        return;
    }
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
    Address(Request, Data, Output);
    TFd request(MemoryFile("glimmer-request", [&](int Fd) { return WriteAll(Fd, &Request, sizeof Request); }));
    int pipeEnds[2];
    if (request.Value < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) return TIEChildOutcome::Failed;
    TFd replyRead(pipeEnds[0]), replyWrite(AboveFixed(pipeEnds[1]));
    ::close(pipeEnds[1]);

    TSpawnSetup setup;
    bool ready = setup.Ok() && replyWrite.Value >= 0 &&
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
    TWatch watch(TimeoutMs, Stop);
    watch.Budget(pid, CpuMs, /*FromNow=*/false);

    // The reply until the helper closes the pipe by ending, the time is up or a stop is asked.
    std::vector<uint8_t> reply;
    bool ended = false, timedOut = false, stopped = false, spent = false;
    while (!ended && !timedOut && !(stopped = watch.StopAsked()) && !(spent = watch.Spent())) {
        const int64_t left = watch.LeftMs();
        timedOut = left <= 0;
        pollfd p{replyRead.Value, POLLIN, 0};
        const int r = timedOut ? 0 : ::poll(&p, 1, int(std::min<int64_t>(left, kAskStopEveryMs)));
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

namespace {

// ---- Helpers kept for several decodes ----------------------------------------------------------

using TClock = std::chrono::steady_clock;

// A kept helper: its process and the caller's end of its channel.
struct TKept {
    std::string Program;
    pid_t Pid = -1;
    int Channel = -1;
    TClock::time_point Since;  // waiting since
};

// Kills Helper (it may have ended already), closes its channel and reaps it.
void EndKept(const TKept& Helper) {
    ::kill(Helper.Pid, SIGKILL);
    ::close(Helper.Channel);
    int status = 0;
    while (::waitpid(Helper.Pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts Helper.Program to serve on a channel (helperprotocol.h).
bool StartKept(TKept& Helper) {
    using namespace decoderhelper;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    TFd mine(ends[0]), theirs(AboveFixed(ends[1]));
    ::close(ends[1]);
    TSpawnSetup setup;
    const bool ready = setup.Ok() && mine.Value >= 0 && theirs.Value >= 0 &&
                       ::posix_spawn_file_actions_adddup2(&setup.Actions, theirs.Value, kChannelFd) == 0 &&
                       ::posix_spawn_file_actions_addclosefrom_np(&setup.Actions, kChannelFd + 1) == 0;
    char* argv[] = {const_cast<char*>(Helper.Program.c_str()), const_cast<char*>(kServe), nullptr};
    if (!ready || ::posix_spawn(&Helper.Pid, Helper.Program.c_str(), &setup.Actions, &setup.Attributes, argv, environ) != 0)
        return false;
    Helper.Channel = mine.Value;
    mine.Value = -1;
    return true;
}

// An output of IEKeptHelperOutput: its memory file of Capacity bytes, mapped whole at Map.
struct TOutput {
    int Fd;
    uint64_t Capacity;
    uint8_t* Map;
    // unmaps it (the file stays open, to be grown and mapped again)
    void Unmap() {
        if (Map != nullptr) ::munmap(Map, size_t(Capacity));
        Map = nullptr;
        Capacity = 0;
    }
    void Release() {
        Unmap();
        ::close(Fd);
    }
};

// The helpers of the process that wait for a decode, and the thread that starts every kept helper:
// a helper is killed when the thread that started it ends (PR_SET_PDEATHSIG), and the threads that
// decode come and go, so this one lives while any kept helper does (and ends after the last).
class TKeptHelpers {
public:
    // A helper waiting for Program's task (the one given back last), or, when there is none or
    // New, a new one; false when none could be started.
    bool Take(const std::string& Program, bool New, TKept& Helper) {
        std::unique_lock lock(FLock);
        if (!New) {
            for (auto it = FWaiting.rbegin(); it != FWaiting.rend(); ++it) {
                if (it->Program != Program) continue;
                Helper = *it;
                FWaiting.erase(std::next(it).base());
                return true;
            }
        }
        if (!FStarterRuns) {
            try {
                std::thread([this] { Starter(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            FStarterRuns = true;
        }
        TStart start;
        start.Program = Program;
        FStarts.push_back(&start);
        FWake.notify_all();
        FStarted.wait(lock, [&] { return start.Done; });
        if (start.Helper.Pid < 0) return false;
        Helper = start.Helper;
        return true;
    }

    // A free output of at least Size bytes (Capacity: its file's size, grown to Size when smaller; the
    // one last given back that holds Size, else the largest), or a new one, mapped whole for reading
    // at Map; -1 when none could be had.
    int TakeOutput(uint64_t Size, uint64_t& Capacity, uint8_t*& Map) {
        TOutput taken{-1, 0, nullptr};
        {
            std::lock_guard lock(FLock);
            auto best = FOutputs.rend();
            for (auto it = FOutputs.rbegin(); it != FOutputs.rend(); ++it) {
                if (it->Capacity >= Size) {
                    best = it;
                    break;
                }
                if (best == FOutputs.rend() || it->Capacity > best->Capacity) best = it;
            }
            if (best != FOutputs.rend()) {
                taken = *best;
                FOutputs.erase(std::next(best).base());
            }
        }
        if (taken.Fd < 0) taken.Fd = MemoryFile("glimmer-output", [](int) { return true; });
        if (taken.Fd >= 0 && taken.Capacity < Size) {
            taken.Unmap();
            void* p = Size <= SIZE_MAX && Size <= uint64_t(std::numeric_limits<off_t>::max()) &&
                              ::ftruncate(taken.Fd, off_t(Size)) == 0
                          ? ::mmap(nullptr, size_t(Size), PROT_READ, MAP_SHARED, taken.Fd, 0)
                          : MAP_FAILED;
            if (p == MAP_FAILED) {
                ::close(taken.Fd);
                return -1;
            }
            taken.Capacity = Size;
            taken.Map = static_cast<uint8_t*>(p);
        }
        Capacity = taken.Capacity;
        Map = taken.Map;
        return taken.Fd;
    }

    // An output whose last owner let go: it waits for the next decode while a kept helper lives and
    // fewer wait than kept helpers may, else it is closed.
    void GiveBackOutput(TOutput Output) {
        {
            std::lock_guard lock(FLock);
            if (FLive > 0 && !FClosed && FOutputs.size() < size_t(FMostUnderWay)) {
                FOutputs.push_back(Output);
                return;
            }
        }
        Output.Release();
    }

    // Helper after a decode: kept waiting while fewer wait than the most decodes that were under
    // way at once since the kept helpers last all ended, else ended.
    void GiveBack(TKept Helper) {
        {
            std::lock_guard lock(FLock);
            if (!FClosed && FWaiting.size() < size_t(FMostUnderWay)) {
                Helper.Since = TClock::now();
                FWaiting.push_back(std::move(Helper));
                FWake.notify_all();
                return;
            }
        }
        End(Helper);
    }

    // Kills and reaps Helper, which was taken.
    void End(const TKept& Helper) {
        EndKept(Helper);
        std::lock_guard lock(FLock);
        if (--FLive == 0) FWake.notify_all();
    }

    // Ends every waiting helper and closes the free outputs; Close: none is kept from now on (the
    // process ends).
    void EndWaiting(bool Close) {
        std::vector<TKept> ending;
        std::vector<TOutput> outputs;
        {
            std::lock_guard lock(FLock);
            FClosed = FClosed || Close;
            ending.swap(FWaiting);
            outputs.swap(FOutputs);
        }
        for (const TKept& h : ending) End(h);
        for (TOutput& o : outputs) o.Release();
    }

    // A decode under way for as long as it lives.
    struct TUnderWay {
        TKeptHelpers& Helpers;
        explicit TUnderWay(TKeptHelpers& H) : Helpers(H) {
            std::lock_guard lock(Helpers.FLock);
            Helpers.FMostUnderWay = std::max(Helpers.FMostUnderWay, ++Helpers.FUnderWay);
        }
        ~TUnderWay() {
            std::lock_guard lock(Helpers.FLock);
            --Helpers.FUnderWay;
        }
    };

private:
    static constexpr auto kIdle = std::chrono::milliseconds(kKeptHelperIdleMs);

    struct TStart {
        std::string Program;
        TKept Helper;
        bool Done = false;
    };

    // The starting thread: starts the helpers asked for, ends those that waited too long, and
    // returns once no kept helper lives.
    void Starter() {
        std::unique_lock lock(FLock);
        for (;;) {
            if (!FStarts.empty()) {
                TStart* start = FStarts.front();
                FStarts.pop_front();
                lock.unlock();
                start->Helper.Program = start->Program;
                if (!StartKept(start->Helper)) start->Helper.Pid = -1;
                lock.lock();
                if (start->Helper.Pid >= 0) ++FLive;
                start->Done = true;
                FStarted.notify_all();
                continue;
            }
            const TClock::time_point now = TClock::now();
            std::vector<TKept> expired;
            TClock::time_point next = TClock::time_point::max();
            for (auto it = FWaiting.begin(); it != FWaiting.end();) {
                if (now - it->Since >= kIdle) {
                    expired.push_back(std::move(*it));
                    it = FWaiting.erase(it);
                } else {
                    next = std::min(next, it->Since + kIdle);
                    ++it;
                }
            }
            if (!expired.empty()) {
                lock.unlock();
                for (const TKept& h : expired) EndKept(h);
                lock.lock();
                FLive -= int(expired.size());
                continue;
            }
            if (FLive == 0) {
                FStarterRuns = false;
                FMostUnderWay = FUnderWay;
                for (TOutput& o : FOutputs) o.Release();
                FOutputs.clear();
                return;
            }
            if (next == TClock::time_point::max()) FWake.wait(lock);
            else FWake.wait_until(lock, next);
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;     // the starting thread's: a start asked, a helper given back or ended
    std::condition_variable FStarted;  // a start done
    std::deque<TStart*> FStarts;
    std::vector<TKept> FWaiting;
    std::vector<TOutput> FOutputs;  // free outputs, the one given back last at the end
    int FLive = 0;      // kept helpers alive: waiting or taken
    int FUnderWay = 0, FMostUnderWay = 0;  // kept decodes under way, and the most at once
    bool FStarterRuns = false, FClosed = false;
};

TKeptHelpers& KeptHelpers() {
    // never destroyed: threads may still decode while the process ends; its waiting helpers end then
    static TKeptHelpers* helpers = [] {
        auto* h = new TKeptHelpers;
        std::atexit([] { KeptHelpers().EndWaiting(/*Close=*/true); });
        return h;
    }();
    return *helpers;
}

void GiveBackOutput(int Fd, uint64_t Capacity, uint8_t* Map) { KeptHelpers().GiveBackOutput({Fd, Capacity, Map}); }

// Sends Request to a kept helper with its descriptors; false when the helper is gone.
bool SendRequest(int Channel, const decoderhelper::TRequest& Request, int Data, int Output) {
    const int fds[2] = {Data, Output};
    const size_t count = Output >= 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec part{const_cast<decoderhelper::TRequest*>(&Request), sizeof Request};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    ssize_t n;
    while ((n = ::sendmsg(Channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == ssize_t(sizeof Request);
}

// How a wait for a kept helper's packet ended.
enum class TAwaited { Packet, Ended, TimedOut, Stopped, OverBudget };

// Waits for the helper's next packet into Buffer (Got: its whole length, which may be more than
// Size), asking Watch every few milliseconds.
TAwaited Await(int Channel, TWatch& Watch, void* Buffer, size_t Size, size_t& Got) {
    for (;;) {
        if (Watch.StopAsked()) return TAwaited::Stopped;
        if (Watch.Spent()) return TAwaited::OverBudget;
        const int64_t left = Watch.LeftMs();
        if (left <= 0) return TAwaited::TimedOut;
        pollfd p{Channel, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, kAskStopEveryMs)));
        if (r < 0 && errno != EINTR) return TAwaited::Ended;
        if (r <= 0) continue;
        const ssize_t n = ::recv(Channel, Buffer, Size, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return TAwaited::Ended;
        Got = size_t(n);
        return TAwaited::Packet;
    }
}

TIEChildOutcome OutcomeOf(TAwaited Awaited) {
    switch (Awaited) {
        case TAwaited::TimedOut: return TIEChildOutcome::TimedOut;
        case TAwaited::Stopped: return TIEChildOutcome::Stopped;
        case TAwaited::OverBudget: return TIEChildOutcome::OverBudget;
        default: return TIEChildOutcome::Failed;
    }
}

} // namespace

TIEChildOutcome IERunKeptDecoderHelper(decoderhelper::TRequest Request, const TIEHelperInput& Data, void* Reply,
                                       size_t ReplySize, TIEHelperOutput* Output, int TimeoutMs,
                                       const std::function<bool()>& Stop, int64_t CpuMs) {
    using namespace decoderhelper;
    const std::string program = IEDecoderHelperPath(Request.Task);
    if (program.empty() || Request.Task != TTask::J2KDecode || !Data.Valid() || (Output != nullptr && !Output->Valid()))
        return TIEChildOutcome::Failed;
    Address(Request, Data, Output);
    TKeptHelpers& helpers = KeptHelpers();
    const TKeptHelpers::TUnderWay underWay(helpers);
    TWatch watch(TimeoutMs, Stop);
    std::vector<uint8_t> done(std::max<size_t>(ReplySize, 1));
    // A helper that ended before it took the request (killed while it waited) is no answer: once
    // more with a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TKept helper;
        if (!helpers.Take(program, attempt > 0, helper)) return TIEChildOutcome::Failed;
        uint32_t taken = 0;
        size_t got = 0;
        const TAwaited took = SendRequest(helper.Channel, Request, Data.Handle(), Output != nullptr ? Output->Handle() : -1)
                                  ? Await(helper.Channel, watch, &taken, sizeof taken, got)
                                  : TAwaited::Ended;
        if (took == TAwaited::Ended) {
            helpers.End(helper);
            continue;
        }
        if (took != TAwaited::Packet || got != sizeof taken || taken != kTaken) {
            helpers.End(helper);
            return OutcomeOf(took);
        }
        // counted from here: until it took the request, the helper may have been releasing what its
        // last decode took
        watch.Budget(helper.Pid, CpuMs, /*FromNow=*/true);
        const TAwaited answered = Await(helper.Channel, watch, done.data(), done.size(), got);
        if (answered != TAwaited::Packet || got != ReplySize) {
            helpers.End(helper);
            return OutcomeOf(answered);
        }
        if (ReplySize > 0) std::memcpy(Reply, done.data(), ReplySize);
        helpers.GiveBack(std::move(helper));
        return TIEChildOutcome::Succeeded;
    }
    return TIEChildOutcome::Failed;
}

std::shared_ptr<TIEHelperOutput> IEKeptHelperOutput(size_t Size) {
    uint64_t capacity = 0;
    uint8_t* map = nullptr;
    const int fd = Size > 0 ? KeptHelpers().TakeOutput(Size, capacity, map) : -1;
    if (fd < 0) return std::make_shared<TIEHelperOutput>(0, /*Mapped=*/false);
    return std::shared_ptr<TIEHelperOutput>(new TIEHelperOutput(fd, Size, capacity, map));
}

void IEEndKeptDecoderHelpers() { KeptHelpers().EndWaiting(/*Close=*/false); }

} // namespace imaging
