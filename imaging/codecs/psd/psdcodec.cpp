// The document codec's row in the codec table: loads deliver the merged picture, with the
// transparency of a one-layer document's layer as its alpha channel; saves write the picture without
// layers (layers go through ReadPSDStream and WritePSDStream directly: no view takes them here).
#include "imaging/codecs/psd/iepsd.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"

#include <algorithm>

namespace imaging {

void IEPSDLayerAlphaToBitmap(const TIEPSDLayer& Layer, TIEBitmap& Bitmap) {
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();  // created opaque, the picture's size
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    TIEBitmap* layerAlpha = Layer.Bitmap ? Layer.Bitmap->AlphaChannelOpt() : nullptr;
    const int32_t lw = Layer.Bitmap ? Layer.Bitmap->GetWidth() : 0, lh = Layer.Bitmap ? Layer.Bitmap->GetHeight() : 0;
    bool full = true;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->GetScanLine(y);
        const int64_t ly = int64_t(y) - Layer.PosY;
        const uint8_t* source = ly >= 0 && ly < lh && layerAlpha != nullptr ? layerAlpha->GetScanLine(int32_t(ly)) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t lx = int64_t(x) - Layer.PosX;
            uint8_t v = 0;  // outside the layer: transparent
            if (ly >= 0 && ly < lh && lx >= 0 && lx < lw) v = source != nullptr ? source[lx] : 255;
            row[x] = v;
            full = full && v == 255;
        }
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
