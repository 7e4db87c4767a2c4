// HD Photo through the JPEG XR library: the reader checks the container's header, then has the
// decoder helper read the file (or a copy of the declared bytes) and decode it through the library's
// format converter; the writer encodes into a temporary file (the encoder seeks back over its output), which
// is copied to the stream only once the encoder has finished.
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "platform/rtl/arith.h"

#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/decoderhelper/hdpcontainer.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// The library's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max
#undef Report

namespace imaging {

namespace {

// The longer side below which a thumbnail is not reduced further (that of an Exif thumbnail).
constexpr I32 kThumbnailSide = 160;

bool SameGuid(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pixel format a frame is delivered in and the library format to convert it to.
TIEPixelFormat Target(const PKPixelFormatGUID& Source, bool Native, PKPixelFormatGUID& Converted) {
    struct TRow {
        const PKPixelFormatGUID* Guid;
        TIEPixelFormat Format;
    };
    static const TRow native[] = {
        {&GUID_PKPixelFormat8bppGray, TIEPixelFormat::ie8g},
        {&GUID_PKPixelFormat16bppGray, TIEPixelFormat::ie16g},
        {&GUID_PKPixelFormat48bppRGB, TIEPixelFormat::ie48RGB},
        {&GUID_PKPixelFormat32bppCMYK, TIEPixelFormat::ieCMYK},
    };
    if (SameGuid(Source, GUID_PKPixelFormatBlackWhite)) {
        Converted = GUID_PKPixelFormatBlackWhite;
        return TIEPixelFormat::ie1g;
    }
    if (Native)
        for (const TRow& r : native)
            if (SameGuid(Source, *r.Guid)) {
                Converted = *r.Guid;
                return r.Format;
            }
    Converted = GUID_PKPixelFormat24bppBGR;
    return TIEPixelFormat::ie24RGB;
}

const PKPixelFormatGUID* WriteFormat(TIEPixelFormat Pf) {
    switch (Pf) {
    case TIEPixelFormat::ie1g: return &GUID_PKPixelFormatBlackWhite;
    case TIEPixelFormat::ie8g: return &GUID_PKPixelFormat8bppGray;
    case TIEPixelFormat::ie16g: return &GUID_PKPixelFormat16bppGray;
    case TIEPixelFormat::ie24RGB: return &GUID_PKPixelFormat24bppBGR;
    case TIEPixelFormat::ie48RGB: return &GUID_PKPixelFormat48bppRGB;
    case TIEPixelFormat::ieCMYK: return &GUID_PKPixelFormat32bppCMYK;
    default: return nullptr;
    }
}

// CMYK is stored with 0 = no ink by the library, 255 by the bitmaps.
void InvertRow(uint8_t* Row, size_t Length) {
    for (size_t i = 0; i < Length; ++i) Row[i] = uint8_t(~Row[i]);
}

// What the encoder writes into the container besides the picture: the Exif and GPS directories, each
// self-contained (offsets from its own start, the form the library takes), and the main-directory
// texts of the Exif block. The library copies them before WritePixels returns.
struct TContainerMetadata {
    std::vector<uint8_t> Exif, Gps;
    std::string Make, Model, Software, DateTime, Artist, Copyright, Description;
};

std::vector<uint8_t> SubIFD(TIOParamsVals& IOParams, bool Gps) {
    platform::TMemoryStream s;
    bool aborting = false;
    if (IEWriteEXIFSubIFD(s, Gps, IOParams, aborting) != 0 || aborting) return {};
    return s.Data();
}

TContainerMetadata ContainerMetadata(TIOParamsVals& IOParams) {
    TContainerMetadata m;
    if (!IOParams.EXIF_HasEXIFData) return m;
    m.Exif = SubIFD(IOParams, false);
    m.Gps = SubIFD(IOParams, true);
    m.Make = IOParams.EXIF_Make, m.Model = IOParams.EXIF_Model, m.Software = IOParams.EXIF_Software;
    m.DateTime = IOParams.EXIF_DateTime, m.Artist = IOParams.EXIF_Artist, m.Copyright = IOParams.EXIF_Copyright;
    m.Description = IOParams.EXIF_ImageDescription;
    return m;
}

bool PutMetadata(PKImageEncode* Encoder, TContainerMetadata& M) {
    DESCRIPTIVEMETADATA texts{};
    const std::pair<DPKPROPVARIANT*, std::string*> fields[] = {
        {&texts.pvarCameraMake, &M.Make}, {&texts.pvarCameraModel, &M.Model}, {&texts.pvarSoftware, &M.Software},
        {&texts.pvarDateTime, &M.DateTime}, {&texts.pvarArtist, &M.Artist}, {&texts.pvarCopyright, &M.Copyright},
        {&texts.pvarImageDescription, &M.Description},
    };
    for (const auto& [field, text] : fields)
        if (!text->empty()) field->vt = DPKVT_LPSTR, field->VT.pszVal = text->data();
    return Encoder->SetDescriptiveMetadata(Encoder, &texts) >= 0 &&
           (M.Exif.empty() || PKImageEncode_SetEXIFMetadata_WMP(Encoder, M.Exif.data(), U32(M.Exif.size())) >= 0) &&
           (M.Gps.empty() || PKImageEncode_SetGPSInfoMetadata_WMP(Encoder, M.Gps.data(), U32(M.Gps.size())) >= 0);
}

// The library asserts and faults on damaged data (container and entropy decoding alike), and prints
// its complaints, so every decoding step runs in the decoder helper (childprocess.h) within a time
// limit: seconds, plus one per megapixel decoded.
constexpr int kHeaderTimeoutMs = 10000;
int DecodeTimeoutMs(int64_t Pixels) { return 10000 + int(std::min<int64_t>(Pixels / 1000, 600000)); }

// Bytes [0, Size) of a stream from Base on: the container as far as its header declares, for the
// metadata reader, which then takes no count beyond it for real.
class TContainerView : public platform::TStream {
public:
    TContainerView(platform::TStream& Source, int64_t Base, int64_t Size) : FSource(Source), FBase(Base), FSize(Size) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        Count = std::min(Count, FSize - FPosition);
        if (Count <= 0 || FSource.Seek(FBase + FPosition, platform::TSeekOrigin::soBeginning) != FBase + FPosition)
            return 0;
        const int64_t n = std::max<int64_t>(FSource.Read(Buffer, Count), 0);
        FPosition += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override {
        const int64_t from = Origin == platform::TSeekOrigin::soBeginning ? 0
                             : Origin == platform::TSeekOrigin::soCurrent ? FPosition
                                                                          : FSize;
        if (from + Offset < 0) return -1;
        return FPosition = from + Offset;
    }
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t) override {}

private:
    platform::TStream& FSource;
    int64_t FBase, FSize, FPosition = 0;
};

} // namespace

void ReadHDPStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    Progress.Report(0);
    // The header first: nothing beyond what it declares is read, here or in the helper.
    const int64_t base = Stream.GetPosition();
    const int64_t available = base < 0 ? 0 : Stream.GetSize() - base;
    uint64_t declared = 0;
    const auto readAt = [&](uint64_t At, void* Buffer, size_t Count) {
        const int64_t at = base + int64_t(At);
        return Stream.Seek(at, platform::TSeekOrigin::soBeginning) == at &&
               Stream.Read(Buffer, int64_t(Count)) == int64_t(Count);
    };
    if (available <= 8 || !decoderhelper::HDPDeclaredEnd(readAt, uint64_t(available), declared))
        return Progress.SetAborting();
    const int64_t end = int64_t(declared);
    // A file is read by the helper itself; the bytes of any other stream go to it in a memory file.
    std::unique_ptr<TIEHelperInput> data;
    auto* file = dynamic_cast<platform::THandleStream*>(&Stream);
    if (file != nullptr && file->Handle() >= 0) {
        data = std::make_unique<TIEHelperInput>(file->Handle(), base, end);
    } else {
        Stream.SetPosition(base);
        data = std::make_unique<TIEHelperInput>(Stream, end);
    }
    Stream.SetPosition(base + end);
    if (!data->Valid()) return Progress.SetAborting();

