// A decoder helper: reads the request, takes its memory ceiling, maps the output its caller passed
// (helperprotocol.h; a JPEG 2000 decode writes its output through the descriptor), runs the
// one task asked for over the data and answers through the reply pipe. It links one third-party
// decoder and this folder, starts in a few milliseconds and never reads its environment or its
// arguments.
#include "imaging/codecs/decoderhelper/decodertasks.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

int main() {
    // A fault on a damaged file refuses it; it leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Nothing is released: the process ends here, without running the libraries' exit handlers.
    ::_exit(Run());
}
