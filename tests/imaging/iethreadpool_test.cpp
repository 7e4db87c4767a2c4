#include "imaging/container/iesettings.h"
#include "imaging/container/iethreadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// A band of rows: writes its row numbers into the shared result, optionally failing half-way.
class TBandWorker : public TIEWorkerThread {
public:
    TBandWorker(std::vector<int>& rows, int first, int last, int failAt = -1)
        : fRows(rows), fFirst(first), fLast(last), fFailAt(failAt) {}
    void Execute() override {
        for (int row = fFirst; row < fLast; ++row) {
            if (row == fFailAt) throw std::runtime_error("band failed at row " + std::to_string(row));
            fRows[static_cast<size_t>(row)] = row;
        }
    }

private:
    std::vector<int>& fRows;
    int fFirst, fLast, fFailAt;
};

} // namespace

TEST(ThreadPool, WorkersFillTheirBandsAndJoinEmptiesThePool) {
    std::vector<int> rows(1000, -1);
    TIEThreadPool pool;
    pool.Join();  // an empty pool: nothing happens
    for (int band = 0; band < 4; ++band) pool.Add(std::make_unique<TBandWorker>(rows, band * 250, band * 250 + 250));
    pool.WaitFor();
    ASSERT_EQ(pool.Count(), 4u);
    for (size_t i = 0; i < pool.Count(); ++i) EXPECT_TRUE(pool.GetThreads(i).Finished());
    pool.Join();
    EXPECT_EQ(pool.Count(), 0u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(rows[static_cast<size_t>(i)], i);
}

TEST(ThreadPool, AFailedBandReachesTheCallerAfterEveryWorkerFinished) {
    std::vector<int> rows(400, -1);
    {
        TIEThreadPool pool;
        pool.Add(std::make_unique<TBandWorker>(rows, 0, 100));
        pool.Add(std::make_unique<TBandWorker>(rows, 100, 200, 150));
        pool.Add(std::make_unique<TBandWorker>(rows, 200, 300, 250));
        pool.Add(std::make_unique<TBandWorker>(rows, 300, 400));
        try {
            pool.Join();
            FAIL() << "the failure of a band was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "band failed at row 150");  // the first in list order
        }
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(rows[399], 399);  // the other workers ran to their end before the raise
    }
    {
        // WaitFor reports the failure once and keeps the workers; Join then has nothing more to say.
        TIEThreadPool pool;
        pool.Add(std::make_unique<TBandWorker>(rows, 0, 10, 5));
        EXPECT_THROW(pool.WaitFor(), std::runtime_error);
        EXPECT_EQ(pool.Count(), 1u);
        EXPECT_NO_THROW(pool.Join());
    }
    {
        // Destroying a pool whose failure nobody asked for neither throws nor leaks.
        TIEThreadPool pool;
        pool.Add(std::make_unique<TBandWorker>(rows, 0, 10, 3));
    }
}

TEST(CoresCount, HostValueWinsAndDetectionGivesAtLeastOne) {
    auto* settings = GlobalSettingsInstance();
    settings->DefaultCoresCount = 3;
    EXPECT_EQ(IEGetCoresCount(), 3);
    settings->DefaultCoresCount = -1;
    const int detected = IEGetCoresCount();
    EXPECT_GE(detected, 1);
    EXPECT_EQ(settings->DefaultCoresCount.load(), detected);
    EXPECT_EQ(IEGetCoresCount(), detected);
    DestroySingletonInstance();
}

TEST(CoresCount, ALimitScopeCapsOnlyItsOwnThreadAndNests) {
    auto* settings = GlobalSettingsInstance();
    settings->DefaultCoresCount = 6;
    {
        const TIEThreadLimitScope outer(2);
        EXPECT_EQ(IEGetCoresCount(), 2);
        {
            const TIEThreadLimitScope inner(0);  // below one: one
            EXPECT_EQ(IEGetCoresCount(), 1);
        }
        EXPECT_EQ(IEGetCoresCount(), 2);
        {
            const TIEThreadLimitScope above(10);  // a limit never raises the count
            EXPECT_EQ(IEGetCoresCount(), 6);
        }
        int elsewhere = 0;
        std::thread([&] { elsewhere = IEGetCoresCount(); }).join();
        EXPECT_EQ(elsewhere, 6);
    }
    EXPECT_EQ(IEGetCoresCount(), 6);
    DestroySingletonInstance();
}

TEST(CoresCount, CountsPhysicalCoresNotLogicalProcessors) {
    // Four cores with two logical processors each, as the kernel describes them.
    const fs::path root = fs::temp_directory_path() / ("cores-" + std::to_string(getpid()));
    std::vector<int> cpus;
    for (int cpu = 0; cpu < 8; ++cpu) {
        const fs::path topology = root / ("cpu" + std::to_string(cpu)) / "topology";
        fs::create_directories(topology);
        std::ofstream(topology / "physical_package_id") << "0\n";
        std::ofstream(topology / "core_id") << cpu % 4 << "\n";
        cpus.push_back(cpu);
    }
    EXPECT_EQ(detail::CountPhysicalCores(cpus, root.string()), 4);
    EXPECT_EQ(detail::CountPhysicalCores({0, 4}, root.string()), 1);  // affinity limited to one core's twins
    EXPECT_EQ(detail::CountPhysicalCores({0, 1, 9}, root.string()), 3);  // cpu9 has no topology: a core of its own
    fs::remove_all(root);
}
