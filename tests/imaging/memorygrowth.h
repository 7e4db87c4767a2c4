#pragma once
// How much resident memory a piece of work takes: the growth of this process's peak resident memory
// while it runs.
#include <cstdint>
#include <fstream>
#include <string>

namespace imaging_test {

// The growth of this process's peak resident memory while Work runs, in bytes.
template <class TWork> int64_t PeakMemoryGrowth(TWork&& Work) {
    const auto field = [](const char* Name) {
        std::ifstream status("/proc/self/status");
        std::string key;
        int64_t kb = -1;
        while (status >> key)
            if (key == Name) status >> kb;
        return kb * 1024;
    };
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
    const int64_t before = field("VmRSS:");
    Work();
    return field("VmHWM:") - before;
}

} // namespace imaging_test
