// Metafile import and merge of TRovodErIO: the call protocol around the metafile codec's drawing.
#include "imaging/io/ieio.h"

#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/codecs/raw/iemetafiletest.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "platform/rtl/streams.h"

#include <QImage>

#include <algorithm>

namespace imaging {

namespace {

// The metafile in the stream; raises for data that is neither kind, as a damaged picture file is
// the caller's error here. Recognised data that cannot be sized leaves Meta empty.
void LoadMetafile(platform::TStream& Stream, TIEMetafile& Meta) {
    if (!IsWMF(Stream) && !IsEMF(Stream)) throw EIEException("Invalid metafile");
    Meta.LoadFromStream(Stream);
}

} // namespace

// The steps shared by the file and stream forms; the caller runs DoFinishWork.
bool TRovodErIO::ImportLoadedMetafile(TIEMetafile& Meta, int32_t Width, int32_t Height, bool WithAlpha,
                                      bool Consistent) {
    fAborting = false;
    if (Meta.IsEmpty()) {
        fAborting = true;
        return false;
    }
    if (Width == 0 || Height == 0 || !Consistent) return false;
    fParams->ResetInfo();
    if (!IEMetafileSizeFor(Meta, Width, Height)) return false;
    IEMetafileLimitSize(Meta, GlobalSettingsInstance()->MaxImageEMFSize);
    if (!IERenderMetafile(Meta, WithAlpha, fBackground, *fIEBitmap, *fParams)) fAborting = true;
    UpdateViewDPI();
    const bool result = !fAborting;
    Update();
    return result;
}

bool TRovodErIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
    if (StartAsync([this, FileName, Width, Height, WithAlpha] { ImportMetafile(FileName, Width, Height, WithAlpha); }))
        return true;
    TFinishWorkOnExit finish(*this);
    TIEMetafile meta;
    {
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        LoadMetafile(file, meta);
    }
    const bool result = ImportLoadedMetafile(meta, Width, Height, WithAlpha, MakeConsistentBitmap({}));
    fParams->FileName = FileName;
    return result;
}

bool TRovodErIO::ImportMetafile(platform::TStream& Stream, int32_t Width, int32_t Height, bool WithAlpha) {
    TFinishWorkOnExit finish(*this);
    TIEMetafile meta;
    LoadMetafile(Stream, meta);
    const bool result = ImportLoadedMetafile(meta, Width, Height, WithAlpha, MakeConsistentBitmap({}));
    fParams->FileName.clear();
    return result;
}

void TRovodErIO::MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height) {
    TFinishWorkOnExit finish(*this);
    fAborting = false;
    if (Width == 0 || Height == 0 || !MakeConsistentBitmap({TIEPixelFormat::ie24RGB})) return;
    TIEMetafile meta;
    {
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        LoadMetafile(file, meta);
    }
    if (meta.IsEmpty() || !IEMetafileSizeFor(meta, Width, Height)) {
        fAborting = true;
        return;
    }
    // The library's largest metafile picture bounds the drawing surface here as in an import: a
    // fixed 16000 would let a file ask for a gigabyte.
    IEMetafileLimitSize(meta, std::min(16000, GlobalSettingsInstance()->MaxImageEMFSize));
    const int32_t w = meta.GetWidth(), h = meta.GetHeight();
    TIEBitmap& target = *fIEBitmap;
    // The drawing covers one pixel less than the metafile on each side.
    const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
    const int32_t x1 = std::min<int64_t>(target.GetWidth(), int64_t(x) + w - 1);
    const int32_t y1 = std::min<int64_t>(target.GetHeight(), int64_t(y) + h - 1);
    QImage canvas(w, h, QImage::Format_RGB32);
    if (canvas.isNull()) {
        fAborting = true;
        return;
    }
    canvas.fill(Qt::white);
    for (int32_t ty = y0; ty < y1; ++ty) {
        const uint8_t* src = target.GetScanLine(ty);
        auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(ty - y));
        for (int32_t tx = x0; tx < x1; ++tx) dst[tx - x] = qRgb(src[tx * 3 + 2], src[tx * 3 + 1], src[tx * 3]);
    }
    if (!meta.Draw(canvas)) {
        fAborting = true;
        return;
    }
    for (int32_t ty = y0; ty < y1; ++ty) {
        uint8_t* dst = target.GetScanLine(ty);
        const auto* src = reinterpret_cast<const QRgb*>(canvas.constScanLine(ty - y));
        for (int32_t tx = x0; tx < x1; ++tx) {
            const QRgb c = src[tx - x];
            dst[tx * 3] = uint8_t(qBlue(c)), dst[tx * 3 + 1] = uint8_t(qGreen(c)), dst[tx * 3 + 2] = uint8_t(qRed(c));
        }
    }
    Update();
}

} // namespace imaging
