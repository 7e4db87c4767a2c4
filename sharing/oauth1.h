#pragma once
// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849), as pure functions. TCloudBase keeps the
// protocol parameters of the request being signed in its parameter list and calls these.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sharing {

// Whole seconds since 1970-01-01 UTC, as decimal text.
QString GenerateTimeStamp();
QString GenerateTimeStampDayLightSavingTime();  // the same value
// 32 upper-case hexadecimal digits from 16 random bytes: no two requests share one.
QString GenerateNonce();

// Entries name=value of List (lines name=value). Quoted: name="value" unencoded, in list order.
// Otherwise each value UTF-8 and encoded (HTTPEncode when HTTPEncoded, else URLEncode), and the
// entries sorted by name folded to lower case, then by value: for the lower-case names of the
// services the byte order RFC 5849 asks for.
QString BuildParamString(const QStringList& List, const QString& Separator, bool Quoted, bool HTTPEncoded);

// The base of a request signed in the header: Method & URLEncode(url without query) &
// URLEncode(sorted, encoded parameters).
QString RequestSignatureBase(const QString& Method, const QString& Url, const QStringList& Params);
// Upper-cased Method & URLEncode(Url) & URLEncode(Params).
QString GenerateSignatureBase(const QString& Url, const QString& HttpMethod, const QString& Params);

QByteArray HMACSHA1Bytes(const QByteArray& Text, const QByteArray& Key);
QString SignHMACSHA1(const QByteArray& Text, const QByteArray& Key);  // Base64 of the digest
// The signing key is URLEncode(AppSecret) "&" URLEncode(TokenSecret) (the "&" also without a token
// secret).
QString GetSignature(const QString& Base, const QString& AppSecret, const QString& TokenSecret);

// "OAuth " and the seven protocol items name="value", separated by ",", then CR LF.
QString GetOAuthHeader(const QString& AppKey, const QString& AccessToken, const QString& TS,
                       const QString& Nonce, const QString& Sig);

// oauth_token and oauth_token_secret of a form-encoded reply, each ending at the next "&"; true
// when both were found non-empty.
bool ParseTokens(const QByteArray& Reply, QString& Token, QString& Secret);

} // namespace sharing
