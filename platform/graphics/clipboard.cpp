// The picture clipboard over QClipboard.
#include "platform/graphics/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {

namespace {

// The cast gives null both when no application object exists and when it is a plain
// QCoreApplication, so a console process gets nullptr here and the callers fail quietly.
QClipboard* Clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::clipboard()
                                                                                 : nullptr;
}

const QMimeData* Content() {
    QClipboard* c = Clipboard();
    return c != nullptr ? c->mimeData() : nullptr;
}

// Qt keeps resolution in whole dots per metre. 96 dpi becomes 3779.5, stored as 3780 after
// rounding; the way back gives 96.01, which rounds to 96 again.
constexpr double kInchesPerMetre = 1 / 0.0254;

} // namespace

bool ClipboardSetContent(const TClipboardImage* Picture, const TClipboardData& Extra) {
    QClipboard* clipboard = Clipboard();
    if (clipboard == nullptr) return false;
    auto* data = new QMimeData;
    // A picture without area, or with fewer bytes than width * height * 4, is left out; Extra is
    // still offered and the call still returns true. The size check keeps the row copies below
    // inside Rgba.
    if (Picture != nullptr && Picture->Width > 0 && Picture->Height > 0 &&
        Picture->Rgba.size() >= size_t(Picture->Width) * size_t(Picture->Height) * 4) {
        QImage image(Picture->Width, Picture->Height, Picture->HasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        for (int32_t y = 0; y < Picture->Height; ++y)
            std::memcpy(image.scanLine(y), Picture->Rgba.data() + size_t(y) * size_t(Picture->Width) * 4,
                        size_t(Picture->Width) * 4);
        if (Picture->DpiX > 0) image.setDotsPerMeterX(int(Picture->DpiX * kInchesPerMetre + 0.5));
        if (Picture->DpiY > 0) image.setDotsPerMeterY(int(Picture->DpiY * kInchesPerMetre + 0.5));
        // PNG by name for every program, the image itself for the types the desktop converts to.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data->setData(QStringLiteral("image/png"), png);
        data->setImageData(image);
    }
    // Added after the picture, so an entry named image/png replaces the PNG bytes made above.
    for (const auto& [mime, bytes] : Extra)
        data->setData(QString::fromStdString(mime),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    clipboard->setMimeData(data);  // the clipboard owns it now
    return true;
}

bool ClipboardHasFormat(const std::string& Mime) {
    const QMimeData* data = Content();
    return data != nullptr && data->hasFormat(QString::fromStdString(Mime));
}

bool ClipboardHasImage() {
    const QMimeData* data = Content();
    if (data == nullptr) return false;
    // A decoded image is enough; otherwise an image/ name counts. Nothing is decoded in that
    // second case, so ClipboardGetImage can still return false after a true here.
    if (data->hasImage()) return true;
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(), [](const QString& f) { return f.startsWith(QLatin1String("image/")); });
}

// An absent type and a present but empty one look the same here; ClipboardHasFormat tells them
// apart.
std::vector<uint8_t> ClipboardData(const std::string& Mime) {
    const QMimeData* data = Content();
    if (data == nullptr) return {};
    const QByteArray bytes = data->data(QString::fromStdString(Mime));
    return {bytes.begin(), bytes.end()};
}

// Picture is written only once a source has been decoded, so a false return leaves it as it was.
bool ClipboardGetImage(TClipboardImage& Picture) {
    const QMimeData* data = Content();
    if (data == nullptr) return false;
    // PNG first (it keeps alpha exactly), then what Qt decoded, then any other image type.
    QImage source;
    if (data->hasFormat(QStringLiteral("image/png"))) source.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    if (source.isNull() && data->hasImage()) source = qvariant_cast<QImage>(data->imageData());
    // Tries the image types in the order offered until one decodes. No format name is passed, so
    // Qt recognises the data by its content.
    for (const QString& format : data->formats()) {
        if (!source.isNull()) break;
        if (format.startsWith(QLatin1String("image/"))) source.loadFromData(data->data(format));
    }
    if (source.isNull()) return false;
    // Read before the conversion to RGBA8888, after which the depth is 32 for every picture.
    Picture.Monochrome = source.depth() == 1;
    if (Picture.Monochrome && !source.hasAlphaChannel())
        source = source.convertToFormat(QImage::Format_Mono, QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)},
                                        Qt::ThresholdDither);
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    Picture.Width = image.width();
    Picture.Height = image.height();
    // Asked of source, not image: RGBA8888 has an alpha channel by definition and would report
    // true for opaque pictures too.
    Picture.HasAlpha = source.hasAlphaChannel();
    Picture.DpiX = int32_t(image.dotsPerMeterX() / kInchesPerMetre + 0.5);
    Picture.DpiY = int32_t(image.dotsPerMeterY() / kInchesPerMetre + 0.5);
    Picture.Rgba.resize(size_t(Picture.Width) * size_t(Picture.Height) * 4);
    for (int32_t y = 0; y < Picture.Height; ++y)
        std::memcpy(Picture.Rgba.data() + size_t(y) * size_t(Picture.Width) * 4, image.constScanLine(y),
                    size_t(Picture.Width) * 4);
    return true;
}

bool ClipboardAvailable() { return Clipboard() != nullptr; }

std::vector<std::string> ClipboardFormats() {
    const QMimeData* data = Content();
    if (data == nullptr) return {};
    std::vector<std::string> names;
    for (const QString& format : data->formats()) names.push_back(format.toStdString());
    return names;
}

namespace {

// Lock guards both containers, which grow together: the name at index i of Names has the number
// kFirstFormatId + i in Ids. Removing or reordering names would break numbers already handed out.
struct TFormatNumbers {
    std::mutex Lock;
    std::map<std::string, uint32_t, std::less<>> Ids;
    std::vector<std::string> Names;  // index: id - kFirstFormatId
};

constexpr uint32_t kFirstFormatId = 0xC000;

TFormatNumbers& FormatNumbers() {
    static TFormatNumbers numbers;  // kept until the process ends: the numbers never change
    return numbers;
}

} // namespace

// The next free number is offered to emplace, which ignores it when the name is known. The first
// name gets 0xC000, the second 0xC001, and asking for the first again gives 0xC000. Size,
// insertion and push_back stay under one lock, so two threads cannot take the same number.
uint32_t ClipboardFormatId(const std::string& Mime) {
    TFormatNumbers& n = FormatNumbers();
    const std::lock_guard lock(n.Lock);
    const auto [it, added] = n.Ids.emplace(Mime, kFirstFormatId + uint32_t(n.Names.size()));
    if (added) n.Names.push_back(Mime);
    return it->second;
}

// The lower bound is tested first because the unsigned subtraction would wrap for smaller numbers.
// The name is returned as a copy, since a later push_back may move the strings.
std::string ClipboardFormatName(uint32_t Id) {
    TFormatNumbers& n = FormatNumbers();
    const std::lock_guard lock(n.Lock);
    return Id >= kFirstFormatId && Id - kFirstFormatId < n.Names.size() ? n.Names[Id - kFirstFormatId] : std::string();
}

} // namespace platform
