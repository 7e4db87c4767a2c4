/*
 * Runs helper programs for the fake servers. RunTool waits for a program to end and turns failure
 * into an exception, and MakeLocalCertificate uses it to call openssl. TFakeProcess keeps a Python
 * script running as long as the object lives: the constructor reads the script's output until the
 * wanted ports are known, and the destructor stops it.
 */
#include "fakeprocess.h"

#include <stdexcept>

namespace sharingtest {

void RunTool(const QString& Program, const QStringList& Args) {
    QProcess p;
    // Error output joins normal output, so the exception text below has both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error((Program + QLatin1Char(' ') + Args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
}

void MakeLocalCertificate(const QString& Folder) {
    RunTool(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), Folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
             Folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
}

TFakeProcess::TFakeProcess(const QString& Script, const QStringList& Args, const QStringList& Ports) {
    // Only error output is passed through; standard output must stay readable here for the port
    // lines.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QStringLiteral(GLIMMER_PYTHON3), QStringList{Script} + Args);
    auto allKnown = [&] {
        for (const QString& name : Ports)
            if (!FPorts.contains(name)) return false;
        return true;
    };
    while (!allKnown()) {
        // Lines already buffered are taken first, because waitForReadyRead waits for new data.
        if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(30000))
            throw std::runtime_error(("the fake server " + Script + " did not start").toStdString());
        while (FProcess.canReadLine()) {
            const QList<QByteArray> words = FProcess.readLine().trimmed().split(' ');
            // "http 40123" is stored as a port; lines without exactly two words are skipped.
            if (words.size() == 2) FPorts[QString::fromLatin1(words[0])] = words[1].toInt();
        }
    }
}

TFakeProcess::~TFakeProcess() {
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

} // namespace sharingtest
