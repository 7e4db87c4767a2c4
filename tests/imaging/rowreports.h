#pragma once
// How a read reports its way through a picture. Readers ask the stop of the thread's reads once a
// row, so the asks count the rows gone over: the reports of a read that keeps its user informed
// come every few asks, from the first rows on, and never go back. A stop can be asked once the
// reports reach a percentage, as a user's Cancel comes while the bar moves.
#include "imaging/container/iebase.h"
#include "imaging/container/iedecodestop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging_test {

class TRowReports {
public:
    // StopAt: the percentage from which every ask is answered yes (none: never).
    explicit TRowReports(imaging::TProgressRec& Progress, int32_t StopAt = 101) : fStopAt(StopAt) {
        Progress.fOnProgress = [this](void*, int32_t Percent) {
            fReports.push_back({Percent, fAsks});
            fStop = fStop || Percent >= fStopAt;
        };
    }

    // Every report rises from the one before it; the first comes within MaxAsks asks of the start,
    // each other within MaxAsks of the one before; the last reaches at least Reached.
    void ExpectSteady(int MaxAsks, int32_t Reached) const {
        ASSERT_FALSE(fReports.empty()) << "no report at all";
        int before = 0, longest = 0;
        for (size_t i = 0; i < fReports.size(); ++i) {
            if (i > 0) EXPECT_GE(fReports[i].Percent, fReports[i - 1].Percent) << "report " << i << " goes back";
            longest = std::max(longest, fReports[i].Asks - before);
            before = fReports[i].Asks;
        }
        EXPECT_LE(longest, MaxAsks) << "rows gone over without a report";
        EXPECT_GE(fReports.back().Percent, Reached);
        EXPECT_GT(fReports.size(), 10u);
    }
    bool Stopped() const { return fStop; }

private:
    struct TReport {
        int32_t Percent;
        int Asks;  // asked before it
    };
    std::vector<TReport> fReports;
    int fAsks = 0;
    int32_t fStopAt;
    bool fStop = false;
    const imaging::TIEDecodeStopScope fScope{[this] {
        ++fAsks;
        return fStop;
    }};
};

} // namespace imaging_test
