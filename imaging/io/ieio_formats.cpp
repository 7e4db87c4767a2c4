// The per-format load and save methods of TRovodErIO: one row of departures per format around one
// shared core each for loading and saving, and the stream header of the JPEG, TIFF and PCX stream
// methods.
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

using PF = TIEPixelFormat;
constexpr TIEPixelFormatSet kRGB24Or1g{PF::ie24RGB, PF::ie1g};
constexpr TIEPixelFormatSet kGreyOrRGB24{PF::ie1g, PF::ie8g, PF::ie16g, PF::ie24RGB};
constexpr TIEPixelFormatSet kHDPFormats{PF::ie1g, PF::ie8g, PF::ie16g, PF::ie24RGB, PF::ie48RGB, PF::ieCMYK};

// type, opens file first, CheckDPI, alpha taken over, AdjustDPI, UpdateViewDPI (file, stream),
// buffered reader size, buffer in the file form only
constexpr std::array kLoadMethods{
    TIELoadMethod{ieftTIFF, true, true, true, true, true, true, 8192, false},
    TIELoadMethod{ieftGIF, true, true, true, true, false, false, 0, false},
    TIELoadMethod{ieftJPEG, false, true, false, true, true, true, 65536, true},
    TIELoadMethod{ieftPCX, true, true, false, true, true, true, 0, false},
    TIELoadMethod{ieftBMP, true, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftICO, false, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftCUR, false, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftPNG, false, true, false, true, true, true, 0, false},
    TIELoadMethod{ieftTGA, false, true, true, true, true, false, 0, false},
    TIELoadMethod{ieftPXM, false, true, false, true, false, false, 0, false},
    TIELoadMethod{ieftJP2, false, true, false, true, true, true, 0, false},
    TIELoadMethod{ieftJ2K, false, true, false, true, true, true, 0, false},
    TIELoadMethod{ieftDCX, true, true, false, true, true, true, 0, false},
    TIELoadMethod{ieftDICOM, false, false, false, false, false, false, 0, false},
    // Metafiles, camera raw, Photoshop and HD Photo: the shared protocol without departures; wireless
    // bitmaps (no resolution, no transparency) skip the alpha and resolution steps after CheckDPI.
    TIELoadMethod{ieftWMF, false, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftEMF, false, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftWBMP, false, true, false, false, false, false, 0, false},
    TIELoadMethod{ieftRAW, false, true, true, true, true, true, 0, false},
    // Raw pixel data: the target's own size and format describe the data, and it has no resolution.
    TIELoadMethod{ieftBMPRAW, false, false, false, false, false, false, 0, false},
    TIELoadMethod{ieftPSD, false, true, true, true, true, true, 0, false},
    TIELoadMethod{ieftHDP, false, true, true, true, true, true, 0, false},
};

