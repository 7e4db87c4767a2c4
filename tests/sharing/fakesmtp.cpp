/*
 * Runs the fake mail server and reads back the mail it stored. The server writes numbered pairs,
 * mail-N.json for the envelope and mail-N.eml for the message, into an out folder; Mark counts the
 * envelopes and the Since methods read on from that number. Messages are parsed by a separate run
 * of the same Python script.
 */
#include "fakesmtp.h"

#include "fakeprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace sharingtest {

namespace {

// Beside the fake web service.
QString Script() { return QFileInfo(QStringLiteral(GLIMMER_FAKE_SERVICE)).dir().filePath(QStringLiteral("fakesmtp.py")); }

// First used while the shared server is being built, so this static is finished earlier and
// destroyed later: the folder outlasts the server process.
QTemporaryDir& Folder() {
    static QTemporaryDir dir;
    return dir;
}

QJsonObject ReadJson(const QByteArray& Text) { return QJsonDocument::fromJson(Text).object(); }

} // namespace

QJsonObject ParseMail(const QString& File) {
    QProcess parser;
    parser.start(QStringLiteral(GLIMMER_PYTHON3), {Script(), QStringLiteral("--parse"), File});
    // Also false when Python cannot be started, so that ends in the exception too.
    if (!parser.waitForFinished(30000) || parser.exitCode() != 0)
        throw std::runtime_error("fakesmtp.py --parse failed: " + parser.readAllStandardError().toStdString());
    return ReadJson(parser.readAllStandardOutput());
}

TFakeSmtp& TFakeSmtp::Shared() {
    static TFakeSmtp server;
    return server;
}

TFakeSmtp::TFakeSmtp() : FFolder(Folder().path()) {
    // The certificate and out folder must be there before the script is started with their paths.
    MakeLocalCertificate(FFolder);
    QDir(FFolder).mkpath(QStringLiteral("out"));
    FProcess = std::make_unique<TFakeProcess>(
        Script(),
        QStringList{QStringLiteral("--out"), FFolder + QStringLiteral("/out"), QStringLiteral("--cert"),
                    FFolder + QStringLiteral("/cert.pem"), QStringLiteral("--key"), FFolder + QStringLiteral("/key.pem"),
                    QStringLiteral("--user"), QString::fromUtf8(kUser), QStringLiteral("--password"),
                    QString::fromUtf8(kPassword)},
        QStringList{QStringLiteral("plain"), QStringLiteral("starttls"), QStringLiteral("smtps"), QStringLiteral("slow"),
                    QStringLiteral("busy")});
}

TFakeSmtp::~TFakeSmtp() = default;

int TFakeSmtp::Port(TMode Mode) const {
    // Indexed by TMode, so the order must follow the enum; the names are those the constructor
    // waits for.
    static const char* const names[] = {"plain", "starttls", "smtps", "slow", "busy"};
    return FProcess->Port(QString::fromLatin1(names[Mode]));
}

QString TFakeSmtp::CAFile() const { return FFolder + QStringLiteral("/cert.pem"); }

int TFakeSmtp::Mark() const {
    return int(QDir(FFolder + QStringLiteral("/out")).entryList({QStringLiteral("mail-*.json")}, QDir::Files).size());
}

QList<QJsonObject> TFakeSmtp::EnvelopesSince(int Mark) const {
    QList<QJsonObject> envelopes;
    // Files are numbered from 1: after a mark of 3 reading begins at mail-4.json. The first
    // missing number ends the list.
    for (int n = Mark + 1;; ++n) {
        QFile envelope(FFolder + QStringLiteral("/out/mail-%1.json").arg(n));
        if (!envelope.open(QIODevice::ReadOnly)) break;
        envelopes.append(ReadJson(envelope.readAll()));
    }
    return envelopes;
}

QList<TReceivedMail> TFakeSmtp::Since(int Mark) const {
    QList<TReceivedMail> mails;
    const QList<QJsonObject> envelopes = EnvelopesSince(Mark);
    for (qsizetype i = 0; i < envelopes.size(); ++i)
        mails.append({envelopes[i], ParseMail(FFolder + QStringLiteral("/out/mail-%1.eml").arg(Mark + 1 + i))});
    return mails;
}

QStringList TFakeSmtp::AuthAttempts() const {
    QFile log(FFolder + QStringLiteral("/out/auth.log"));
    // A log that cannot be opened means no attempts.
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace sharingtest
