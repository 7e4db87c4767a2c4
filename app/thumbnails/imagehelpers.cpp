#include "app/thumbnails/imagehelpers.h"

#include "Common/fileutils.h"
#include "app/copyresize/carriedprofile.h"
#include "app/copyresize/transparentscale.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <exception>

namespace app {

void ReadUpright(imaging::TIOParamsVals& Params) {
    Params.JPEG_EnableAdjustOrientation = true;
    Params.TIFF_EnableAdjustOrientation = true;
}

std::vector<uint8_t> PixelsProfile(imaging::TIOParamsVals& Params) {
    if (!Params.HasInputICCProfile()) return {};
    const imaging::TIEICC& profile = *Params.InputICCProfile();
    if (!profile.IsValid() || profile.IsApplied() || profile.Raw() == nullptr) return {};
    return {profile.Raw(), profile.Raw() + profile.RawLength()};
}

bool HoldsFormatOfItsName(const QString& FileName) {
    return imaging::IEDetectFileFormat(platform::EncodeFileNameStd(FileName), /*VerifyExtension=*/true) != 0;
}

namespace {

// The profile the pixels of a read are still in; nullptr when there is none.
imaging::TIEICC* ProfileOfPixels(imaging::TIOParamsVals& Params) {
    if (!Params.HasInputICCProfile()) return nullptr;
    imaging::TIEICC* profile = Params.InputICCProfile();
    return profile->IsValid() && !profile->IsApplied() ? profile : nullptr;
}

// The reader for FileName into Bitmap, set as ReadInColours reads.
std::unique_ptr<imaging::TRovodErIO> Reader(imaging::TIEBitmap& Bitmap, int MaxSize) {
    auto io = imaging::TRovodErIO::CreateFromBitmap(&Bitmap);
    imaging::TIOParamsVals& p = io->Params();
    ReadUpright(p);
    if (MaxSize >= 0) {
        p.Width = MaxSize;
        p.Height = MaxSize;
        p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_AUTOCALC;
        p.JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_IFAST;
    }
    return io;
}

// A picture of grey pixels as 8-bit grey (its alpha channel kept); false, and the picture untouched,
// when a pixel has colour.
bool MakeGrey(imaging::TIEBitmap& Bitmap) {
    if (Bitmap.GetPixelFormat() == imaging::TIEPixelFormat::ie8g) return true;
    if (Bitmap.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) return false;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    imaging::TIEBitmap grey(width, height, imaging::TIEPixelFormat::ie8g);
    if (grey.GetWidth() != width || grey.GetHeight() != height) return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = Bitmap.GetScanLine(y);
        uint8_t* out = grey.GetScanLine(y);
        for (int32_t x = 0; x < width; ++x, in += 3) {
            if (in[0] != in[1] || in[1] != in[2]) return false;
            out[x] = in[0];
        }
    }
    Bitmap.AssignImage(&grey);
    return true;
}

} // namespace

std::unique_ptr<imaging::TRovodErIO> ReadInColours(const QString& FileName, imaging::TIEBitmap& Bitmap, int MaxSize,
                                                   bool* Loaded) {
    const std::string name = platform::EncodeFileNameStd(FileName);
    std::unique_ptr<imaging::TRovodErIO> io = Reader(Bitmap, MaxSize);
    const bool loaded = io->LoadFromFile(name);
    if (Loaded) *Loaded = loaded;
    imaging::TIEICC* profile = ProfileOfPixels(io->Params());
    if (Bitmap.IsEmpty() || profile == nullptr) return io;
    imaging::TIEICC& srgb = *io->Params().OutputICCProfile();
    if (profile->InputColorSpace() == "GRAY") {
        if (MakeGrey(Bitmap)) profile->ConvertBitmap(&Bitmap, imaging::TIEPixelFormat::ie24RGB, &srgb);
    } else if (profile->InputColorSpace() == "CMYK") {
        // The readers turn CMYK into RGB by a formula: the samples the profile describes are read
        // again as they are stored.
        imaging::TIEBitmap stored;
        std::unique_ptr<imaging::TRovodErIO> again = Reader(stored, MaxSize);
        again->Params().IsNativePixelFormat = true;
        again->LoadFromFile(name);
        imaging::TIEICC* storedProfile = ProfileOfPixels(again->Params());
        if (stored.GetPixelFormat() == imaging::TIEPixelFormat::ieCMYK && stored.GetWidth() == Bitmap.GetWidth() &&
            stored.GetHeight() == Bitmap.GetHeight() && storedProfile != nullptr &&
            storedProfile->InputColorSpace() == "CMYK" &&
            storedProfile->ConvertBitmap(&stored, imaging::TIEPixelFormat::ie24RGB, again->Params().OutputICCProfile())) {
            stored.SwitchTo(&Bitmap);
            profile->FreeTransform();  // the pixels are in sRGB now
        }
    }
    return io;
}

