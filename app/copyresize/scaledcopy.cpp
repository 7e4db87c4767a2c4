#include "app/copyresize/scaledcopy.h"

#include "app/copyresize/animationregions.h"
#include "app/copyresize/bigtiffview.h"
#include "app/copyresize/carriedgifextensions.h"
#include "app/copyresize/carrieddicomelements.h"
#include "app/copyresize/carriedprofile.h"
#include "app/copyresize/copybudget.h"
#include "app/copyresize/copyprogress.h"
#include "app/copyresize/dicomstoredvalues.h"
#include "app/copyresize/jfifdensity.h"
#include "app/copyresize/scaledscreen.h"
#include "app/copyresize/scaledmetadata.h"
#include "app/copyresize/transparentscale.h"
#include "app/costlypicture.h"

#include "imaging/codecs/dicom/dicomreadsession.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/ico/icoreadsession.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/pnm/iepnm.h"
#include "imaging/codecs/jpeg/jpegreadwhole.h"
#include "imaging/codecs/jpeg2000/j2kheader.h"
#include "imaging/codecs/png/pngchunklist.h"
#include "imaging/codecs/streambytes.h"
#include "imaging/codecs/tiff/tiffchain.h"
#include "imaging/codecs/tiff/tiffreadsession.h"
#include "imaging/codecs/tiff/tiffsampleformat.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iefit.h"
#include "imaging/container/iequantizer.h"
#include "imaging/io/iecmyk.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/iebwdiffusion.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/ieproc.h"
#include "metadata/rewritereports.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"
#include "platform/ui/gettext.h"
#include "platform/ui/shellops.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

using imaging::TIEBitmap;
using imaging::TIOParamsVals;
using imaging::TRovodErIO;

// The file type of Target's extension; 0 when none has it. Whether it can be written shows when
// the writer runs.
int32_t FileTypeOf(const QString& Target) {
    const QString suffix = QFileInfo(Target).suffix();
    if (suffix.isEmpty()) return 0;
    const imaging::TIEFileFormatInfo* row = imaging::IEFormatRegistryFindByExt(suffix.toLower().toStdString());
    return row ? row->FileType : 0;
}

// The stored parameters of FileName into IO. A WBMP has no signature to be found by: a file named
// ".wbmp" that no other format claims is read as one, as the library loads it by its name.
void ReadStoredParams(TRovodErIO& IO, const QString& FileName) {
    const std::string name = platform::EncodeFileNameStd(FileName);
    IO.ParamsFromFile(name);
    if (IO.Params().FileType == 0 && imaging::IEDetectFileFormat(name, /*VerifyExtension=*/false) == 0 &&
        FileTypeOf(FileName) == imaging::ieftWBMP)
        IO.ParamsFromFileFormat(name, imaging::ieftWBMP);
}

// The formats whose files the library writes with several pictures, appended one after another.
bool HoldsSeveralPictures(int32_t FileType) {
    return FileType == imaging::ieftGIF || FileType == imaging::ieftTIFF || FileType == imaging::ieftDCX;
}

// The frames of a GIF, mapped once for every step of its copy; none for another file.
std::unique_ptr<imaging::TGIFFrameReader> GifFrames(const QString& FileName, const TIOParamsVals& Stored) {
    if (Stored.FileType != imaging::ieftGIF) return nullptr;
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    return std::make_unique<imaging::TGIFFrameReader>(file);
}

// The size a file is scaled by: a GIF's logical screen as its frames leave it (a frame larger than
// the screen widens it), on which every frame is shown; the stored picture otherwise.
platform::TSize PictureSize(const TIOParamsVals& Stored, const imaging::TGIFFrameReader* Frames) {
    if (Frames) {
        const std::vector<platform::TSize> screens = Frames->Screens();
        if (!screens.empty()) return screens.back();
    }
    return {Stored.Width, Stored.Height};
}

// A recognised picture larger than a box that is not empty.
bool Exceeds(const TIOParamsVals& Stored, platform::TSize MaxSize, const imaging::TGIFFrameReader* Frames) {
    const platform::TSize size = PictureSize(Stored, Frames);
    return MaxSize.cx > 0 && MaxSize.cy > 0 && Stored.FileType != 0 && (size.cx > MaxSize.cx || size.cy > MaxSize.cy);
}

// The reasons a copy fails are shown to the user in the run's failure box.
QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }
std::string Said(const QString& Text) { return Text.toStdString(); }

// The pictures of a PNG: an animated one shows several, of which the library reads the first.
int32_t PngPictureCount(const QString& FileName) {
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    return imaging::PNGPictureCount(imaging::IEReadStreamBytes(file, file.GetSize()).View());
}

// The pictures the file holds: pages, frames or entries (1 for a file of one). A TIFF's pages are
// those of its page chain; a chain that cannot be read whole raises, since a copy of the pages read
// so far would lose the rest.
int32_t PictureCount(const QString& FileName, const TIOParamsVals& Stored) {
    if (Stored.FileType == imaging::ieftTIFF) {
        platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
        if (IsBigTIFF(file)) {
            std::vector<uint64_t> pages;
            if (!ReadBigTIFFPageChain(file, pages))
                throw platform::Exception(Said(Tr("The pages of \"%1\" cannot all be read").arg(FileName)));
            return std::max<int32_t>(int32_t(pages.size()), 1);
        }
        const imaging::TStreamBytes bytes = imaging::IEReadStreamBytes(file, file.GetSize());
        const std::span<const uint8_t> data = bytes.View();
        const bool little = data.size() >= 4 && data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
        const bool big = data.size() >= 4 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42;
        if (little || big) {
            std::vector<int64_t> pages;
            if (!imaging::ReadTIFFPageChain(data, little, pages))
                throw platform::Exception(Said(Tr("The pages of \"%1\" cannot all be read").arg(FileName)));
            return std::max<int32_t>(int32_t(pages.size()), 1);
        }
    }
    if (Stored.FileType == imaging::ieftPNG) return PngPictureCount(FileName);
    return std::max(Stored.ImageCount(), 1);
}

// Whether a JPEG 2000 picture has channels the library does not read: opacity, or components
// besides grey or red, green and blue. Its copy would go without them.
bool HasUnreadChannels(const QString& FileName, const TIOParamsVals& Stored) {
    if (Stored.FileType != imaging::ieftJP2 && Stored.FileType != imaging::ieftJ2K) return false;
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    imaging::j2000::TJ2KHeader header;
    if (!imaging::j2000::ReadJ2KHeader(file, header)) return false;  // the load refuses it
    const size_t channels = header.ChannelPrecisions().size();
    return !header.Opacities.empty() || (channels != 1 && channels != 3);
}

// Whether some pixel of the picture is not fully opaque.
bool SeeThrough(TIEBitmap& Bitmap) {
    TIEBitmap* alpha = Bitmap.AlphaChannelOpt();
    if (!alpha) return false;
    for (int32_t y = 0; y < alpha->GetHeight(); ++y) {
        const uint8_t* row = alpha->GetScanLine(y);
        if (std::any_of(row, row + alpha->GetWidth(), [](uint8_t a) { return a != 255; })) return true;
    }
    return false;
}

// A GIF pixel is either transparent or not: the edges that scaling blurred are decided as the
// writer decides them (imaging::GIFShows, at half way), before the table is chosen for the colours
// that show. An alpha channel left without a transparent pixel goes, so that the palette keeps all
// its entries for colours, unless the frame must carry a transparent index all the same (KeepIndex).
void MakeAlphaBinary(TIEBitmap& Bitmap, bool KeepIndex) {
    TIEBitmap* alpha = Bitmap.AlphaChannelOpt();
    if (!alpha) return;
    if (!imaging::GIFDecideAlpha(*alpha) && !KeepIndex) Bitmap.RemoveAlphaChannel(false);
}