// type, formats kept by the file form, by the stream form, converted by MakeConsistentBitmap,
// Aborting set before creating, file created before the core, alpha handed to the writer
constexpr std::array kSaveMethods{
    TIESaveMethod{ieftTIFF, {}, {}, false, true, false, false},
    TIESaveMethod{ieftGIF, {}, {}, false, true, false, false},
    TIESaveMethod{ieftJPEG, kRGB24Or1g, kRGB24Or1g, false, false, true, false},
    TIESaveMethod{ieftPCX, kRGB24Or1g, kRGB24Or1g, false, true, false, false},
    TIESaveMethod{ieftBMP, {}, {}, false, true, true, false},
    TIESaveMethod{ieftPNG, {}, {}, false, true, false, true},
    TIESaveMethod{ieftTGA, kRGB24Or1g, kRGB24Or1g, false, true, false, true},
    TIESaveMethod{ieftPXM, {PF::ie24RGB, PF::ie1g, PF::ie16g, PF::ie48RGB}, {PF::ie24RGB, PF::ie1g, PF::ie16g}, false, true, false, false},
    TIESaveMethod{ieftJP2, kGreyOrRGB24, kGreyOrRGB24, true, true, false, false},
    TIESaveMethod{ieftJ2K, kGreyOrRGB24, kGreyOrRGB24, true, true, false, false},
    TIESaveMethod{ieftDCX, {}, {}, false, true, true, false},
    TIESaveMethod{ieftDICOM, kGreyOrRGB24, kGreyOrRGB24, false, false, true, false},
    // Icons, wireless bitmaps, PostScript and PDF: the shared protocol.
    TIESaveMethod{ieftICO, kRGB24Or1g, kRGB24Or1g, false, true, false, false},
    TIESaveMethod{ieftWBMP, kRGB24Or1g, kRGB24Or1g, false, true, false, false},
    TIESaveMethod{ieftPS, kRGB24Or1g, kRGB24Or1g, false, true, false, false},
    TIESaveMethod{ieftPDF, kRGB24Or1g, kRGB24Or1g, false, true, false, false},
    // Photoshop and raw pixel data take every pixel format as it is; HD Photo every one its encoder
    // codes, the others as ie24RGB. The file is created before the image is looked at.
    TIESaveMethod{ieftPSD, {}, {}, false, true, true, false},
    TIESaveMethod{ieftHDP, kHDPFormats, kHDPFormats, false, true, true, false},
    TIESaveMethod{ieftBMPRAW, {}, {}, false, true, true, false},
};

// ---- The stream header: tag (4 bytes), zero (4), length of the image that follows (LE 32-bit) ----

constexpr int64_t kStreamHeaderSize = 12;

const char* StreamHeaderTag(int32_t FileType) {
    switch (FileType) {
        case ieftJPEG: return "JFIF";
        case ieftTIFF: return "TIFF";
        case ieftPCX: return "PCX2";
        default: return nullptr;
    }
}

struct TStreamHeader {
    std::string Tag;      // the text of the first five bytes up to the first zero byte
    uint32_t Length = 0;
    bool Complete = false;  // all 12 bytes were there
};

TStreamHeader ReadStreamHeader(platform::TStream& Stream) {
    uint8_t buf[kStreamHeaderSize] = {};
    const int64_t n = Stream.Read(buf, kStreamHeaderSize);
    TStreamHeader h;
    const auto* text = reinterpret_cast<const char*>(buf);
    h.Tag.assign(text, strnlen(text, static_cast<size_t>(std::clamp<int64_t>(n, 0, 5))));
    h.Complete = n == kStreamHeaderSize;
    h.Length = static_cast<uint32_t>(buf[8]) | static_cast<uint32_t>(buf[9]) << 8 |
               static_cast<uint32_t>(buf[10]) << 16 | static_cast<uint32_t>(buf[11]) << 24;
    return h;
}

void WriteStreamHeader(platform::TStream& Stream, const char* Tag, uint32_t Length) {
    uint8_t buf[kStreamHeaderSize] = {};
    std::memcpy(buf, Tag, 4);
    for (int i = 0; i < 4; ++i) buf[8 + i] = static_cast<uint8_t>(Length >> (8 * i));
    Stream.WriteBuffer(buf, kStreamHeaderSize);
}

// ---- Alpha between the target's channel and the masks the codecs deliver and take ------------------

void AlphaFromMask(TIEBitmap& Target, TIEMask& Mask) {
    TIEBitmap* alpha = Target.GetAlphaChannel();  // created opaque, the target's size
    const int32_t w = std::min(alpha->GetWidth(), Mask.GetWidth());
    const int32_t h = std::min(alpha->GetHeight(), Mask.GetHeight());
    // An 8-bit mask's rows are the alpha's bytes as they are (a picture's worth of them).
    const bool bytes = Mask.GetBitsPerPixel() == 8;
    uint8_t all = 255;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha->GetScanLine(y);
        const uint8_t* m = bytes ? Mask.GetScanLine(y) : nullptr;
        if (m != nullptr) {
            std::memcpy(row, m, static_cast<size_t>(std::max(w, 0)));
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = Mask.GetPixel(x, y);
                row[x] = bytes ? static_cast<uint8_t>(v) : (v != 0 ? 255 : 0);
            }
        }
        for (int32_t x = 0; x < w; ++x) all &= row[x];
    }
    alpha->SetFull(all == 255);
}

