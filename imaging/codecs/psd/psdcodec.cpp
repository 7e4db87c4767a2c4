// The document codec's row in the codec table: loads deliver the merged picture, with the
// transparency of a one-layer document's layer as its alpha channel; saves write the picture without
// layers (layers go through ReadPSDStream and WritePSDStream directly: no view takes them here).
#include "imaging/codecs/psd/iepsd.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>
#include <cstring>

namespace imaging {

void IEPSDLayerAlphaToBitmap(const TIELayer& Layer, TIEBitmap& Bitmap) {
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();  // created opaque, the picture's size
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    TIEBitmap* layerAlpha = Layer.Bitmap ? Layer.Bitmap->AlphaChannelOpt() : nullptr;
    const int32_t lw = Layer.Bitmap ? Layer.Bitmap->GetWidth() : 0, lh = Layer.Bitmap ? Layer.Bitmap->GetHeight() : 0;
    // The columns the layer covers, the same in every row it covers.
    const int64_t x0 = std::clamp<int64_t>(Layer.PosX, 0, w);
    const int64_t x1 = std::clamp<int64_t>(int64_t(Layer.PosX) + lw, x0, w);
    const size_t covered = size_t(x1 - x0);
    bool full = true;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->GetScanLine(y);
        const int64_t ly = int64_t(y) - Layer.PosY;
        if (ly < 0 || ly >= lh || covered == 0) {  // outside the layer: transparent
            std::memset(row, 0, size_t(w));
            full = full && w == 0;
            continue;
        }
        std::memset(row, 0, size_t(x0));
        std::memset(row + x1, 0, size_t(w - x1));
        full = full && covered == size_t(w);
        if (layerAlpha == nullptr) {  // a layer without alpha counts as opaque
            std::memset(row + x0, 255, covered);
            continue;
        }
        const uint8_t* source = layerAlpha->GetScanLine(int32_t(ly)) + (x0 - Layer.PosX);
        std::memcpy(row + x0, source, covered);
        full = full && std::all_of(source, source + covered, [](uint8_t v) { return v == 255; });
    }
    alpha->SetFull(full);
}

void IERegisterPsdCodec() {
    IERegisterCodec(ieftPSD, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            if (Preview || Bitmap == nullptr) {
                ReadPSDStream(Stream, nullptr, IOParams, Progress, false, nullptr);
            } else {
                // Without a view to take the layers the merged picture is always read; a list still
                // receives the layer of a one-layer document.
                TIEPSDLayers layers;
                ReadPSDStream(Stream, Bitmap, IOParams, Progress, false, &layers, true);
                if (!Progress.IsAborting() && layers.size() == 1 && !IOParams.GetThumbnail() && !Bitmap->IsEmpty())
                    IEPSDLayerAlphaToBitmap(*layers.front(), *Bitmap);
            }
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WritePSDStream(Stream, IOParams, Progress, *Bitmap, nullptr); },
        [](platform::TStream& Stream) { return IsPSD(Stream); },
    });
}

} // namespace imaging
