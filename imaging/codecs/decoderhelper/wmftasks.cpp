// WMF through libwmf, old C code that trusts its input: the picture's size, and its drawing onto
// the true-colour image of the library's drawing layer. That layer starts from a white page; the
// caller's canvas (background, transparency key or the pixels to draw over) is put in its place when
// the page begins. The layer maps a box of its own units onto the image: the picture's frame (of a
// placeable file) when it can be found, else what the records cover.
#include "imaging/codecs/decoderhelper/decodertasks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>

namespace imaging::decoderhelper {

namespace {

wmfAPI* Open(uint8_t* Data, size_t Size, wmfD_Rect& Box) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None || api == nullptr) return nullptr;
    if (wmf_mem_open(api, Data, long(Size)) != wmf_E_None) return nullptr;
    if (wmf_scan(api, 0, &Box) != wmf_E_None) return nullptr;
    return api;
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22, kHeaderSize = 18;

uint16_t Word(const std::vector<uint8_t>& D, size_t At) { return uint16_t(D[At] | D[At + 1] << 8); }
void PutWord(std::vector<uint8_t>& D, uint16_t V) { D.push_back(uint8_t(V)), D.push_back(uint8_t(V >> 8)); }
void PutDWord(std::vector<uint8_t>& D, uint32_t V) { PutWord(D, uint16_t(V)), PutWord(D, uint16_t(V >> 16)); }

// A metafile that only sets up the coordinates of Data (its mapping records before the first
// drawing) and draws the frame of its placeable header: scanned, it gives the frame in the drawing
// layer's units. Empty for a file without placeable header.
std::vector<uint8_t> FrameProbe(const std::vector<uint8_t>& Data) {
    if (Data.size() < kPlaceableSize + kHeaderSize || (Word(Data, 0) | uint32_t(Word(Data, 2)) << 16) != kPlaceableKey)
        return {};
    const auto left = int16_t(Word(Data, 6)), top = int16_t(Word(Data, 8));
    const auto right = int16_t(Word(Data, 10)), bottom = int16_t(Word(Data, 12));
    if (right <= left || bottom <= top) return {};
    std::vector<uint8_t> records;
    for (size_t pos = kPlaceableSize + kHeaderSize; pos + 6 <= Data.size();) {
        const uint32_t words = Word(Data, pos) | uint32_t(Word(Data, pos + 2)) << 16;
        const uint16_t function = Word(Data, pos + 4);
        if (words < 3 || words > (Data.size() - pos) / 2 || function == 0) break;
        // Window and viewport origins and extents, their offsets and scales, and the mapping mode.
        const bool mapping = function == 0x0103 || (function >= 0x020B && function <= 0x0211) || function == 0x0410 ||
                             function == 0x0412;
        // Records of state (objects, modes, colours, clipping, the current position) say nothing
        // of the frame; any other record draws.
        static constexpr uint16_t kState[] = {0x0201, 0x0102, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108, 0x0209,
                                              0x020A, 0x012E, 0x001E, 0x0127, 0x012D, 0x01F0, 0x02FA, 0x02FB,
                                              0x02FC, 0x00F7, 0x0234, 0x0035, 0x0231, 0x0626, 0x0149, 0x01F9,
                                              0x0142, 0x06FF, 0x0416, 0x0415, 0x0220, 0x012C, 0x0214};
        const bool state = std::find(std::begin(kState), std::end(kState), function) != std::end(kState);
        if (mapping) records.insert(records.end(), Data.begin() + ptrdiff_t(pos), Data.begin() + ptrdiff_t(pos + words * 2));
        else if (!state) break;
        pos += size_t(words) * 2;
    }
    PutDWord(records, 7), PutWord(records, 0x041B);  // Rectangle (bottom, right, top, left)
    for (const int16_t v : {bottom, right, top, left}) PutWord(records, uint16_t(v));
    PutDWord(records, 3), PutWord(records, 0);  // end of file
    std::vector<uint8_t> probe(Data.begin(), Data.begin() + kPlaceableSize);
    PutWord(probe, 1), PutWord(probe, 9), PutWord(probe, 0x300);
    PutDWord(probe, uint32_t((kHeaderSize + records.size()) / 2));
    PutWord(probe, 0), PutDWord(probe, 7), PutWord(probe, 0);
    probe.insert(probe.end(), records.begin(), records.end());
    return probe;
}

// What the page-begin hook needs (one drawing per helper process).
struct TPage {
    void (*Begin)(wmfAPI*) = nullptr;
    const uint32_t* Canvas = nullptr;
    size_t Count = 0;
    void* Image = nullptr;
} gPage;

// The drawing layer's state starts with its image; it is published as gd_image only at the end,
// which the caller checks against this.
void BeginPage(wmfAPI* Api) {
    gPage.Begin(Api);
    wmf_gd_t* data = WMF_GD_GetData(Api);
    void* image = data->gd_data != nullptr ? *static_cast<void**>(data->gd_data) : nullptr;
    int* pixels = image != nullptr ? wmf_gd_image_pixels(image) : nullptr;
    if (pixels == nullptr) return;
    gPage.Image = image;
    for (size_t i = 0; i < gPage.Count; ++i) pixels[i] = int(gPage.Canvas[i] & 0xFFFFFF);
}

} // namespace

