// libwmf plays the records onto the true-colour image of its drawing layer. That layer starts from a
// white page; the caller's canvas (background, transparency key or the pixels to draw over) is put
// in its place when the page begins.
#include "imaging/codecs/metafile/wmfrender.h"

#include "imaging/codecs/childprocess.h"

#include <algorithm>
#include <cstring>

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>

namespace imaging {

namespace {

// Every call below runs in the child process only: nothing is released, the process ends right after.
wmfAPI* Open(std::vector<uint8_t>& Data, wmfD_Rect& Box) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None || api == nullptr) return nullptr;
    if (wmf_mem_open(api, Data.data(), long(Data.size())) != wmf_E_None) return nullptr;
    if (wmf_scan(api, 0, &Box) != wmf_E_None) return nullptr;
    return api;
}

// What the child's page-begin hook needs (one drawing per child process).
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

bool IEWMFSize(const std::vector<uint8_t>& Data, int32_t Dpi, int32_t& Width, int32_t& Height) {
    TSharedBuffer out(2 * sizeof(uint32_t));
    if (out.Data == nullptr) return false;
    std::vector<uint8_t> copy = Data;  // the library's memory input is not const
    const bool ok = IERunInChildRetrying(
        [&] {
            wmfD_Rect box;
            wmfAPI* api = Open(copy, box);
            unsigned int w = 0, h = 0;
            if (api == nullptr || wmf_display_size(api, &w, &h, Dpi, Dpi) != wmf_E_None) return false;
            const uint32_t size[2] = {w, h};
            std::memcpy(out.Data, size, sizeof size);
            return true;
        },
        10000);
    if (!ok) return false;
    uint32_t size[2];
    std::memcpy(size, out.Data, sizeof size);
    if (size[0] == 0 || size[1] == 0 || size[0] > INT32_MAX || size[1] > INT32_MAX) return false;
    Width = int32_t(size[0]);
    Height = int32_t(size[1]);
    return true;
}

bool IEDrawWMF(const std::vector<uint8_t>& Data, uint32_t* Canvas, int32_t Width, int32_t Height) {
    if (Width <= 0 || Height <= 0) return false;
    const size_t count = size_t(Width) * size_t(Height);
    TSharedBuffer out(count * sizeof(uint32_t));
    if (out.Data == nullptr) return false;
    std::vector<uint8_t> copy = Data;
    // Ten seconds and one more per million pixels: far beyond what the library needs for a picture.
    const int timeoutMs = 10000 + int(std::min<size_t>(count / 1000, 600000));
    const bool ok = IERunInChildRetrying(
        [&] {
            wmfD_Rect box;
            wmfAPI* api = Open(copy, box);
            if (api == nullptr) return false;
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
            auto* target = reinterpret_cast<uint32_t*>(out.Data);
            for (size_t i = 0; i < count; ++i) target[i] = uint32_t(pixels[i]) & 0xFFFFFF;
            return true;
        },
        timeoutMs);
    if (!ok) return false;
    std::memcpy(Canvas, out.Data, count * sizeof(uint32_t));
    return true;
}

} // namespace imaging