// How a scaled black and white picture keeps its tone in a copy of its own format.
enum class TBlackAndWhiteTone {
    Grey,     // written in 8-bit grey: the format and its compression hold it
    Dither,   // dithered back to black and white: CCITT fax compressions, the netpbm bitmap (P4) and
              // WBMP code black and white alone
    Cut,      // cut at grey 128: an icon keeps its entry's depth, and a 1-bit DICOM picture is a mask
              // of values (a region, an overlay), whose shape a dither would fray
};
TBlackAndWhiteTone BlackAndWhiteTone(const TIOParamsVals& Copy, int32_t FileType) {
    using Comp = imaging::TIOTIFFCompression;
    switch (FileType) {
        case imaging::ieftTIFF: {
            const Comp c = Copy.TIFF_Compression;
            const bool fax = c == Comp::ioTIFF_CCITT1D || c == Comp::ioTIFF_G3FAX1D || c == Comp::ioTIFF_G3FAX2D ||
                             c == Comp::ioTIFF_G4FAX;
            return fax ? TBlackAndWhiteTone::Dither : TBlackAndWhiteTone::Grey;
        }
        case imaging::ieftPNG: case imaging::ieftBMP: case imaging::ieftGIF: case imaging::ieftPCX:
        case imaging::ieftDCX: case imaging::ieftPSD:
            return TBlackAndWhiteTone::Grey;
        case imaging::ieftPXM: case imaging::ieftWBMP:
            return TBlackAndWhiteTone::Dither;
        default:
            return TBlackAndWhiteTone::Cut;
    }
}

// A black and white picture scaled: its dots blend into grey (a dithered photo's areas, a page's
// lines of halftone), which a cut at one level would turn solid. The copy keeps that tone
// (BlackAndWhiteTone): in 8-bit grey, or dithered back to black and white (error diffusion, a grey
// of 128 or more white).
void KeepBlackAndWhiteTone(TIEBitmap& Bitmap, TIOParamsVals& Copy, int32_t FileType) {
    // A stop (the copy window's Cancel) ends the steps below at their next row, as it ends the
    // scaling: on a big page each takes a while.
    const auto leave = [](void*, int32_t) { LeaveWhenStopAsked(); };
    switch (BlackAndWhiteTone(Copy, FileType)) {
        case TBlackAndWhiteTone::Grey:
            Copy.BitsPerSample = 8;
            Copy.SamplesPerPixel = 1;
            // A GIF's table holds the grey levels the picture has, as few entries as they need.
            if (FileType == imaging::ieftGIF) Copy.BitsPerSample = 2;
            return;
        case TBlackAndWhiteTone::Dither: {
            TIEBitmap dithered;
            imaging::IEFloydSteinbergToBW(&Bitmap, &dithered, leave, nullptr);
            Bitmap.Assign(&dithered);
            return;
        }
        case TBlackAndWhiteTone::Cut: {
            imaging::TProgressRec progress;
            progress.fOnProgress = leave;
            imaging::IEConvertToBWThreshold(&Bitmap, 128, progress);
            return;
        }
    }
}

// A scaled picture of two colours other than black and white (a palette of dark blue and cream) keeps
// the tone its dots and edges blend into, as a black and white one does (BlackAndWhiteTone): where the
// format holds more than two colours the copy is written with the blends, the pixels set on up to 256
// steps from First to Second (an 8-bit palette; a GIF's smallest table that holds them); where it
// codes one bit alone they are dithered between the two (error diffusion on the share of Second). A
// picture whose pixels are still the two colours alone (a page that fits, copied at its size) stays
// as it was. False where the colours are cut instead (an icon's entry: TBlackAndWhiteTone::Cut).
bool KeepTwoColourTone(TIEBitmap& Bitmap, TIOParamsVals& Copy, int32_t FileType, imaging::TRGB First,
                       imaging::TRGB Second) {
    const TBlackAndWhiteTone tone = BlackAndWhiteTone(Copy, FileType);
    if (tone == TBlackAndWhiteTone::Cut) return false;
    // Each pixel as its share of Second, 0 to 255: projected on the line between the two, along which
    // scaling blends them (the filter's ringing past either end stops there).
    const int dr = Second.r - First.r, dg = Second.g - First.g, db = Second.b - First.b;
    const int64_t length = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    // The step Level of 255 from From by Delta, rounded half away from From.
    const auto step = [](uint8_t From, int Delta, int Level) {
        return uint8_t(From + (Delta * Level + (Delta < 0 ? -127 : 127)) / 255);
    };
    bool blended = false, first = false, second = false;
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        LeaveWhenStopAsked();
        auto* row = reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            const imaging::TRGB p = row[x];
            const int64_t along = int64_t{p.r - First.r} * dr + int64_t{p.g - First.g} * dg + int64_t{p.b - First.b} * db;
            const int level = int(std::clamp<int64_t>((along * 255 + length / 2) / length, 0, 255));
            blended |= level != 0 && level != 255;
            (level == 0 ? first : second) = true;
            if (tone == TBlackAndWhiteTone::Grey) {
                row[x].r = step(First.r, dr, level);
                row[x].g = step(First.g, dg, level);
                row[x].b = step(First.b, db, level);
            } else {
                row[x] = imaging::TRGB{uint8_t(level), uint8_t(level), uint8_t(level)};
            }
        }
    }
    if (tone == TBlackAndWhiteTone::Dither) {
        TIEBitmap dots;
        imaging::IEFloydSteinbergToBW(&Bitmap, &dots, [](void*, int32_t) { LeaveWhenStopAsked(); }, nullptr);
        first = second = false;
        for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
            LeaveWhenStopAsked();
            auto* row = reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(y));
            const uint8_t* bits = dots.GetScanLine(y);
            for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
                const bool light = (bits[x >> 3] & (0x80 >> (x & 7))) != 0;
                row[x] = light ? Second : First;
                (light ? second : first) = true;
            }
        }
        blended = false;
    }
    // One of the two alone is written at 8 bits with its own palette, as KeepTwoColours says.
    if (blended) Copy.BitsPerSample = FileType == imaging::ieftGIF ? 2 : 8;
    else if (first != second) Copy.BitsPerSample = 8;
    return true;
}

// A picture of two colours written again at one bit a pixel (a two-colour palette, not only black and
// white) keeps the tone of what scaling blended (KeepTwoColourTone); an icon's entry, or a picture
// that shows through, has the edges that scaling blended decided for the nearer of the two, so that
// the writer finds the source's two colours again instead of falling back to black and white. A
// black and white picture keeps its tone (KeepBlackAndWhiteTone): the writers' own reduction splits
// at the picture's mean grey, which blackens every blurred edge of a white page (its text turns bold)
// and whitens a page that is all black.
void KeepTwoColours(TIEBitmap& Bitmap, TIOParamsVals& Copy, const TIOParamsVals& Source) {
    if (Copy.BitsPerSample != 1 || Copy.SamplesPerPixel != 1 || Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB)
        return;
    const auto blackOrWhite = [](imaging::TRGB c) { return c == imaging::TRGB{0, 0, 0} || c == imaging::TRGB{255, 255, 255}; };
    const int32_t colours = Source.ColorMapCount();
    // At one bit the writers hold two opaque colours (black and white for want of two): a palette of
    // one colour, or a picture that shows through (a transparent palette entry or grey level), is
    // written at 8 bits with a palette of its own, which keeps both. A GIF keeps a transparent index
    // and an icon its mask at any depth.
    const bool ownTransparency = Source.FileType == imaging::ieftGIF || Source.FileType == imaging::ieftICO ||
                                 Source.FileType == imaging::ieftCUR;
    if (colours == 1 || (!ownTransparency && SeeThrough(Bitmap))) {
        Copy.BitsPerSample = 8;
        return;
    }
    if (colours == 0 || (colours == 2 && blackOrWhite(Source.ColorMap()[0]) && blackOrWhite(Source.ColorMap()[1]) &&
                         Source.ColorMap()[0] != Source.ColorMap()[1])) {
        KeepBlackAndWhiteTone(Bitmap, Copy, Source.FileType);
        return;
    }
    if (colours != 2) return;
    const imaging::TRGB c0 = Source.ColorMap()[0], c1 = Source.ColorMap()[1];
    // The colour under a transparent entry is no colour to blend with.
    if (c0 != c1 && !SeeThrough(Bitmap) && KeepTwoColourTone(Bitmap, Copy, Source.FileType, c0, c1)) return;
    const auto distance = [](imaging::TRGB a, imaging::TRGB b) {
        const int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
        return r * r + g * g + bl * bl;
    };
    bool first = false, second = false;
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        LeaveWhenStopAsked();
        auto* row = reinterpret_cast<imaging::TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < Bitmap.GetWidth(); ++x) {
            const bool nearer0 = distance(row[x], c0) <= distance(row[x], c1);
            row[x] = nearer0 ? c0 : c1;
            (nearer0 ? first : second) = true;
        }
    }
    // The writers keep two colours at one bit only when both occur; one alone they would make black
    // or white. A picture of one colour then takes a palette of its own (8 bits: every writer of
    // one-bit copies has that depth).
    if (first != second) Copy.BitsPerSample = 8;
}

