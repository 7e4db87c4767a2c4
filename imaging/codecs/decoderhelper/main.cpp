// A decoder helper: reads the request, takes its memory ceiling, maps the output its caller passed
// (helperprotocol.h; a JPEG 2000 decode writes its output through the descriptor), runs the
// one task asked for over the data and answers through the reply pipe. Started with the argument
// kServe, it is kept for several decodes and takes them one after another from its channel. It
// links one third-party decoder and this folder, starts in a few milliseconds and never reads its
// environment or any other argument.
#include "imaging/codecs/decoderhelper/decodertasks.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace imaging::decoderhelper;

namespace {

// The bytes of descriptor Fd, at least Size of them, or nullptr.
uint8_t* Map(int Fd, uint64_t Size, int Protection, int Flags) {
    struct stat st {};
    if (Size == 0 || ::fstat(Fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) < Size) return nullptr;
    void* p = ::mmap(nullptr, size_t(Size), Protection, Flags, Fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// The bytes of the process's data segment (what RLIMIT_DATA counts), or 0 when unknown.
uint64_t DataBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 0;
    uint64_t kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmData:", 7) != 0) continue;
        for (const char* c = line + 7; *c != '\0'; ++c)
            if (*c >= '0' && *c <= '9') kib = kib * 10 + uint64_t(*c - '0');
        break;
    }
    std::fclose(status);
    return kib * 1024;
}

// The next request of the channel, its descriptors placed at kDataFd and kOutputFd; false when the
// caller closed its end, or sent anything but a request with the descriptors it names.
bool NextRequest(TRequest& Request) {
    ::close(kDataFd);
    ::close(kOutputFd);
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec part{&Request, sizeof Request};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = ::recvmsg(kChannelFd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    int given[2] = {-1, -1};
    size_t count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < fds; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (count < 2) given[count++] = fd;
            else ::close(fd);
        }
    }
    // above the fixed numbers first, so that placing one never closes the other
    for (int& fd : given) {
        if (fd < 0) continue;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kDataFd + 1);
        ::close(fd);
        fd = moved;
    }
    const size_t wanted = Request.OutputSize > 0 ? 2 : 1;
    bool ok = n == ssize_t(sizeof Request) && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
              Request.Magic == kMagic && Request.DataSize > 0 && count == wanted && given[0] >= 0 &&
              (wanted == 1 || given[1] >= 0);
    ok = ok && ::dup2(given[0], kDataFd) == kDataFd && (wanted == 1 || ::dup2(given[1], kOutputFd) == kOutputFd);
    for (int fd : given)
        if (fd >= 0) ::close(fd);
    return ok;
}

bool Send(const void* Bytes, size_t Size) {
    ssize_t n;
    while ((n = ::send(kChannelFd, Bytes, Size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == ssize_t(Size);
}

// Kept for several decodes: serves requests one after another, each under its own memory ceiling,
// until the caller closes the channel, a task fails, or one left it holding more than it may keep.
int Serve() {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 2;
    rlimit given{};
    if (::getrlimit(RLIMIT_DATA, &given) != 0) return 2;
    // What a decode frees stays with the allocator, up to what the helper may keep, for the next one
    // to take again without faulting each page in anew: blocks up to 32 MiB come from its heaps, and
    // a heap gives back only what is free above that.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, int(kKeptGrowth));
    const uint64_t started = DataBytes();
    uint64_t held = started;  // measured after the last decode's release: nothing is taken between decodes
    for (TRequest request; NextRequest(request);) {
        // its parent's end: a caller that ended before the signal was asked for left the helper
        if (::getppid() != pid_t(request.Parent)) return 2;
        // The ceiling bounds what the data segment grows to; what earlier decodes left with the
        // allocator is already in it, free for this one to take again, so the decode holds no more
        // than it would in a new helper as long as the helper holds no more than the ceiling now.
        // A helper that does leaves the request to a new one.
        const rlim_t most = request.MemoryLimit > 0 ? std::min(rlim_t(request.MemoryLimit), given.rlim_cur) : given.rlim_cur;
        if (held > most) {
            ::malloc_trim(0);
            held = DataBytes();
            if (held > most) return 0;
        }
        const rlimit ceiling{most, given.rlim_max};
        if (::setrlimit(RLIMIT_DATA, &ceiling) != 0 || !Send(&kTaken, sizeof kTaken)) return 2;
        std::vector<uint8_t> reply;
        TRelease release;
        const int outcome = RunKeptTask(request, TData{kDataFd, request.DataOffset, request.DataSize}, reply, release);
        if (outcome != 0) return outcome;
        ::close(kDataFd);
        ::close(kOutputFd);
        // The reply goes out before what the task took is released (the library's workers joined):
        // the caller reads the output meanwhile.
        if (!Send(reply.data(), reply.size())) return 0;
        release = nullptr;
        // what the decode left with the allocator, beyond what may stay for the next one: the helper
        // ends (a helper that cannot know what it holds serves one decode)
        held = DataBytes();
        if (started > 0 && held > started + kKeptGrowth) {
            ::malloc_trim(0);
            held = DataBytes();
        }
        if (started == 0 || held > started + kKeptGrowth) return 0;
    }
    return 0;
}

int Run() {
    // Killed with the thread that started it (the caller waits for the helper on that thread), so
    // that a caller that ends in any way (a quit, a signal, a crash) leaves no helper decoding on.
    // A caller that ended before this was set has left the helper to another parent: it ends now.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 2;
    TRequest request;
    if (!ReadAllAt(kRequestFd, 0, &request, sizeof request) || request.Magic != kMagic || request.DataSize == 0 ||
        ::getppid() != pid_t(request.Parent))
        return 2;
    if (request.MemoryLimit > 0) {
        // never above what the caller's process was given
        rlimit given{};
        if (::getrlimit(RLIMIT_DATA, &given) != 0) return 2;
        const rlim_t most = std::min(rlim_t(request.MemoryLimit), given.rlim_max);
        const rlimit ceiling{std::min(most, given.rlim_cur), most};
        if (::setrlimit(RLIMIT_DATA, &ceiling) != 0) return 2;
    }
    uint8_t* output = nullptr;
    if (request.OutputSize > 0 && request.Task != TTask::J2KDecode) {
        output = Map(kOutputFd, request.OutputSize, PROT_READ | PROT_WRITE, MAP_SHARED);
        if (output == nullptr) return 2;
    }
    return RunTask(request, TData{kDataFd, request.DataOffset, request.DataSize}, output);
}

} // namespace

std::vector<uint8_t> TData::Read(uint64_t Count) const {
    std::vector<uint8_t> bytes;
    if (Count == 0 || Count > Size || Count > SIZE_MAX) return bytes;
    bytes.resize(size_t(Count));
    if (!ReadAt(0, bytes.data(), bytes.size())) bytes.clear();
    return bytes;
}

int main(int argc, char** argv) {
    // A fault on a damaged file refuses it; it leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Nothing is released: the process ends here, without running the libraries' exit handlers.
    ::_exit(argc == 2 && std::strcmp(argv[1], kServe) == 0 ? Serve() : Run());
}