std::unique_ptr<imaging::TIEBitmap> LoadImageScaled(const QString& FileName, int MaxSize, std::vector<uint8_t>* Profile,
                                                    bool* RefusedForCost) {
    auto bitmap = std::make_unique<imaging::TIEBitmap>();
    const std::unique_ptr<imaging::TRovodErIO> io = ReadInColours(FileName, *bitmap, MaxSize);
    if (Profile) *Profile = PixelsProfile(io->Params());
    if (RefusedForCost) *RefusedForCost = io->Params().RefusedForCost;
    // A read that ended early (a cut or damaged file) is scaled as any: what it read, blank where it
    // read nothing, within the size asked like every other copy.
    if (bitmap->IsEmpty()) return bitmap;
    if (bitmap->GetWidth() <= MaxSize && bitmap->GetHeight() <= MaxSize) return bitmap;
    auto proc = imaging::TRovodErProc::CreateFromBitmap(bitmap.get());
    // Scaled by what shows, as a resized copy is: the colour under transparent pixels stays out of the edges.
    WeightByWhatShows(*bitmap);
    proc->Resample(MaxSize, MaxSize, imaging::TResampleFilter::rfLanczos3, true);
    UnweightByWhatShows(*bitmap);
    return bitmap;
}

bool SaveImageToFile(imaging::TIEBitmap& Bitmap, const QString& FileName, std::span<const uint8_t> Profile) {
    auto io = imaging::TRovodErIO::CreateFromBitmap(&Bitmap);
    const std::string name = platform::EncodeFileNameStd(FileName);
    try {
        io->SaveToFile(name);
        if (io->GetAborting()) return false;
        if (Profile.empty()) return true;
        // The writers store a profile of their own parameters only for some formats; the copy's
        // format decides where it goes, as for resized copies.
        platform::TMemoryStream copy;
        copy.LoadFromFile(name);
        const size_t written = copy.Data().size();
        CarryProfile(copy, Profile);
        if (copy.Data().size() != written) copy.SaveToFile(name);
    } catch (const std::exception&) {
        return false;  // the file cannot be created, read back or written again
    }
    return true;
}

bool SaveImageOrJpeg(imaging::TIEBitmap& Bitmap, QString& DestFile, std::span<const uint8_t> Profile) {
    if (SaveImageToFile(Bitmap, DestFile, Profile)) return true;
    const QFileInfo info(DestFile);
    const QString suffix = info.suffix();
    DestFile = (suffix.isEmpty() && !DestFile.endsWith(QLatin1Char('.')) ? DestFile : DestFile.left(DestFile.size() - suffix.size() - 1)) +
               QStringLiteral(".jpg");
    return SaveImageToFile(Bitmap, DestFile, Profile);
}

bool SaveImageScaled(const QString& SourceFile, int MaxSize, QString& DestFile) {
    std::vector<uint8_t> profile;
    const std::unique_ptr<imaging::TIEBitmap> bitmap = LoadImageScaled(SourceFile, MaxSize, &profile);
    return SaveImageOrJpeg(*bitmap, DestFile, profile);
}

platform::TDateTime ExifStrToDateTime(const QString& Text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,4}):(\\d{1,2}):(\\d{1,2})(?: +(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = form.match(Text.trimmed());
    if (!m.hasMatch()) return 0;
    const platform::DateParts date{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    const platform::TimeParts time{m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), 0};
    return platform::TryEncodeDateTime(date, time).value_or(0.0);
}

bool HasJpeg2000Ext(const QString& FileName) {
    return common::FileHasExt(FileName, QStringList{QStringLiteral("jp2"), QStringLiteral("j2k"), QStringLiteral("jpc"),
                                                    QStringLiteral("j2c")});
}

void RegisterThmExtension() {
    imaging::TIEFileFormatInfo* jpeg = imaging::IEFormatRegistryFindByExt("jpg");
    if (!jpeg || imaging::IEFormatRegistryFindByExt("thm") == jpeg) return;
    jpeg->Extensions += ";thm";
}

} // namespace app
