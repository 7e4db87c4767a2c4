// The HD Photo reader and writer objects. Reading checks the container's header here, then has the
// decoder helper read the file (or a copy of the declared bytes of any other stream) and decode it
// through the library's format converter. Writing encodes into a temporary file (the encoder seeks
// back over its output), which goes to the stream only once the encoder has finished.
#include "imaging/codecs/hdphoto/iewic.h"

#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/decoderhelper/hdpcontainer.h"
#include "imaging/codecs/hdphoto/hdpdelivery.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/ieexif.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

// The library's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max
#undef Report

namespace imaging {

namespace {

// The longer side below which a thumbnail is not reduced further (that of an Exif thumbnail).
constexpr I32 kThumbnailSide = 160;

// Every decoding step runs in the decoder helper within a time limit: seconds, plus one per
// megapixel decoded.
constexpr int kHeaderTimeoutMs = 10000;
int DecodeTimeoutMs(int64_t Pixels) { return 10000 + int(std::min<int64_t>(Pixels / 1000, 600000)); }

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

    // Exactly Count bytes at At.
    bool ReadAt(uint64_t At, void* Buffer, size_t Count) {
        return Seek(int64_t(At), platform::TSeekOrigin::soBeginning) == int64_t(At) &&
               Read(Buffer, int64_t(Count)) == int64_t(Count);
    }

private:
    platform::TStream& FSource;
    int64_t FBase, FSize, FPosition = 0;
};

// The entry Tag of the directory at Offset: its type, count and the offset of its values (or of the
// entry's value field for values of four bytes or less).
bool FindEntry(TContainerView& View, uint64_t Offset, uint16_t Tag, uint16_t& Type, uint32_t& Count, uint64_t& At) {
    using namespace decoderhelper::hdpcontainer;
    uint8_t n[2];
    if (!View.ReadAt(Offset, n, 2)) return false;
    for (uint32_t i = 0; i < U16(n); ++i) {
        uint8_t e[12];
        if (!View.ReadAt(Offset + 2 + 12 * uint64_t(i), e, 12)) return false;
        if (U16(e) != Tag) continue;
        Type = U16(e + 2), Count = U32(e + 4);
        At = TypeSize(Type) * Count > 4 ? U32(e + 8) : Offset + 2 + 12 * uint64_t(i) + 8;
        return true;
    }
    return false;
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

TContainerMetadata ContainerMetadata(TIOParamsVals* IOParams) {
    TContainerMetadata m;
    if (IOParams == nullptr || !IOParams->EXIF_HasEXIFData) return m;
    m.Exif = SubIFD(*IOParams, false);
    m.Gps = SubIFD(*IOParams, true);
    m.Make = IOParams->EXIF_Make, m.Model = IOParams->EXIF_Model, m.Software = IOParams->EXIF_Software;
    m.DateTime = IOParams->EXIF_DateTime, m.Artist = IOParams->EXIF_Artist, m.Copyright = IOParams->EXIF_Copyright;
    m.Description = IOParams->EXIF_ImageDescription;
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

// Tiles of equal size (in 16 x 16 macroblocks) across Blocks: Cuts + 1 of them, at most one per block.
U32 SplitTiles(uint32_t Cuts, int32_t Pixels, U32* Sizes) {
    const U32 blocks = U32((Pixels + 15) / 16);
    const U32 tiles = std::min<U32>(std::min<U32>(Cuts, MAX_TILES - 1) + 1, blocks);
    for (U32 i = 0; i < tiles; ++i) Sizes[i] = blocks * (i + 1) / tiles - blocks * i / tiles;
    return tiles - 1;
}

// The encoder's settings from the writer's options.
CWMIStrCodecParam CodecParameters(const TIEWICWriter& W, TIEPixelFormat Pf, int32_t Width, int32_t Height) {
    CWMIStrCodecParam scp{};
    scp.bVerbose = FALSE;
    scp.bdBitDepth = BD_LONG;
    scp.bfBitstreamFormat = W.FrequencyOrder ? FREQUENCY : SPATIAL;
    scp.bProgressiveMode = TRUE;
    scp.sbSubband = SB_ALL;
    scp.uAlphaMode = 0;
    scp.olOverlap = OL_ONE;
    // The colour format coded: the picture's own for grey and CMYK (the library takes no other for
    // them: a CMYK picture coded as YUV cannot be decoded), full chroma for colour by default.
    const bool grey = Pf == TIEPixelFormat::ie1g || Pf == TIEPixelFormat::ie8g || Pf == TIEPixelFormat::ie16g;
    scp.cfColorFormat = grey ? Y_ONLY : Pf == TIEPixelFormat::ieCMYK ? CMYK : YUV_444;
    // Quantiser 1 keeps every value; a quality of 1 to 0 spreads over 1 to 160.
    const double quality = std::clamp(W.ImageQuality < 0 ? 0.9 : W.ImageQuality, 0.0, 1.0);
    scp.uiDefaultQPIndex = U8(platform::RoundHalfEven32(1 + (1 - quality) * 159));
    if (W.UseCodecOptions) {
        scp.uiDefaultQPIndex = std::max<U8>(W.Quality, 1);
        scp.olOverlap = OVERLAP(std::min<uint8_t>(W.Overlap, 2));
        // Chroma subsampling is a choice for colour pictures only.
        static const COLORFORMAT chroma[] = {Y_ONLY, YUV_420, YUV_422, YUV_444};
        if (Pf == TIEPixelFormat::ie24RGB || Pf == TIEPixelFormat::ie48RGB)
            scp.cfColorFormat = chroma[std::min<uint8_t>(W.Subsampling, 3)];
    }
    if (W.Lossless) scp.uiDefaultQPIndex = 1;
    scp.cNumOfSliceMinus1V = SplitTiles(W.VerticalTileSlices, Width, scp.uiTileX);
    scp.cNumOfSliceMinus1H = SplitTiles(W.HorizontalTileSlices, Height, scp.uiTileY);
    return scp;
}

// The whole encoded file of Bitmap, or empty when the encoder failed.
std::vector<uint8_t> Encode(const TIEWICWriter& W, TIEBitmap& Bitmap, const PKPixelFormatGUID& Format,
                            TContainerMetadata& Metadata) {
    char path[] = "/tmp/glimmer-hdp-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);

    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const size_t rowLength = size_t((int64_t(w) * IEBitsPerPixel[size_t(pf)] + 7) / 8);
    std::vector<uint8_t> pixels(rowLength * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels.data() + size_t(y) * rowLength;
        std::memcpy(row, Bitmap.GetScanLine(y), rowLength);
        // Black and white goes as it is: the code stream says its 0 is black, as the bitmaps' is.
        if (pf == TIEPixelFormat::ieCMYK) InvertRow(row, rowLength);
    }

    CWMIStrCodecParam scp = CodecParameters(W, pf, w, h);
    WMPStream* ws = nullptr;
    PKImageEncode* enc = nullptr;
    bool ok = CreateWS_File(&ws, path, "wb") >= 0 && PKImageEncode_Create_WMP(&enc) >= 0 &&
              enc->Initialize(enc, ws, &scp, sizeof scp) >= 0;
    if (ok) {
        enc->WMP.wmiSCP.uiDefaultQPIndex = scp.uiDefaultQPIndex;
        ok = PutMetadata(enc, Metadata) && enc->SetPixelFormat(enc, Format) >= 0 && enc->SetSize(enc, w, h) >= 0 &&
             enc->SetResolution(enc, Float(W.DPIX), Float(W.DPIY)) >= 0 &&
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
    return file;
}

} // namespace

bool IsWICAvailable() {
    static const bool available =
        ::access(IEDecoderHelperPath(decoderhelper::TTask::HDPhotoHeader).c_str(), X_OK) == 0;
    return available;
}

double TIEPropVariant::Number(uint32_t Index) const {
    using namespace decoderhelper::hdpcontainer;
    const uint64_t size = TypeSize(Type);
    if (Index >= Count || size == 0 || Type == 2 || (Index + 1) * size > Data.size()) return 0;
    const uint8_t* p = Data.data() + Index * size;
    switch (Type) {
    case 1: case 7: return p[0];
    case 6: return int8_t(p[0]);
    case 3: return U16(p);
    case 8: return int16_t(U16(p));
    case 4: return U32(p);
    case 9: return int32_t(U32(p));
    case 5: return U32(p + 4) == 0 ? 0 : double(U32(p)) / U32(p + 4);
    case 10: return U32(p + 4) == 0 ? 0 : double(int32_t(U32(p))) / int32_t(U32(p + 4));
    case 11: { float f; std::memcpy(&f, p, 4); return f; }
    default: { double d; std::memcpy(&d, p, 8); return d; }
    }
}

std::string TIEPropVariant::Text() const {
    if (Type != 1 && Type != 2 && Type != 7) return {};
    const auto zero = std::find(Data.begin(), Data.end(), uint8_t(0));
    return std::string(Data.begin(), zero);
}

// ---- Reader ----------------------------------------------------------------------------------------

TIEWICReader::TIEWICReader() = default;

TIEWICReader::~TIEWICReader() { Close(); }

void TIEWICReader::Close() {
    FData.reset();
    FFileStream.reset();
    FStream = nullptr;
    FHeader = {};
}

bool TIEWICReader::Open(const std::string& FileName, int32_t FileType) {
    Close();
    if (!IsAvailable() || FileType != ieftHDP) return false;
    auto file = std::make_unique<TIEWideFileStream>(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    if (!Open(*file, FileType)) return false;
    FFileStream = std::move(file);
    return true;
}

bool TIEWICReader::Open(platform::TStream& Stream, int32_t FileType) {
    Close();
    if (!IsAvailable() || FileType != ieftHDP) return false;
    // The header first: nothing beyond what it declares is read, here or in the helper.
    const int64_t base = Stream.GetPosition();
    const int64_t available = base < 0 ? 0 : Stream.GetSize() - base;
    if (available <= 8) return false;
    TContainerView view(Stream, base, available);
    uint64_t declared = 0, metadata = 0;
    if (!decoderhelper::HDPDeclaredEnd(
            [&](uint64_t At, void* Buffer, size_t Count) { return view.ReadAt(At, Buffer, Count); }, uint64_t(available),
            declared, &metadata))
        return false;
    const int64_t end = int64_t(declared);
    Stream.SetPosition(base);
    std::unique_ptr<TIEHelperInput> data = IEHelperInputOf(Stream, end);
    if (!data->Valid()) return false;

    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::HDPhotoHeader;
    decoderhelper::THDPhotoHeader info{};
    if (IERunDecoderHelper(request, *data, &info, sizeof info, nullptr, kHeaderTimeoutMs, StopAsked) != TIEChildOutcome::Succeeded)
        return false;
    // Pictures beyond what the library itself codes (2^30 pixels) are refused before allocating.
    if (info.Width <= 0 || info.Height <= 0 || int64_t(info.Width) * info.Height > (int64_t(1) << 30)) return false;
    FStream = &Stream;
    FStreamBase = base;
    FDeclared = end;
    FMetadataEnd = int64_t(metadata);
    FData = std::move(data);
    FHeader = info;
    return true;
}

int32_t TIEWICReader::FrameCount() const { return FData ? int32_t(std::max<U32>(FHeader.Frames, 1)) : 0; }

void TIEWICReader::GetFrame(int32_t FrameIndex, TIEBitmap* DestBitmap, TIOParamsVals* IOParams, bool* Aborting) {
    const auto fail = [&] {
        if (Aborting != nullptr) *Aborting = true;
    };
    if (!FData || FrameIndex < 0 || FrameIndex >= FrameCount()) return fail();
    const I32 w = FHeader.Width, h = FHeader.Height;
    // Resolutions come from the file: anything not a plausible figure is left at 0.
    auto dpi = [](Float v) { return v >= 1 && v <= 1e6 ? double(v) : 0.0; };
    FDPIX = dpi(FHeader.ResolutionX);
    FDPIY = dpi(FHeader.ResolutionY);
    FFrameWidth = w;
    FFrameHeight = h;
    const bool native = IOParams == nullptr || IOParams->IsNativePixelFormat;
    // Only the formats are read here: how the rows are laid (the black-and-white setting of the
    // code stream too) is the helper's.
    const THDPDelivery delivery = HDPDelivery(FHeader.Format, native, false);
    const TIEPixelFormat pf = delivery.Result;

    // A thumbnail is the frame decoded at a reduced resolution, which the format codes directly (a
    // half, a quarter or an eighth of each side): the smallest that keeps kThumbnailSide pixels on
    // the longer side. A smaller frame is its own thumbnail. The library reduces a picture only by
    // a factor no larger than its rows (with fewer it fails or never returns).
    int shift = 0;
    if (IOParams != nullptr && IOParams->GetThumbnail())
        while (shift < 3 && (std::max(w, h) >> (shift + 1)) >= kThumbnailSide && (h >> (shift + 1)) >= 1) ++shift;
    const I32 dw = (w + (1 << shift) - 1) >> shift, dh = (h + (1 << shift) - 1) >> shift;

    if (IOParams != nullptr) {
        // The container is a TIFF-like structure: its Exif, GPS and main-directory tags read as a TIFF's.
        // Only the directories and their values: the planes are the helper's.
        TContainerView metadata(*FStream, FStreamBase, FMetadataEnd);
        IELoadEXIFFromTIFFStream(metadata, *IOParams);
        FStream->SetPosition(FStreamBase + FDeclared);
        IOParams->SetImageCount(FrameCount());
        IOParams->OriginalWidth = w;
        IOParams->OriginalHeight = h;
        IOParams->Width = dw;
        IOParams->Height = dh;
        IOParams->SetDpiX(int32_t(FDPIX));
        IOParams->SetDpiY(int32_t(FDPIY));
        IOParams->SamplesPerPixel = IEChannelsPerPixel[size_t(pf)];
        IOParams->BitsPerSample = IEBitsPerPixel[size_t(pf)] / IOParams->SamplesPerPixel;
    }
    if (DestBitmap == nullptr) return;

    // The helper decodes the frame a band at a time and writes each row in the bitmap's format;
    // the rows it has written so far follow them, and give the progress while it runs.
    const uint64_t rowLength = HDPRowLength(delivery.Laid, dw);
    const uint64_t doneAt = decoderhelper::HDPRowsDoneAt(rowLength, dh);
    TIEHelperOutput pixels(size_t(doneAt) + sizeof(uint64_t));
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::HDPhotoPixels;
    request.Frame = U32(FrameIndex);
    request.Width = dw;
    request.Height = dh;
    request.Reduced = uint32_t(shift);
    request.Native = native;
    request.RowLength = rowLength;
    int32_t reported = -1;
    const auto report = [&](int32_t Percent) {
        if (Percent != reported && Progress) Progress(reported = Percent);
    };
    const auto stop = [&] { return StopAsked ? StopAsked() : TIEDecodeStopScope::StopAsked(); };
    const auto stopAsked = [&] {
        if (pixels.Data() != nullptr) {
            uint64_t done = 0;  // a count caught half-written only misstates the progress
            std::memcpy(&done, pixels.Data() + doneAt, sizeof done);
            report(int32_t(std::min<uint64_t>(done, uint64_t(dh)) * 90 / uint64_t(dh)));
        }
        return stop();
    };
    // A frame the library does not reduce right is decoded whole, and reduced as it comes.
    const int64_t decoded = shift == 0 || HDPLibraryReduces(FHeader.Format, w, h) ? int64_t(dw) * dh : int64_t(w) * h;
    if (IERunDecoderHelper(request, *FData, nullptr, 0, &pixels, DecodeTimeoutMs(decoded), stopAsked) !=
            TIEChildOutcome::Succeeded ||
        !DestBitmap->Allocate(dw, dh, delivery.Laid))
        return fail();
    // The rows move into the bitmap a band at a time, each band given back to the system once read:
    // the picture is held once, not twice.
    constexpr I32 kBandRows = 256;
    for (I32 y = 0; y < dh; y += kBandRows) {
        const I32 rows = std::min(kBandRows, dh - y);
        for (I32 r = y; r < y + rows; ++r)
            std::memcpy(DestBitmap->GetScanLine(r), pixels.Data() + uint64_t(r) * rowLength, size_t(rowLength));
        ::fallocate(pixels.Handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(uint64_t(y) * rowLength),
                    off_t(uint64_t(rows) * rowLength));
        report(90 + int32_t(int64_t(y + rows) * 10 / dh));
        if (stop()) return fail();
    }
    if (delivery.Laid != pf) DestBitmap->ConvertToPixelFormat(pf);
}

bool TIEWICReader::QueryMetadata(const std::string& Query, TIEPropVariant& Result) {
    Result = {};
    if (!FData) return false;
    // "/ifd/" then an optional directory, then "{ushort=N}".
    std::string rest = Query;
    if (rest.rfind("/ifd/", 0) != 0) return false;
    rest.erase(0, 5);
    uint16_t pointer = 0;
    for (const auto& [name, tag] : {std::pair<const char*, uint16_t>{"exif/", 0x8769}, {"gps/", 0x8825}})
        if (rest.rfind(name, 0) == 0) pointer = tag, rest.erase(0, std::strlen(name));
    if (rest.size() < 10 || rest.rfind("{ushort=", 0) != 0 || rest.back() != '}') return false;
    const std::string digits = rest.substr(8, rest.size() - 9);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), digit)) return false;
    const uint32_t tag = uint32_t(std::stoul(digits));
    if (tag > 0xFFFF) return false;

    using namespace decoderhelper::hdpcontainer;
    TContainerView view(*FStream, FStreamBase, FMetadataEnd);
    uint8_t header[8] = {};
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t at = 0;
    bool found = view.ReadAt(0, header, 8);
    uint64_t directory = U32(header + 4);
    if (found && pointer != 0) {
        uint8_t value[4] = {};
        found = FindEntry(view, directory, pointer, type, count, at) && view.ReadAt(at, value, 4);
        directory = U32(value);
    }
    found = found && FindEntry(view, directory, uint16_t(tag), type, count, at);
    const uint64_t bytes = TypeSize(type) * count;
    std::vector<uint8_t> data(found ? size_t(std::min<uint64_t>(bytes, uint64_t(FMetadataEnd))) : 0);
    found = found && bytes <= uint64_t(FMetadataEnd) && TypeSize(type) != 0 && view.ReadAt(at, data.data(), data.size());
    FStream->SetPosition(FStreamBase + FDeclared);
    if (!found) return false;
    Result.Type = type;
    Result.Count = count;
    Result.Data = std::move(data);
    return true;
}

// ---- Writer ----------------------------------------------------------------------------------------

TIEWICWriter::TIEWICWriter() {
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    DPIX = settings->DefaultDPIX;
    DPIY = settings->DefaultDPIY;
}

TIEWICWriter::~TIEWICWriter() = default;

bool TIEWICWriter::Open(platform::TStream& Stream, int32_t FileType) {
    if (FileType != ieftHDP) return false;
    FFileStream.reset();
    FStream = &Stream;
    FEncoded.clear();
    FOpen = true;
    FHaveFrame = false;
    return true;
}

bool TIEWICWriter::Open(const std::string& FileName, int32_t FileType) {
    if (FileType != ieftHDP) return false;
    auto file = std::make_unique<platform::TAtomicFileStream>(FileName);
    Open(*file, FileType);
    FFileStream = std::move(file);
    return true;
}

bool TIEWICWriter::PutFrame(TIEBitmap& SrcBitmap, TIOParamsVals* IOParams) {
    const PKPixelFormatGUID* format = WriteFormat(SrcBitmap.GetPixelFormat());
    if (format == nullptr) throw EIEException("HD Photo files cannot hold this pixel format");
    if (!FOpen || FHaveFrame || SrcBitmap.GetWidth() == 0 || SrcBitmap.GetHeight() == 0) return false;
    if (IOParams != nullptr) {
        DPIX = IOParams->DpiX();
        DPIY = IOParams->DpiY();
        ImageQuality = IOParams->HDP_ImageQuality;
        Lossless = IOParams->HDP_Lossless;
    }
    TContainerMetadata metadata = ContainerMetadata(IOParams);
    FEncoded = Encode(*this, SrcBitmap, *format, metadata);
    FHaveFrame = !FEncoded.empty();
    return FHaveFrame;
}

bool TIEWICWriter::Close() {
    if (!FOpen) return false;
    FOpen = false;
    bool ok = FHaveFrame && FStream->Write(FEncoded.data(), int64_t(FEncoded.size())) == int64_t(FEncoded.size());
    if (auto* file = dynamic_cast<platform::TAtomicFileStream*>(FFileStream.get())) {
        try {
            if (ok) file->Commit();
        } catch (const platform::Exception&) {
            ok = false;
        }
    }
    FFileStream.reset();
    FStream = nullptr;
    FEncoded.clear();
    FHaveFrame = false;
    return ok;
}

} // namespace imaging