    decoderhelper::TRequest headerRequest;
    headerRequest.Task = decoderhelper::TTask::HDPhotoHeader;
    decoderhelper::THDPhotoHeader info{};
    const bool header = IERunDecoderHelper(headerRequest, *data, &info, sizeof info, nullptr, kHeaderTimeoutMs) ==
                        TIEChildOutcome::Succeeded;
    // Pictures beyond what the library itself codes (2^30 pixels) are refused before allocating.
    if (!header || info.Width <= 0 || info.Height <= 0 || int64_t(info.Width) * info.Height > (int64_t(1) << 30))
        return Progress.SetAborting();
    const I32 w = info.Width, h = info.Height;
    const int32_t frame = IOParams.ImageIndex();
    if (frame < 0 || U32(frame) >= std::max<U32>(info.Frames, 1)) return Progress.SetAborting();
    // The container is a TIFF-like structure: its Exif, GPS and main-directory tags read as a TIFF's.
    {
        TContainerView metadata(Stream, base, end);
        IELoadEXIFFromTIFFStream(metadata, IOParams);
        Stream.SetPosition(base + end);
    }
    PKPixelFormatGUID source{}, converted{};
    std::memcpy(&source, info.Format, sizeof source);
    const TIEPixelFormat pf = Target(source, IOParams.IsNativePixelFormat, converted);
    IOParams.SetImageCount(int32_t(std::max<U32>(info.Frames, 1)));
    IOParams.OriginalWidth = IOParams.Width = w;
    IOParams.OriginalHeight = IOParams.Height = h;
    // Resolutions come from the file: anything not a plausible figure is left at 0.
    auto dpi = [](Float v) { return v >= 1 && v <= 1e6 ? int32_t(v) : 0; };
    IOParams.SetDpiX(dpi(info.ResolutionX));
    IOParams.SetDpiY(dpi(info.ResolutionY));
    IOParams.SamplesPerPixel = IEChannelsPerPixel[size_t(pf)];
    IOParams.BitsPerSample = IEBitsPerPixel[size_t(pf)] / IOParams.SamplesPerPixel;
    if (Bitmap == nullptr) return Progress.Report(100);