// A GIF copy's table holds the colours of the scaled picture: a source of few colours (a table of 4,
// 16 or 64 entries) scaled has the shades its edges and its dithered areas blend, which a table of
// its own size could only posterise. The copy takes the smallest table that holds them all (and the
// transparent entry), up to 256 entries; a picture whose colours fit keeps its table. One bit is
// left to KeepTwoColours.
void GifTableForColours(TIEBitmap& Bitmap, TIOParamsVals& Copy) {
    if (Copy.BitsPerSample < 2 || Copy.BitsPerSample >= 8 || Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB)
        return;
    TIEBitmap* alpha = Bitmap.AlphaChannelOpt();
    const int32_t transparent = alpha != nullptr ? 1 : 0;
    std::array<imaging::TRGB, imaging::TIEQuantizer::MaxColors> map{};
    const size_t colours =
        imaging::BuildExactPalette(&Bitmap, imaging::TIEQuantizer::MaxColors - transparent, map, alpha).size();
    int32_t bits = Copy.BitsPerSample;
    if (colours == 0) bits = 8;  // more than a table holds
    while (bits < 8 && size_t{1} << bits < colours + transparent) ++bits;
    Copy.BitsPerSample = bits;
}

// A BMP copy at 4 bits (its source's depth) holds the colours of the scaled picture as a GIF copy's
// table does: past 16 it is written at 8 bits (run-length coded where the source was), which a
// palette of 16 could only posterise.
void BmpDepthForColours(TIEBitmap& Bitmap, TIOParamsVals& Copy) {
    if (Copy.BitsPerSample != 4 || Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return;
    std::array<imaging::TRGB, 16> map{};
    if (imaging::BuildExactPalette(&Bitmap, 16, map, nullptr).empty()) Copy.BitsPerSample = 8;
}

// Whether a copy of FileType written with these parameters is a CMYK JPEG: its writer makes the
// ink again of the pixels, as the reader made them of its source's ink, and the source's CMYK
// profile goes with it (TakeEncoding).
bool CmykJpegCopy(const TIOParamsVals& Read, int32_t FileType) {
    using Space = imaging::TIOJPEGColorspace;
    return FileType == imaging::ieftJPEG && (Read.JPEG_ColorSpace == Space::ioJPEG_CMYK || Read.JPEG_ColorSpace == Space::ioJPEG_YCbCrK);
}

// The pixels of a picture whose colour profile is of CMYK samples, read as the library's press
// shows that ink, taken to sRGB through the picture's own profile, for a copy that cannot hold
// CMYK with it (any but a CMYK JPEG): the ink is made again as a CMYK writer makes it and shown
// through the profile, which then counts as applied and is not carried. Nothing happens to other
// pictures.
void CmykToSrgb(TIEBitmap& Bitmap, TIOParamsVals& Read) {
    if (!Read.HasInputICCProfile() || Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return;
    imaging::TIEICC& profile = *Read.InputICCProfile();
    if (!profile.IsValid() || profile.IsApplied() || profile.InputColorSpace() != "CMYK") return;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    TIEBitmap ink(width, height, imaging::TIEPixelFormat::ieCMYK);
    if (ink.GetWidth() != width || ink.GetHeight() != height) return;
    for (int32_t y = 0; y < height; ++y) {
        LeaveWhenStopAsked();
        const auto* in = reinterpret_cast<const imaging::TRGB*>(Bitmap.GetScanLine(y));
        auto* out = reinterpret_cast<imaging::TCMYK*>(ink.GetScanLine(y));
        for (int32_t x = 0; x < width; ++x) out[x] = imaging::IERGBToCMYKPixel(in[x]);
    }
    if (!profile.ConvertBitmap(&ink, imaging::TIEPixelFormat::ie24RGB, Read.OutputICCProfile()) ||
        ink.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB)
        return;
    for (int32_t y = 0; y < height; ++y) std::copy_n(ink.GetScanLine(y), size_t(width) * 3, Bitmap.GetScanLine(y));
}

// A GIF keeps its colour profile in an extension the reader passes over. The copy's writer takes it
// from the loaded parameters, as it takes a JPEG's (a GIF copy gets the extension itself).
void TakeGifProfile(const QString& FileName, TIOParamsVals& Loaded) {
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    const TCarriedGifExtensions blocks(file);
    const std::string& profile = blocks.Profile();
    if (!profile.empty()) Loaded.InputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
}

// What a scaled copy is written with. The parameters are fresh: the source's (its orientation tag
// above all) would not fit the upright copy, and its metadata follows afterwards
// (CarryPhotoMetadata). Of the source come the resolution, the colour profile the pixels are in,
// and how its pictures were encoded (compression, depth, layout) where the copy's format has them.
// TransparentIndex: a GIF frame keeps its alpha channel, and so a transparent index, even when
// every pixel shows.
void TakeEncoding(TIOParamsVals& Copy, TIOParamsVals& Source, int32_t FileType, TIEBitmap& Bitmap,
                  bool TransparentIndex = false) {
    Copy.SetDpiX(Source.DpiX());
    Copy.SetDpiY(Source.DpiY());
    if (!Source.DpiStated()) Copy.SetDpiUnstated();
    TakeDicomProfile(Source);
    Copy.AssignFormatCompressionInfo(Source);
    // A profile already applied to the pixels does not describe them, nor does one of another colour
    // space than the copy's samples: a CMYK profile goes only with a JPEG copy written in CMYK, as
    // its CMYK source was (the writer turns the pixels back into ink as the reader turned the ink
    // into pixels).
    if (Source.HasInputICCProfile() && Source.InputICCProfile()->IsValid() && !Source.InputICCProfile()->IsApplied()) {
        const std::string space = Source.InputICCProfile()->InputColorSpace();
        const bool cmykJpeg = FileType == imaging::ieftJPEG && (Copy.JPEG_ColorSpace == imaging::TIOJPEGColorspace::ioJPEG_CMYK ||
                                                                Copy.JPEG_ColorSpace == imaging::TIOJPEGColorspace::ioJPEG_YCbCrK);
        if (space == "RGB " || (space == "CMYK" && cmykJpeg)) Copy.InputICCProfile()->Assign(*Source.InputICCProfile());
    }
    if (FileType == Source.FileType) {
        Copy.BitsPerSample = Source.BitsPerSample;
        Copy.SamplesPerPixel = Source.SamplesPerPixel;
        // A page of one keeps its page number as it was (none where it had none); the pages of a
        // file of several are numbered by TSeveralPictures.
        Copy.TIFF_PageNumber = Source.TIFF_PageNumber;
        Copy.TIFF_PageCount = Source.TIFF_PageCount;
        // Signed 16-bit grey stays signed (the writer applies it to such pixels alone).
        imaging::SetTIFFSampleFormat(Copy, imaging::TIFFSampleFormat(Source));
    }
    if (FileType == imaging::ieftDICOM && Source.DICOM_Range == imaging::TIEDICOMRange::iedrStored)
        DescribeDicomValues(Copy, Source, Bitmap);
    if (FileType == Source.FileType) KeepTwoColours(Bitmap, Copy, Source);
    using Photo = imaging::TIOTIFFPhotometInterpret;
    using Comp = imaging::TIOTIFFCompression;
    // Old-style JPEG pages are read for the files that have them, never written anew: their tags
    // are not allowed in a TIFF today.
    if (Copy.TIFF_Compression == Comp::ioTIFF_OLDJPEG) Copy.TIFF_Compression = Comp::ioTIFF_JPEG;
    // The pixels of CMYK and Lab pages were converted to RGB on loading, through the page's profile,
    // which the copy does not carry: written back as CMYK or Lab they would not mean the same colours.
    if (Copy.TIFF_PhotometInterpret == Photo::ioTIFF_CMYK || Copy.TIFF_PhotometInterpret == Photo::ioTIFF_CIELAB ||
        Copy.TIFF_PhotometInterpret == Photo::ioTIFF_TRANSPMASK)
        Copy.TIFF_PhotometInterpret = Photo::ioTIFF_RGB;
    if (FileType == imaging::ieftTIFF && SeeThrough(Bitmap)) {
        // The TIFF writer keeps transparency only in uncompressed, LZW and PackBits pages: a
        // deflate or JPEG source's copy keeps it through LZW, the lossless compression of the three.
        const Comp c = Copy.TIFF_Compression;
        if (c != Comp::ioTIFF_UNCOMPRESSED && c != Comp::ioTIFF_LZW && c != Comp::ioTIFF_PACKBITS)
            Copy.TIFF_Compression = Comp::ioTIFF_LZW;
    }
    // The source's background colour, where it had one; none where it had none.
    if (FileType == imaging::ieftPNG) Copy.PNG_Background = Source.PNG_Background;
    if (FileType == imaging::ieftGIF) {
        MakeAlphaBinary(Bitmap, TransparentIndex);
        GifTableForColours(Bitmap, Copy);
        // Transparency comes from the alpha channel alone: a source frame's transparent colour
        // would make every pixel of that colour transparent.
        Copy.GIF_FlagTranspColor = false;
        Copy.GIF_Background = Source.GIF_Background;
        Copy.GIF_Comments = Source.GIF_Comments;
    }
    if (FileType == imaging::ieftBMP) BmpDepthForColours(Bitmap, Copy);
    WriteGreyForProfile(Copy, Source, Bitmap, FileType);
}

// A copy given up because its run was asked to stop: no fault of the file.
struct TCopyStopped : platform::Exception {
    explicit TCopyStopped(const QString& FileName)
        : platform::Exception(Said(Tr("The copy of \"%1\" was stopped").arg(FileName))) {}
};

// A part of a picture's writing, in percent of it.
struct TWritingShare {
    double From = 0, To = 100;
    double At(double Percent) const { return From + (To - From) * std::clamp(Percent, 0.0, 100.0) / 100; }
    // The part of this share from A to B percent of it.
    TWritingShare Part(double A, double B) const { return {At(A), At(B)}; }
};

// The part of an animation frame's writing that the work of finding its region takes, before the
// region is written (TAnimationRegions).
constexpr double kRegionsPercent = 20;

// A writer's row reports, which move the copy on through Share of the picture's writing; a stop
// asked of the thread's reads (the copy window's Cancel) meanwhile sets Aborting, which the writers
// ask after their rows, and the writer gives up.
imaging::TIEProgressEvent WriterReports(bool& Aborting, TWritingShare Share = {}) {
    return [&Aborting, Share](void*, int32_t Percent) {
        ReportCopyWritten(Share.At(Percent));
        if (imaging::TIEDecodeStopScope::StopAsked()) Aborting = true;
    };
}

// The picture encoded as FileType, empty when the writer gave up. Source: the parameters the
// picture was loaded with; with them, the picture is the copy's own, whose writing reports and
// answers a stop (WriterReports: then empty too), unlike a thumbnail made for its metadata.
std::vector<uint8_t> Encode(TIEBitmap& Bitmap, int32_t FileType, TIOParamsVals* Source = nullptr) {
    auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
    if (Source) io->OnProgress = WriterReports(*io->ParamsAborting());
    if (Source) TakeEncoding(io->Params(), *Source, FileType, Bitmap);
    // An icon is written at the sizes its parameters list (64 x 64 unless told): the copy is one
    // entry of the scaled picture's size, at the depth its icon source was read at (0), or with
    // an alpha channel when a picture of another kind has one.
    if (Source && FileType == imaging::ieftICO) {
        TIOParamsVals& p = io->Params();
        p.ICO_Sizes.fill(imaging::TSize{});
        p.ICO_BitCount.fill(0);
        p.ICO_Sizes[0] = imaging::TSize{Bitmap.GetWidth(), Bitmap.GetHeight()};
        if (Source->FileType != imaging::ieftICO && Bitmap.HasAlphaChannel()) p.ICO_BitCount[0] = 32;
    }
    // The copy's room is taken at once, as large as its pixels unpacked: grown as the rows come, the
    // bytes written so far would be moved at every doubling, each move a long stretch without a row.
    // Room a packed copy leaves unused is never touched.
    std::vector<uint8_t> room;
    if (Source) {
        const int64_t pixels = int64_t{Bitmap.GetWidth()} * Bitmap.GetHeight();
        room.reserve(size_t(Bitmap.RowLen64() * Bitmap.GetHeight() + (Bitmap.HasAlphaChannel() ? pixels : 0) + 65536));
    }
    platform::TMemoryStream stream(std::move(room));
    try {
        io->SaveToStream(stream, FileType);
    } catch (const platform::Exception&) {
        return {};
    }
    if (io->GetAborting()) return {};
    return stream.TakeData();
}

// A new Exif thumbnail of the scaled picture, as cameras make them; empty when it cannot be made.
std::vector<uint8_t> ExifThumbnail(TIEBitmap& Picture) {
    constexpr int32_t Side = 160;
    const auto size = imaging::IEFitSize(Picture.GetWidth(), Picture.GetHeight(), Side, Side, /*CanEnlarge=*/false,
                                         /*Fill=*/false);
    if (size.cx <= 0 || size.cy <= 0) return {};
    TIEBitmap thumbnail;
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Picture);
    proc->ResampleTo(&thumbnail, size.cx, size.cy, imaging::TResampleFilter::rfLanczos3, false);
    return Encode(thumbnail, imaging::ieftJPEG);
}

// The filter every copy is scaled with.
constexpr imaging::TResampleFilter kCopyFilter = imaging::TResampleFilter::rfLanczos3;

// Transparent pixels hold a colour nobody sees (a GIF's composed frame, a PNG's or BMP's see-through
// parts): every copy is scaled by what shows.
void ScaleTo(TIEBitmap& Bitmap, int32_t Width, int32_t Height) {
    ScaleByWhatShows(Bitmap, Width, Height, kCopyFilter);
}

// Whether a picture of 16-bit grey is scaled and written at its own depth, in a copy of its own format:
// through 8 bits, the levels of a dark picture (all below 1/256 of the range in a sensor's noise frame)
// would all become 0. A TIFF's black or white at 0, unsigned or signed values: the writer writes them
// as they were read. PNG, PSD and PGM grey of 16 bits is read so and written back so.
bool KeepsSixteenBitGrey(const TIOParamsVals& Source, int32_t FileType) {
    using Photo = imaging::TIOTIFFPhotometInterpret;
    if (FileType != Source.FileType || Source.BitsPerSample != 16 || Source.SamplesPerPixel != 1) return false;
    switch (FileType) {
        case imaging::ieftTIFF:
            return imaging::TIFFSampleFormat(Source) != 3 && (Source.TIFF_PhotometInterpret == Photo::ioTIFF_BLACKISZERO ||
                                                              Source.TIFF_PhotometInterpret == Photo::ioTIFF_WHITEISZERO);
        case imaging::ieftPNG: case imaging::ieftPSD: case imaging::ieftPXM: return true;
        default: return false;
    }
}

// One picture of the source, loaded upright at full size (a GIF frame alone when RawFrame: at its
// own size and place, not composed onto the screen; composed from a TGIFFrameReader). StoredOrientation: the picture's orientation
// tag as its parameters were read. Raises when it cannot be read.
struct TSourcePicture {
    TIEBitmap Bitmap;
    std::unique_ptr<TRovodErIO> IO = TRovodErIO::CreateFromBitmap(&Bitmap);
    bool TurnedUpright = false;  // the source's orientation tag was applied to the pixels
    platform::TSize Loaded{0, 0};  // the size it was read at, before any scaling

    // StoredValues: a DICOM picture's stored values, for a DICOM copy (dicomstoredvalues.h). Native:
    // the pixels in the format they are stored in (KeepsSixteenBitGrey).
    TSourcePicture(const QString& FileName, int32_t Index, bool RawFrame, int32_t StoredOrientation = 1,
                   std::shared_ptr<imaging::TTIFFReadSession> TIFFPages = {}, bool StoredValues = false,
                   bool Native = false, std::shared_ptr<imaging::TDICOMReadSession> DICOMFrames = {},
                   std::shared_ptr<imaging::TICOReadSession> IconEntries = {}) {
        const std::string name = platform::EncodeFileNameStd(FileName);
        TIOParamsVals& p = IO->Params();
        if (StoredValues) p.DICOM_Range = imaging::TIEDICOMRange::iedrStored;
        p.IsNativePixelFormat = Native;
        p.SetImageIndex(Index);
        p.TIFF_ReadSession = std::move(TIFFPages);
        p.DICOM_ReadSession = std::move(DICOMFrames);
        p.ICO_ReadSession = std::move(IconEntries);
        p.GIF_RAWLoad = RawFrame;
        // A BMP's alpha is read (and, through the copied format settings, written) as the
        // thumbnails read it: a copy shows what the source shows.
        p.BMP_HandleTransparency = true;
        p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_FULLSIZE;
        p.JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_ISLOW;
        p.TIFF_EnableAdjustOrientation = true;
        p.JPEG_EnableAdjustOrientation = true;
        // A long read (a vast page) shows how far it has come.
        IO->OnProgress = [](void*, int32_t Percent) { ReportCopyRead(Percent); };
        IO->LoadFromFile(name);
        if (IO->GetAborting() || Bitmap.IsEmpty())
            throw platform::Exception(Said(p.RefusedForCost ? NotOpened(FileName, Index) : Unreadable(FileName, Index)));
        TurnedUpright = StoredOrientation > 1 && p.TIFF_Orientation() == 1;
        Loaded = {Bitmap.GetWidth(), Bitmap.GetHeight()};
    }

    // Frame Index of a GIF as it is shown, composed on the screen, from the reader's one map of the
    // file (read in order, each frame is decoded once). The file's comments come with the first
    // frame only: the copy writes them once, with it.
    TSourcePicture(const QString& FileName, imaging::TGIFFrameReader& Frames, int32_t Index) {
        bool aborting = false;
        imaging::TProgressRec progress = ComposeReports(aborting);
        Frames.Compose(Index, Bitmap, IO->Params(), progress, /*Comments=*/Index == 0);
        if (aborting || Bitmap.IsEmpty()) throw platform::Exception(Said(Unreadable(FileName, Index)));
        // Through the copied format settings, as for a file read whole: a BMP copy keeps what is see-through.
        IO->Params().BMP_HandleTransparency = true;
        Loaded = {Bitmap.GetWidth(), Bitmap.GetHeight()};
    }

    // Frame Index of a GIF played on its screen without its picture (TGIFFrameReader::Play): its
    // parameters as Compose gives them, and Loaded the screen's size; what the frame changed is read
    // from the reader by parts.
    struct TPlayed {};
    TSourcePicture(const QString& FileName, imaging::TGIFFrameReader& Frames, int32_t Index, TPlayed) {
        bool aborting = false;
        imaging::TProgressRec progress = ComposeReports(aborting);
        Frames.Play(Index, IO->Params(), progress, /*Comments=*/Index == 0);
        Loaded = Frames.Screen();
        if (aborting || Loaded.cx <= 0 || Loaded.cy <= 0) throw platform::Exception(Said(Unreadable(FileName, Index)));
        IO->Params().BMP_HandleTransparency = true;
    }

    // A frame played onto a vast screen (and the picture made of it) shows how far it has come as
    // a read does, and ends once the thread's reads are asked to stop (the copy window's Cancel),
    // setting Aborting.
    static imaging::TProgressRec ComposeReports(bool& Aborting) {
        imaging::TProgressRec progress;
        progress.Aborting = &Aborting;
        progress.fOnProgress = [](void*, int32_t Percent) { ReportCopyRead(Percent); };
        return progress;
    }

    static QString Unreadable(const QString& FileName, int32_t Index) {
        return Index == 0 ? Tr("Cannot read the picture \"%1\"").arg(FileName)
                          : Tr("Cannot read picture %1 of \"%2\"").arg(Index + 1).arg(FileName);
    }
    // A picture its reader refused for what decoding it would cost: why, and what to do.
    static QString NotOpened(const QString& FileName, int32_t Index) {
        return (Index == 0 ? Tr("The picture \"%1\" was not opened.").arg(FileName)
                           : Tr("Picture %1 of \"%2\" was not opened.").arg(Index + 1).arg(FileName)) +
               u' ' + CostlyPictureReason();
    }
};

// ---- Files of several pictures ------------------------------------------------------------------

// A picture of Size fitted into Box, never enlarged, at least one pixel a side: a side that
// rounds to none would leave the resampler to keep the picture's own.
platform::TSize FittedSize(platform::TSize Size, platform::TSize Box) {
    const platform::TSize fitted = imaging::IEFitSize(Size.cx, Size.cy, Box.cx, Box.cy, /*CanEnlarge=*/false, /*Fill=*/false);
    return {std::max(fitted.cx, 1), std::max(fitted.cy, 1)};
}

// The scaled pictures of a file of several, written one after another into one file of the copy's
// format (HoldsSeveralPictures), in their order. A GIF's pictures are its frames as they are shown,
// composed on its screen. Every picture is scaled to fit the box, except the frames of a GIF copied
// as GIF: the screen is scaled by one factor and each frame is written as the region in which it
// changes what the copy shows, with its timing, so that the animation plays as before.
class TSeveralPictures {
public:
    // Frames: the source's frames when it is a GIF.
    TSeveralPictures(const QString& FileName, const TIOParamsVals& Stored, int32_t Count, platform::TSize MaxSize,
                     int32_t FileType, imaging::TGIFFrameReader* Frames)
        : fFileName(FileName), fCount(Count), fMaxSize(MaxSize), fFileType(FileType),
          fFirstOrientation(Stored.TIFF_Orientation()), fGifFrames(Frames), fComposed(Frames != nullptr),
          fFrames(fComposed && FileType == imaging::ieftGIF), fFirstKeepsOwnFormat(KeepsSixteenBitGrey(Stored, FileType)),
          fTIFFToTIFF(Stored.FileType == imaging::ieftTIFF && FileType == imaging::ieftTIFF),
          fSourceType(Stored.FileType), fScreen(PictureSize(Stored, Frames)) {
        fFitted = imaging::IEFitSize(fScreen.cx, fScreen.cy, MaxSize.cx, MaxSize.cy, false, false);
    }

    // The encoded copy; the first picture stays for the metadata step. Raises when a picture cannot
    // be read or written: then no copy is made of any.
    std::vector<uint8_t> Encode() {
        // Pictures the copy's format cannot hold, or more than the file's size pays for, are refused
        // before any is read.
        if (fFileType == imaging::ieftDCX && fCount > imaging::kMaxDCXPages)
            throw platform::Exception(
                Said(Tr("It holds %1 pictures, more than the %2 a DCX file holds").arg(fCount).arg(imaging::kMaxDCXPages)));
        struct stat st {};
        const int64_t fileBytes = ::stat(platform::EncodeFileName(fFileName).constData(), &st) == 0 ? int64_t(st.st_size) : 0;
        TCopyBudget budget(fileBytes);
        budget.CheckCount(fCount);
        if (fSourceType == imaging::ieftDCX) CheckDCXEntriesApart(fFileName);
        imaging::TGIFFrameReader* frames = fGifFrames;
        Plan(fileBytes);
        if (fFrames) return EncodeAnimation();
        for (int32_t i = 0; i < fCount; ++i) {
            // A stopped run (the copy window's Cancel) ends between pictures, and its reads and
            // scaling within one (TIEDecodeStopScope).
            if (imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(fFileName);
            ReportCopyPicture(i, fCount);
            auto picture = frames ? std::make_unique<TSourcePicture>(fFileName, *frames, i)
                                  : std::make_unique<TSourcePicture>(fFileName, i, false, i == 0 ? fFirstOrientation : 1,
                                                                     fTIFFPages, false, KeepsOwnFormat(i), fDICOMFrames,
                                                                     fIconEntries);
            // Charged before it is scaled: past the bound, the copy ends with the one picture read. A
            // GIF's frames were charged their stored pixels by the plan.
            TIEBitmap& read = picture->Bitmap;
            const platform::TSize size{read.GetWidth(), read.GetHeight()}, target = Target(size);
            budget.Charge(picture->Loaded, fComposed ? 0 : StoredBits(picture->IO->Params()));
            ScaleTo(read, target.cx, target.cy);
            Append(picture->Bitmap, picture->IO->Params(), i);
            if (i == 0) fFirst = std::move(picture);
        }
        return fFile.TakeData();
    }

    TSourcePicture& First() { return *fFirst; }

private:
    // The frames of a GIF copied as GIF: the screen scaled by one factor and kept scaled from frame
    // to frame, each frame scaled where it changes the screen alone (TScaledScreen) and written as
    // the region where it changes what the copy shows, so that a frame costs what it changes.
    std::vector<uint8_t> EncodeAnimation() {
        const platform::TSize largest = Target(fScreen);
        TScaledScreen screen(*fGifFrames, kCopyFilter, largest);
        // A frame's region is written in the next frame's turn, as the writing of that frame. There
        // the regions' work (seconds on a vast screen) takes the start of the share and shows how
        // far it has come; a stop asked meanwhile ends it. The last frame's own region comes
        // after its turn: it takes the second half of that writing, or its rows would report what the
        // bar has passed.
        TWritingShare share;
        TAnimationRegions regions(
            [&share](int32_t Percent) {
                LeaveWhenStopAsked();
                ReportCopyWritten(share.Part(0, kRegionsPercent).At(Percent));
            },
            largest);
        std::unique_ptr<TSourcePicture> held;  // the frame whose region waits for the next frame
        TSourcePicture* waiting = nullptr;     // that frame (or the first)
        for (int32_t i = 0; i < fCount; ++i) {
            // A stopped run (the copy window's Cancel) ends between frames, and its reads and
            // scaling within one (TIEDecodeStopScope).
            if (imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(fFileName);
            ReportCopyPicture(i, fCount);
            share = i + 1 < fCount ? TWritingShare{0, 100} : TWritingShare{0, 50};
            auto picture = std::make_unique<TSourcePicture>(fFileName, *fGifFrames, i, TSourcePicture::TPlayed{});
            const platform::TSize target = Target(picture->Loaded);
            std::vector<TScreenPart> parts;
            screen.Scale(target, parts);
            fExtent.cx = std::max(fExtent.cx, target.cx);
            fExtent.cy = std::max(fExtent.cy, target.cy);
            std::optional<TRegionFrame> region = regions.Add(target, parts);
            if (region) AppendRegion(*region, *waiting, i - 1, share.Part(kRegionsPercent, 100));
            if (i == 0) {
                // The first frame's screen, scaled whole, is the copy's picture for its metadata:
                // handed over, since a copy of a vast screen took seconds without a report.
                if (!parts.empty()) parts.front().Pixels->SwitchTo(&picture->Bitmap);
                fFirst = std::move(picture);
                waiting = fFirst.get();
            } else {
                held = std::move(picture);
                waiting = held.get();
            }
        }
        share = {50, 100};
        if (std::optional<TRegionFrame> region = regions.Finish(waiting->IO->Params().GIF_Action))
            AppendRegion(*region, *waiting, fCount - 1, share.Part(kRegionsPercent, 100));
        FinishAnimation();
        return fFile.TakeData();
    }

    // The pixels of each page or frame against the bytes that hold them, from what the file stores,
    // before any is decoded: a flood is refused before its first picture; pictures the plan does
    // not see are charged as they are read.
    void Plan(int64_t FileBytes) const {
        TCopyBudget planned(FileBytes);
        const std::vector<TStoredPicture> stored = StoredPictures(fFileName, fSourceType);
        for (size_t i = 0; i < size_t(fCount) && i < stored.size(); ++i) planned.Charge(stored[i].Size, stored[i].Bits);
    }

    // The size a picture of Size is scaled to: the frames of a GIF copied as GIF by the one factor
    // that fits the screen into the box, every other picture to fit the box itself.
    platform::TSize Target(platform::TSize Size) const {
        if (fFrames) return {Scaled(Size.cx, fFitted.cx, fScreen.cx), Scaled(Size.cy, fFitted.cy, fScreen.cy)};
        return FittedSize(Size, fMaxSize);
    }

    // Whether picture Index is read in the format it is stored in (KeepsSixteenBitGrey), by its own
    // parameters: the pages of a TIFF need not share a depth. They are read as the TIFF the file is
    // known to be, through the pages' session, whose chain the first picture walked: asking costs the
    // page's directory, never a walk down the chain.
    bool KeepsOwnFormat(int32_t Index) const {
        if (Index == 0) return fFirstKeepsOwnFormat;
        if (!fTIFFToTIFF) return false;
        TIEBitmap probe;
        auto io = TRovodErIO::CreateFromBitmap(&probe);
        io->Params().SetImageIndex(Index);
        io->Params().TIFF_ReadSession = fTIFFPages;
        io->ParamsFromFileFormat(platform::EncodeFileNameStd(fFileName), imaging::ieftTIFF);
        return KeepsSixteenBitGrey(io->Params(), fFileType);
    }

    // A screen length at the copy's scale, at least one pixel.
    static int32_t Scaled(int32_t Value, int32_t Fitted, int32_t Screen) {
        return std::max(platform::RoundHalfEven32(static_cast<long double>(Value) * Fitted / Screen), 1);
    }

    // A frame of the copy, with the timing of the source's frame Index that it shows.
    void AppendRegion(TRegionFrame& Region, TSourcePicture& Shown, int32_t Index, TWritingShare Share) {
        TIOParamsVals& source = Shown.IO->Params();
        source.GIF_XPos = Region.Left;
        source.GIF_YPos = Region.Top;
        source.GIF_Action = Region.Disposal;
        // The region shows what every frame before it left, not only the colours of its source
        // frame's table: a table of two is no reason to make it two colours.
        source.BitsPerSample = 8;
        Append(*Region.Bitmap, source, Index, Share, TransparentIndex(Region, Index));
    }

    // Whether frame Index of the copy needs a transparent index though it may draw every pixel it
    // covers. Readers other than ours clear a frame disposed of to the background to the colour of
    // the background index unless the frame has a transparent index, and paint the screen that the
    // first frame leaves uncovered in that colour unless the first frame has one; some keep an
    // animation whose first frame has none opaque throughout. The copy's screen is transparent
    // wherever no frame draws, as the source's is.
    bool TransparentIndex(const TRegionFrame& Region, int32_t Index) const {
        if (Region.Disposal == imaging::TIEGIFAction::ioGIF_DrawBackground) return true;
        if (Index > 0) return false;
        const bool covers = Region.Left == 0 && Region.Top == 0 && Region.Bitmap->GetWidth() >= fFitted.cx &&
                            Region.Bitmap->GetHeight() >= fFitted.cy;
        return !covers || Region.Disposal == imaging::TIEGIFAction::ioGIF_RestorePrev || fGifFrames->MayClear();
    }

    // The picture of Index written after those before it, reporting as Share of its writing.
    // TransparentIndex: as TakeEncoding takes it.
    void Append(TIEBitmap& Bitmap, TIOParamsVals& Source, int32_t Index, TWritingShare Share = {},
                bool TransparentIndex = false) {
        auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
        TIOParamsVals& p = io->Params();
        TakeEncoding(p, Source, fFileType, Bitmap, TransparentIndex);
        p.SetImageIndex(Index);  // after the last: appended
        if (fFrames) {
            p.GIF_XPos = Source.GIF_XPos;
            p.GIF_YPos = Source.GIF_YPos;
            p.GIF_DelayTime = Source.GIF_DelayTime;
            p.GIF_Action = Source.GIF_Action;
            // A frame of the copy shows what every frame before it left on the screen, and edges
            // scaled between them: colours its source frame's table never held. The first frame's
            // table, the file's global one, has room for the colours of the frames after it, which
            // choose their tables as they are appended.
            p.BitsPerSample = 8;
        }
        if (fFileType == imaging::ieftTIFF) {
            p.TIFF_PageName = Source.TIFF_PageName;
            p.TIFF_DocumentName = Source.TIFF_DocumentName;
            p.TIFF_ImageDescription = Source.TIFF_ImageDescription;
            p.TIFF_PageNumber = Index;
            p.TIFF_PageCount = fCount;
            p.TIFF_NewSubfileType = Source.TIFF_NewSubfileType;
        }
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        progress.fOnProgress = WriterReports(aborting, Share);
        if (Index == 0) {
            io->OnProgress = WriterReports(*io->ParamsAborting(), Share);
            io->SaveToStream(fFile, fFileType);
            aborting = io->GetAborting();
        } else if (fFileType == imaging::ieftTIFF) {
            // After the last page, whose link is kept from one page to the next: the copy is neither
            // read nor copied again for each page.
            aborting = !imaging::AppendTIFFPage(fFile, fLastTIFFLink, &Bitmap, p, progress) || aborting;
        } else if (fFileType == imaging::ieftGIF) {
            if (fFrames)
                imaging::AppendGIFImage(fFile, Bitmap, p, progress, fGifTables);
            else
                imaging::AppendGIFImage(fFile, Bitmap, p, progress);
        } else {
            // After the last page, in a table made once with room for them all: the pages written
            // before are neither read nor moved again for each page.
            imaging::AppendDCXPage(fFile, fCount, &Bitmap, p, progress);
        }
        if (aborting && imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(fFileName);
        if (aborting)
            throw platform::EWriteError(
                Said(Tr("Picture %1 of \"%2\" cannot be written into its scaled copy").arg(Index + 1).arg(fFileName)));
        MakeRoom(Index + 1);
    }

    // Room for the pictures still to come, as much as those written took: grown by doubling, the copy
    // would be moved whole at each step, seconds without a report once it holds hundreds of
    // megabytes. Room never written is never touched; at most half the memory is set aside.
    void MakeRoom(int32_t Written) {
        static const double kMostRoom = 0.5 * double(imaging::IEGetPhysicalMemory(/*Available=*/false));
        const double room = double(fFile.GetSize()) / Written * fCount * 1.125;
        if (room < kMostRoom) fFile.Reserve(static_cast<int64_t>(room));
    }

    // The screen covers every frame, and the copy loops as often as the source (or plays once, as
    // the source did without a looping block).
    void FinishAnimation() {
        platform::TFileStream source(platform::EncodeFileNameStd(fFileName), platform::TFileMode::fmOpenRead);
        const int32_t loops = imaging::IEGetGIFLoopCount(source);
        const int32_t width = std::max(fFitted.cx, fExtent.cx), height = std::max(fFitted.cy, fExtent.cy);
        fFile.SetPosition(0);
        if (loops >= 0)
            imaging::UpdateGIFHeader(fFile, static_cast<uint16_t>(loops), width, height);
        else
            imaging::UpdateGIFScreen(fFile, width, height);
    }

    const QString fFileName;
    const int32_t fCount;
    const platform::TSize fMaxSize;
    const int32_t fFileType;
    const int32_t fFirstOrientation;
    imaging::TGIFFrameReader* const fGifFrames;
    const bool fComposed;  // GIF frames, read as they are shown
    const bool fFrames;    // GIF frames to GIF frames
    const bool fFirstKeepsOwnFormat;  // KeepsSixteenBitGrey of the first picture
    const bool fTIFFToTIFF;
    const int32_t fSourceType;
    const platform::TSize fScreen;
    platform::TSize fFitted, fExtent{0, 0};
    platform::TMemoryStream fFile;
    std::unique_ptr<TSourcePicture> fFirst;
    // The TIFF pages of the source are read in one session: its chain walked once, its blocks
    // within one budget for the file.
    const std::shared_ptr<imaging::TTIFFReadSession> fTIFFPages = std::make_shared<imaging::TTIFFReadSession>();
    // So are the frames of a DICOM file: its data set walked once, each frame found once.
    const std::shared_ptr<imaging::TDICOMReadSession> fDICOMFrames = std::make_shared<imaging::TDICOMReadSession>();
    // The entries of an icon or cursor are found in one directory, read once.
    const std::shared_ptr<imaging::TICOReadSession> fIconEntries = std::make_shared<imaging::TICOReadSession>();
    int64_t fLastTIFFLink = -1;  // where the copy's last page links on (-1: not known yet)
    imaging::TGIFTablesInUse fGifTables;  // of the frames of an animation's copy
};

// ---- Writing ------------------------------------------------------------------------------------

// The encoded copy with the source's metadata in it; Picture is the copy's (first) picture, and
// ReplacesSource whether the copy takes the source's place.
std::vector<uint8_t> WithMetadata(const QString& FileName, std::vector<uint8_t> Data, TSourcePicture& Picture,
                                  bool ReplacesSource) {
    platform::TFileStream source(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    platform::TMemoryStream copy(std::move(Data));
    TIEBitmap& bitmap = Picture.Bitmap;
    TScaledPictureFacts facts;
    facts.Width = bitmap.GetWidth();
    facts.Height = bitmap.GetHeight();
    facts.LoadedWidth = Picture.Loaded.cx;
    facts.LoadedHeight = Picture.Loaded.cy;
    facts.TurnedUpright = Picture.TurnedUpright;
    facts.ReplacesSource = ReplacesSource;
    facts.MakeThumbnail = [&bitmap] { return ExifThumbnail(bitmap); };
    if (TIOParamsVals& read = Picture.IO->Params(); read.HasInputICCProfile() && read.InputICCProfile()->IsValid() &&
                                                   !read.InputICCProfile()->IsApplied())
        facts.Profile = {read.InputICCProfile()->Raw(), size_t(read.InputICCProfile()->RawLength())};
    try {
        // Each kind of metadata may rewrite the whole copy: reported, and ended by a stop.
        const double copyBytes = double(std::max<int64_t>(copy.GetSize(), 1));
        double moved = 0;
        metadata::TRewriteReports reports([&](int64_t Bytes) {
            ReportCopyCarried((moved += double(Bytes)) / copyBytes);
            if (imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(FileName);
        });
        CarryPhotoMetadata(source, copy, facts);
    } catch (const TCopyStopped&) {
        throw;
    } catch (const platform::Exception& e) {
        // Never a copy without what the photo carried: the run stops with the reason.
        throw platform::EWriteError(Said(Tr("Cannot keep the metadata of \"%1\" in its scaled copy: %2")
                                             .arg(FileName, QString::fromUtf8(e.what()))));
    }
    std::vector<uint8_t> result = copy.TakeData();
    // A JFIF header stands at the start of its file.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(source.GetSize(), 65536)));
    source.SetPosition(0);
    if (source.Read(head.data(), int64_t(head.size())) == int64_t(head.size())) KeepJfifDensity(head, result);
    return result;
}

bool SameFile(const QString& A, const QString& B) {
    struct stat a {}, b {};
    return ::stat(platform::EncodeFileName(A).constData(), &a) == 0 &&
           ::stat(platform::EncodeFileName(B).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Taken(const QString& Target) {
    struct stat st {};
    return ::lstat(platform::EncodeFileName(Target).constData(), &st) == 0;
}

// Whether the picture may not be replaced: its owner made it read-only, or this process may not
// write it. A picture is replaced through its folder (a new file renamed over it), which its own
// mode does not stop, and the superuser may write any file: the owner's write bit is asked as well.
bool WriteProtected(const QString& FileName) {
    const QByteArray name = platform::EncodeFileName(FileName);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;  // the read says what is wrong
    return (st.st_mode & S_IWUSR) == 0 || (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
}

// The reason no new file can be made in Folder, which names the folder (not the file that was to
// be made there).
platform::EWriteError FolderRefuses(const QString& Folder, int Error) {
    return platform::EWriteError(Said(Tr("Cannot write into the folder \"%1\": %2")
                                          .arg(Folder, QString::fromStdString(platform::SystemErrorMessage(Error)))));
}

// Raises FolderRefuses when the folder of Target takes no new file (read-only, or a read-only
// mount): known before the picture is read.
void CheckFolderTakesFiles(const QString& Target) {
    const QString folder = QFileInfo(Target).absolutePath();
    const int error = ::faccessat(AT_FDCWD, platform::EncodeFileName(folder).constData(), W_OK, AT_EACCESS) != 0 ? errno : 0;
    if (error == EACCES || error == EROFS) throw FolderRefuses(folder, error);
}

// The copy's bytes into Stream, a part at a time, each reported (a copy of hundreds of megabytes takes
// seconds to go into the system's cache); false when a write falls short. A stop asked after a part
// (the copy window's Cancel) sets Stopped and ends it.
bool WriteReported(platform::TStream& Stream, const std::vector<uint8_t>& Data, bool& Stopped,
                   platform::TAtomicFileStream* Replacing = nullptr) {
    constexpr int64_t kPart = int64_t{8} << 20;
    const auto size = static_cast<int64_t>(Data.size());
    for (int64_t at = 0; at < size;) {
        const int64_t part = std::min(kPart, size - at);
        if (Stream.Write(Data.data() + at, part) != part) return false;
        at += part;
        // What replaces a picture must be on the disk before it takes the picture's name: sent on
        // part by part, the bar shows the disk's pace and the flush at the end stays short.
        if (Replacing != nullptr) Replacing->WriteOut(at);
        ReportCopyPlaced(static_cast<int32_t>(at * 100 / size));
        if (imaging::TIEDecodeStopScope::StopAsked()) {
            Stopped = true;
            return false;
        }
    }
    return true;
}

// A new file of these contents at Target, which must not exist: written beside it under a temporary
// name and given its name only once complete, never over a file that appeared meanwhile.
TScaledCopyResult WriteNew(const QString& FileName, const QString& Target, const std::vector<uint8_t>& Data,
                           unsigned Mode) {
    const QString folder = QFileInfo(Target).absolutePath();
    QByteArray temporary = platform::EncodeFileName(folder) + "/.scaled-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw FolderRefuses(folder, errno);
    errno = 0;
    bool stopped = false;
    bool written = [&] {
        platform::THandleStream stream(fd);
        return WriteReported(stream, Data, stopped);
    }() && ::fchmod(fd, Mode) == 0;
    int error = errno != 0 ? errno : ENOSPC;  // a write that takes nothing is a full disk
    if (::close(fd) != 0 && written) written = false, error = errno;
    if (!written) {
        ::unlink(temporary.constData());
        if (stopped) throw TCopyStopped(FileName);
        throw platform::EWriteError(Said(Tr("Cannot write \"%1\": %2")
                                             .arg(Target, QString::fromStdString(platform::SystemErrorMessage(error)))));
    }
    QString reason;
    if (!platform::ShellMoveFileTo(platform::DecodeFileName(temporary), Target, reason)) {
        ::unlink(temporary.constData());
        if (Taken(Target)) return TScaledCopyResult::TargetTaken;
        throw platform::EWriteError(Said(Tr("Cannot write \"%1\": %2").arg(Target, reason)));
    }
    return TScaledCopyResult::Written;
}

} // namespace

platform::TSize WithinFormatLimits(const QString& Target, platform::TSize MaxSize) {
    // A WBMP holds no side over 255, and its writer cuts a larger picture's right and bottom away:
    // such a copy is scaled to fit that size.
    if (FileTypeOf(Target) == imaging::ieftWBMP)
        return {std::min(MaxSize.cx, imaging::kWBMPMaxSide), std::min(MaxSize.cy, imaging::kWBMPMaxSide)};
    return MaxSize;
}

bool NeedsScaling(const QString& FileName, platform::TSize MaxSize) {
    if (MaxSize.cx <= 0 || MaxSize.cy <= 0) return false;
    TIEBitmap bitmap;
    auto io = TRovodErIO::CreateFromBitmap(&bitmap);
    ReadStoredParams(*io, FileName);
    return Exceeds(io->Params(), MaxSize, GifFrames(FileName, io->Params()).get());
}

TScaledCopyResult WriteScaledCopy(const QString& FileName, platform::TSize MaxSize, QString& Target) {
    if (MaxSize.cx <= 0 || MaxSize.cy <= 0) return TScaledCopyResult::NotNeeded;  // no size to scale to
    TIEBitmap probe;
    auto info = TRovodErIO::CreateFromBitmap(&probe);
    ReadStoredParams(*info, FileName);
    const TIOParamsVals& stored = info->Params();
    std::unique_ptr<imaging::TGIFFrameReader> frames = GifFrames(FileName, stored);
    if (!Exceeds(stored, MaxSize, frames.get())) return TScaledCopyResult::NotNeeded;

    const bool inPlace = SameFile(FileName, Target);
    if (!inPlace && Taken(Target)) return TScaledCopyResult::TargetTaken;
    if (inPlace && WriteProtected(FileName)) return TScaledCopyResult::WriteProtected;
    CheckFolderTakesFiles(Target);

    const int32_t type = FileTypeOf(Target);
    MaxSize = WithinFormatLimits(Target, MaxSize);
    const int32_t pictures = PictureCount(FileName, stored);
    if (HasUnreadChannels(FileName, stored))
        throw platform::Exception(
            Said(Tr("\"%1\" has a transparency or extra channel, which a scaled copy cannot keep").arg(FileName)));
    std::vector<uint8_t> data;
    std::unique_ptr<TSourcePicture> single;
    std::unique_ptr<TSeveralPictures> several;
    bool replaceSource = inPlace;
    bool whole = true;  // the picture was read whole
    if (pictures > 1) {
        // Every picture or none: a copy of some would lose the others, and the source then stays as
        // it is.
        // The library reads the first picture of an animated PNG alone: each page would be that one.
        if (!HoldsSeveralPictures(type) || stored.FileType == imaging::ieftPNG)
            throw platform::Exception(
                Said(Tr("It holds %1 pictures, which a scaled copy in this format cannot all keep").arg(pictures)));
        several = std::make_unique<TSeveralPictures>(FileName, stored, pictures, MaxSize, type, frames.get());
        data = several->Encode();
        frames.reset();
    } else {
        const bool dicomValues = KeepsDicomValues(stored, type);
        ReportCopyPicture(0, 1);
        if (frames) {
            // A GIF of one frame is its screen too, the frame in its place (the screen a frame larger
            // than it widens): the picture the copy is scaled by.
            single = std::make_unique<TSourcePicture>(FileName, *frames, 0);
            frames.reset();  // the file's bytes, read: not held through the copy
            if (!SeeThrough(single->Bitmap)) single->Bitmap.RemoveAlphaChannel(false);
        } else {
            single = std::make_unique<TSourcePicture>(FileName, 0, false, stored.TIFF_Orientation(), nullptr,
                                                      dicomValues, KeepsSixteenBitGrey(stored, type));
        }
        // What could be read of a cut or damaged picture never takes its place: the rest of it may
        // still be found in the file.
        whole = imaging::JpegReadWhole(single->IO->Params());
        if (!whole && inPlace) return TScaledCopyResult::NotReadWhole;
        TIEBitmap& bitmap = single->Bitmap;
        TIOParamsVals& p = single->IO->Params();
        if (dicomValues) CheckDicomValuesKept(FileName, p);
        const platform::TSize size = FittedSize({bitmap.GetWidth(), bitmap.GetHeight()}, MaxSize);
        if (dicomValues) {
            const TDicomPadding padding(bitmap, p);
            ScaleTo(bitmap, size.cx, size.cy);
            padding.PutBack(bitmap);
        } else {
            ScaleTo(bitmap, size.cx, size.cy);
        }
        if (!CmykJpegCopy(p, type)) CmykToSrgb(bitmap, p);
        // A GIF copy takes the extension itself (CarryPhotoMetadata).
        if (stored.FileType == imaging::ieftGIF && type != imaging::ieftGIF) TakeGifProfile(FileName, p);
        if (type) data = Encode(bitmap, type, &p);
        if (data.empty() && imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(FileName);
        // Stored values are no picture to look at: written as JPEG they would not show what they mean.
        if (data.empty() && dicomValues)
            throw platform::Exception(
                Said(Tr("\"%1\" cannot be written as DICOM with the values it holds").arg(FileName)));
        if (data.empty()) {
            const QFileInfo info(Target);
            const QString suffix = info.suffix();
            Target = (suffix.isEmpty() ? Target : Target.left(Target.size() - suffix.size() - 1)) + QStringLiteral(".jpg");
            // Only the name asked for may replace the picture itself, never the ".jpg" one.
            replaceSource = false;
            if (Taken(Target)) return TScaledCopyResult::TargetTaken;
            data = Encode(bitmap, imaging::ieftJPEG, &p);
            if (data.empty() && imaging::TIEDecodeStopScope::StopAsked()) throw TCopyStopped(FileName);
            if (data.empty()) throw platform::EWriteError(Said(Tr("Cannot write \"%1\" as JPEG").arg(Target)));
        }
    }
    TSourcePicture& first = several ? several->First() : *single;
    // The metadata reaches the copy from the file: what the reads kept of it (up to kMaxJpegMarkerBytes
    // of segments, the bulk of a file of extended XMP, and the parsed XMP packet) is let go first.
    for (TIOParamsVals* read : {&info->Params(), &first.IO->Params()}) {
        read->JPEG_MarkerList.Clear();
        read->Dict.Erase("xmp");
    }
    data = WithMetadata(FileName, std::move(data), first, replaceSource);
    struct stat st {};
    const unsigned mode = ::stat(platform::EncodeFileName(FileName).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (!replaceSource) {
        const TScaledCopyResult written = WriteNew(FileName, Target, data, mode);
        return written == TScaledCopyResult::Written && !whole ? TScaledCopyResult::WrittenFromPart : written;
    }

    const std::string name = platform::EncodeFileNameStd(Target);
    platform::TAtomicFileStream file(name, static_cast<int>(mode));
    errno = 0;
    bool stopped = false;
    if (!WriteReported(file, data, stopped, &file)) {
        if (stopped) throw TCopyStopped(FileName);  // the source stays as it was: the new bytes go with `file`
        const int error = errno != 0 ? errno : ENOSPC;  // a write that takes nothing is a full disk
        throw platform::EWriteError(Said(Tr("Cannot write \"%1\": %2")
                                             .arg(Target, QString::fromStdString(platform::SystemErrorMessage(error)))));
    }
    file.Commit();
    return TScaledCopyResult::Written;
}

} // namespace app
