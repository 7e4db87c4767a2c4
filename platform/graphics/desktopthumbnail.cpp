#include "platform/graphics/desktopthumbnail.h"

#include "platform/graphics/pngtext.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/numformat.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform {

namespace {

struct TSizeFolder {
    const char* Name;
    int32_t Size;
};
constexpr TSizeFolder kSizeFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
// A cached file larger than this, or a picture with a side beyond this, is no thumbnail.
constexpr int64_t kMaxThumbnailFileBytes = 16 << 20;
constexpr int32_t kMaxThumbnailSide = 2048;
// The most either recorded text may hold once inflated: a URI of the longest path, percent-encoded,
// is a few tens of kilobytes at most.
constexpr size_t kMaxRecordedTextBytes = 64 << 10;

std::string CacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/thumbnails/";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.cache/thumbnails/";
}

std::string AbsolutePath(const std::string& FileName) {
    if (!FileName.empty() && FileName[0] == '/') return FileName;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return {};
    std::string path = std::string(cwd) + "/" + FileName;
    std::free(cwd);
    return path;
}

// The whole file, when it is a regular file of at most kMaxThumbnailFileBytes.
bool ReadSmallFile(const std::string& Path, QByteArray& Data) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxThumbnailFileBytes;
    if (ok) {
        Data.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < Data.size()) {
            const ssize_t n = ::read(fd, Data.data() + done, size_t(Data.size() - done));
            if (n <= 0) break;
            done += n;
        }
        Data.truncate(done);
    }
    ::close(fd);
    return ok;
}

std::string PercentDecoded(const std::string& Text) {
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(Text)).toStdString();
}

uint32_t BigEndian32(const char* P) {
    const auto* b = reinterpret_cast<const uint8_t*>(P);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The two texts a cached thumbnail records about its file (UTF-8), from the first chunk of each.
struct TRecorded {
    std::optional<std::string> Uri, MTime;
};

// Splits a cached PNG into its picture (every chunk but the text ones, for Qt to decode) and the
// two recorded texts, inflated within kMaxRecordedTextBytes; other texts are never inflated. Qt
// would read every text chunk in full, each up to megabytes. False when Data is no PNG.
bool SplitCachedPng(const QByteArray& Data, QByteArray& Picture, TRecorded& Recorded) {
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    if (Data.size() < 8 || std::memcmp(Data.constData(), kSignature, 8) != 0) return false;
    Picture.clear();
    Picture.reserve(Data.size());
    Picture.append(Data.constData(), 8);
    qsizetype pos = 8;
    while (Data.size() - pos >= 12) {
        const char* chunk = Data.constData() + pos;
        const uint32_t length = BigEndian32(chunk);
        if (length > uint64_t(Data.size() - pos - 12)) break;  // cut short: Qt sees the rest as it is
        const auto* type = reinterpret_cast<const uint8_t*>(chunk + 4);
        const auto* data = reinterpret_cast<const uint8_t*>(chunk + 8);
        if (IsPngTextChunk(type)) {
            const std::string_view key = PngTextChunkKey(data, length);
            std::optional<std::string>* wanted = key == "Thumb::URI"     ? &Recorded.Uri
                                                 : key == "Thumb::MTime" ? &Recorded.MTime
                                                                          : nullptr;
            // The first chunk of a key decides: one too long or damaged leaves that text empty.
            TPngText text;
            if (wanted != nullptr && !*wanted)
                *wanted = DecodePngTextChunk(type, data, length, kMaxRecordedTextBytes, text) != TPngTextResult::Ok
                              ? std::string()
                          : text.International ? std::move(text.Value)
                                               : Latin1ToUtf8(text.Value);
        } else {
            Picture.append(chunk, qsizetype(length) + 12);
            if (std::memcmp(type, "IEND", 4) == 0) return true;
        }
        pos += qsizetype(length) + 12;
    }
    Picture.append(Data.constData() + pos, Data.size() - pos);
    return true;
}

// The cached picture of Uri in one size folder, when it is valid for a file changed at MTime.
bool LoadValid(const std::string& Folder, const std::string& Uri, const std::string& AbsolutePath, int64_t MTime,
               QImage& Image) {
    QByteArray data, picture;
    TRecorded recorded;
    if (!ReadSmallFile(Folder + DesktopThumbnailPath(Uri, {}), data) || !SplitCachedPng(data, picture, recorded))
        return false;
    data.clear();
    if (!recorded.MTime || !recorded.Uri) return false;
    const std::optional<int64_t> mtime = ParseInt(QByteArray::fromStdString(*recorded.MTime).trimmed().toStdString());
    if (!mtime || *mtime != MTime) return false;
    // Writers differ in what they percent-encode: the named bytes must be the file's.
    if (recorded.Uri->rfind("file://", 0) != 0 || PercentDecoded(recorded.Uri->substr(7)) != AbsolutePath) return false;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxThumbnailSide || size.height() > kMaxThumbnailSide) return false;
    return reader.read(&Image);
}

} // namespace