    // A thumbnail is the frame decoded at a reduced resolution, which the format codes directly (a
    // half, a quarter or an eighth of each side): the smallest that keeps kThumbnailSide pixels on
    // the longer side. A smaller frame is its own thumbnail.
    int shift = 0;
    if (IOParams.GetThumbnail())
        while (shift < 3 && (std::max(w, h) >> (shift + 1)) >= kThumbnailSide) ++shift;
    const I32 dw = (w + (1 << shift) - 1) >> shift, dh = (h + (1 << shift) - 1) >> shift;
    IOParams.Width = dw;
    IOParams.Height = dh;
    const size_t rowLength = size_t((int64_t(dw) * IEBitsPerPixel[size_t(pf)] + 7) / 8);
    TIEHelperOutput pixels(rowLength * size_t(dh) + 16);
    decoderhelper::TRequest pixelRequest;
    pixelRequest.Task = decoderhelper::TTask::HDPhotoPixels;
    pixelRequest.Frame = U32(frame);
    pixelRequest.Width = dw;
    pixelRequest.Height = dh;
    pixelRequest.Reduced = shift > 0;
    std::memcpy(pixelRequest.Format, &converted, sizeof converted);
    pixelRequest.RowLength = rowLength;
    const bool decoded = IERunDecoderHelper(pixelRequest, *data, nullptr, 0, &pixels,
                                            DecodeTimeoutMs(int64_t(dw) * dh)) == TIEChildOutcome::Succeeded;
    if (!decoded || !Bitmap->Allocate(dw, dh, pf)) return Progress.SetAborting();
    for (I32 y = 0; y < dh; ++y) {
        uint8_t* row = Bitmap->GetScanLine(y);
        std::memcpy(row, pixels.Data() + size_t(y) * rowLength, rowLength);
        // CMYK: the library's 0 is no ink; black and white: its 1 is black.
        if (pf == TIEPixelFormat::ieCMYK || pf == TIEPixelFormat::ie1g) InvertRow(row, rowLength);
    }
    Progress.Report(100);
}

