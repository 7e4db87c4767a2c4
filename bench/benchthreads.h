#pragma once
// The thread count of the benchmarks: the count the comparison scripts give every tool alike.
#include "imaging/container/iesettings.h"

#include <cstdint>
#include <cstdlib>
#include <sched.h>

// GLIMMER_BENCH_THREADS when the compare script set it (the count the other tools get too),
// otherwise one per processor this process may run on (the affinity mask, so that a pinned run is
// not oversubscribed).
inline int32_t BenchThreads() {
    if (const char* text = std::getenv("GLIMMER_BENCH_THREADS"); text != nullptr && std::atoi(text) > 0)
        return std::atoi(text);
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return count < 1 ? 1 : count;
}

// Sizes the library's pools with BenchThreads().
inline void UseBenchThreads() {
    imaging::GlobalSettingsInstance()->DefaultCoresCount = BenchThreads();
}