std::unique_ptr<TIEMask> MaskFromAlpha(TIEBitmap& Target) {
    TIEBitmap* alpha = Target.AlphaChannelOpt();
    if (alpha == nullptr) return nullptr;
    auto mask = std::make_unique<TIEMask>();
    const int32_t w = alpha->GetWidth(), h = alpha->GetHeight();
    mask->AllocateBits(w, h, 8);
    for (int32_t y = 0; y < h; ++y) std::memcpy(mask->GetScanLine(y), alpha->GetScanLine(y), static_cast<size_t>(w));
    mask->SyncFull();
    return mask;
}

// TColor is 0x00BBGGRR.
platform::TColor TRGBToColor(TRGB c) {
    return static_cast<platform::TColor>(c.r) | static_cast<platform::TColor>(c.g) << 8 |
           static_cast<platform::TColor>(c.b) << 16;
}

// A written file replaces its target only when the writer did not abort; one that cannot be
// completed (disk full on the final flush) is a failed save.
void CompleteFile(bool& Aborting, platform::TAtomicFileStream& File) {
    if (Aborting) {
        File.Discard();
        return;
    }
    try {
        File.Commit();
    } catch (const platform::EWriteError&) {
        Aborting = true;
    }
}

// A save without an image writes nothing; it says so through Aborting, the only outcome a save
// reports (left alone, a stream save would have cleared it and reported success).
void NothingToSave(TRovodErIO& IO) { IO.SetAborting(true); }

const TIECodecEntry* CodecWithReader(int32_t FileType) {
    const TIECodecEntry* codec = IEFindCodec(FileType);
    return codec != nullptr && codec->Read ? codec : nullptr;
}
const TIECodecEntry* CodecWithWriter(int32_t FileType) {
    const TIECodecEntry* codec = IEFindCodec(FileType);
    return codec != nullptr && codec->Write ? codec : nullptr;
}

} // namespace

const TIELoadMethod* IEFindLoadMethod(int32_t FileType) {
    for (const auto& m : kLoadMethods)
        if (m.FileType == FileType) return &m;
    return nullptr;
}

const TIESaveMethod* IEFindSaveMethod(int32_t FileType) {
    for (const auto& m : kSaveMethods)
        if (m.FileType == FileType) return &m;
    return nullptr;
}

// A format whose codec is not part of the library fails as an unknown one: Aborting set, no file
// opened or created, nothing read or written.
void TIEFormatMethods::Unavailable(TRovodErIO& IO) {
    IO.fAborting = true;
    IO.DoFinishWork();
}

// ---- Loading ----------------------------------------------------------------------------------------

int32_t TIEFormatMethods::LoadFile(TRovodErIO& IO, int32_t FileType, const std::string& FileName) {
    const TIELoadMethod* method = IEFindLoadMethod(FileType);
    if (method == nullptr || CodecWithReader(FileType) == nullptr) {
        Unavailable(IO);
        return -1;
    }
    if (!method->OpensFileFirst) {
        IO.fAborting = true;  // a file that cannot be opened leaves it set
        return Load(IO, *method, nullptr, &FileName);
    }
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    return Load(IO, *method, &file, &FileName);
}

int32_t TIEFormatMethods::LoadStream(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream) {
    const TIELoadMethod* method = IEFindLoadMethod(FileType);
    if (method == nullptr || CodecWithReader(FileType) == nullptr) {
        Unavailable(IO);
        return -1;
    }
    return Load(IO, *method, &Stream, nullptr);
}

