#pragma once
// The fake mail server of the e-mail tests (fakesmtp.py), one per test process, started on first
// use on 127.0.0.1 without encryption, with STARTTLS, with TLS from the first byte, without
// encryption reading slowly and as a server that takes no mail now, with a certificate made for
// 127.0.0.1 at start. Received messages are read back parsed by Python's own e-mail parser.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace sharingtest {

class TFakeProcess;

struct TReceivedMail {
    QJsonObject Envelope;  // "mode", "from", "to" (array), "login"
    QJsonObject Parsed;    // see fakesmtp.py --parse
};

// A message file as Python's e-mail parser reads it (fakesmtp.py --parse).
QJsonObject ParseMail(const QString& File);

class TFakeSmtp {
public:
    // The only account the server accepts.
    static constexpr char kUser[] = "sender@example.test";
    static constexpr char kPassword[] = "s3cr\xC3\xA9t pass";

    // Busy greets with 421 ("not available now") and closes.
    enum TMode { Plain, StartTls, Smtps, Slow, Busy };

    static TFakeSmtp& Shared();
    ~TFakeSmtp();

    int Port(TMode Mode) const;
    // The certificate of the TLS sides, to be trusted as a CA file.
    QString CAFile() const;

    // Messages come in order; Mark is the count so far, Since the messages after a mark.
    int Mark() const;
    QList<TReceivedMail> Since(int Mark) const;
    // The envelopes only, without parsing the messages.
    QList<QJsonObject> EnvelopesSince(int Mark) const;
    // Every login attempt so far, "MODE LOGIN" (the password is not kept).
    QStringList AuthAttempts() const;

private:
    TFakeSmtp();
    QString FFolder;
    std::unique_ptr<TFakeProcess> FProcess;
};

} // namespace sharingtest
