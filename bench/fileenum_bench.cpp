// Listing a folder of 20,000 entries with the image filter into the program's file list, side by
// side with what a user would reach for instead: `find DIR -maxdepth 1 -type f` and a bare
// readdir loop. The ratios against both are printed at the end.
#include "Common/fileenum.h"

#include "tests/common/samplefolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace {

const sample::Folder& Sample() {
    static const sample::Folder folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        return sample::Make(tmp && *tmp ? tmp : "/tmp", 20000);
    }();
    return folder;
}

void BM_FileEnum(benchmark::State& state) {
    const QString root = QString::fromStdString(Sample().root);
    const common::TFileFilter filter(sample::ImageExtensions());
    common::TFileList list;
    for (auto _ : state) {
        list.Clear();
        auto enumerator = common::CreateFileEnum(std::make_shared<common::TFileListEnum>(list, 0), &filter);
        enumerator->EnumFiles(root);
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["files"] = list.Count();
}
BENCHMARK(BM_FileEnum)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_ReaddirLoop(benchmark::State& state) {
    const std::string root = Sample().root;
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        DIR* dir = ::opendir(root.c_str());
        while (const dirent* e = ::readdir(dir)) {
            benchmark::DoNotOptimize(e->d_name[0]);
            ++count;
        }
        ::closedir(dir);
    }
    state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_ReaddirLoop)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_FindCommand(benchmark::State& state) {
    const std::string command = "find '" + Sample().root + "' -maxdepth 1 -type f";
    size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        FILE* out = ::popen(command.c_str(), "r");
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, out)) ++lines;
        ::pclose(out);
    }
    state.counters["files"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindCommand)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Prints the usual table, then the enumeration's time as a multiple of the others'.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of the repetitions where there are several (the machine is shared), else the run.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration ? !times_.count(run.run_name.function_name)
                                                  : run.aggregate_name == "median")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double own = times_["BM_FileEnum"];
        for (const char* other : {"BM_ReaddirLoop", "BM_FindCommand"})
            if (own > 0 && times_[other] > 0)
                std::cout << "BM_FileEnum / " << other << " = " << own / times_[other] << "\n";
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sample::Remove(Sample());
    benchmark::Shutdown();
    return 0;
}
