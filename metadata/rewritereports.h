#pragma once
// A metadata save rewrites the whole file it saves into: every page's image data is moved, hundreds
// of megabytes for a long scan. While a TRewriteReports lives on a thread, the rewrites on that
// thread tell it the bytes they move, a few megabytes at a time, so that a caller can show how far
// they are; its sink may throw (a stop asked) to end the rewrite, which leaves its target unfinished.
#include <cstdint>
#include <functional>

namespace metadata {

class TRewriteReports {
public:
    explicit TRewriteReports(std::function<void(int64_t Bytes)> Sink);
    ~TRewriteReports();
    TRewriteReports(const TRewriteReports&) = delete;
    TRewriteReports& operator=(const TRewriteReports&) = delete;

    // Bytes more were moved: told to the innermost reports of this thread once a few megabytes have
    // gathered.
    static void Moved(int64_t Bytes);

private:
    std::function<void(int64_t)> fSink;
    TRewriteReports* fOuter;
    int64_t fGathered = 0;
};

} // namespace metadata