int32_t TIEFormatMethods::Load(TRovodErIO& IO, const TIELoadMethod& Method, platform::TStream* Stream,
                               const std::string* FileName) {
    const bool isFile = FileName != nullptr;
    TIOParamsVals& params = IO.Params();
    // A PNG file without a background chunk has none and leaves the component's background as it is.
    if (isFile && Method.FileType == ieftPNG) params.PNG_Background.reset();
    if (!isFile) IO.fAborting = false;
    TProgressRec progress = IO.ProgressRec();
    TRovodErIO::TFinishWorkOnExit finish(IO);
    if (!IO.MakeConsistentBitmap({})) {
        IO.fAborting = true;  // nothing was loaded: no success to report
        return -1;
    }
    params.ResetInfo();

    std::unique_ptr<TIEWideFileStream> file;
    if (Stream == nullptr) {
        file = std::make_unique<TIEWideFileStream>(*FileName, IEfmOpenRead | IEfmShareDenyWrite);
        Stream = file.get();
    }
    IO.fAborting = false;
    TIEBitmap* target = IO.fIEBitmap;
    target->RemoveAlphaChannel(false);

    TIECodecReadContext context;
    context.IgnoreAlpha = Method.FileType == ieftBMP && !params.BMP_HandleTransparency;
    context.NativePixelFormat = params.IsNativePixelFormat;
    context.Background = IO.GetBackground();
    if (Method.FileType == ieftPCX || Method.FileType == ieftBMP) context.DataSize = Stream->GetSize();

    // A stream header in front of the image: where the stream goes once the image is read.
    int64_t imageEnd = -1;
    if (!isFile) {
        const int64_t start = Stream->GetPosition();
        if (Method.FileType == ieftJPEG) {
            // Looked for whether or not StreamHeaders is set.
            const TStreamHeader h = ReadStreamHeader(*Stream);
            if (h.Complete && h.Tag == "JFIF")
                imageEnd = start + kStreamHeaderSize + h.Length;
            else
                Stream->Seek(start, platform::TSeekOrigin::soBeginning);
        } else if (IO.fStreamHeaders && Method.FileType == ieftTIFF) {
            const TStreamHeader h = ReadStreamHeader(*Stream);
            if (!h.Complete || h.Tag != "TIFF") {
                IO.fAborting = true;
                return -1;
            }
            imageEnd = start + kStreamHeaderSize + h.Length;
            context.RelativeBase = false;
        } else if (IO.fStreamHeaders && Method.FileType == ieftPCX) {
            const TStreamHeader h = ReadStreamHeader(*Stream);
            if (h.Tag.compare(0, 3, "PCX") != 0) {
                IO.fAborting = true;
                return -1;
            }
            if (h.Tag == "PCX2" && h.Complete) {
                imageEnd = start + kStreamHeaderSize + h.Length;
                context.DataSize = h.Length;
            } else {
                Stream->Seek(start + 4, platform::TSeekOrigin::soBeginning);  // the older 4-byte header
            }
        }
    }

    const TIECodecRead& read = CodecWithReader(Method.FileType)->Read;  // checked by the callers
    if (Method.BufferSize > 0 && (isFile || !Method.BufferFileOnly)) {
        // Freeing the view puts the stream after the bytes the reader consumed.
        TIEBufferedReadStream buffered(*Stream, Method.BufferSize, GlobalSettingsInstance()->UseRelativeStreams);
        read(buffered, target, params, progress, false, context);
    } else {
        read(*Stream, target, params, progress, false, context);
    }
    if (imageEnd >= 0) Stream->Seek(imageEnd, platform::TSeekOrigin::soBeginning);

    if (Method.CheckDPI) IO.CheckDPI();
    if (Method.TakeAlpha && context.AlphaMask) AlphaFromMask(*target, *context.AlphaMask);
    if (Method.AdjustDPI && IO.fAutoAdjustDPI) IO.AdjustDPI();
    params.FileName = isFile ? *FileName : std::string();
    params.FileType = Method.FileType;
    if (isFile ? Method.UpdateViewDPIFile : Method.UpdateViewDPIStream) IO.UpdateViewDPI();
    if (Method.FileType == ieftPNG && params.PNG_Background) IO.SetBackground(TRGBToColor(*params.PNG_Background));
    if (Method.FileType == ieftGIF)
        IO.SetBackground(TRGBToColor(params.GIF_FlagTranspColor ? params.GIF_TranspColor : params.GIF_Background));
    IO.Update();
    file.reset();
    return std::max<int32_t>(context.ImageCount, 0);
}

