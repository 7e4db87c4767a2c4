#pragma once
// Workers that split the rows of one image operation among the processor cores. A pool lives for
// one call: the engine adds one worker per band of rows, joins them and frees the pool.
//
// A worker that fails (out of memory, a bad row) must not leave a half-written result behind a
// reported success: the pool keeps the first exception raised in each worker and raises it again
// in the calling thread once every worker has finished.
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace imaging {

// Base of the engines' worker classes: a subclass holds its band of rows and a copy of the shared
// parameters, and does its work in Execute, which runs on its own thread.
class TIEWorkerThread {
public:
    virtual ~TIEWorkerThread() = default;
    virtual void Execute() = 0;

    bool Finished() const { return fFinished; }

private:
    friend class TIEThreadPool;
    std::thread fThread;
    std::exception_ptr fError;
    std::atomic<bool> fFinished{false};
};

class TIEThreadPool {
public:
    TIEThreadPool() = default;
    ~TIEThreadPool();  // Join; an exception no one waited for is dropped here
    TIEThreadPool(const TIEThreadPool&) = delete;
    TIEThreadPool& operator=(const TIEThreadPool&) = delete;

    // Takes ownership of the worker and starts it.
    void Add(std::unique_ptr<TIEWorkerThread> thread);

    // Waits, in list order, until every worker has finished; the workers stay in the pool.
    // Then raises the first exception (in list order) that a worker raised and not yet reported.
    void WaitFor();

    // Waits for every worker, frees them and empties the pool; then raises as WaitFor does.
    void Join();

    TIEWorkerThread& GetThreads(size_t idx) const { return *fThreads.at(idx); }
    size_t Count() const { return fThreads.size(); }

private:
    void WaitAll();
    std::exception_ptr TakeFirstError();

    std::vector<std::unique_ptr<TIEWorkerThread>> fThreads;
};

// The number of workers to start: the library setting DefaultCoresCount when the host program set
// it, otherwise the physical processor cores this process may run on (determined once), never below 1.
int IEGetCoresCount();

// While one lives, IEGetCoresCount answers at most Limit (at least 1) on the thread that made it:
// for a caller that is itself one of several parallel workers, whose operations would otherwise
// each start a worker per core on top of the others. Scopes nest; the innermost limit holds.
class TIEThreadLimitScope {
public:
    explicit TIEThreadLimitScope(int Limit);
    ~TIEThreadLimitScope();
    TIEThreadLimitScope(const TIEThreadLimitScope&) = delete;
    TIEThreadLimitScope& operator=(const TIEThreadLimitScope&) = delete;

private:
    int fSaved;
};

namespace detail {
// Physical cores among `cpus`, read from a sysfs-like tree under `sysCpuRoot` (".../cpuN/topology/
// {physical_package_id,core_id}"); CPUs without topology count as one core each. Exposed for tests.
int CountPhysicalCores(const std::vector<int>& cpus, const std::string& sysCpuRoot);
} // namespace detail

} // namespace imaging
