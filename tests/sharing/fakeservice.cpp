/*
 * Starts the fake web service in a temporary folder and reads back what it received. The script
 * and this process share that folder: the script appends a JSON line per request to a log, which
 * Since parses and Mark counts, and Release creates files in its gates folder. The ports come from
 * the running process and are fixed once the constructor is done.
 */
#include "fakeservice.h"

#include "fakeprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sharingtest {

// Dir stands before Process, so the process is stopped first and the folder is removed after it,
// not under a running server.
struct TFakeService::TImpl {
    QTemporaryDir Dir;
    std::unique_ptr<TFakeProcess> Process;
    QString Log() const { return Dir.filePath(QStringLiteral("requests.log")); }
};

QString TFakeRequest::Header(const QString& Name) const {
    // The first match wins when a header was sent twice.
    for (const auto& [k, v] : Headers)
        if (k.compare(Name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

TFakeService& TFakeService::Shared() {
    static TFakeService service;
    return service;
}

TFakeService::TFakeService() : FImpl(std::make_unique<TImpl>()) {
    const QString dir = FImpl->Dir.path();
    // The certificate and the gates folder must exist before the process starts, as their paths
    // are on its command line.
    MakeLocalCertificate(dir);
    QDir(dir).mkpath(QStringLiteral("gates"));
    FImpl->Process = std::make_unique<TFakeProcess>(
        QStringLiteral(GLIMMER_FAKE_SERVICE),
        QStringList{QStringLiteral("--log"), FImpl->Log(), QStringLiteral("--gate-dir"), dir + QStringLiteral("/gates"),
                    QStringLiteral("--cert"), dir + QStringLiteral("/cert.pem"), QStringLiteral("--key"),
                    dir + QStringLiteral("/key.pem"), QStringLiteral("--consumer-secret"),
                    QString::fromLatin1(kConsumerSecret), QStringLiteral("--secret"),
                    QString::fromLatin1(kAccessToken) + QLatin1Char('=') + QString::fromLatin1(kAccessSecret)},
        QStringList{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("slow")});
    FHttpPort = FImpl->Process->Port(QStringLiteral("http"));
    FHttpsPort = FImpl->Process->Port(QStringLiteral("https"));
    FSlowPort = FImpl->Process->Port(QStringLiteral("slow"));
}

TFakeService::~TFakeService() = default;

QString TFakeService::HttpUrl(const QString& Path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FHttpPort).arg(Path);
}

QString TFakeService::HttpsUrl(const QString& Path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FHttpsPort).arg(Path);
}

QString TFakeService::CAFile() const { return FImpl->Dir.filePath(QStringLiteral("cert.pem")); }

int TFakeService::ClosedPort() {
    QTcpServer server;
    // Without a port number the system picks a free one.
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();  // closed again when the server goes
}

// Parses the whole log to count it, so the number agrees with what Since returns.
int TFakeService::Mark() const { return int(Since(0).size()); }

QList<TFakeRequest> TFakeService::Since(int Mark) const {
    QFile file(FImpl->Log());
    QList<TFakeRequest> all;
    // A log that cannot be opened, as before the first request, counts as no requests.
    if (!file.open(QIODevice::ReadOnly))
        return all;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        TFakeRequest r;
        r.Scheme = o[QStringLiteral("scheme")].toString();
        r.Method = o[QStringLiteral("method")].toString();
        r.Path = o[QStringLiteral("path")].toString();
        r.Query = o[QStringLiteral("query")].toString();
        r.Version = o[QStringLiteral("version")].toString();
        for (const QJsonValue& h : o[QStringLiteral("headers")].toArray())
            r.Headers.append({h.toArray()[0].toString(), h.toArray()[1].toString()});
        // The log holds the body in Base64, so binary uploads survive the JSON text.
        r.Body = QByteArray::fromBase64(o[QStringLiteral("body")].toString().toLatin1());
        r.OAuth = o[QStringLiteral("oauth")].toBool();
        r.OAuthValid = o[QStringLiteral("oauth_valid")].toBool();
        r.OAuthBase = o[QStringLiteral("oauth_base")].toString();
        all << r;
    }
    return all.mid(Mark);
}

void TFakeService::Release(const QString& Name) const {
    // Opening for writing creates the file; it stays empty, since its name alone is the signal.
    QFile gate(FImpl->Dir.filePath(QStringLiteral("gates/") + Name));
    gate.open(QIODevice::WriteOnly);
}

} // namespace sharingtest
