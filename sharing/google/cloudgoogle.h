#pragma once
// TCloudGoogle: signs a user in to a Google service with the OAuth 2 authorisation-code flow and
// keeps the access and refresh tokens (Token_Access, Token_Refresh; Token_Auth holds the last
// authorisation code). App.Key is the client id, App.Secret the client secret.
//
// DoAuth shows the service's sign-in page in the sign-in window; the service sends the browser on
// to a listener of this client on 127.0.0.1 (CallBackURL, port "Services\Google" "CallbackPort",
// 8887 by default). The redirect counts only with the random state value of this sign-in; its
// code is exchanged for tokens on the main thread, OnReceivedAccessToken fires and the window
// closes. Hosts: "Services\Google\Endpoint" (the account host) and "Services\GoogleAPI\Endpoint".
#include "sharing/cloudbase.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

class QUrl;

namespace sharing {

class TLoopbackListener;

class TCloudGoogle : public TCloudBase {
public:
    TCloudGoogle();
    ~TCloudGoogle() override;

    QString CallBackURL;  // "http://127.0.0.1:<CallBackPort>/"
    int CallBackPort = 8887;
    TServiceEndpoint AccountHost;
    TServiceEndpoint ApiHost;

    uint32_t GetVersionNr() const override;  // 1.0.1.1
    // Raises "Missing application key" without a client id, and the listener's error when the
    // port cannot be bound; both before any window is shown.
    void DoAuth() override;
    bool RefreshAccess() override;
    bool TestTokens() override;
    QString LocaleParamText() const;

    // The sign-in address for a state value.
    QString AuthURL(const QString& State) const;
    // The listener, once DoAuth made it.
    TLoopbackListener* Listener() const;

protected:
    // The bearer header of the access token; with JSON, also "Content-Type: application/json".
    TCoreCloudHeaders BearerHeaders(bool Json) const;
    // POST and GET on one of the service's hosts (the client's scheme and port follow the host).
    int PostTo(const TServiceEndpoint& Host, const QString& Resource, const TCoreCloudHeaders& Headers,
               const QByteArray& PostData, QByteArray& Response);
    QByteArray GetFrom(const TServiceEndpoint& Host, const QString& Resource, const TCoreCloudHeaders& Headers);

private:
    QString HttpServerCommandGet(const QUrl& Url);
    void ExchangeCode(const QString& Code);
    // The tokens of a token reply; false (nothing changed) when it carries no access token.
    bool TakeTokens(const QByteArray& Reply, bool WithRefresh);

    QObject FContext;  // queued hand-overs die with the client
    QPointer<TLoopbackListener> FHttpServer;
    QString FState;
    std::exception_ptr FExchangeError;
};

// A header line entry: the value ends with CR LF unless it is the last entry.
TCoreCloudHeaders HeaderEntries(std::initializer_list<std::pair<QString, QString>> Lines);

} // namespace sharing
