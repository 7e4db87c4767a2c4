#pragma once
// TCloudBase: the base of every web-service client. It holds the application's credentials, the
// five tokens of a signed-in user (kept in the settings as one scrambled token string), the
// parameters of the request being signed with OAuth 1.0a, the sign-in window, optional logging,
// and the HTTP verbs every client sends its requests through.
//
// A client is used on the main thread. Each verb runs its request on a worker thread while the
// main thread waits in a local event loop (requestrunner.h); the progress events arrive on the main
// thread. Verbs raise ETransportError-based failures with the texts below; an HTTP error status is
// a reply, not a failure.
//
// Nothing secret is logged: request lines are logged without their query and without a user and
// password written into the address, replies by their length.
#include "sharing/cloudtypes.h"
#include "sharing/oauth1.h"
#include "sharing/sharingsettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWebEngineView;
class QUrl;

namespace platform {
class TStream;
}

namespace sharing {

class TAuthBrowserSignIn;
class TAuthForm;

// Raised by the HTTP verbs: the step's text, the transport's error code and its description.
// TransportCode is the transport's code when no reply came (0 when one did), HttpStatus the
// status of a reply that could not be used (0 when none came): the dialogs tell the user from them
// whether the network or the service failed.
class EHttpError : public platform::Exception {
public:
    using platform::Exception::Exception;
    EHttpError(const std::string& Text, int TransportCode, int HttpStatus)
        : platform::Exception(Text), FTransportCode(TransportCode), FHttpStatus(HttpStatus) {}
    int TransportCode() const { return FTransportCode; }
    int HttpStatus() const { return FHttpStatus; }

private:
    int FTransportCode = 0;
    int FHttpStatus = 0;
};

class TCloudBase {
public:
    TCloudBase();
    virtual ~TCloudBase();
    TCloudBase(const TCloudBase&) = delete;
    TCloudBase& operator=(const TCloudBase&) = delete;

    // --- identity, tokens ---------------------------------------------------------------------
    TCloudApp App;
    TPersistTokens PersistTokens;
    TAuthFormSettings AuthFormSettings;
    QString Agent = QStringLiteral("Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101");
    QStringList Scopes;
    TLogLevel LogLevel = TLogLevel::llBasic;
    bool Logging = false;
    QString LogFileName;
    TCloudLocale Locale = TCloudLocale::lcDefault;

    QString Token_Access, Token_Auth, Token_Auth_Secret, Token_Access_Secret, Token_Refresh;
    QString OAuth_Verifier;

    // The five tokens joined with "&" (access, auth, access secret, auth secret, refresh),
    // scrambled and encoded; writing replaces all five.
    QString TokensAsString() const;
    void SetTokensAsString(const QString& Value);
    // Keep the tokens one by one in the settings file PersistTokens.Key, key PersistTokens.Section
    // (nothing unless both are set). The file is rewritten whole and kept private (0600).
    void SaveTokens();
    void LoadTokens();
    void ClearTokens();

    // --- events (main thread) -----------------------------------------------------------------
    TNotifyEvent OnReceivedAccessToken, OnAccessDenied, OnAuthFormClose;
    TProgressEvent OnDownloadProgress, OnUploadProgress;

    virtual void DoReceivedAccessToken();
    virtual void DoAccessDenied();
    virtual void DoDownloadProgress(const QString& FileName, int64_t Position, int64_t Total);
    virtual void DoUploadProgress(const QString& FileName, int64_t Position, int64_t Total);
    virtual uint32_t GetVersionNr() const;
    virtual bool TestTokens();
    virtual bool RefreshAccess();
    // Raises "Missing application key" when App.Key is empty.
    virtual void DoAuth();
    QString Version() const;  // "1.0.0.3"
    int LastError() const { return FLastError; }

    // --- request parameters (OAuth 1.0a) ------------------------------------------------------
    // Lines name=value. SetRequestParam replaces the line of that name; an empty value removes it.
    QStringList& RequestParams() { return FRequestParams; }
    void SetRequestParam(const QString& Name, const QString& Value);
    QString ScopeParamText(const QString& Delimiter, bool Encode) const;
    QString RequestParamText() const;
    QString SignURL(const QString& Url) const;

    void AddOAuthRequestParams(const QString& AppKey, const QString& AccessToken);
    void AddOAuthRequestParams(const QString& AppKey, const QString& AccessToken, QString& TS, QString& Nonce);
    void RemoveOAuthRequestParams();
    QString GetOAuthSigBase(const QString& Url, const QString& Key, const QString& Method) const;

    // --- HTTP verbs ---------------------------------------------------------------------------
    // Where the verbs that take a server name connect: Scheme and Port (defaults https, 443; http
    // and 80 for HttpPost). Clients set them from their endpoint settings.
    QString Scheme = QStringLiteral("https");
    int Port = 443;
    int HttpPort = 80;

