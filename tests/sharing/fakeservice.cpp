#include "fakeservice.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace sharingtest {

struct TFakeService::TImpl {
    QTemporaryDir Dir;
    QProcess Process;
    QString Log() const { return Dir.filePath(QStringLiteral("requests.log")); }
};

namespace {

void Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
}

} // namespace

QString TFakeRequest::Header(const QString& Name) const {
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
    Run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), dir + QStringLiteral("/key.pem"), QStringLiteral("-out"),
         dir + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    QDir(dir).mkpath(QStringLiteral("gates"));
    FImpl->Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FImpl->Process.start(QStringLiteral(GLIMMER_PYTHON3),
                         {QStringLiteral(GLIMMER_FAKE_SERVICE), QStringLiteral("--log"), FImpl->Log(),
                          QStringLiteral("--gate-dir"), dir + QStringLiteral("/gates"), QStringLiteral("--cert"),
                          dir + QStringLiteral("/cert.pem"), QStringLiteral("--key"), dir + QStringLiteral("/key.pem"),
                          QStringLiteral("--consumer-secret"), QString::fromLatin1(kConsumerSecret),
                          QStringLiteral("--secret"),
                          QString::fromLatin1(kAccessToken) + QLatin1Char('=') + QString::fromLatin1(kAccessSecret)});
    while (FHttpPort == 0 || FHttpsPort == 0) {
        if (!FImpl->Process.canReadLine() && !FImpl->Process.waitForReadyRead(30000))
            throw std::runtime_error("the fake service did not start");
        while (FImpl->Process.canReadLine()) {
            const QList<QByteArray> words = FImpl->Process.readLine().trimmed().split(' ');
            if (words.size() == 2 && words[0] == "http")
                FHttpPort = words[1].toInt();
            else if (words.size() == 2 && words[0] == "https")
                FHttpsPort = words[1].toInt();
        }
    }
}

TFakeService::~TFakeService() {
    FImpl->Process.closeWriteChannel();
    if (!FImpl->Process.waitForFinished(5000)) {
        FImpl->Process.kill();
        FImpl->Process.waitForFinished(5000);
    }
}

QString TFakeService::HttpUrl(const QString& Path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FHttpPort).arg(Path);
}

QString TFakeService::HttpsUrl(const QString& Path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FHttpsPort).arg(Path);
}

QString TFakeService::CAFile() const { return FImpl->Dir.filePath(QStringLiteral("cert.pem")); }

int TFakeService::ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();  // closed again when the server goes
}

int TFakeService::Mark() const { return int(Since(0).size()); }

QList<TFakeRequest> TFakeService::Since(int Mark) const {
    QFile file(FImpl->Log());
    QList<TFakeRequest> all;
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
        r.Body = QByteArray::fromBase64(o[QStringLiteral("body")].toString().toLatin1());
        r.OAuth = o[QStringLiteral("oauth")].toBool();
        r.OAuthValid = o[QStringLiteral("oauth_valid")].toBool();
        r.OAuthBase = o[QStringLiteral("oauth_base")].toString();
        all << r;
    }
    return all.mid(Mark);
}

void TFakeService::Release(const QString& Name) const {
    QFile gate(FImpl->Dir.filePath(QStringLiteral("gates/") + Name));
    gate.open(QIODevice::WriteOnly);
}

} // namespace sharingtest
