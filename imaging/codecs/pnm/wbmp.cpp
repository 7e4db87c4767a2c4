// The wireless bitmap (type 0): multi-byte integers for type, fixed header, width and height, then
// 1-bit rows, most significant bit first, 1 white. And the rows of both small formats in the codec
// table.
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/unreadrows.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// At most four bytes of seven bits each, most significant group first; -1 at the end of the stream.
int64_t ReadMultiByte(platform::TStream& Stream) {
    int64_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (Stream.Read(&b, 1) != 1) return -1;
        v = v << 7 | (b & 127);
        if ((b & 128) == 0) break;
    }
    return v;
}

void PutMultiByte(std::vector<uint8_t>& Out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 127);
        v >>= 7;
    } while (v != 0);
    while (n > 1) Out.push_back(uint8_t(groups[--n] | 128));
    Out.push_back(groups[0]);
}

} // namespace

void ReadWBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    bool Preview) {
    const int64_t type = ReadMultiByte(Stream), fixed = ReadMultiByte(Stream);
    const int64_t w = ReadMultiByte(Stream), h = ReadMultiByte(Stream);
    if (type != 0 || fixed != 0 || w <= 0 || h <= 0) return Progress.SetAborting();
    IOParams.BitsPerSample = 1;
    IOParams.SamplesPerPixel = 1;
    IOParams.Width = IOParams.OriginalWidth = int32_t(w);
    IOParams.Height = IOParams.OriginalHeight = int32_t(h);
    IOParams.SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
    IOParams.SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    IOParams.SetDpiUnstated();  // a WBMP file has no resolution
    IOParams.FreeColorMap();
    if (Preview || Bitmap == nullptr) return;
    const int64_t rowBytes = (w - 1) / 8 + 1;
    if (rowBytes * h > Stream.GetSize() - Stream.GetPosition()) return Progress.SetAborting();
    if (!Bitmap->Allocate(int32_t(w), int32_t(h), TIEPixelFormat::ie1g)) return Progress.SetAborting();
    Progress.per1 = 100.0 / h;
    TIEUnreadRows unread(*Bitmap);  // a row the stream ends in, and those after it, are blank
    for (int32_t y = 0; y < h; ++y) {
        Progress.Report(static_cast<int32_t>(platform::Trunc(y * Progress.per1)));
        if (Stream.Read(Bitmap->GetScanLine(y), rowBytes) != rowBytes) return Progress.SetAborting();
        unread.Written(y + 1);
    }
}

void WriteWBMPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals&, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return Progress.SetAborting();
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* image = Bitmap;
    int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    if (w > kWBMPMaxSide || h > kWBMPMaxSide) {
        // The longer side becomes 255, the other keeps the aspect ratio; the right or bottom part
        // beyond that size is cut away.
        const int32_t longer = std::max(w, h);
        const int32_t nw = w == longer ? kWBMPMaxSide : int32_t(int64_t(w) * kWBMPMaxSide / longer);
        const int32_t nh = h == longer ? kWBMPMaxSide : int32_t(int64_t(h) * kWBMPMaxSide / longer);
        copy = std::make_unique<TIEBitmap>(nw, nh, Bitmap->GetPixelFormat());
        Bitmap->CopyRectTo(copy.get(), 0, 0, 0, 0, nw, nh);
        w = nw, h = nh;
    }
    if ((copy ? copy.get() : Bitmap)->GetPixelFormat() != TIEPixelFormat::ie1g) {
        if (!copy) copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->SetPixelFormat(TIEPixelFormat::ie1g);
    }
    if (copy) image = copy.get();
    std::vector<uint8_t> header = {0, 0};
    PutMultiByte(header, uint32_t(w));
    PutMultiByte(header, uint32_t(h));
    bool failed = false;
    IEWriteChecked(Stream, failed, header.data(), int64_t(header.size()));
    const int64_t rowBytes = (w - 1) / 8 + 1;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    Progress.per1 = 100.0 / h;
    for (int32_t y = 0; y < h; ++y) {
        IECopyPackedRow(row.data(), image->GetScanLine(y), w, 1);
        IEWriteChecked(Stream, failed, row.data(), rowBytes);
        Progress.Report(static_cast<int32_t>(platform::Trunc(y * Progress.per1)));
    }
    if (failed) Progress.SetAborting();
}

void IERegisterPnmCodecs() {
    IERegisterCodec(ieftPXM, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadPXMStream(Stream, Bitmap, IOParams, Progress, Preview);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WritePXMStream(Stream, Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsPXM(Stream); },
    });
    // The wireless bitmap has no signature to test: it is read only when asked for by type or name.
    IERegisterCodec(ieftWBMP, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadWBMPStream(Stream, Bitmap, IOParams, Progress, Preview);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteWBMPStream(Stream, Bitmap, IOParams, Progress); },
        nullptr,
    });
}

} // namespace imaging
