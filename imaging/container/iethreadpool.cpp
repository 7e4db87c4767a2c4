/*
 * Runs image workers on one thread each, carries their exceptions back to the caller and decides
 * how many workers to start. Add starts a worker at once; its thread stores a failure in the
 * worker, and the caller reads it only after the join, so fError needs no lock. IEGetCoresCount
 * combines a process-wide count in the settings with a limit kept per thread.
 */
#include "imaging/container/iethreadpool.h"

#include "imaging/container/iesettings.h"

#include <fstream>
#include <mutex>
#include <sched.h>
#include <set>
#include <utility>

namespace imaging {

TIEThreadPool::~TIEThreadPool() {
    // Destroying a std::thread that is still joinable ends the process, so the join comes before
    // the clear.
    WaitAll();
    fThreads.clear();
}

void TIEThreadPool::Add(std::unique_ptr<TIEWorkerThread> thread) {
    // The worker object stays put when the vector grows, so the thread can keep this pointer.
    TIEWorkerThread* worker = thread.get();
    fThreads.push_back(std::move(thread));
    worker->fThread = std::thread([worker] {
        // An exception leaving a thread function would end the process.
        try {
            worker->Execute();
        } catch (...) {
            worker->fError = std::current_exception();
        }
        worker->fFinished = true;
    });
}

void TIEThreadPool::WaitAll() {
    for (auto& worker : fThreads)
        if (worker->fThread.joinable()) worker->fThread.join();
}

std::exception_ptr TIEThreadPool::TakeFirstError() {
    std::exception_ptr first;
    for (auto& worker : fThreads) {
        if (worker->fError && !first) first = worker->fError;
        worker->fError = nullptr;  // each failure is reported once
    }
    return first;
}

void TIEThreadPool::WaitFor() {
    WaitAll();
    if (auto error = TakeFirstError()) std::rethrow_exception(error);
}

void TIEThreadPool::Join() {
    WaitAll();
    // Taken before the clear, which frees the workers that hold the errors.
    auto error = TakeFirstError();
    fThreads.clear();
    if (error) std::rethrow_exception(error);
}

namespace detail {

int CountPhysicalCores(const std::vector<int>& cpus, const std::string& sysCpuRoot) {
    // Hyper-threads of one core share a pair and count once: CPUs 0 and 4 both at (0, 0) give one
    // core.
    std::set<std::pair<long, long>> cores;
    for (int cpu : cpus) {
        const std::string topology = sysCpuRoot + "/cpu" + std::to_string(cpu) + "/topology/";
        long package = -1, core = -1;
        // A file that cannot be opened leaves -1 in place; CPU 3 then gets the key (-4, -1).
        std::ifstream(topology + "physical_package_id") >> package;
        std::ifstream(topology + "core_id") >> core;
        if (package < 0 || core < 0) {
            // No topology: a CPU of its own. Negative keys cannot clash with real ids.
            cores.emplace(-1 - static_cast<long>(cpu), -1);
        } else {
            cores.emplace(package, core);
        }
    }
    return static_cast<int>(cores.size());
}

} // namespace detail

namespace {

int DetectCoresCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
        count = detail::CountPhysicalCores(cpus, "/sys/devices/system/cpu");
    } else {
        count = static_cast<int>(std::thread::hardware_concurrency());
    }
    // hardware_concurrency may answer 0.
    return count < 1 ? 1 : count;
}

} // namespace

namespace {
thread_local int threadLimit = 0;  // 0: none
} // namespace

TIEThreadLimitScope::TIEThreadLimitScope(int Limit) : fSaved(threadLimit) {
    threadLimit = Limit < 1 ? 1 : Limit;
}

TIEThreadLimitScope::~TIEThreadLimitScope() {
    threadLimit = fSaved;
}

int IEGetCoresCount() {
    auto& count = GlobalSettingsInstance()->DefaultCoresCount;
    if (count.load() == -1) {
        static std::once_flag once;
        static int detected = 1;
        std::call_once(once, [] { detected = DetectCoresCount(); });
        int expected = -1;
        count.compare_exchange_strong(expected, detected);  // a value the host set meanwhile wins
    }
    const int value = count.load();
    // The limit lowers this answer alone, not the stored count: with 8 cores, limit 2 gives 2 and
    // limit 16 gives 8.
    return threadLimit > 0 && threadLimit < value ? threadLimit : value;
}

} // namespace imaging
