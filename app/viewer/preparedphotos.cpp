#include "app/viewer/preparedphotos.h"

#include "Common/fileutils.h"
#include "app/copyresize/scaledcopy.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/shellops.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

class TPrivateFolder {
public:
    TPrivateFolder() {
        QByteArray name = QFile::encodeName(common::GetTempFolder()) + "glimmerlook-XXXXXX";
        if (::mkdtemp(name.data())) FPath = QFile::decodeName(name) + QLatin1Char('/');  // mode 0700
    }
    ~TPrivateFolder() {
        if (!FPath.isEmpty()) ::rmdir(QFile::encodeName(FPath).constData());  // only when empty
    }
    QString FPath;
};

// Creates the file empty, refusing an existing name (or a link) there; true when it was created.
// Exists tells whether the name was taken.
bool CreateExclusive(const QString& FileName, bool& Exists) {
    const int fd = ::open(platform::EncodeFileName(FileName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    Exists = fd < 0 && errno == EEXIST;
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void RemoveFile(const QString& FileName) {
    ::unlink(platform::EncodeFileName(FileName).constData());
}

QString WithJpegExt(const QString& FileName) {
    const QFileInfo info(FileName);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".jpg");
}

// Reserves Folder + Name, or the first free "base" + 0, 1, 2... + extension, by creating it; with
// JpegToo also the same name with ".jpg", the name a save falls back to. Empty when nothing could
// be created.
QString ReserveCopyName(const QString& Folder, const QString& Name, bool JpegToo) {
    const QFileInfo info(Name);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? Name : Name.left(Name.size() - suffix.size() - 1);
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    for (int64_t counter = -1;; ++counter) {
        const QString candidate = Folder + base + (counter < 0 ? QString() : QString::number(counter)) + ext;
        bool exists = false;
        if (!CreateExclusive(candidate, exists)) {
            if (exists) continue;
            return {};
        }
        const QString jpeg = WithJpegExt(candidate);
        if (!JpegToo || jpeg == candidate || CreateExclusive(jpeg, exists)) return candidate;
        RemoveFile(candidate);
        if (!exists) return {};
    }
}

// A JPEG, PNG or GIF file goes as it is when its content is of the format its name says; one that
// is gone, cannot be read or holds something else goes the way of every other picture, and is left
// out there when it does not decode.
bool IsSharedAsItIs(const QString& Photo) {
    return common::FileHasExt(Photo, QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                 QStringLiteral("gif")}) &&
           HoldsFormatOfItsName(Photo);
}

// Whether the photo is an animation (a GIF of several frames, named so), whose frames a copy keeps
// only as the Resize tool writes them.
bool IsAnimation(const QString& Photo) {
    const std::string name = platform::EncodeFileNameStd(Photo);
    if (imaging::IEDetectFileFormat(name, /*VerifyExtension=*/true) != imaging::ieftGIF) return false;
    imaging::TIEBitmap probe;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&probe);
    io->ParamsFromFile(name);
    return io->Params().ImageCount() > 1;
}