bool WMFSize(uint8_t* Data, size_t Size, int32_t Dpi, TWMFSize& Reply) {
    wmfD_Rect box;
    wmfAPI* api = Open(Data, Size, box);
    unsigned int w = 0, h = 0;
    if (api == nullptr || wmf_display_size(api, &w, &h, Dpi, Dpi) != wmf_E_None) return false;
    Reply = TWMFSize{w, h};
    return true;
}

bool WMFDraw(uint8_t* Data, size_t Size, int32_t Width, int32_t Height, uint32_t* Canvas) {
    const size_t count = size_t(Width) * size_t(Height);
    std::vector<uint8_t> probe = FrameProbe(std::vector<uint8_t>(Data, Data + Size));
    wmfD_Rect box;
    wmfAPI* api = Open(Data, Size, box);
    if (api == nullptr) return false;
    // The frame drawn by the probe, less the half pen width the scan adds around it.
    wmfD_Rect frame;
    if (!probe.empty() && Open(probe.data(), probe.size(), frame) != nullptr && frame.BR.x - frame.TL.x > 1 &&
        frame.BR.y - frame.TL.y > 1) {
        box = wmfD_Rect{{frame.TL.x + 0.5f, frame.TL.y + 0.5f}, {frame.BR.x - 0.5f, frame.BR.y - 0.5f}};
    }
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    gPage = TPage{functions->device_begin, Canvas, count, nullptr};
    functions->device_begin = BeginPage;
    wmf_gd_t* data = WMF_GD_GetData(api);
    data->type = wmf_gd_image;
    data->width = unsigned(Width);
    data->height = unsigned(Height);
    data->bbox = box;
    if (wmf_play(api, 0, &box) != wmf_E_None || data->gd_image == nullptr || data->gd_image != gPage.Image)
        return false;
    const int* pixels = wmf_gd_image_pixels(data->gd_image);
    if (pixels == nullptr) return false;
    for (size_t i = 0; i < count; ++i) Canvas[i] = uint32_t(pixels[i]) & 0xFFFFFF;
    return true;
}

int RunTask(const TRequest& Request, const TData& Input, uint8_t* Output) {
    std::vector<uint8_t> bytes = Input.Read(Input.Size);
    if (bytes.empty()) return 2;
    uint8_t* Data = bytes.data();
    const size_t Size = bytes.size();
    switch (Request.Task) {
    case TTask::WMFSize: {
        TWMFSize reply{};
        return WMFSize(Data, Size, Request.Dpi, reply) && WriteAll(kReplyFd, &reply, sizeof reply) ? 0 : 1;
    }
    case TTask::WMFDraw:
        if (Output == nullptr || Request.Width <= 0 || Request.Height <= 0 ||
            Request.OutputSize / sizeof(uint32_t) / uint64_t(Request.Width) < uint64_t(Request.Height))
            return 2;
        return WMFDraw(Data, Size, Request.Width, Request.Height, reinterpret_cast<uint32_t*>(Output)) ? 0 : 1;
    default: return 2;
    }
}

// Started afresh for each step.
int RunKeptTask(const TRequest&, const TData&, std::vector<uint8_t>&, TRelease&) { return 2; }

} // namespace imaging::decoderhelper
