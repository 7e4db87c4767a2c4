#include "metadata/rewritereports.h"

namespace metadata {

namespace {

thread_local TRewriteReports* tInnermost = nullptr;

// A report per few megabytes: moving them takes milliseconds, far below what a person notices.
constexpr int64_t kReportedBytes = int64_t{4} << 20;

} // namespace

TRewriteReports::TRewriteReports(std::function<void(int64_t)> Sink) : fSink(std::move(Sink)), fOuter(tInnermost) {
    tInnermost = this;
}

TRewriteReports::~TRewriteReports() { tInnermost = fOuter; }

void TRewriteReports::Moved(int64_t Bytes) {
    TRewriteReports* reports = tInnermost;
    if (reports == nullptr || !reports->fSink) return;
    reports->fGathered += Bytes;
    if (reports->fGathered < kReportedBytes) return;
    const int64_t moved = reports->fGathered;
    reports->fGathered = 0;
    reports->fSink(moved);
}

} // namespace metadata
