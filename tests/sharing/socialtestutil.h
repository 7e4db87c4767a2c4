#pragma once
// Helpers of the Facebook and Twitter tests: photos made for a test, their checksums, the message
// boxes the posting shows, and the requests the fake received.
#include "fakeservice.h"
#include "imaging/container/ielibrary.h"
#include "sharingtestenv.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>

namespace sharingtest {

// The image library's codecs, as the program starts them; once for the process.
inline void UseImageLibrary() {
    static const bool started = (imaging::IELibraryStartup(), true);
    (void)started;
}

// Settings that send the Facebook client to the fake: the Graph API over TLS, the sign-in pages
// over plain HTTP (the embedded browser trusts only the system's authorities).
inline void UseFakeFacebook(TTestSettings& Settings) {
    const TFakeService& fake = TFakeService::Shared();
    const QString graph = QStringLiteral("Services\\Facebook\\Endpoint");
    Settings.Set(graph, QStringLiteral("Scheme"), QStringLiteral("https"));
    Settings.Set(graph, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    Settings.Set(graph, QStringLiteral("Port"), QString::number(fake.HttpsPort()));
    const QString web = QStringLiteral("Services\\Facebook\\SignIn\\Endpoint");
    Settings.Set(web, QStringLiteral("Scheme"), QStringLiteral("http"));
    Settings.Set(web, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    Settings.Set(web, QStringLiteral("Port"), QString::number(fake.HttpPort()));
}

// Settings that send the Twitter client to the fake's API over Scheme (the fake's port for it),
// with the consumer secret the fake checks signatures with.
inline void UseFakeTwitter(TTestSettings& Settings, const QString& Scheme = QStringLiteral("https")) {
    const TFakeService& fake = TFakeService::Shared();
    const QString key = QStringLiteral("Services\\Twitter\\Endpoint");
    Settings.Set(key, QStringLiteral("Scheme"), Scheme);
    Settings.Set(key, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    Settings.Set(key, QStringLiteral("Port"),
                 QString::number(Scheme == QLatin1String("https") ? fake.HttpsPort() : fake.HttpPort()));
    Settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Secret"), QString::fromLatin1(kConsumerSecret));
}

// A photo-like picture: smooth gradients with a pattern, or noise (which JPEG cannot squeeze).
inline QImage TestPicture(int W, int H, bool Noise = false) {
    QImage image(W, H, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            if (Noise) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xFF000000u | (seed >> 8);
            } else {
                line[x] = qRgb(x * 255 / W, y * 255 / H, ((x / 16 + y / 16) & 1) * 200);
            }
        }
    }
    return image;
}

inline QString SavePicture(const QString& Path, const QImage& Image, int Quality = 90) {
    EXPECT_TRUE(Image.save(Path, nullptr, Quality)) << Path.toStdString();
    return Path;
}

inline QByteArray Checksum(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The checksums of the files of a folder, by name.
inline std::map<QString, QByteArray> FolderChecksums(const QString& Folder) {
    std::map<QString, QByteArray> sums;
    for (const QString& name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
        sums[name] = Checksum(Folder + QLatin1Char('/') + name);
    return sums;
}

// The texts of the visible message boxes named Name; they are closed.
inline QStringList TakeMessages(const QString& Name) {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == Name) {
            texts << box->text();
            box->close();
        }
    return texts;
}

// The requests since Mark on paths that start with Prefix.
inline QList<TFakeRequest> RequestsTo(int Mark, const QString& Prefix) {
    QList<TFakeRequest> found;
    for (const TFakeRequest& r : TFakeService::Shared().Since(Mark))
        if (r.Path.startsWith(Prefix))
            found << r;
    return found;
}

// The one request since Mark; a failure (and an empty request) when there are more or none.
inline TFakeRequest OneRequestSince(int Mark) {
    const QList<TFakeRequest> sent = TFakeService::Shared().Since(Mark);
    EXPECT_EQ(sent.size(), 1);
    return sent.isEmpty() ? TFakeRequest() : sent[0];
}

inline QStringList Paths(const QList<TFakeRequest>& Requests) {
    QStringList paths;
    for (const TFakeRequest& r : Requests)
        paths << r.Method + QLatin1Char(' ') + r.Path;
    return paths;
}

// The parts of a multipart/form-data body: name, file name (empty for a field) and bytes.
struct TFormPart {
    QByteArray Head, Value;
};
inline QList<TFormPart> FormParts(const QByteArray& Body, const QByteArray& Boundary) {
    QList<TFormPart> parts;
    const QByteArray open = "--" + Boundary + "\r\n", close = "\r\n--" + Boundary + "--\r\n";
    if (!Body.startsWith(open) || !Body.endsWith(close))
        return parts;
    const QByteArray inner = Body.mid(open.size(), Body.size() - open.size() - close.size());
    qsizetype at = 0;
    const QByteArray between = "\r\n--" + Boundary + "\r\n";
    while (true) {
        const qsizetype next = inner.indexOf(between, at);
        const QByteArray part = inner.mid(at, next < 0 ? -1 : next - at);
        const qsizetype blank = part.indexOf("\r\n\r\n");
        parts << TFormPart{part.left(blank), part.mid(blank + 4)};
        if (next < 0)
            break;
        at = next + between.size();
    }
    return parts;
}

} // namespace sharingtest
