#include "app/viewer/preparedphotos.h"

#include "Common/fileutils.h"
#include "app/thumbnails/imagehelpers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieio.h"
#include "platform/rtl/filenamecodec.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <mutex>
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

bool IsSharedAsItIs(const QString& Photo) {
    return common::FileHasExt(Photo, QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")});
}

// Size < 0: the photo decoded in full and written as PNG (with alpha) or JPEG; empty when it fails.
QString ReencodedCopy(const QString& Folder, const QString& Photo) {
    imaging::TIEBitmap bitmap;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    try {
        if (!io->LoadFromFile(platform::EncodeFileNameStd(Photo)) || io->GetAborting() || bitmap.IsEmpty()) return {};
    } catch (const std::exception&) {
        return {};
    }
    const QString ext = bitmap.HasAlphaChannel() ? QStringLiteral(".png") : QStringLiteral(".jpg");
    const QString target = ReserveCopyName(Folder, QFileInfo(Photo).completeBaseName() + ext, false);
    if (target.isEmpty()) return {};
    if (SaveImageToFile(bitmap, target)) return target;
    RemoveFile(target);
    return {};
}

// Size >= 0: the photo scaled into its own format, or JPEG; empty when it fails.
QString ScaledCopy(const QString& Folder, const QString& Photo, int Size) {
    QString target = ReserveCopyName(Folder, QFileInfo(Photo).fileName(), true);
    if (target.isEmpty()) return {};
    const QString reserved = target, jpeg = WithJpegExt(target);
    const bool saved = SaveImageScaled(Photo, Size, target);
    if (!saved || target != reserved) RemoveFile(reserved);
    if (jpeg != reserved && (!saved || target != jpeg)) RemoveFile(jpeg);
    return saved ? target : QString();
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
        if (Size < 0 && IsSharedAsItIs(photo)) {
            prepared->Add(photo, false);
            continue;
        }
        if (folder.isEmpty()) continue;
        const QString copy = Size < 0 ? ReencodedCopy(folder, photo) : ScaledCopy(folder, photo, Size);
        if (!copy.isEmpty()) prepared->Add(copy, true);
    }
    return prepared;
}

} // namespace app
