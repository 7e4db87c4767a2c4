#include "app/copyresize/scaledcopy.h"

#include "app/copyresize/scaledmetadata.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefit.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"
#include "platform/ui/shellops.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace app {

namespace {

// The file type of Target's extension; 0 when none has it. Whether it can be written shows when
// the writer runs.
int32_t FileTypeOf(const QString& Target) {
    const QString suffix = QFileInfo(Target).suffix();
    if (suffix.isEmpty()) return 0;
    const imaging::TIEFileFormatInfo* row = imaging::IEFormatRegistryFindByExt(suffix.toLower().toStdString());
    return row ? row->FileType : 0;
}

// The encoded picture, empty when the writer gave up. A fresh parameter set: the source's (its
// orientation tag above all) would not fit the upright copy; its metadata follows afterwards
// (CarryPhotoMetadata). Of Source come the resolution and the colour profile the pixels are in.
std::vector<uint8_t> Encode(imaging::TIEBitmap& Bitmap, int32_t FileType, imaging::TIOParamsVals* Source = nullptr) {
    auto io = imaging::TRovodErIO::CreateFromBitmap(&Bitmap);
    if (Source) {
        io->Params().SetDpiX(Source->DpiX());
        io->Params().SetDpiY(Source->DpiY());
        // A profile already applied to the pixels (or one of another colour space, such as a CMYK
        // source's) does not describe them.
        if (Source->HasInputICCProfile() && Source->InputICCProfile()->IsValid() &&
            !Source->InputICCProfile()->IsApplied() && Source->InputICCProfile()->InputColorSpace() == "RGB ")
            io->Params().InputICCProfile()->Assign(*Source->InputICCProfile());
    }
    platform::TMemoryStream stream;
    try {
        io->SaveToStream(stream, FileType);
    } catch (const platform::Exception&) {
        return {};
    }
    if (io->GetAborting()) return {};
    return stream.Data();
}

// A new Exif thumbnail of the scaled picture, as cameras make them; empty when it cannot be made.
std::vector<uint8_t> ExifThumbnail(imaging::TIEBitmap& Picture) {
    constexpr int32_t Side = 160;
    const auto size = imaging::IEFitSize(Picture.GetWidth(), Picture.GetHeight(), Side, Side, /*CanEnlarge=*/false,
                                         /*Fill=*/false);
    if (size.cx <= 0 || size.cy <= 0) return {};
    imaging::TIEBitmap thumbnail;
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Picture);
    proc->ResampleTo(&thumbnail, size.cx, size.cy, imaging::TResampleFilter::rfLanczos3, false);
    return Encode(thumbnail, imaging::ieftJPEG);
}

// The encoded copy with the source's metadata in it.
std::vector<uint8_t> WithMetadata(const QString& FileName, std::vector<uint8_t> Data, imaging::TIEBitmap& Bitmap,
                                  bool TurnedUpright, platform::TSize Loaded) {
    platform::TFileStream source(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    platform::TMemoryStream copy(std::move(Data));
    TScaledPictureFacts facts;
    facts.Width = Bitmap.GetWidth();
    facts.Height = Bitmap.GetHeight();
    facts.LoadedWidth = Loaded.cx;
    facts.LoadedHeight = Loaded.cy;
    facts.TurnedUpright = TurnedUpright;
    facts.MakeThumbnail = [&Bitmap] { return ExifThumbnail(Bitmap); };
    try {
        CarryPhotoMetadata(source, copy, facts);
    } catch (const platform::Exception& e) {
        // Never a copy without what the photo carried: the run stops with the reason.
        throw platform::EWriteError("Cannot keep the metadata of \"" + FileName.toStdString() + "\" in its scaled copy: " +
                                    e.what());
    }
    return copy.Data();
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

// A new file of these contents at Target, which must not exist: written beside it under a temporary
// name and given its name only once complete, never over a file that appeared meanwhile.
TScaledCopyResult WriteNew(const QString& Target, const std::vector<uint8_t>& Data, unsigned Mode) {
    QTemporaryFile out(QFileInfo(Target).absolutePath() + QStringLiteral("/.scaled-XXXXXX"));
    if (!out.open())
        throw platform::EFCreateError(Target.toStdString(), out.errorString().toStdString());
    if (out.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size())) != qint64(Data.size()) || !out.flush())
        throw platform::EWriteError("Cannot write \"" + Target.toStdString() + "\": " + out.errorString().toStdString());
    ::fchmod(out.handle(), Mode);
    out.close();
    QString error;
    if (!platform::ShellMoveFileTo(out.fileName(), Target, error)) {
        if (Taken(Target)) return TScaledCopyResult::TargetTaken;
        throw platform::EWriteError("Cannot write \"" + Target.toStdString() + "\": " + error.toStdString());
    }
    out.setAutoRemove(false);
    return TScaledCopyResult::Written;
}

