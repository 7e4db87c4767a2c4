#include "inflatecount.h"

#include <zlib.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint64_t> gInflated{0};

} // namespace

uint64_t imagingtest::InflatedBytes() { return gInflated.load(); }

// Found before zlib's own by every library of the process (the executable comes first).
extern "C" int inflate(z_streamp strm, int flush) {
    using TInflate = int (*)(z_streamp, int);
    static const TInflate next = [] {
        auto fn = reinterpret_cast<TInflate>(dlsym(RTLD_NEXT, "inflate"));
        if (fn == nullptr) std::abort();
        return fn;
    }();
    const uLong before = strm != nullptr ? strm->total_out : 0;
    const int rc = next(strm, flush);
    if (strm != nullptr) gInflated += strm->total_out - before;
    return rc;
}
