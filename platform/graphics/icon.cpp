#include "platform/graphics/icon.h"

#include "platform/rtl/filenamecodec.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPixmap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

struct TIcon::TImpl {
    QIcon Icon;
    QImage Picture;
};

TIcon::TIcon() = default;
TIcon::TIcon(const QIcon& Icon) : fImpl(std::make_shared<TImpl>(TImpl{Icon, {}})) {}
TIcon::TIcon(const QImage& Picture) : fImpl(std::make_shared<TImpl>(TImpl{{}, Picture})) {}
TIcon::~TIcon() = default;
TIcon::TIcon(const TIcon&) = default;
TIcon& TIcon::operator=(const TIcon&) = default;

bool TIcon::IsNull() const { return !fImpl || (fImpl->Icon.isNull() && fImpl->Picture.isNull()); }

namespace {

constexpr int kLargest = 256;  // the largest side an icon file describes

QImage IconPicture(const QIcon& Icon) {
    if (Icon.isNull() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
    QSize best;
    for (const QSize& s : Icon.availableSizes())
        if (s.width() <= kLargest && s.height() <= kLargest && s.width() * s.height() > best.width() * best.height())
            best = s;
    if (best.isEmpty()) best = QSize(kLargest, kLargest);  // a vector picture: drawn at the largest size
    return Icon.pixmap(best).toImage();
}

} // namespace

bool TIcon::Pixels(int32_t& Width, int32_t& Height, std::vector<uint8_t>& Bgra) const {
    if (IsNull()) return false;
    QImage picture = fImpl->Picture.isNull() ? IconPicture(fImpl->Icon) : fImpl->Picture;
    if (picture.isNull()) return false;
    // ARGB32 is 0xAARRGGBB in native order: blue, green, red, alpha in memory on this platform.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    Width = picture.width();
    Height = picture.height();
    const size_t row = static_cast<size_t>(Width) * 4;
    Bgra.resize(row * static_cast<size_t>(Height));
    for (int y = 0; y < Height; ++y) std::memcpy(Bgra.data() + row * y, picture.constScanLine(y), row);
    return true;
}

namespace {

// The first bytes of the file, for the content rules of the MIME database (read without Qt's file
// classes, so any name the system accepts works).
QByteArray Head(const std::string& FileName) {
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    QByteArray data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        data.resize(4096);
        const ssize_t got = ::read(fd, data.data(), static_cast<size_t>(data.size()));
        data.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    return data;
}

} // namespace

TIcon FileIcon(const std::string& FileName) {
    QMimeDatabase db;
    struct stat st {};
    const bool folder = ::stat(FileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const QMimeType type = folder ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : db.mimeTypeForFileNameAndData(DecodeFileName(QByteArrayView(FileName)), Head(FileName));
    const QIcon unknown = QIcon::fromTheme(QStringLiteral("unknown"));
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), unknown));
    return icon.isNull() ? TIcon() : TIcon(icon);
}

} // namespace platform
