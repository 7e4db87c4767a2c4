#pragma once
// Starting the sharing tests' fake servers: a certificate for 127.0.0.1 made at test time, and a
// Python script run by the system's interpreter that prints "NAME PORT" for each socket it
// listens on and stops when its standard input closes.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace sharingtest {

// Runs a program to its end; raises std::runtime_error with its output when it fails.
void RunTool(const QString& Program, const QStringList& Args);

// Writes Folder/cert.pem and Folder/key.pem: a self-signed certificate valid for 127.0.0.1 only.
void MakeLocalCertificate(const QString& Folder);

class TFakeProcess {
public:
    // Starts Script with Args and waits until it has announced a port for every name of Ports.
    TFakeProcess(const QString& Script, const QStringList& Args, const QStringList& Ports);
    // Closes its standard input and waits for it to end.
    ~TFakeProcess();

    int Port(const QString& Name) const { return FPorts.value(Name); }

private:
    QProcess FProcess;
    QMap<QString, int> FPorts;
};

} // namespace sharingtest