std::string DesktopFileUri(const std::string& AbsolutePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : AbsolutePath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr("-._~!$&'()*+,=:@/", c) != nullptr;
        if (plain && c != 0) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string DesktopThumbnailPath(const std::string& Uri, const std::string& SizeFolder) {
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(Uri), QCryptographicHash::Md5).toHex();
    return (SizeFolder.empty() ? std::string() : SizeFolder + "/") + md5.toStdString() + ".png";
}

namespace {

bool LoadThumbnail(const std::string& FileName, int32_t DesiredWidth, int32_t DesiredHeight,
                   TDesktopThumbnail& Thumbnail) {
    const std::string cache = CacheFolder();
    const std::string path = AbsolutePath(FileName);
    struct stat st {};
    if (cache.empty() || path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    // The file managers of one desktop escape as DesktopFileUri does; those built on Qt leave a few
    // more characters as they are, and name the cached file after that text.
    std::vector<std::string> uris = {DesktopFileUri(path)};
    const std::string qtUri = FileNameToUrl(DecodeFileName(QByteArray::fromStdString(path))).toEncoded().toStdString();
    if (qtUri != uris[0]) uris.push_back(qtUri);
    const int32_t want = std::max({DesiredWidth, DesiredHeight, 1});
    // The smallest folder that covers the box first, then the larger ones, then the smaller ones.
    std::vector<const TSizeFolder*> order;
    for (const TSizeFolder& f : kSizeFolders)
        if (f.Size >= want) order.push_back(&f);
    for (auto it = std::rbegin(kSizeFolders); it != std::rend(kSizeFolders); ++it)
        if (it->Size < want) order.push_back(&*it);
    QImage image;
    bool found = false;
    for (const TSizeFolder* f : order)
        for (const std::string& uri : uris)
            if (!found) found = LoadValid(cache + f->Name + "/", uri, path, int64_t(st.st_mtime), image);
    if (!found) return false;
    if (DesiredWidth > 0 && DesiredHeight > 0 && (image.width() > DesiredWidth || image.height() > DesiredHeight))
        image = image.scaled(DesiredWidth, DesiredHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_ARGB32);  // blue, green, red, alpha in memory
    Thumbnail.Width = image.width();
    Thumbnail.Height = image.height();
    Thumbnail.Bgra.resize(size_t(image.width()) * 4 * size_t(image.height()));
    for (int32_t y = 0; y < image.height(); ++y)
        std::memcpy(Thumbnail.Bgra.data() + size_t(y) * image.width() * 4, image.constScanLine(y),
                    size_t(image.width()) * 4);
    return true;
}

} // namespace

bool LoadDesktopThumbnail(const std::string& FileName, int32_t DesiredWidth, int32_t DesiredHeight,
                          TDesktopThumbnail& Thumbnail) {
    // Only a cache: a file it cannot afford (memory) is no thumbnail.
    try {
        return LoadThumbnail(FileName, DesiredWidth, DesiredHeight, Thumbnail);
    } catch (...) {
        Thumbnail = TDesktopThumbnail{};
        return false;
    }
}

} // namespace platform
