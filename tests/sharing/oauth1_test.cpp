/*
 * Checks OAuth 1.0 request signing from the hash up to the finished header, mostly against
 * published examples. The parameters are sorted and encoded into a signature base, the base is
 * signed with HMAC-SHA1 under the two secrets, and the signature goes into the Authorization
 * header. Further tests follow the list of protocol parameters that TCloudBase keeps, whose order
 * matters both when it is signed and when it is stripped again. The last one covers reading a
 * token and its secret from a service's reply.
 */
#include "sharing/cloudbase.h"
#include "sharing/oauth1.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace sharing;

TEST(OAuthSigning, HmacSha1Vectors) {
    // RFC 2202, section 3.
    struct Case {
        QByteArray key, data;
        const char* digest;
    } cases[] = {
        {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    // The data comes first and the key second. The 80-byte key exceeds SHA-1's block of 64 bytes,
    // so HMAC has to hash it before use.
    for (const Case& c : cases)
        EXPECT_EQ(HMACSHA1Bytes(c.data, c.key).toHex(), QByteArray(c.digest));
    // The same digest as in the first vector, in base64: 20 bytes give 28 characters, the last of
    // them padding.
    EXPECT_EQ(SignHMACSHA1("Hi There", QByteArray(20, '\x0b')), QStringLiteral("thcxhlUFcmTii8C2+zeMjvFGvgA="));
}

TEST(OAuthSigning, Rfc5849Example) {
    // RFC 5849, section 1.2: the signed request for a photo.
    const QStringList params = {
        "oauth_consumer_key=dpf43f3p2l4k3l03", "oauth_nonce=kllo9940pd9333jh", "oauth_signature_method=HMAC-SHA1",
        "oauth_timestamp=1191242096",          "oauth_token=nnpp935s01sl7vtp", "oauth_version=1.0",
        "size=original",                       "file=vacation.jpg"};
    // The parameters are passed out of order, with size ahead of file, and must come out sorted.
    // The joined list is then encoded as a whole, which turns its separators into %3D and %26.
    const QString base = RequestSignatureBase(QStringLiteral("GET"), QStringLiteral("http://photos.example.net/photos"), params);
    EXPECT_EQ(base, QStringLiteral(
                        "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
                        "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
                        "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal"));
    // The signing key is both secrets joined by an ampersand, consumer secret first.
    const QString sig = GetSignature(base, QStringLiteral("kd94hf93k423kf44"), QStringLiteral("pfkkdhi9sl3r4s00"));
    EXPECT_EQ(sig, QStringLiteral("tR3+Ty81lMeYAr/Fid0kMTYa/WM="));
    // Base64 uses characters that need escaping in the header: the plus, slash and equals sign of
    // the signature become %2B, %2F and %3D.
    const QString header = GetOAuthHeader(QStringLiteral("dpf43f3p2l4k3l03"), QStringLiteral("nnpp935s01sl7vtp"),
                                          QStringLiteral("1191242096"), QStringLiteral("kllo9940pd9333jh"), sig);
    EXPECT_EQ(header, QStringLiteral("OAuth oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_signature_method=\"HMAC-SHA1\","
                                     "oauth_timestamp=\"1191242096\",oauth_nonce=\"kllo9940pd9333jh\","
                                     "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\",oauth_version=\"1.0\","
                                     "oauth_token=\"nnpp935s01sl7vtp\"\r\n"));
}

TEST(OAuthSigning, ParameterOrderAndEncoding) {
    // Byte order: "photo_id" before "photoset_id"; a tilde stays as it is.
    EXPECT_EQ(BuildParamString({"photoset_id=2", "photo_id=1", "text=a b~"}, QStringLiteral("&"), false, false),
              QStringLiteral("photo_id=1&photoset_id=2&text=a%20b~"));
    // The last flag writes a blank as a plus instead of %20. The one before it, used next, puts
    // the values in quotes and leaves their blanks alone.
    EXPECT_EQ(BuildParamString({"b=x y", "a=1"}, QStringLiteral("&"), false, true), QStringLiteral("a=1&b=x+y"));
    EXPECT_EQ(BuildParamString({"b=x y", "a=1"}, QStringLiteral(", "), true, false), QStringLiteral("b=\"x y\", a=\"1\""));
    // With no token secret the key still ends in the ampersand, and an ampersand inside a secret
    // is escaped so that it cannot pass for the separator.
    EXPECT_EQ(GetSignature(QStringLiteral("base"), QStringLiteral("s&s"), QString()),
              SignHMACSHA1("base", "s%26s&"));
    EXPECT_EQ(GenerateSignatureBase(QStringLiteral("https://h/p"), QStringLiteral("post"), QStringLiteral("a=1&b=2")),
              QStringLiteral("POST&https%3A%2F%2Fh%2Fp&a%3D1%26b%3D2"));
}

TEST(OAuthSigning, ProtocolParameters) {
    TCloudBase c;
    QString ts, nonce;
    c.AddOAuthRequestParams(QStringLiteral("key"), QString(), ts, nonce);
    EXPECT_EQ(c.RequestParams().size(), 5) << "no empty token";
    c.OAuth_Verifier = QStringLiteral("ver");
    // The second call starts the list afresh; had it appended to the five lines already there,
    // twelve would result. The token and the verifier account for the two extra lines.
    c.AddOAuthRequestParams(QStringLiteral("key"), QStringLiteral("tok"), ts, nonce);
    ASSERT_EQ(c.RequestParams().size(), 7);
    EXPECT_EQ(c.RequestParams()[1], QStringLiteral("oauth_nonce=") + nonce);
    EXPECT_EQ(c.RequestParams()[6], QStringLiteral("oauth_verifier=ver"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_LE(std::abs(ts.toLongLong() - now), 5);
    EXPECT_EQ(GenerateTimeStampDayLightSavingTime().toLongLong() / 100, now / 100);
    // The six lines from the front go, consumer key to version, and the verifier in seventh place
    // is left.
    c.RemoveOAuthRequestParams();
    EXPECT_EQ(c.RequestParams(), (QStringList{"oauth_verifier=ver"}));
    c.RemoveOAuthRequestParams();
    EXPECT_EQ(c.RequestParams().size(), 1) << "fewer than six lines stay";

    EXPECT_EQ(nonce.size(), 32);
    EXPECT_EQ(nonce, nonce.toUpper());
    EXPECT_NE(GenerateNonce(), GenerateNonce()) << "random, not a clock";
}

TEST(OAuthSigning, SignatureBaseOfTheQueryFormIsInRfcOrder) {
    TCloudBase c;
    c.OAuth_Verifier = QStringLiteral("ver");
    QString ts, nonce;
    // The verifier is added after the version, so the base checked below can end correctly only if
    // GetOAuthSigBase sorts the list itself.
    c.AddOAuthRequestParams(QStringLiteral("key"), QStringLiteral("tok"), ts, nonce);
    // oauth_verifier sorts before oauth_version.
    EXPECT_TRUE(c.GetOAuthSigBase(QStringLiteral("https://h/t"), QStringLiteral("key"), QStringLiteral("get"))
                    .endsWith(QStringLiteral("oauth_verifier%3Dver%26oauth_version%3D1.0")));
}

TEST(OAuthSigning, ParseTokens) {
    // The two values may come in either order. In the third reply nothing follows the secret: the
    // token is read, the secret stays empty and the result is false.
    struct Case {
        QByteArray reply;
        bool ok;
        const char* token;
        const char* secret;
    } cases[] = {
        {"oauth_token=t1&oauth_token_secret=s1&oauth_callback_confirmed=true", true, "t1", "s1"},
        {"oauth_token_secret=s1&oauth_token=t1&x=1", true, "t1", "s1"},
        {"oauth_token=t1&oauth_token_secret=s1", false, "t1", ""},
        {"error=denied", false, "", ""},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that both outputs are overwritten even when parsing fails, so
        // no stale token is left in them.
        QString token = QStringLiteral("old"), secret = QStringLiteral("old");
        EXPECT_EQ(ParseTokens(c.reply, token, secret), c.ok) << c.reply.constData();
        EXPECT_EQ(token, QString::fromLatin1(c.token));
        EXPECT_EQ(secret, QString::fromLatin1(c.secret));
    }
}