void WriteHDPStream(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    // Refused before any encoder exists, so nothing half-written reaches the stream.
    const PKPixelFormatGUID* format = WriteFormat(Bitmap.GetPixelFormat());
    if (format == nullptr || Bitmap.GetWidth() == 0 || Bitmap.GetHeight() == 0) return Progress.SetAborting();
    Progress.Report(0);
    char path[] = "/tmp/glimmer-hdp-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return Progress.SetAborting();
    ::close(fd);

    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const size_t rowLength = size_t((int64_t(w) * IEBitsPerPixel[size_t(pf)] + 7) / 8);
    std::vector<uint8_t> pixels(rowLength * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels.data() + size_t(y) * rowLength;
        std::memcpy(row, Bitmap.GetScanLine(y), rowLength);
        if (pf == TIEPixelFormat::ieCMYK || pf == TIEPixelFormat::ie1g) InvertRow(row, rowLength);
    }

    CWMIStrCodecParam scp{};
    scp.bVerbose = FALSE;
    scp.cfColorFormat = YUV_444;
    scp.bdBitDepth = BD_LONG;
    scp.bfBitstreamFormat = FREQUENCY;
    scp.bProgressiveMode = TRUE;
    scp.olOverlap = OL_ONE;
    scp.cNumOfSliceMinus1H = scp.cNumOfSliceMinus1V = 0;
    scp.sbSubband = SB_ALL;
    scp.uAlphaMode = 0;
    // Quantiser 1 keeps every value; quality 1 to 0 spreads over 1 to 160.
    const double quality = std::clamp(IOParams.HDP_ImageQuality, 0.0, 1.0);
    scp.uiDefaultQPIndex = IOParams.HDP_Lossless ? 1 : U8(platform::RoundHalfEven32(1 + (1 - quality) * 159));

    WMPStream* ws = nullptr;
    PKImageEncode* enc = nullptr;
    bool ok = CreateWS_File(&ws, path, "wb") >= 0 && PKImageEncode_Create_WMP(&enc) >= 0 &&
              enc->Initialize(enc, ws, &scp, sizeof scp) >= 0;
    TContainerMetadata metadata = ContainerMetadata(IOParams);
    if (ok) {
        enc->WMP.wmiSCP.uiDefaultQPIndex = scp.uiDefaultQPIndex;
        ok = PutMetadata(enc, metadata) && enc->SetPixelFormat(enc, *format) >= 0 && enc->SetSize(enc, w, h) >= 0 &&
             enc->SetResolution(enc, Float(IOParams.DpiX()), Float(IOParams.DpiY())) >= 0 &&
             enc->WritePixels(enc, U32(h), pixels.data(), U32(rowLength)) >= 0;
    }
    if (enc != nullptr) enc->Release(&enc);  // finishes the file and closes the stream
    else if (ws != nullptr) ws->Close(&ws);

    std::vector<uint8_t> file;
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path);
    if (!ok || file.empty()) return Progress.SetAborting();
    if (Stream.Write(file.data(), int64_t(file.size())) != int64_t(file.size())) return Progress.SetAborting();
    Progress.Report(100);
}

int32_t GetHDPImageCount(const std::string& FileName) {
    try {
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        ReadHDPStream(file, nullptr, params, progress);
        return aborting ? 0 : params.ImageCount();
    } catch (const platform::Exception&) {
        return 0;
    }
}

void IERegisterHDPhotoCodec() {
    IERegisterCodec(ieftHDP, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadHDPStream(Stream, Preview ? nullptr : Bitmap, IOParams, Progress);
            if (!Progress.IsAborting()) Context.ImageCount = IOParams.ImageCount();
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteHDPStream(Stream, *Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsHDP(Stream); },
    });
}

} // namespace imaging