    // POST / PUT / DELETE of PostData to Resource on ServerName; the status code. Response holds
    // the reply for 200, 201 and 401 (POST), for every status (HttpsUpdate), for 200 (DELETE).
    int HttpsPost(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                  const QByteArray& PostData, QByteArray& Response);
    int HttpPost(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                 const QByteArray& PostData, QByteArray& Response);
    int HttpsUpdate(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                    const QByteArray& PostData, QByteArray& Response);
    int HttpsDelete(const QString& ServerName, const QString& Resource, const TCoreCloudHeaders& Headers,
                    const QByteArray& PostData, QByteArray& Response);
    // GET of a whole URL; the reply whatever its status. The reply's line is logged at every level
    // (for the file forms too; for the stream form at llDetail only).
    QByteArray HttpsGet(const QString& Url, const TCoreCloudHeaders& Headers = {});
    // GET into a stream (appended) or a file, with download progress; Size 0: the total is the
    // reply's Content-Length. Both receive the reply as it arrives, without the size limit of
    // replies kept in memory (a stream keeps what arrived before a failure). A file is made only when the whole reply arrived with a success
    // status: an error page raises EHttpError instead of becoming the file.
    void HttpsGet(const QString& Url, platform::TStream& Stream, int64_t Size);
    void HttpsGet(const QString& Url, const QString& FileName, int64_t Size);
    void HttpsGet(const QString& Url, const TCoreCloudHeaders& Headers, const QString& FileName, int64_t Size);
    // Uploads the file tgtdir + tgtfn (tgtfn empty: the URL's last segment) framed per
    // HttpCommand, with upload progress; the reply whatever its status. Empty when the file does not
    // exist. Raises nothing: a failed transfer sets LastError and gives what was read.
    QByteArray HttpsPut(const QString& Url, const QString& tgtdir, const QString& tgtfn,
                        const TCoreCloudHeaders& customheaders, const QByteArray& customdata,
                        THTTPCommand HttpCommand);
    // The multipart boundary of this client: random, six letters and digits. Clients put it in the
    // custom data they pass to HttpsPut.
    const QString& Boundary() const { return FBoundary; }

    // --- JSON ---------------------------------------------------------------------------------
    // The object a GET of Url returns; nullopt when the reply is not a JSON object.
    std::optional<QJsonObject> GetJSONObject(const QString& Url);
    QString GetJSONValue(const QString& Url, const QString& ID);

    // --- sign-in window -----------------------------------------------------------------------
    // A browser of the host application to sign in with instead of the sign-in window (none: the
    // window). DoAuth then navigates it and returns at once; the sign-in goes on in it and ends
    // when the client sees its callback (OnReceivedAccessToken tells of new tokens).
    QPointer<QWebEngineView> AuthBrowser;

    using TNavigateHandler = std::function<void(const QUrl& Url)>;
    // Shows the sign-in window on Url and returns when it closes. BeforeNavigate sees every address
    // the browser is about to load, NavigateComplete every address it finished loading. The window
    // opens only Url's service hosts and CallBackURL (TAuthForm::Run). Finished runs once the
    // sign-in is over, whichever way: here after the window closed (before a handler's exception
    // is raised again), and true is returned. With AuthBrowser set, that browser is navigated
    // instead and false is returned at once (TAuthBrowserSignIn); Finished then runs from the
    // event loop once a handler ended the sign-in with CloseAuthForm or raised (its exception is
    // logged: nobody waits for it), unless a new ShowAuthForm has superseded the sign-in by then.
    bool ShowAuthForm(const QString& Url, const TNavigateHandler& NavigateComplete,
                      const TNavigateHandler& BeforeNavigate, const QString& CallBackURL = QString(),
                      const std::function<void()>& Finished = {});
    // Ends the sign-in: closes the window, or stops watching AuthBrowser.
    void CloseAuthForm();
    TAuthForm* AuthForm() const;  // the last sign-in window, until the client goes
    TAuthBrowserSignIn* BrowserSignIn() const;  // the last sign-in in AuthBrowser, until the next
    QWebEngineView* Browser() const;

    // --- logging ------------------------------------------------------------------------------
    void Log(const QString& Text) const;
    // A reply's line: Prefix and the reply's size (its bytes carry tokens and are never logged).
    void LogStream(const QString& Prefix, const QByteArray& Contents) const;
    void LogStream(const QString& Prefix, int64_t Size) const;

protected:
    // Ends the browser session of the profile sign-ins use (AuthBrowser's, else the sign-in
    // window's): its session cookies are dropped, so no earlier sign-in carries over.
    void EndBrowserSession();

    int FLastError = 0;

private:
    struct TVerbRun;
    int SendVerb(const TVerbRun& Run, const TCoreCloudHeaders& Headers, const QByteArray& PostData,
                 QByteArray& Response);
    // Where a download's body goes instead of memory: Accept sees the status before the first
    // byte and takes the body (true) or leaves it in memory; Write receives it as it arrives.
    // Both run on the transfer's thread.
    struct TDownloadTarget {
        std::function<bool(int Status)> Accept;
        std::function<bool(const char* Data, size_t Count)> Write;
    };
    // The reply's HTTP status. The line "HTTPS GET RESULT: N bytes" is logged at ResultLevel (also
    // for a reply that broke off, when some of it came).
    int Download(const QString& Url, const TCoreCloudHeaders& Headers, int64_t Size, QByteArray& Into,
                 TLogLevel ResultLevel, const TDownloadTarget* Target = nullptr);

    QStringList FRequestParams;
    QString FBoundary;
    // A sign-in in AuthBrowser ended: its watch stops and Finished is queued.
    void FinishBrowserSignIn();

    QPointer<TAuthForm> FOAuthForm;
    QPointer<TAuthBrowserSignIn> FBrowserSignIn;
    std::function<void()> FSignInFinished;
};

} // namespace sharing