// A recognised picture larger than a box that is not empty.
bool Exceeds(const imaging::TIOParamsVals& Stored, platform::TSize MaxSize) {
    return MaxSize.cx > 0 && MaxSize.cy > 0 && Stored.FileType != 0 &&
           (Stored.Width > MaxSize.cx || Stored.Height > MaxSize.cy);
}

} // namespace

bool NeedsScaling(const QString& FileName, platform::TSize MaxSize) {
    if (MaxSize.cx <= 0 || MaxSize.cy <= 0) return false;
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->ParamsFromFile(platform::EncodeFileNameStd(FileName));
    return Exceeds(io->Params(), MaxSize);
}

TScaledCopyResult WriteScaledCopy(const QString& FileName, platform::TSize MaxSize, QString& Target) {
    if (MaxSize.cx <= 0 || MaxSize.cy <= 0) return TScaledCopyResult::NotNeeded;  // no size to scale to
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    io->ParamsFromFile(platform::EncodeFileNameStd(FileName));
    const imaging::TIOParamsVals& stored = io->Params();
    if (!Exceeds(stored, MaxSize)) return TScaledCopyResult::NotNeeded;

    const bool inPlace = SameFile(FileName, Target);
    if (!inPlace && Taken(Target)) return TScaledCopyResult::TargetTaken;

    const int32_t storedOrientation = stored.TIFF_Orientation();
    imaging::TIOParamsVals& p = io->Params();
    p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_FULLSIZE;
    p.JPEG_DCTMethod = imaging::TIOJPEGDctMethod::ioJPEG_ISLOW;
    p.TIFF_EnableAdjustOrientation = true;
    p.JPEG_EnableAdjustOrientation = true;
    io->LoadFromFile(platform::EncodeFileNameStd(FileName));
    if (io->GetAborting() || bitmap.IsEmpty())
        throw platform::Exception("Cannot read the picture \"" + FileName.toStdString() + "\"");

    const bool turnedUpright = storedOrientation > 1 && p.TIFF_Orientation() == 1;

    const platform::TSize loaded{bitmap.GetWidth(), bitmap.GetHeight()};
    const auto size = imaging::IEFitSize(bitmap.GetWidth(), bitmap.GetHeight(), MaxSize.cx, MaxSize.cy,
                                                   /*CanEnlarge=*/false, /*Fill=*/false);
    if (size.cx != bitmap.GetWidth() || size.cy != bitmap.GetHeight()) {
        auto proc = imaging::TRovodErProc::CreateFromBitmap(&bitmap);
        proc->Resample(size.cx, size.cy, imaging::TResampleFilter::rfLanczos3, false);
    }

    const int32_t type = FileTypeOf(Target);
    std::vector<uint8_t> data = type ? Encode(bitmap, type, &p) : std::vector<uint8_t>{};
    bool replaceSource = inPlace;
    if (data.empty()) {
        const QFileInfo info(Target);
        const QString suffix = info.suffix();
        Target = (suffix.isEmpty() ? Target : Target.left(Target.size() - suffix.size() - 1)) + QStringLiteral(".jpg");
        // Only the name asked for may replace the picture itself, never the ".jpg" one.
        replaceSource = false;
        if (Taken(Target)) return TScaledCopyResult::TargetTaken;
        data = Encode(bitmap, imaging::ieftJPEG, &p);
        if (data.empty()) throw platform::EWriteError("Cannot write \"" + Target.toStdString() + "\" as JPEG");
    }
    data = WithMetadata(FileName, std::move(data), bitmap, turnedUpright, loaded);
    struct stat st {};
    const unsigned mode = ::stat(platform::EncodeFileName(FileName).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (!replaceSource) return WriteNew(Target, data, mode);

    platform::ReplaceFileAtomically(platform::EncodeFileNameStd(Target),
                                    std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode);
    return TScaledCopyResult::Written;
}

} // namespace app
