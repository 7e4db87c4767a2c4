#pragma once
// Running a third-party decoder that may fault, hang or scribble over memory on damaged input in a
// forked child process: the child writes its results into shared memory the caller reads once the
// child has ended well. A crash, an abort or a runaway decode there fails that one load only.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace imaging {

// Memory a child process writes and the caller reads (zeroed when mapped).
struct TSharedBuffer {
    explicit TSharedBuffer(size_t Size) : Size(Size) {
        void* p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        Data = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~TSharedBuffer() {
        if (Data != nullptr) ::munmap(Data, Size);
    }
    TSharedBuffer(const TSharedBuffer&) = delete;
    TSharedBuffer& operator=(const TSharedBuffer&) = delete;
    size_t Size;
    uint8_t* Data;
};

// How a child's run ended.
enum class TIEChildOutcome { Succeeded, Failed, TimedOut };

// Runs Work in a forked child with its output silenced: Succeeded when Work returned true there and
// the child ended normally within TimeoutMs; a child still running then is killed (TimedOut). Work
// runs on a copy of the process: it must not release what the parent owns, and nothing it changes
// outside shared memory comes back.
template <typename F>
TIEChildOutcome IERunInChildOutcome(F&& Work, int TimeoutMs) {
    const pid_t pid = ::fork();
    if (pid < 0) return TIEChildOutcome::Failed;
    if (pid == 0) {
        // A fault ends the child quietly, whatever handlers the process had installed.
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, SIG_DFL);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1), ::dup2(null, 2);
        ::_exit(Work() ? 0 : 1);
    }
    int status = 0;
    for (int waitedMs = 0; waitedMs < TimeoutMs; waitedMs += 2) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? TIEChildOutcome::Succeeded : TIEChildOutcome::Failed;
        if (r < 0 && errno != EINTR) return TIEChildOutcome::Failed;
        ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return TIEChildOutcome::TimedOut;
}

template <typename F>
bool IERunInChild(F&& Work, int TimeoutMs = 600000) {
    return IERunInChildOutcome(Work, TimeoutMs) == TIEChildOutcome::Succeeded;
}

// The same, with one more try after a timeout. A child forked while another thread of the process
// held a lock of an allocator that does not prepare for forks (the sanitizers' allocators do not)
// waits for ever on that lock; a second child almost never meets the same moment.
template <typename F>
bool IERunInChildRetrying(F&& Work, int TimeoutMs) {
    TIEChildOutcome outcome = IERunInChildOutcome(Work, TimeoutMs);
    if (outcome == TIEChildOutcome::TimedOut) outcome = IERunInChildOutcome(Work, TimeoutMs);
    return outcome == TIEChildOutcome::Succeeded;
}

} // namespace imaging