// ---- Saving -----------------------------------------------------------------------------------------

void TIEFormatMethods::SaveFile(TRovodErIO& IO, int32_t FileType, const std::string& FileName) {
    const TIESaveMethod* method = IEFindSaveMethod(FileType);
    if (method == nullptr || CodecWithWriter(FileType) == nullptr) return Unavailable(IO);  // nothing is created
    Save(IO, *method, nullptr, &FileName);
}

void TIEFormatMethods::SaveStream(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream) {
    const TIESaveMethod* method = IEFindSaveMethod(FileType);
    if (method == nullptr || CodecWithWriter(FileType) == nullptr) return Unavailable(IO);  // nothing is written
    Save(IO, *method, &Stream, nullptr);
}

// A file is written to a temporary file beside it and renamed over it only when the writer did
// not abort, so a failing writer leaves the old file (or none) and no partial one.
void TIEFormatMethods::Save(TRovodErIO& IO, const TIESaveMethod& Method, platform::TStream* Stream,
                            const std::string* FileName) {
    const bool isFile = FileName != nullptr;
    TIOParamsVals& params = IO.Params();
    if (!isFile)
        IO.fAborting = false;
    else if (Method.AbortBeforeCreate)
        IO.fAborting = true;
    std::unique_ptr<platform::TAtomicFileStream> file;
    if (isFile && Method.CreatesFileFirst) file = std::make_unique<platform::TAtomicFileStream>(*FileName);

    TProgressRec progress = IO.ProgressRec();
    TRovodErIO::TFinishWorkOnExit finish(IO);
    const TIEPixelFormatSet keep = isFile ? Method.KeepFile : Method.KeepStream;
    if (!IO.MakeConsistentBitmap(Method.ConsistentToKeep ? keep : TIEPixelFormatSet{})) return NothingToSave(IO);
    TIEBitmap* target = IO.fIEBitmap;
    if (!keep.Empty() && !keep.Contains(target->GetPixelFormat())) {
        if (Method.FileType == ieftDICOM) throw EIEException("DICOM saving: unsupported pixel format");
        target->SetPixelFormat(PF::ie24RGB);
    }
    if (Method.FileType == ieftDICOM) {
        // Stored values (iedrStored) keep the bits stored their parameters give, within the bitmap's
        // depth; they never become colours.
        const bool stored = params.DICOM_Range == TIEDICOMRange::iedrStored && params.SamplesPerPixel == 1;
        const int32_t bits = params.BitsPerSample;
        switch (target->GetPixelFormat()) {
            case PF::ie1g: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
            case PF::ie8g: params.BitsPerSample = stored && bits >= 2 && bits <= 8 ? bits : 8, params.SamplesPerPixel = 1; break;
            case PF::ie16g: params.BitsPerSample = stored && bits >= 9 && bits <= 16 ? bits : 16, params.SamplesPerPixel = 1; break;
            default:
                if (stored) throw EIEException("DICOM saving: stored values need a grey picture");
                params.BitsPerSample = 8, params.SamplesPerPixel = 3;
                break;
        }
        params.Width = target->GetWidth();
        params.Height = target->GetHeight();
    }
    if (isFile && !file) file = std::make_unique<platform::TAtomicFileStream>(*FileName);
    platform::TStream& out = file ? *file : *Stream;
    if (Method.FileType == ieftDCX && !isFile) {
        out.SetSize(0);
        out.Seek(0, platform::TSeekOrigin::soBeginning);
    }
    IO.fAborting = false;

    const char* headerTag = !isFile && IO.fStreamHeaders ? StreamHeaderTag(Method.FileType) : nullptr;
    const int64_t headerPos = out.GetPosition();
    if (headerTag != nullptr) {
        const uint8_t placeholder[kStreamHeaderSize] = {};
        if (out.Write(placeholder, kStreamHeaderSize) != kStreamHeaderSize) IO.fAborting = true;
    }
    if (Method.FileType == ieftJPEG && !IEPrepareJpegMarkers(params)) IO.fAborting = true;
    const std::unique_ptr<TIEMask> mask = Method.PassAlpha ? MaskFromAlpha(*target) : nullptr;
    if (!IO.fAborting) CodecWithWriter(Method.FileType)->Write(out, target, params, progress, mask.get());

    // PCX keeps the placeholder when its writer failed; JPEG and TIFF always write the header.
    if (headerTag != nullptr && !(Method.FileType == ieftPCX && IO.fAborting)) {
        const int64_t end = out.GetPosition();
        out.Seek(headerPos, platform::TSeekOrigin::soBeginning);
        WriteStreamHeader(out, headerTag, static_cast<uint32_t>(end - headerPos - kStreamHeaderSize));
        out.Seek(end, platform::TSeekOrigin::soBeginning);
    }
    if (file) {
        CompleteFile(IO.fAborting, *file);
        params.FileName = *FileName;
        params.FileType = Method.FileType;
    }
}

