// The TIFF reader: header, directory walk, the page's tags into the context and the parameter
// record, the choice of pixel format and alpha mask, then the strip, tile or old-style JPEG decoder.
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffwriter.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffreadsession.h"
#include "imaging/codecs/tiff/tiffsampleformat.h"
#include "imaging/codecs/tiff/tiffstrips.h"
#include "imaging/container/ieaccessscope.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/ieturn.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace imaging {

namespace {

// Largest side of an embedded preview.
constexpr int32_t kMaxExifThumbnailSide = 400;

int32_t ToInt32(int64_t v) { return static_cast<int32_t>(platform::Clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The page's alpha turned as its pixels were, by the same routine, straight from the stored mask into
// the upright one: the mask leaves the reader beside the bitmap, and a mask left as stored would lay
// the transparency of one place over another.
void TurnMaskUpright(std::unique_ptr<TIEMask>& Mask, int32_t Orientation) {
    const int32_t w = Mask->GetWidth(), h = Mask->GetHeight();
    if (Orientation <= 1 || Orientation > 8 || w <= 0 || h <= 0) return;
    const bool across = Orientation >= 5;
    auto upright = std::make_unique<TIEMask>();
    upright->AllocateBits(across ? h : w, across ? w : h, 8);
    std::vector<const uint8_t*> from(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) from[static_cast<size_t>(y)] = Mask->GetScanLine(y);
    std::vector<uint8_t*> to(static_cast<size_t>(upright->GetHeight()));
    for (int32_t y = 0; y < upright->GetHeight(); ++y) to[static_cast<size_t>(y)] = upright->GetScanLine(y);
    IEOrientRows(from, w, h, 1, Orientation, to);
    upright->SetFull(Mask->GetFull());
    Mask = std::move(upright);
}

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
uint64_t Swap64(uint64_t v) {
    return (static_cast<uint64_t>(Swap32(static_cast<uint32_t>(v))) << 32) | Swap32(static_cast<uint32_t>(v >> 32));
}

template <typename T>
bool ReadRaw(platform::TStream& Stream, T& Value) {
    return Stream.Read(&Value, sizeof(T)) == static_cast<int64_t>(sizeof(T));
}

TIOTIFFCompression CompressionOf(int32_t Tag, int32_t T4Options) {
    switch (Tag) {
        case 1: return TIOTIFFCompression::ioTIFF_UNCOMPRESSED;
        case 2: return TIOTIFFCompression::ioTIFF_CCITT1D;
        case 3:
            return (T4Options & 1) != 0 ? TIOTIFFCompression::ioTIFF_G3FAX2D : TIOTIFFCompression::ioTIFF_G3FAX1D;
        case 4: return TIOTIFFCompression::ioTIFF_G4FAX;
        case 5: return TIOTIFFCompression::ioTIFF_LZW;
        case 6: return TIOTIFFCompression::ioTIFF_OLDJPEG;
        case 7: return TIOTIFFCompression::ioTIFF_JPEG;
        case 8: return TIOTIFFCompression::ioTIFF_DEFLATE;
        case 32773: return TIOTIFFCompression::ioTIFF_PACKBITS;
        case 32946: return TIOTIFFCompression::ioTIFF_ZIP;
        default: return TIOTIFFCompression::ioTIFF_UNKNOWN;
    }
}

void SetPhotometric(TIOParamsVals& IOParams, int32_t Tag) {
    using P = TIOTIFFPhotometInterpret;
    static constexpr P kByValue[] = {P::ioTIFF_WHITEISZERO, P::ioTIFF_BLACKISZERO, P::ioTIFF_RGB, P::ioTIFF_RGBPALETTE,
                                     P::ioTIFF_TRANSPMASK,  P::ioTIFF_CMYK,        P::ioTIFF_YCBCR};
    if (Tag >= 0 && Tag <= 6)
        IOParams.TIFF_PhotometInterpret = kByValue[Tag];
    else if (Tag == 8)
        IOParams.TIFF_PhotometInterpret = P::ioTIFF_CIELAB;
}

// The bitmap's pixel format for the page (first match wins).
TIEPixelFormat PixelFormatOf(const TTIFFReaderContext& C, bool Native) {
    const int32_t B = C.BitsPerSample, S = C.SamplesPerPixel, P = C.PhotometricInterpretation;
    if (B == 1 && S == 1 && P != 3) return TIEPixelFormat::ie1g;
    if (!Native) return TIEPixelFormat::ie24RGB;
    if (B == 8 && S == 1 && P == 3) return TIEPixelFormat::ie8p;
    if (B == 8 && S == 1 && P < 2) return TIEPixelFormat::ie8g;
    if ((B == 16 || B == 12) && S == 1 && P < 2) return TIEPixelFormat::ie16g;
    if (B == 8 && S > 3 && P == 5) return TIEPixelFormat::ieCMYK;
    if (B == 16 && S == 4 && P == 5) return TIEPixelFormat::ieCMYK;
    if (B == 16 && S == 3 && P == 2) return TIEPixelFormat::ie48RGB;
    return TIEPixelFormat::ie24RGB;
}

// Tag 320: 2^B entries per channel, all reds, then greens, then blues; 16-bit values unless every
// value is below 256.
std::vector<TRGB> ReadColorMap(TIETIFFIFDReader& IFD, int32_t Bits) {
    const int32_t t = IFD.FindTAG(320);
    if (t < 0 || Bits < 1 || Bits > 16) return {};
    const int64_t n = int64_t{1} << Bits;
    if (IFD.GetDataNum(t) < 3 * n) return {};
    std::vector<int64_t> v(static_cast<size_t>(3 * n));
    int64_t largest = 0;
    for (int64_t i = 0; i < 3 * n; ++i) largest = std::max(largest, v[static_cast<size_t>(i)] = IFD.GetItem(t, i));
    const int shift = largest < 256 ? 0 : 8;
    std::vector<TRGB> map(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        auto at = [&](int64_t k) { return static_cast<uint8_t>((v[static_cast<size_t>(k)] >> shift) & 0xFF); };
        map[static_cast<size_t>(i)] = TRGB{at(2 * n + i), at(n + i), at(i)};
    }
    return map;
}

// Tag 301: one triple (red, green, blue) per value of the sample range; a single curve serves all three.
std::vector<std::array<uint16_t, 3>> ReadTransferFunction(TIETIFFIFDReader& IFD, int32_t Bits) {
    const int32_t t = IFD.FindTAG(301);
    if (t < 0 || Bits < 1 || Bits > 16) return {};
    const int64_t n = int64_t{1} << Bits;
    const int64_t count = IFD.GetDataNum(t);
    if (count < n) return {};
    const int64_t step = count >= 3 * n ? n : 0;
    std::vector<std::array<uint16_t, 3>> f(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            f[static_cast<size_t>(i)][static_cast<size_t>(c)] = static_cast<uint16_t>(IFD.GetItem(t, i + c * step));
    return f;
}

// Positions a directory reader like the main one (byte order, stream, layout) with its own base.
void ShareLayout(TIETIFFIFDReader& Sub, const TIETIFFIFDReader& Main, int64_t Base) {
    Sub.LittleEndian = Main.LittleEndian;
    Sub.Stream = Main.Stream;
    Sub.StreamBase = Base;
    Sub.IsBigTIFF = Main.IsBigTIFF;
    Sub.DataPosSize = Main.DataPosSize;
}

// Reads the sub-directory that tag Tag of Parent points to into Sub; false when there is none.
bool ReadSubIFD(TIETIFFIFDReader& Sub, TIETIFFIFDReader& Parent, uint16_t Tag, int64_t Base) {
    const int64_t offset = Parent.ReadInteger(Tag, 0, 0);
    if (offset == 0) return false;
    ShareLayout(Sub, Parent, Base);
    int32_t count = 0;
    Sub.ReadIFD(0, offset, count);
    return true;
}

} // namespace

bool ReadTIFFHeader(platform::TStream& Stream, int64_t Base, TTIFFHeaderInfo& Info) {
    Info = {};
    uint16_t mark = 0, version = 0;
    if (!ReadRaw(Stream, mark) || !ReadRaw(Stream, version)) return false;
    if (mark != 0x4949 && mark != 0x4D4D) return false;
    Info.LittleEndian = mark == 0x4949;
    if (!Info.LittleEndian) version = Swap16(version);
    // Any version other than BigTIFF's 43 is read as classic TIFF.
    if (version == 43) {
        uint16_t bytesize = 0, zero = 0;
        uint64_t pos = 0;
        if (!ReadRaw(Stream, bytesize) || !ReadRaw(Stream, zero) || !ReadRaw(Stream, pos)) return false;
        if (!Info.LittleEndian) {
            bytesize = Swap16(bytesize);
            zero = Swap16(zero);
            pos = Swap64(pos);
        }
        if (bytesize != 8 || zero != 0) return false;
        Info.BigTIFF = true;
        Info.FirstIFD = pos > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(pos);
    } else {
        uint32_t pos = 0;
        if (!ReadRaw(Stream, pos)) return false;
        Info.FirstIFD = Info.LittleEndian ? pos : Swap32(pos);
    }
    return Info.FirstIFD > 0 && Info.FirstIFD < Stream.GetSize() - Base;
}

bool TTIFFReaderContext::ReadPageDirectory(int32_t Index, int64_t FirstIFD, int32_t& ImageCount) {
    TIETIFFIFDReader& ifd = *MainIFD;
    if (Session == nullptr) return ifd.ReadIFD(Index, FirstIFD, ImageCount);
    const int64_t size = Stream->GetSize();
    if (const TTIFFReadSession::TChain* chain = Session->ChainOf(size, StreamBase, FirstIFD, LittleEndian, BigTIFF)) {
        ImageCount = chain->Count;
        if (Index < 0 || static_cast<size_t>(Index) >= chain->Pages.size()) return false;
        const TTIFFReadSession::TPage& page = chain->Pages[static_cast<size_t>(Index)];
        return ifd.ReadIFDAt(page.Offset, page.Next);
    }
    TIETIFFIFDReader::TChainList list;
    const bool loaded = ifd.ReadIFD(Index, FirstIFD, ImageCount, &list);
    TTIFFReadSession::TChain chain{size, StreamBase, FirstIFD, LittleEndian, BigTIFF, ImageCount, {}};
    chain.Pages.reserve(list.size());
    for (const auto& [offset, next] : list) chain.Pages.push_back({offset, next});
    Session->SetChain(std::move(chain));
    return loaded;
}

void TTIFFReaderContext::ReadStream(TIEBitmap* Bitmap, platform::TStream& AStream, int32_t& ImageCount,
                                    TIOParamsVals& IOParams, TProgressRec& Progress,
                                    std::unique_ptr<TIEMask>& AlphaMask, const TTIFFReadOptions& Options) {
    ImageCount = 0;
    RefParams = &IOParams;
    Stream = &AStream;
    StreamBase = Options.RelativeBase ? AStream.GetPosition() : 0;
    MaxJpegFramePixels = Options.ExifThumbnail ? kMaxEmbeddedThumbnailPixels : 0;
    MainIFD = std::make_shared<TIETIFFIFDReader>();
    ExifIFD = std::make_shared<TIETIFFIFDReader>();
    GpsIFD = std::make_shared<TIETIFFIFDReader>();
    InteropIFD = std::make_shared<TIETIFFIFDReader>();

    // The header.
    TTIFFHeaderInfo header;
    if (Options.Header == nullptr) {
        if (!ReadTIFFHeader(AStream, StreamBase, header)) return Progress.SetAborting();
    } else {
        const uint16_t mark = Options.Header->Id;
        header.LittleEndian = mark == 0x4949;
        header.FirstIFD = header.LittleEndian ? Options.Header->PosIFD : Swap32(Options.Header->PosIFD);
        if ((mark != 0x4949 && mark != 0x4D4D) || header.FirstIFD >= AStream.GetSize() - StreamBase)
            return Progress.SetAborting();
    }
    LittleEndian = header.LittleEndian;
    BigTIFF = header.BigTIFF;
    const int64_t firstIFD = header.FirstIFD;

    // The page's directory, counting the pages.
    MainIFD->LittleEndian = LittleEndian;
    MainIFD->Stream = &AStream;
    MainIFD->StreamBase = StreamBase;
    MainIFD->IsBigTIFF = BigTIFF;
    MainIFD->DataPosSize = BigTIFF ? 8 : 4;
    // An Exif block inside another file is not one of the session's pages.
    const bool embedded = Options.ExifData || Options.ExifThumbnail || Options.Header != nullptr;
    Session = embedded ? nullptr : IOParams.TIFF_ReadSession.get();
    const bool loaded = ReadPageDirectory(IOParams.TIFF_ImageIndex(), firstIFD, ImageCount);
    // A page beyond the chain is a failure: the caller must not take an untouched bitmap for the page.
    if (!loaded) return Progress.SetAborting();

    // A sub-image of the page.
    if (IOParams.TIFF_SubIndex >= 0) {
        const int64_t sub = MainIFD->ReadInteger(330, IOParams.TIFF_SubIndex, 0);
        if (sub != 0) {
            int32_t unused = 0;
            MainIFD->ReadIFD(0, sub, unused);
        }
    }

    // Exif, GPS and interoperability directories. Their offsets count from the same TIFF header
    // as the page's, so they share its base.
    if (ReadSubIFD(*ExifIFD, *MainIFD, 34665, StreamBase)) {
        IOParams.EXIF_HasEXIFData = true;
    } else if (Options.ExifData) {
        ExifIFD->Assign(*MainIFD);
    }
    ReadSubIFD(*GpsIFD, *MainIFD, 34853, StreamBase);
    ReadSubIFD(*InteropIFD, *ExifIFD, 40965, StreamBase);

    // Image structure.
    TIETIFFIFDReader& ifd = *MainIFD;
    const int32_t tGetTile = IOParams.TIFF_GetTile;
    ImageWidth = ToInt32(ifd.ReadInteger(256, 0, 0));
    ImageHeight = ToInt32(ifd.ReadInteger(257, 0, 0));
    SamplesPerPixel = ToInt32(ifd.ReadInteger(277, 0, 1));
    const int32_t tBits = ifd.FindTAG(258);
    BitsPerSample = 1;
    if (tBits >= 0) {
        const int64_t n = std::min<int64_t>(ifd.GetDataNum(tBits), 64);
        for (int64_t i = 0; i < n; ++i) {
            const int32_t b = ToInt32(ifd.GetItem(tBits, i));
            if (i > 0 && b != BitsPerSample) return Progress.SetAborting();
            BitsPerSample = b;
        }
    }
    TileWidth = ToInt32(ifd.ReadInteger(322, 0, -1));
    TileLength = ToInt32(ifd.ReadInteger(323, 0, -1));
    if (tGetTile != -1) {
        ImageWidth = TileWidth;
        ImageHeight = TileLength;
    }
    const int64_t rows = ifd.ReadInteger(278, 0, ImageHeight);
    // 0 and -1 mean "one strip"; so does any other value below 1, which no strip layout can have.
    RowsPerStrip = rows <= 0 ? ImageHeight : ToInt32(std::min<int64_t>(rows, ImageHeight));
    PhotometricInterpretation = static_cast<uint16_t>(ifd.ReadInteger(262, 0, 2));
    PlanarConfiguration = static_cast<uint16_t>(ifd.ReadInteger(284, 0, 1));
    Orientation = static_cast<uint16_t>(ifd.ReadInteger(274, 0, 1));
    Compression = static_cast<uint16_t>(ifd.ReadInteger(259, 0, 1));
    SampleFormat = static_cast<uint16_t>(ifd.ReadInteger(339, 0, 1));
    // An old-style JPEG page of colour that leaves out its samples count has three, as libtiff reads
    // it (the stream holds them): taken as one, the page's copy was written as a palette.
    if (Compression == 6 && ifd.FindTAG(277) < 0 && (PhotometricInterpretation == 2 || PhotometricInterpretation == 6))
        SamplesPerPixel = 3;
    ifd.ReadArrayIntegers(StripOffsets, 273);
    ifd.ReadArrayIntegers(StripByteCounts, 279);
    ifd.ReadArrayIntegers(TileOffsets, 324);
    ifd.ReadArrayIntegers(TileByteCounts, 325);
    Predictor = ToInt32(ifd.ReadInteger(317, 0, 1));
    T4Options = ToInt32(ifd.ReadInteger(292, 0, 0));
    T6Options = ToInt32(ifd.ReadInteger(293, 0, 0));
    FillOrder = ToInt32(ifd.ReadInteger(266, 0, 1));
    if (FillOrder != 1 && FillOrder != 2) FillOrder = 1;
    Software = IEReadTIFFText(ifd, 305);
    for (int i = 0; i < 2; ++i) {
        YCbCrSubSampling[static_cast<size_t>(i)] = ToInt32(ifd.ReadInteger(530, i, 2));
        if (YCbCrSubSampling[static_cast<size_t>(i)] == 0) YCbCrSubSampling[static_cast<size_t>(i)] = 2;
    }
    JPEGProc = ToInt32(ifd.ReadInteger(512, 0, 0));
    JPEGInterchangeFormat = ToInt32(ifd.ReadInteger(513, 0, 0));
    JPEGInterchangeFormatLength = ToInt32(ifd.ReadInteger(514, 0, 0));
    JPEGRestartInterval = ToInt32(ifd.ReadInteger(515, 0, 0));
    const int32_t perSample = std::clamp(SamplesPerPixel, 0, 7);
    for (int32_t i = 0; i < perSample; ++i) {
        const auto k = static_cast<size_t>(i);
        JPEGLosslessPredictors[k] = ToInt32(ifd.ReadInteger(517, i, 0));
        JPEGPointTransforms[k] = ToInt32(ifd.ReadInteger(518, i, 0));
        JPEGQTables[k] = ToInt32(ifd.ReadInteger(519, i, 0));
        JPEGDCTables[k] = ToInt32(ifd.ReadInteger(520, i, 0));
        JPEGACTables[k] = ToInt32(ifd.ReadInteger(521, i, 0));
    }
    ExtraSamples = ToInt32(ifd.ReadInteger(338, 0, 0));
    const int32_t tExtra = ifd.FindTAG(338);
    ExtraSamplesCount = tExtra < 0 ? 0 : ToInt32(std::min<int64_t>(ifd.GetDataNum(tExtra), 10));
    for (int32_t i = 0; i < ExtraSamplesCount; ++i)
        ExtraSamplesVal[static_cast<size_t>(i)] = ToInt32(ifd.GetItem(tExtra, i));

    // Bilevel pages declared RGB: uncompressed and fax pages are WhiteIsZero.
    const bool bilevelRGB = SamplesPerPixel == 1 && BitsPerSample == 1 && PhotometricInterpretation == 2;
    if (bilevelRGB && Compression >= 1 && Compression <= 4) PhotometricInterpretation = 0;

    // Raw blocks.
    JPEGTables = ifd.ReadRawDataAsArrayOfByte(347);
    ColorMap = ReadColorMap(ifd, BitsPerSample);
    TransferFunction = ReadTransferFunction(ifd, BitsPerSample);
    IOParams.IPTC_Info.Clear();
    if (ifd.FindTAG(33723) >= 0) {
        const TIEArrayOfByte iptc = ifd.ReadRawDataAsArrayOfByte(33723);
        if (!iptc.empty()) IOParams.IPTC_Info.LoadFromStandardBuffer(iptc.data(), static_cast<int64_t>(iptc.size()));
    }
    IOParams.SetXMP_Info({});
    const int32_t tXmp = ifd.FindTAG(700);
    if (tXmp >= 0 && (ifd.GetDataType(tXmp) == kTIFFByte || ifd.GetDataType(tXmp) == kTIFFUndefined)) {
        const TIEArrayOfByte xmp = ifd.ReadRawDataAsArrayOfByte(700);
        IOParams.SetXMP_Info(std::string(xmp.begin(), xmp.end()));
    }
    IOParams.TIFF_PhotoshopImageResources = ifd.ReadRawDataAsArrayOfByte(34377);
    IOParams.TIFF_PhotoshopImageSourceData = ifd.ReadRawDataAsArrayOfByte(37724);
    if (ifd.FindTAG(32932) >= 0) {
        const TIEArrayOfByte marks = ifd.ReadRawDataAsArrayOfByte(32932);
        IOParams.ImagingAnnot()->LoadFromStandardBuffer(marks.data(), static_cast<int64_t>(marks.size()));
    }
    if (const auto objectsTag = static_cast<uint16_t>(GlobalSettingsInstance()->ObjectsTIFFTag);
        ifd.FindTAG(objectsTag) >= 0) {
        const TIEArrayOfByte objects = ifd.ReadRawDataAsArrayOfByte(objectsTag);
        IOParams.RovodErAnnot.LoadFromBuffer(objects.data(), static_cast<int64_t>(objects.size()));
    }
    if (ifd.FindTAG(34675) >= 0) {
        const TIEArrayOfByte icc = ifd.ReadRawDataAsArrayOfByte(34675);
        if (!icc.empty()) IOParams.InputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
    }

    // Whatever way the read ends from here, the input profile is settled.
    struct TProfileSettle {
        TIOParamsVals& Params;
        TIEBitmap* Bitmap;
        bool Preview;
        ~TProfileSettle() {
            if (!Params.HasInputICCProfile()) return;
            if (Params.InputICCProfile()->IsTransforming())
                Params.InputICCProfile()->FreeTransform();
            else if (Bitmap != nullptr && !Preview)
                Bitmap->ColorProfile().Assign(*Params.InputICCProfile());
        }
    } settle{IOParams, Bitmap, Options.Preview};

    // The parameter record.
    IOParams.BitsPerSample = BitsPerSample;
    IOParams.SamplesPerPixel = SamplesPerPixel;
    IOParams.Width = ImageWidth;
    IOParams.Height = ImageHeight;
    IOParams.OriginalWidth = ImageWidth;
    IOParams.OriginalHeight = ImageHeight;
    IOParams.TIFF_BigTIFF = BigTIFF;
    IOParams.TIFF_ByteOrder = LittleEndian ? TIOByteOrder::ioLittleEndian : TIOByteOrder::ioBigEndian;
    IOParams.SetTIFF_ImageCount(ImageCount);
    IOParams.SetTIFF_Orientation(Orientation);
    IOParams.TIFF_Compression = CompressionOf(Compression, T4Options);
    SetPhotometric(IOParams, PhotometricInterpretation);
    // What a JPEG page's data holds, so that the page is written back the same way (RGB data under
    // an RGB photometric, not YCbCr).
    if (Compression == 6 || Compression == 7)
        IOParams.TIFF_JPEGColorSpace = PhotometricInterpretation == 2   ? TIOJPEGColorspace::ioJPEG_RGB
                                       : PhotometricInterpretation <= 1 ? TIOJPEGColorspace::ioJPEG_GRAYLEV
                                                                        : TIOJPEGColorspace::ioJPEG_YCbCr;
    IOParams.TIFF_PlanarConf = PlanarConfiguration;
    IOParams.TIFF_DocumentName = IEReadTIFFText(ifd, 269);
    IOParams.TIFF_ImageDescription = IEReadTIFFText(ifd, 270);
    IOParams.TIFF_PageName = IEReadTIFFText(ifd, 285);
    // -1 where the page does not tell: a writer given the record back adds no page number of its own.
    IOParams.TIFF_PageNumber = ToInt32(ifd.ReadInteger(297, 0, -1));
    IOParams.TIFF_PageCount = ToInt32(ifd.ReadInteger(297, 1, -1));
    IOParams.TIFF_FillOrder = FillOrder;
    SetTIFFSampleFormat(IOParams, SampleFormat);
    IOParams.TIFF_NewSubfileType = ToInt32(ifd.ReadInteger(254, 0, 0));
    IOParams.EXIF_ImageDescription = IOParams.TIFF_ImageDescription;
    IEReadEXIFFields(*MainIFD, *ExifIFD, *GpsIFD, *InteropIFD, IOParams);
    IOParams.SetColorMap(ColorMap);

    const int32_t unit = ToInt32(ifd.ReadInteger(296, 0, 2));
    const long double f = unit == 3 ? 2.54L : 1.0L;
    const TIERovodErGlobalSettings& g = *GlobalSettingsInstance();
    const long double xres = ifd.ReadRational(282, 0, g.DefaultDPIX) * f;
    const long double yres = ifd.ReadRational(283, 0, g.DefaultDPIY) * f;
    const int32_t dpix = platform::RoundHalfEven32(xres), dpiy = platform::RoundHalfEven32(yres);
    // The record keeps one resolution per axis: the Exif value set first, the rounded one wins.
    IOParams.SetEXIF_XResolution(static_cast<double>(xres));
    IOParams.SetEXIF_YResolution(static_cast<double>(yres));
    IOParams.SetDpiX(dpix == 0 ? g.DefaultDPIX : dpix);
    IOParams.SetDpiY(dpiy == 0 ? g.DefaultDPIY : dpiy);
    // A page without both resolutions, or with the unit "none" (1), states no resolution.
    if (unit == 1 || ifd.FindTAG(282) < 0 || ifd.FindTAG(283) < 0 || dpix == 0 || dpiy == 0) IOParams.SetDpiUnstated();
    IOParams.TIFF_XPos = platform::Trunc32(ifd.ReadRational(286, 0, 0) * f);
    IOParams.TIFF_YPos = platform::Trunc32(ifd.ReadRational(287, 0, 0) * f);

    // A page needs a size (an embedded preview is checked again below).
    // (A tile asked of a page without tiles has a size of -1.)
    if ((IOParams.Width <= 0 || IOParams.Height <= 0) && !Options.ExifThumbnail) return Progress.SetAborting();

    // The LZW decoder.
    LZWDecompFunc = nullptr;
    if (Compression == 5) {
        LZWDecompFunc = IOParams.TIFF_LZWDecompFunc != nullptr ? IOParams.TIFF_LZWDecompFunc
                                                               : g.DefTIFF_LZWDECOMPFUNC;
        if (LZWDecompFunc == nullptr) return Progress.SetAborting();
    }

    // Parameters only.
    IgnoreAlpha = Options.IgnoreAlpha;
    if (Options.Preview || Bitmap == nullptr) return;

    const bool oldJpeg = (Compression == 6 || (JPEGInterchangeFormat != 0 && Compression != 5 && Compression != 7)) &&
                         JPEGProc < 2;
    // Nothing is allocated for a page its data cannot fill.
    if (!oldJpeg && !TIFFDataCanFillPage(*this)) return Progress.SetAborting();

    // A page of strips stored turned is turned while it is read, into a picture allocated upright.
    const bool tiled = TileWidth > 0 || TileLength > 0;
    bool turnWhileRead = IOParams.TIFF_EnableAdjustOrientation && !oldJpeg && !tiled &&
                         TIFFStripsTurnWhileRead(*this, PixelFormatOf(*this, IOParams.IsNativePixelFormat), Orientation);
    bool across = turnWhileRead && Orientation >= 5;

    // Alpha: a mask given is used; one is made when the samples include alpha.
    if (!IgnoreAlpha) {
        const int32_t S = SamplesPerPixel;
        const bool hasAlpha = (S == 4 && ExtraSamples == 2) || (S > 3 && ExtraSamplesCount > 0) ||
                              (S == 2 && BitsPerSample == 8) || (S > 1 && ExtraSamplesCount > 0 && ExtraSamples == 1) ||
                              (S == 4 && PhotometricInterpretation == 2);
        if (!AlphaMask && hasAlpha) AlphaMask = std::make_unique<TIEMask>();
        if (AlphaMask) {
            AlphaMask->AllocateBits(std::max(across ? ImageHeight : ImageWidth, 0),
                                    std::max(across ? ImageWidth : ImageHeight, 0), 8);
            AlphaMask->Fill(255);
        } else {
            IgnoreAlpha = true;
        }
    }
    AlphaChannel = AlphaMask.get();

    // Rows are only written while decoding.
    TIEAccessScope access(*Bitmap, TIEDataAccess{TIEDataAccessItem::iedWrite});

    // An embedded preview is small.
    if (Options.ExifThumbnail && (ImageWidth > kMaxExifThumbnailSide || ImageHeight > kMaxExifThumbnailSide))
        return Progress.SetAborting();

    // Old-style JPEG.
    if (oldJpeg) {
        TIFFReadOldJpeg(*MainIFD, *this, *Bitmap, Progress);
    } else {
        // Bilevel RGB pages of other compressions are BlackIsZero.
        if (ImageWidth <= 0 || ImageHeight <= 0) return Progress.SetAborting();
        if (SamplesPerPixel == 1 && BitsPerSample == 1 && PhotometricInterpretation == 2) {
            PhotometricInterpretation = 1;
            IOParams.TIFF_PhotometInterpret = TIOTIFFPhotometInterpret::ioTIFF_BLACKISZERO;
        }
        // Zero-filled: rows of a bilevel block whose codes end early stay defined.
        const TIEPixelFormat format = PixelFormatOf(*this, IOParams.IsNativePixelFormat);
        if (!Bitmap->Allocate(across ? ImageHeight : ImageWidth, across ? ImageWidth : ImageHeight, format))
            return Progress.SetAborting();
        // The band's rows are turned into the picture from several threads: it must hold every row at once.
        if (turnWhileRead && (Bitmap->GetLocation() != TIELocation::ieMemory || Bitmap->IsVirtual())) {
            turnWhileRead = false;
            if (across) {
                across = false;
                if (!Bitmap->Allocate(ImageWidth, ImageHeight, format)) return Progress.SetAborting();
                if (AlphaChannel != nullptr && !IgnoreAlpha) {
                    AlphaMask->AllocateBits(ImageWidth, ImageHeight, 8);
                    AlphaMask->Fill(255);
                }
            }
        }
        // (A page turned while read writes every pixel itself.)
        if (!turnWhileRead) Bitmap->Fill(0);
        if (format == TIEPixelFormat::ie8p) {
            for (size_t i = 0; i < ColorMap.size() && i < 256; ++i)
                Bitmap->SetPalette(static_cast<int32_t>(i), ColorMap[i]);
        }
        if (tiled) {
            if (TileOffsets.empty() && !StripOffsets.empty()) {
                TileOffsets = StripOffsets;
                TileByteCounts = StripByteCounts;
            }
            // A tiled page without any block offsets has nothing to show.
            if (TileOffsets.empty()) return Progress.SetAborting();
            TIFFReadTiles(*this, *Bitmap, Progress);
        } else {
            if (StripOffsets.empty()) return Progress.SetAborting();
            if (turnWhileRead)
                TIFFReadStripsUpright(*this, *Bitmap, Orientation, Progress);
            else
                TIFFReadStrips(*this, *Bitmap, Progress);
        }
    }

    // Upright, when asked.
    // The parameters then describe the upright pixels, as the JPEG reader's do: a save with them
    // must not turn the picture a second time.
    // Pixels turned while read are upright whether or not the read ended early. A turn after the read
    // (1-bit, tiled and old-style JPEG pages) answers a stop: the page then stays as stored, its
    // orientation unchanged, and the read fails.
    if (IOParams.TIFF_EnableAdjustOrientation && (turnWhileRead || !Progress.IsAborting())) {
        if (!turnWhileRead) {
            if (!IEApplyExifOrientation(Bitmap, Orientation, Progress)) return;
            if (AlphaChannel != nullptr && !IgnoreAlpha) {
                TurnMaskUpright(AlphaMask, Orientation);
                AlphaChannel = AlphaMask.get();
            }
        }
        Orientation = 1;
        IOParams.SetTIFF_Orientation(1);
    }
}

void ReadTIFFStream(TIEBitmap* Bitmap, platform::TStream& Stream, int32_t& ImageCount, TIOParamsVals& IOParams,
                    TProgressRec& Progress, std::unique_ptr<TIEMask>& AlphaChannel, const TTIFFReadOptions& Options) {
    TTIFFReaderContext context;
    try {
        context.ReadStream(Bitmap, Stream, ImageCount, IOParams, Progress, AlphaChannel, Options);
    } catch (const std::exception&) {
        // A stream that fails to read or a block too large to hold ends the read like bad data.
        Progress.SetAborting();
    }
}

void IERegisterTiffCodec() {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext& Context) {
        TTIFFReadOptions o;
        o.Preview = Preview;
        o.RelativeBase = Context.RelativeBase;
        o.IgnoreAlpha = Context.IgnoreAlpha;
        ReadTIFFStream(Bitmap, Stream, Context.ImageCount, IOParams, Progress, Context.AlphaMask, o);
    };
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) { WriteTIFFStream(Stream, false, Bitmap, IOParams, Progress); };
    e.Test = IsTIFF;
    IERegisterCodec(ieftTIFF, std::move(e));
}

} // namespace imaging
