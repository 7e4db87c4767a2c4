#include "app/copyresize/copyprogress.h"

#include <algorithm>

namespace app {

namespace {

thread_local TCopyProgressScope* tInnermost = nullptr;

} // namespace

TCopyProgressScope::TCopyProgressScope(TCopyProgressSink Sink) : fSink(std::move(Sink)), fOuter(tInnermost) {
    tInnermost = this;
}

TCopyProgressScope::~TCopyProgressScope() { tInnermost = fOuter; }

// Part: how far the picture in hand has come, 0 to 1. A step may report its rows more than once (the
// resampler the colours, then the alpha channel): the picture never goes back.
void ReportCopyPart(double Part) {
    TCopyProgressScope* scope = tInnermost;
    if (!scope || !scope->fSink) return;
    scope->fPart = std::max(scope->fPart, std::clamp(Part, 0.0, 1.0));
    scope->fSink(std::min(scope->fIndex + scope->fPart, double(scope->fTotal)), scope->fTotal);
}

void ReportCopyPicture(int32_t Index, int32_t Total) {
    TCopyProgressScope* scope = tInnermost;
    if (!scope) return;
    scope->fTotal = std::max(Total, 1);
    scope->fIndex = std::clamp(Index, 0, scope->fTotal);
    scope->fPart = 0;
    ReportCopyPart(0);
}

void ReportCopyRead(int32_t Percent) { ReportCopyPart(std::clamp(Percent, 0, 100) / 300.0); }

void ReportCopyScaled(double Percent) { ReportCopyPart((100 + std::clamp(Percent, 0.0, 100.0)) / 300.0); }

namespace {

// The share of the last picture's writing its rows take, of a file of Total pictures: the copy's
// bytes go to its file after them, those of every picture at once, each byte in about a quarter of
// the time its encoding took.
double LastRowsShare(int32_t Total) { return 4.0 / (4.0 + Total); }

} // namespace

void ReportCopyWritten(double Percent) {
    const TCopyProgressScope* scope = tInnermost;
    const double rows = scope && scope->fIndex + 1 >= scope->fTotal ? LastRowsShare(scope->fTotal) : 1.0;
    ReportCopyPart((200 + rows * std::clamp(Percent, 0.0, 100.0)) / 300.0);
}

void ReportCopyPlaced(int32_t Percent) {
    const TCopyProgressScope* scope = tInnermost;
    if (!scope) return;
    const double rows = LastRowsShare(scope->fTotal);
    const double placed = std::clamp(Percent, 0, 100) / 100.0;
    const double bytes = scope->fCarried ? 0.5 + 0.5 * placed : placed;
    ReportCopyPart((200 + 100 * rows + (1 - rows) * 100 * bytes) / 300.0);
}

void ReportCopyCarried(double Passes) {
    TCopyProgressScope* scope = tInnermost;
    if (!scope) return;
    scope->fCarried = true;
    const double rows = LastRowsShare(scope->fTotal);
    const double carried = 1 - 1 / (1 + std::max(Passes, 0.0));
    ReportCopyPart((200 + 100 * rows + (1 - rows) * 50 * carried) / 300.0);
}

} // namespace app
