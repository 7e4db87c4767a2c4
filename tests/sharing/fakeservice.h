#pragma once
// The fake web service of the sharing tests (fakeservice.py), one per test process, started on
// first use on 127.0.0.1 over HTTP and over TLS with a certificate made for 127.0.0.1 at start.
// Every request it received can be read back, with its own verdict on the OAuth signature.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace sharingtest {

// The consumer secret and the token secrets the fake signs with.
inline constexpr char kConsumerSecret[] = "kd94hf93k423kf44";
inline constexpr char kAccessToken[] = "nnch734d00sl2jdk";
inline constexpr char kAccessSecret[] = "pfkkdhi9sl3r4s00";

struct TFakeRequest {
    QString Scheme, Method, Path, Query, Version;
    QList<std::pair<QString, QString>> Headers;
    QByteArray Body;
    bool OAuth = false, OAuthValid = false;
    QString OAuthBase;

    QString Header(const QString& Name) const;  // empty when absent
};

class TFakeService {
public:
    static TFakeService& Shared();

    int HttpPort() const { return FHttpPort; }
    int HttpsPort() const { return FHttpsPort; }
    // Plain HTTP whose connections take a request body only as fast as the handler reads it
    // ("/slowread/N/MS"): the client's send queue fills and drains at that pace.
    int SlowPort() const { return FSlowPort; }
    QString HttpUrl(const QString& Path) const;
    QString HttpsUrl(const QString& Path) const;
    // The certificate of the TLS side (issued for 127.0.0.1 only), to be trusted as a CA file.
    QString CAFile() const;
    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort();

    // Requests come in order; Mark is the count so far, Since the requests after a mark.
    int Mark() const;
    QList<TFakeRequest> Since(int Mark) const;
    // Lets a request waiting on /hold/Name go on.
    void Release(const QString& Name) const;

    ~TFakeService();

private:
    TFakeService();
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    int FHttpPort = 0, FHttpsPort = 0, FSlowPort = 0;
};

} // namespace sharingtest
