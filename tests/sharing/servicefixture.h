#pragma once
// Settings that send the photo services' clients to the fake service: every host of Google, the
// web albums and the photo stream on the fake's TLS side, and the sign-in listeners on free local
// ports. Photos of the user made on the spot, with their checksums to show they never change.
#include "fakeservice.h"
#include "sharingtestenv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

namespace sharingtest {

class TServiceSettings : public TTestSettings {
public:
    // ForBrowser: the hosts the sign-in window visits ("Google", "Flickr") over the fake's plain
    // HTTP side, as the embedded browser does not trust the fake's certificate.
    explicit TServiceSettings(bool ForBrowser = false) {
        const QString port = QString::number(TFakeService::Shared().HttpsPort());
        for (const char* service : {"Google", "GoogleAPI", "Picasa", "Flickr", "FlickrAPI"}) {
            const QString key = QStringLiteral("Services\\%1\\Endpoint").arg(QLatin1String(service));
            Set(key, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
            Set(key, QStringLiteral("Port"), port);
        }
        if (ForBrowser) {
            for (const char* service : {"Google", "Flickr"}) {
                const QString key = QStringLiteral("Services\\%1\\Endpoint").arg(QLatin1String(service));
                Set(key, QStringLiteral("Scheme"), QStringLiteral("http"));
                Set(key, QStringLiteral("Port"), QString::number(TFakeService::Shared().HttpPort()));
            }
        }
        GooglePort = TFakeService::ClosedPort();
        FlickrPort = TFakeService::ClosedPort();
        Set(QStringLiteral("Services\\Google"), QStringLiteral("CallbackPort"), QString::number(GooglePort));
        Set(QStringLiteral("Services\\Flickr"), QStringLiteral("CallbackPort"), QString::number(FlickrPort));
    }

    // A small picture of the user's in the settings' folder (its format from the extension).
    QString Photo(const QString& Name, int W = 64, int H = 48) {
        QImage image(W, H, QImage::Format_RGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) & 255));
        const QString path = Folder() + QLatin1Char('/') + Name;
        image.save(path);
        return path;
    }

    static QByteArray Md5(const QString& Path) {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
    }
    static QMap<QString, QByteArray> Checksums(const QStringList& Paths) {
        QMap<QString, QByteArray> sums;
        for (const QString& p : Paths)
            sums[p] = Md5(p);
        return sums;
    }

    int GooglePort = 0, FlickrPort = 0;
};

// An account name at the fake that no other test, nor an earlier repeat of this one, used: the
// fake keeps its albums per client id for the whole run.
inline QString FreshAccount(const QString& Prefix) {
    static int counter = 0;
    return Prefix + QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name()) +
           QLatin1Char('-') + QString::number(++counter);
}

// The requests to the fake since Mark whose path starts with Prefix.
inline QList<TFakeRequest> RequestsTo(int Mark, const QString& Prefix) {
    QList<TFakeRequest> found;
    for (const TFakeRequest& r : TFakeService::Shared().Since(Mark))
        if (r.Path.startsWith(Prefix))
            found << r;
    return found;
}

} // namespace sharingtest
