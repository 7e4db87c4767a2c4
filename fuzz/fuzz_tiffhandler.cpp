// The TIFF file editor loads whole files from browsed folders: whatever their bytes, reading ends
// (loops, self-referencing sub-directories, values and strips beyond the end), every tag answers its
// accessors, and what the editor writes it reads back with the same pages.
#include "imaging/io/metadata/ietiffhandler.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream input(std::vector<uint8_t>(data, data + size));
    imaging::TIETIFFHandler h;
    if (!h.ReadStream(input)) return 0;
    for (int32_t p = 0; p < h.GetPagesCount(); ++p)
        for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
            const int32_t n = std::min(h.GetTagLength(p, t), 64);
            for (int32_t i = 0; i < n; ++i) {
                h.GetValue(p, t, i);
                h.GetFloat(p, t, i);
            }
            h.GetString(p, t);
            h.GetTagDescription(p, t);
        }
    platform::TMemoryStream written;
    h.WriteStream(written);
    written.SetPosition(0);
    imaging::TIETIFFHandler back;
    if (!back.ReadStream(written) || back.GetPagesCount() != h.GetPagesCount()) std::abort();
    if (h.GetPagesCount() > 1) {
        h.MovePage(0, h.GetPagesCount() - 1);
        h.InsertPage(0, back, 1);
        h.DeletePage(1);
        platform::TMemoryStream again;
        h.WriteStream(again);
    }
    return 0;
}
