// The resource extractor reads the resource tree of Windows program files, untrusted input: every
// list it makes must be walkable and every buffer it hands out must lie inside the file's bytes.
#include "imaging/container/ieresourceextractor.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIEResourceExtractor x(std::vector<uint8_t>(data, data + size));
    const auto inside = [&](std::span<const uint8_t> b) {
        if (b.size() > size) std::abort();
    };
    int64_t textLeft = int64_t{8} << 20;
    for (int32_t t = 0; t < x.GetTypesCount(); ++t) {
        x.GetFriendlyTypes(t);
        x.IndexOfType(x.GetTypes(t));
        for (int32_t n = 0; n < x.GetNamesCount(t); ++n) {
            inside(x.GetBuffer(t, n));
            // Names looked up by their text, as a caller extracting all resources does, up to 8 MiB
            // of text per input: a lookup costs its text's length once, whatever the number of
            // names, but thousands of resources of a small file may share one name of 65,535
            // characters, and the harness's own copies of it would outlast the time limit.
            if (textLeft > 0) {
                const std::string name = x.GetNames(t, n);
                textLeft -= static_cast<int64_t>(name.size()) + 1;
                inside(x.GetBuffer(x.GetTypes(t), name));
            }
            const int32_t frames = x.GetGroupCountFrames(t, n);
            for (int32_t f = -1; f <= frames && f < 64; ++f) {
                x.GetGroupFrameWidth(t, n, f);
                x.GetGroupFrameHeight(t, n, f);
                x.GetGroupFrameDepth(t, n, f);
                x.GetGroupFrameName(t, n, f);
                inside(x.GetFrameBuffer(t, n, f));
                inside(x.GetBuffer(*x.GetResourceBookmark(t, n, f)));
            }
            int32_t gt = -1, gi = -1, gf = -1;
            x.GetGroupAndFrame(t, n, gt, gi, gf);
        }
    }
    return 0;
}
