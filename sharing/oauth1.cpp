/*
 * Builds the parts of a signed OAuth 1.0a request without shared state. A caller takes a timestamp
 * and a nonce, forms the base text from method, URL and parameters, signs it with GetSignature and
 * passes the result to GetOAuthHeader. The timestamp and nonce in the header must be the ones that
 * went into the base, or the service computes another signature. ParseTokens reads the token pair
 * from a reply.
 */
#include "sharing/oauth1.h"

#include "sharing/cloudencoding.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QDateTime>

#include <algorithm>
#include <vector>
#include <stdexcept>

namespace sharing {

QString GenerateTimeStamp() { return QString::number(QDateTime::currentSecsSinceEpoch()); }

QString GenerateTimeStampDayLightSavingTime() { return GenerateTimeStamp(); }

QString GenerateNonce() {
    unsigned char bytes[16];
    // Any result but 1 means the buffer was not filled with random bytes, so no nonce is made from
    // it.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("No random bytes for the request nonce");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toUpper());
}

QString BuildParamString(const QStringList& List, const QString& Separator, bool Quoted, bool HTTPEncoded) {
    struct TEntry {
        QString Name, Value;  // the value as sent (encoded unless quoted)
    };
    std::vector<TEntry> entries;
    for (const QString& line : List) {
        // Only the first "=" splits: "a=b=c" is name "a" with value "b=c". A line without one gets
        // an empty value and is sent as "a=".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq >= 0 ? line.left(eq) : line;
        const QString value = eq >= 0 ? line.mid(eq + 1) : QString();
        if (Quoted)
            entries.push_back({name, QLatin1Char('"') + value + QLatin1Char('"')});
        else
            entries.push_back({name, HTTPEncoded ? QString::fromLatin1(HTTPEncode(value.toUtf8())) : URLEncode(value)});
    }
    if (!Quoted) {
        // By name folded to lower case, then by value, comparing code units: for the lower-case
        // names of the services this is RFC 5849's byte order ("photo_id" before "photoset_id").
        std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
            const int byName = a.Name.toLower().compare(b.Name.toLower());
            return byName != 0 ? byName < 0 : a.Value < b.Value;
        });
    }
    QStringList texts;
    for (const TEntry& e : entries)
        texts << e.Name + QLatin1Char('=') + e.Value;
    return texts.join(Separator);
}

QString RequestSignatureBase(const QString& Method, const QString& Url, const QStringList& Params) {
    QString url = Url;
    // Parameters in the URL's query are signed only if the caller also lists them in Params.
    // Params "b=2" and "a=1" become "a=1&b=2" before the outer encoding.
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q >= 0)
        url.truncate(q);
    // The second encoding is the same as the first, so that a "~" stays as it is here too.
    return Method + QLatin1Char('&') + URLEncode(url) + QLatin1Char('&') +
           URLEncode(BuildParamString(Params, QStringLiteral("&"), false, false));
}

// Params must come already encoded, sorted and joined, and Url without its query: unlike
// RequestSignatureBase, nothing here does that.
QString GenerateSignatureBase(const QString& Url, const QString& HttpMethod, const QString& Params) {
    return HttpMethod.toUpper() + QLatin1Char('&') + URLEncode(Url) + QLatin1Char('&') + URLEncode(Params);
}

QByteArray HMACSHA1Bytes(const QByteArray& Text, const QByteArray& Key) {
    // Room for the largest digest OpenSSL has; SHA-1 fills 20 bytes, and length says so.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), Key.constData(), int(Key.size()), reinterpret_cast<const unsigned char*>(Text.constData()),
         size_t(Text.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QString SignHMACSHA1(const QByteArray& Text, const QByteArray& Key) { return EncodeBase64(HMACSHA1Bytes(Text, Key)); }

QString GetSignature(const QString& Base, const QString& AppSecret, const QString& TokenSecret) {
    QString key = URLEncodeRFC3986(AppSecret) + QLatin1Char('&');
    if (!TokenSecret.isEmpty())
        key += URLEncodeRFC3986(TokenSecret);
    return SignHMACSHA1(Base.toLatin1(), key.toLatin1());
}

// Sig is Base64 and may hold "+", "/" and "=", so it is encoded; TS and Nonce are written as
// given, which suits the digits and hexadecimal text made above.
QString GetOAuthHeader(const QString& AppKey, const QString& AccessToken, const QString& TS,
                       const QString& Nonce, const QString& Sig) {
    const QStringList items = {
        QStringLiteral("oauth_consumer_key=\"") + URLEncode(AppKey) + QLatin1Char('"'),
        QStringLiteral("oauth_signature_method=\"HMAC-SHA1\""),
        QStringLiteral("oauth_timestamp=\"") + TS + QLatin1Char('"'),
        QStringLiteral("oauth_nonce=\"") + Nonce + QLatin1Char('"'),
        QStringLiteral("oauth_signature=\"") + URLEncode(Sig) + QLatin1Char('"'),
        QStringLiteral("oauth_version=\"1.0\""),
        QStringLiteral("oauth_token=\"") + URLEncode(AccessToken) + QLatin1Char('"'),
    };
    return QStringLiteral("OAuth ") + items.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

namespace {

// The text after the first Name up to the next "&"; empty when either is missing.
QString ValueUpToAmpersand(const QByteArray& Reply, const QByteArray& Name) {
    const qsizetype at = Reply.indexOf(Name);
    if (at < 0)
        return {};
    const qsizetype start = at + Name.size();
    const qsizetype end = Reply.indexOf('&', start);
    return end < 0 ? QString() : QString::fromUtf8(Reply.mid(start, end - start));
}

} // namespace

bool ParseTokens(const QByteArray& Reply, QString& Token, QString& Secret) {
    // The "=" in the name keeps this search from stopping at "oauth_token_secret=", so the order
    // of the two in the reply does not matter. Both outputs are overwritten even when the result
    // is false.
    Token = ValueUpToAmpersand(Reply, "oauth_token=");
    Secret = ValueUpToAmpersand(Reply, "oauth_token_secret=");
    return !Token.isEmpty() && !Secret.isEmpty();
}

} // namespace sharing
