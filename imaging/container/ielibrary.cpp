/*
 * Counts the library's users under one lock and runs the set-up for the first and the tear-down
 * for the last. The lock stays held while those steps run, so a second thread cannot return from
 * start-up before the library is ready, and the steps themselves must not call the counting
 * functions.
 */
#include "imaging/container/ielibrary.h"

#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ioinit.h"
#include "imaging/processing/procinit.h"
#include "platform/rtl/arith.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace imaging {

namespace {

std::mutex gLibraryLock;
int gUsers = 0;
int gInitialisations = 0;
int gFinalisations = 0;

void Initialise() {
    GlobalSettingsInstance();
    IECosineTable();
    IEIOInitialize();
    IEProcInitialize();
    CCITTBuildTrees();
    ++gInitialisations;
}

void Finalise() {
    CCITTFreeTrees();
    IEProcFinalize();
    IEIOFinalize();
    FinalizeJ2000Library();
    DestroySingletonInstance();
    ++gFinalisations;
}

} // namespace

void IELibraryStartup() {
    std::lock_guard lock(gLibraryLock);
    // The user is counted after the set-up, so if a step throws, the count stays 0 and the next
    // start-up tries again.
    if (gUsers == 0) Initialise();
    ++gUsers;
}

void IELibraryShutdown() {
    std::lock_guard lock(gLibraryLock);
    if (gUsers == 0) return;
    if (--gUsers == 0) Finalise();
}

int IELibraryUsers() {
    std::lock_guard lock(gLibraryLock);
    return gUsers;
}

// Built on first use, once even with several threads, and not touched by Finalise. The curve runs
// from 0 at i = 0 through 64 at 127 and 128 to 128 at 255.
const std::array<int32_t, 256>& IECosineTable() {
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = platform::RoundHalfEven32(64 - 64 * std::cos(i * std::numbers::pi_v<long double> / 255));
        return t;
    }();
    return table;
}

namespace detail {
int LibraryInitialisations() {
    std::lock_guard lock(gLibraryLock);
    return gInitialisations;
}
int LibraryFinalisations() {
    std::lock_guard lock(gLibraryLock);
    return gFinalisations;
}
} // namespace detail

} // namespace imaging
