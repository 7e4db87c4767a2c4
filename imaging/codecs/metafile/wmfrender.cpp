// WMF pictures are sized and drawn by libwmf in the decoder helper (childprocess.h,
// decoderhelper/wmftasks.cpp); this side hands over the file and the canvas and takes the result.
#include "imaging/codecs/metafile/wmfrender.h"

#include "imaging/codecs/childprocess.h"

#include <algorithm>
#include <cstring>

namespace imaging {

bool IEWMFSize(const std::vector<uint8_t>& Data, int32_t Dpi, int32_t& Width, int32_t& Height) {
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::WMFSize;
    request.Dpi = Dpi;
    decoderhelper::TWMFSize size{};
    if (IERunDecoderHelper(request, Data, &size, sizeof size, nullptr, 10000) != TIEChildOutcome::Succeeded)
        return false;
    if (size.Width == 0 || size.Height == 0 || size.Width > INT32_MAX || size.Height > INT32_MAX) return false;
    Width = int32_t(size.Width);
    Height = int32_t(size.Height);
    return true;
}

bool IEDrawWMF(const std::vector<uint8_t>& Data, uint32_t* Canvas, int32_t Width, int32_t Height) {
    if (Width <= 0 || Height <= 0) return false;
    const size_t count = size_t(Width) * size_t(Height);
    // The helper draws over the canvas in its output.
    TIEHelperOutput picture(count * sizeof(uint32_t));
    if (picture.Data() == nullptr) return false;
    std::memcpy(picture.Data(), Canvas, count * sizeof(uint32_t));
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::WMFDraw;
    request.Width = Width;
    request.Height = Height;
    // Ten seconds and one more per million pixels: far beyond what the library needs for a picture.
    const int timeoutMs = 10000 + int(std::min<size_t>(count / 1000, 600000));
    if (IERunDecoderHelper(request, Data, nullptr, 0, &picture, timeoutMs) != TIEChildOutcome::Succeeded) return false;
    std::memcpy(Canvas, picture.Data(), count * sizeof(uint32_t));
    return true;
}

} // namespace imaging