void TIEFormatMethods::SavePlugin(TRovodErIO& IO, const TIEFileFormatInfo& Row, platform::TStream* Stream,
                                  const std::string* FileName) {
    TIOParamsVals& params = IO.Params();
    IO.fAborting = FileName != nullptr;
    TProgressRec progress = IO.ProgressRec();
    TRovodErIO::TFinishWorkOnExit finish(IO);
    if (!IO.MakeConsistentBitmap({})) return NothingToSave(IO);
    TIEBitmap* target = IO.fIEBitmap;
    if (!kRGB24Or1g.Contains(target->GetPixelFormat())) target->SetPixelFormat(PF::ie24RGB);
    std::unique_ptr<platform::TAtomicFileStream> file;
    if (FileName != nullptr) {
        file = std::make_unique<platform::TAtomicFileStream>(*FileName);
        params.FileName = *FileName;
    }
    IO.fAborting = false;
    params.FileType = Row.FileType;
    Row.WriteFunction(file ? *file : *Stream, target, params, progress);
    if (file) {
        CompleteFile(IO.fAborting, *file);
        params.FileName = *FileName;
        params.FileType = Row.FileType;
    }
}

// ---- Parameters only ------------------------------------------------------------------------------------

bool TIEFormatMethods::ReadParams(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream,
                                  TProgressRec& Progress) {
    // Every format with a load method has a parameter reader, except the raw pixel data.
    if (FileType == ieftBMPRAW || IEFindLoadMethod(FileType) == nullptr) return false;
    const TIECodecEntry* codec = CodecWithReader(FileType);
    if (codec == nullptr) {
        IO.fAborting = true;  // the format's codec is not part of the library
        return true;
    }
    TIECodecReadContext context;
    if (FileType == ieftPCX || FileType == ieftBMP) context.DataSize = Stream.GetSize();
    context.IgnoreAlpha = true;
    context.NativePixelFormat = IO.Params().IsNativePixelFormat;
    // The Photoshop reader reads parameters without a bitmap (and without layers).
    TIEBitmap* target = FileType == ieftPSD ? nullptr : IO.fIEBitmap;
    codec->Read(Stream, target, IO.Params(), Progress, true, context);
    return true;
}

// ---- The members ---------------------------------------------------------------------------------------

// The load members read Aborting only after the core has run.

