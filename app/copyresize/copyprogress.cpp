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

void ReportCopyScaled(int32_t Percent) { ReportCopyPart((100 + std::clamp(Percent, 0, 100)) / 300.0); }

void ReportCopyWritten(int32_t Percent) { ReportCopyPart((200 + std::clamp(Percent, 0, 100)) / 300.0); }

} // namespace app