// Whether the photo is there as something other than a file: a folder, whatever its name (the
// browser's lists give it with a "/" at its end), a pipe or a device. Such a thing is not a photo.
bool IsThereButNoFile(const QString& Photo) {
    struct stat st {};
    return ::stat(platform::EncodeFileName(Photo).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

using TReason = TPreparedPhotos::TLeftOutReason;

// The names reserved for one copy: removed when it goes out of scope (a failure, or an exception
// on the way), except the one the copy was written to once it is in the list.
class TReservedNames {
public:
    ~TReservedNames() {
        for (const QString& name : FNames) RemoveFile(name);
    }
    // Reserves Name (ReserveCopyName); empty when nothing could be created.
    QString Reserve(const QString& Folder, const QString& Name, bool JpegToo) {
        const QString name = ReserveCopyName(Folder, Name, JpegToo);
        if (name.isEmpty()) return {};
        FNames << name;
        if (JpegToo && WithJpegExt(name) != name) FNames << WithJpegExt(name);
        return name;
    }
    // Hands the written copy to the list, which deletes it from then on.
    void Keep(TPreparedPhotos& Prepared, const QString& Copy) {
        Prepared.Add(Copy, true);
        FNames.removeAll(Copy);
    }

private:
    QStringList FNames;
};

// Size < 0: the photo decoded in full and written as PNG (with alpha) or JPEG.
void AddReencodedCopy(TPreparedPhotos& Prepared, const QString& Folder, const QString& Photo) {
    imaging::TIEBitmap bitmap;
    bool loaded = false;
    const std::unique_ptr<imaging::TRovodErIO> io = ReadInColours(Photo, bitmap, -1, &loaded);
    if (!loaded || io->GetAborting() || bitmap.IsEmpty())
        return Prepared.AddLeftOut(Photo, io->Params().RefusedForCost ? TReason::TooCostly : TReason::Unreadable);
    const QString ext = bitmap.HasAlphaChannel() ? QStringLiteral(".png") : QStringLiteral(".jpg");
    TReservedNames reserved;
    const QString target = reserved.Reserve(Folder, QFileInfo(Photo).completeBaseName() + ext, false);
    if (target.isEmpty() || !SaveImageToFile(bitmap, target, PixelsProfile(io->Params())))
        return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    reserved.Keep(Prepared, target);
}

// Size >= 0, an animation: every frame scaled, with its timing, and the loop, as the Resize tool
// copies it (WriteScaledCopy); one that fits already goes as a copy of its file.
void AddScaledAnimation(TPreparedPhotos& Prepared, const QString& Folder, const QString& Photo, int Size) {
    TReservedNames reserved;
    const QString target = reserved.Reserve(Folder, QFileInfo(Photo).fileName(), true);
    if (target.isEmpty()) return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    // Both ways write the copy beside its name and give it the name once whole, never over a file:
    // the reserved name is let go for it (no one else makes files in the private folder). The ".jpg"
    // name stays taken, so that a copy that falls back to JPEG finds it so and writes nothing.
    RemoveFile(target);
    QString written = target;
    try {
        const TScaledCopyResult result = WriteScaledCopy(Photo, {Size, Size}, written);
        QString error;
        if (result == TScaledCopyResult::NotNeeded && !platform::ShellCopyFileTo(Photo, target, error))
            return Prepared.AddLeftOut(Photo, TReason::NotWritten);
        if (result == TScaledCopyResult::TargetTaken || written != target)
            return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    } catch (const platform::EWriteError&) {
        return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    } catch (const platform::EFCreateError&) {
        return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    }
    reserved.Keep(Prepared, target);
}

// Size >= 0: the photo scaled into its own format, or JPEG.
void AddScaledCopy(TPreparedPhotos& Prepared, const QString& Folder, const QString& Photo, int Size) {
    TReservedNames reserved;
    QString target = reserved.Reserve(Folder, QFileInfo(Photo).fileName(), true);
    if (target.isEmpty()) return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    std::vector<uint8_t> profile;
    bool costly = false;
    const platform::TSize box = WithinFormatLimits(target, {Size, Size});
    const std::unique_ptr<imaging::TIEBitmap> bitmap = LoadImageScaled(Photo, std::min(box.cx, box.cy), &profile, &costly);
    if (bitmap->IsEmpty()) return Prepared.AddLeftOut(Photo, costly ? TReason::TooCostly : TReason::Unreadable);
    if (!SaveImageOrJpeg(*bitmap, target, profile)) return Prepared.AddLeftOut(Photo, TReason::NotWritten);
    reserved.Keep(Prepared, target);
}

} // namespace

QString PreparedPhotosFolder() {
    static TPrivateFolder folder;  // made once, thread-safe
    return folder.FPath;
}

TPreparedPhotos::~TPreparedPhotos() {
    DeleteTemp();
}

QStringList TPreparedPhotos::Paths() const {
    QStringList paths;
    for (const TItem& item : FItems) paths << item.Path;
    return paths;
}

void TPreparedPhotos::DeleteTemp() {
    for (TItem& item : FItems)
        if (item.Temp) {
            RemoveFile(item.Path);
            item.Temp = false;
        }
}

std::unique_ptr<TPreparedPhotos> PreparePhotos(const QStringList& Photos, int Size) {
    auto prepared = std::make_unique<TPreparedPhotos>();
    const QString folder = PreparedPhotosFolder();
    for (const QString& photo : Photos) {
        if (IsThereButNoFile(photo)) {
            prepared->AddLeftOut(photo, TReason::Unreadable);
            continue;
        }
        if (Size < 0 && IsSharedAsItIs(photo)) {
            prepared->Add(photo, false);
            continue;
        }
        if (folder.isEmpty()) {
            prepared->AddLeftOut(photo, TReason::NotWritten);
            continue;
        }
        // A picture the library gives up on (a read or a scaling that raises) is one left out.
        try {
            if (Size < 0)
                AddReencodedCopy(*prepared, folder, photo);
            else if (IsAnimation(photo))
                AddScaledAnimation(*prepared, folder, photo, Size);
            else
                AddScaledCopy(*prepared, folder, photo, Size);
        } catch (const std::exception&) {
            prepared->AddLeftOut(photo, TReason::Unreadable);
        }
    }
    return prepared;
}

} // namespace app