int32_t TRovodErIO::LoadFromFileTIFF(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFileTIFF(FileName); })) return -1;
    const int32_t pages = TIEFormatMethods::LoadFile(*this, ieftTIFF, FileName);
    return fAborting ? -1 : pages;
}
int32_t TRovodErIO::LoadFromStreamTIFF(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamTIFF(Stream); })) return -1;
    const int32_t pages = TIEFormatMethods::LoadStream(*this, ieftTIFF, Stream);
    return fAborting ? -1 : pages;
}
// The file method gives the frame count even when the reader aborted.
int32_t TRovodErIO::LoadFromFileGIF(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFileGIF(FileName); })) return -1;
    return TIEFormatMethods::LoadFile(*this, ieftGIF, FileName);
}
int32_t TRovodErIO::LoadFromStreamGIF(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamGIF(Stream); })) return -1;
    const int32_t frames = TIEFormatMethods::LoadStream(*this, ieftGIF, Stream);
    return fAborting ? -1 : frames;
}

#define IE_LOAD_METHODS(X, TYPE)                                                               \
    bool TRovodErIO::LoadFromFile##X(const std::string& FileName) {                            \
        if (StartAsync([this, FileName] { LoadFromFile##X(FileName); })) return true;          \
        const int32_t result = TIEFormatMethods::LoadFile(*this, TYPE, FileName);              \
        return result >= 0 && !fAborting;                                                      \
    }                                                                                          \
    bool TRovodErIO::LoadFromStream##X(platform::TStream& Stream) {                            \
        if (StartAsync([this, &Stream] { LoadFromStream##X(Stream); })) return true;           \
        const int32_t result = TIEFormatMethods::LoadStream(*this, TYPE, Stream);              \
        return result >= 0 && !fAborting;                                                      \
    }
IE_LOAD_METHODS(Jpeg, ieftJPEG)
IE_LOAD_METHODS(PCX, ieftPCX)
IE_LOAD_METHODS(BMP, ieftBMP)
IE_LOAD_METHODS(ICO, ieftICO)
IE_LOAD_METHODS(CUR, ieftCUR)
IE_LOAD_METHODS(PNG, ieftPNG)
IE_LOAD_METHODS(TGA, ieftTGA)
IE_LOAD_METHODS(PXM, ieftPXM)
IE_LOAD_METHODS(JP2, ieftJP2)
IE_LOAD_METHODS(J2K, ieftJ2K)
IE_LOAD_METHODS(DCX, ieftDCX)
IE_LOAD_METHODS(DICOM, ieftDICOM)
IE_LOAD_METHODS(WBMP, ieftWBMP)
#undef IE_LOAD_METHODS

#define IE_SAVE_METHODS(X, TYPE)                                                                                  \
    void TRovodErIO::SaveToFile##X(const std::string& FileName) {                                                 \
        if (StartAsync([this, FileName] { SaveToFile##X(FileName); })) return;                                  \
        TIEFormatMethods::SaveFile(*this, TYPE, FileName);                                                        \
    }                                                                                                             \
    void TRovodErIO::SaveToStream##X(platform::TStream& Stream) {                                                 \
        if (StartAsync([this, &Stream] { SaveToStream##X(Stream); })) return;                                   \
        TIEFormatMethods::SaveStream(*this, TYPE, Stream);                                                        \
    }
IE_SAVE_METHODS(TIFF, ieftTIFF)
IE_SAVE_METHODS(GIF, ieftGIF)
IE_SAVE_METHODS(Jpeg, ieftJPEG)
IE_SAVE_METHODS(PCX, ieftPCX)
IE_SAVE_METHODS(BMP, ieftBMP)
IE_SAVE_METHODS(PNG, ieftPNG)
IE_SAVE_METHODS(TGA, ieftTGA)
IE_SAVE_METHODS(PXM, ieftPXM)
IE_SAVE_METHODS(JP2, ieftJP2)
IE_SAVE_METHODS(J2K, ieftJ2K)
IE_SAVE_METHODS(DCX, ieftDCX)
IE_SAVE_METHODS(DICOM, ieftDICOM)
IE_SAVE_METHODS(PS, ieftPS)
IE_SAVE_METHODS(PDF, ieftPDF)
IE_SAVE_METHODS(ICO, ieftICO)
IE_SAVE_METHODS(WBMP, ieftWBMP)
#undef IE_SAVE_METHODS

} // namespace imaging
