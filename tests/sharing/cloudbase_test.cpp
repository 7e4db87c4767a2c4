/*
 * Exercises the base client on plain TCloudBase objects, together with the free helpers for
 * encoding, URLs, dates and JSON. The token tests follow one path: the token fields are packed
 * into a scrambled string or a settings file, and a second client reads them back, so nothing can
 * pass on state left in the writer. Tests that touch scrambler keys or files create a
 * TTestSettings first and put their files in its folder. The helper tests are stateless and mostly
 * compare fixed inputs with exact outputs, including empty, malformed and out-of-range ones.
 */
#include "sharing/cloudbase.h"
#include "sharing/clouddates.h"
#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"
#include "sharing/tokenstring.h"

#include "sharingtestenv.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sharing;

namespace {

// One set of token values as UTF-8 text. The rows are initialised by position, so the field order
// (access, auth, access secret, auth secret, refresh) must not change without reordering every
// row.
struct TFiveTokens {
    const char* access;
    const char* auth;
    const char* accessSecret;
    const char* authSecret;
    const char* refresh;
};

void SetTokens(TCloudBase& c, const TFiveTokens& t) {
    c.Token_Access = QString::fromUtf8(t.access);
    c.Token_Auth = QString::fromUtf8(t.auth);
    c.Token_Access_Secret = QString::fromUtf8(t.accessSecret);
    c.Token_Auth_Secret = QString::fromUtf8(t.authSecret);
    c.Token_Refresh = QString::fromUtf8(t.refresh);
}

// Uses EXPECT rather than ASSERT, so one mismatch still lets the other fields be compared and
// reported.
void ExpectTokens(const TCloudBase& c, const TFiveTokens& t) {
    EXPECT_EQ(c.Token_Access, QString::fromUtf8(t.access));
    EXPECT_EQ(c.Token_Auth, QString::fromUtf8(t.auth));
    EXPECT_EQ(c.Token_Access_Secret, QString::fromUtf8(t.accessSecret));
    EXPECT_EQ(c.Token_Auth_Secret, QString::fromUtf8(t.authSecret));
    EXPECT_EQ(c.Token_Refresh, QString::fromUtf8(t.refresh));
}

} // namespace

TEST(CloudTokens, TokenStringRoundTrips) {
    const TFiveTokens cases[] = {
        {"", "", "", "", ""},
        {"EAAB1234", "", "", "", ""},
        {"a", "b", "c", "d", "e"},
        {"1/fFAGRNJru1FTz70BzhT3Zg", "4/P7q7W91a-oMsCeLvIaQm6bTrgtp7", "sec~ret", "x y", "ü€ refresh"},
    };
    for (const TFiveTokens& t : cases) {
        TCloudBase writer;
        SetTokens(writer, t);
        const QString stored = writer.TokensAsString();
        EXPECT_FALSE(stored.contains(QLatin1Char('='))) << "no padding";
        // Every string contains the empty string, so the rows without an access token have to be
        // exempted from this check.
        EXPECT_FALSE(stored.contains(QString::fromUtf8(t.access)) && !QString::fromUtf8(t.access).isEmpty());
        TCloudBase reader;
        // A leftover value proves that loading overwrites: in the all-empty row the reader must
        // end with no access token, not with "old".
        reader.Token_Access = QStringLiteral("old");
        reader.SetTokensAsString(stored);
        ExpectTokens(reader, t);
    }
    TCloudBase empty;
    // Five empty fields still leave their four separators. Four bytes encode as one full group of
    // 3 (4 characters) plus 1 leftover byte (2 characters), which makes 6.
    EXPECT_EQ(empty.TokensAsString().size(), 6) << "four '&' are six characters";
    empty.Token_Refresh = QStringLiteral("x");
    // A null string counts as "no tokens": it clears the refresh token set just above instead of
    // leaving the client unchanged.
    empty.SetTokensAsString(QString());
    ExpectTokens(empty, {"", "", "", "", ""});
}

TEST(CloudTokens, EncodedLengthFollowsTheByteCount) {
    for (int n = 0; n <= 9; ++n) {
        const QByteArray bytes(n, '\xA5');
        const QString text = EncodeText(bytes);
        // Each 3 bytes give 4 characters, and a remainder of 1 or 2 bytes gives 2 or 3 with no
        // padding. For n = 5 that is 5 / 3 * 4 + (2 + 1) = 7.
        EXPECT_EQ(text.size(), n / 3 * 4 + (n % 3 ? n % 3 + 1 : 0)) << n;
        EXPECT_EQ(DecodeText(text), bytes) << n;
    }
    // The lowest six bits come first: 0x01 gives "B" then "A".
    EXPECT_EQ(EncodeText(QByteArray("\x01", 1)), QStringLiteral("BA"));
}

TEST(CloudTokens, ScramblerKeysComeFromTheSettings) {
    sharingtest::TTestSettings settings;
    TCloudBase c;
    c.Token_Access = QStringLiteral("token");
    const QString withDefaults = c.TokensAsString();
    // The same client encodes again after this change, so a different result shows that the key is
    // read at each call and not kept from the first one. Strings stored under one key need that
    // key to be read back.
    settings.Set(QStringLiteral("Services\\Scrambler"), QStringLiteral("TokenStart"), QStringLiteral("1234"));
    const QString withOther = c.TokensAsString();
    EXPECT_NE(withDefaults, withOther);
    c.SetTokensAsString(withOther);
    EXPECT_EQ(c.Token_Access, QStringLiteral("token"));
}

TEST(CloudTokens, SavedTokensAreScrambledAndPrivate) {
    sharingtest::TTestSettings settings;
    const QString file = settings.Folder() + QStringLiteral("/tokens.xml");
    TCloudBase c;
    c.PersistTokens.Key = file;
    c.PersistTokens.Section = QStringLiteral("Tokens");
    SetTokens(c, {"acc", "auth", "accsec", "authsec", "refresh"});
    c.SaveTokens();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("ACCESS_TOKEN_SECRET"));
    // The element name stays readable in the file, but the value stored under it must not.
    EXPECT_FALSE(text.contains("accsec"));
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TCloudBase reader;
    reader.PersistTokens = c.PersistTokens;
    reader.LoadTokens();
    ExpectTokens(reader, {"acc", "auth", "accsec", "authsec", "refresh"});
    // Clearing must reach the stored copy as well as the fields in memory, which is why a third
    // client loads from the same place and has to come up empty.
    reader.ClearTokens();
    TCloudBase again;
    again.PersistTokens = c.PersistTokens;
    again.LoadTokens();
    ExpectTokens(again, {"", "", "", "", ""});
}

TEST(CloudBase, BaseBehaviour) {
    TCloudBase c;
    EXPECT_EQ(c.Version(), QStringLiteral("1.0.0.3"));
    EXPECT_FALSE(c.TestTokens());
    EXPECT_FALSE(c.RefreshAccess());
    EXPECT_EQ(c.LogFileName, QStringLiteral("TCloudBase.LOG"));
    // The message itself is part of what is checked, so the exception is caught by hand, and
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        c.DoAuth();
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Missing application key");
    }
    c.App.Key = QStringLiteral("key");
    EXPECT_NO_THROW(c.DoAuth());
    EXPECT_EQ(c.Boundary().size(), 6);
    EXPECT_NE(TCloudBase().Boundary(), c.Boundary()) << "a fresh boundary per client (may rarely repeat)";
}

TEST(CloudBase, LogsOnlyWhenOnAndWithoutSecrets) {
    sharingtest::TTestSettings settings;
    TCloudBase c;
    c.LogFileName = settings.Folder() + QStringLiteral("/cloud.log");
    c.Log(QStringLiteral("off"));
    // With logging off, not even an empty file may be created.
    EXPECT_FALSE(QFile::exists(c.LogFileName));
    c.Logging = true;
    c.Log(QStringLiteral("on"));
    c.LogStream(QStringLiteral("reply:"), "oauth_token=secret&oauth_token_secret=more");
    QFile f(c.LogFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(log.contains(":on\n"));
    // This rules out the token's value and also the parameter name oauth_token_secret, since both
    // contain the word.
    EXPECT_FALSE(log.contains("secret"));
    struct stat st {};
    ASSERT_EQ(::stat(c.LogFileName.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "private like the tokens";

    // A log that was there before, readable by others, is made private at the next line.
    ASSERT_EQ(::chmod(c.LogFileName.toLocal8Bit().constData(), 0644), 0);
    c.Log(QStringLiteral("again"));
    ASSERT_EQ(::stat(c.LogFileName.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an existing log is tightened";
}

TEST(CloudEncoding, Encoders) {
    const QString text = QStringLiteral("a b~");
    EXPECT_EQ(URLEncode(text), QStringLiteral("a%20b~"));
    EXPECT_EQ(URLEncodeRFC3986(text), QStringLiteral("a%20b~"));
    EXPECT_EQ(URLEncodeTilde(text), QStringLiteral("a%20b~"));
    // The form encoder differs from the three above: a space becomes "+" and the tilde is escaped.
    EXPECT_EQ(HTTPEncode(text.toUtf8()), QByteArray("a+b%7E"));
    EXPECT_EQ(URLEncode(QStringLiteral("é/+=&")), QStringLiteral("%C3%A9%2F%2B%3D%26"));
    // This encoder works on UTF-16 units, not UTF-8 bytes: U+00E9 gives %E9 and U+20AC gives
    // %20AC, whereas URLEncode turns the same é into %C3%A9.
    EXPECT_EQ(URLEncodeTilde(QStringLiteral("é€")), QStringLiteral("%E9%20AC"));
    EXPECT_EQ(HTTPEncode("!$'()*-.@_/"), QByteArray("!$'()*-.@_%2F"));
    EXPECT_EQ(SpaceEncode(QStringLiteral("a b c")), QStringLiteral("a%20b%20c"));
}

TEST(CloudEncoding, UrlAndPathHelpers) {
    struct Case {
        const char* url;
        const char* server;
        const char* path;
    } cases[] = {
        {"https://user:pw@api.example.com/a/b?x=1", "api.example.com", "/a/b?x=1"},
        {"HTTPS://up.example.com:8443/upload", "up.example.com:8443", "/upload"},
        {"example.com", "example.com", "example.com"},
        {"https://host/p@q", "host", "q"},
    };
    // The rows cover a login that is dropped, a port that is kept, an upper-case scheme, and text
    // without a scheme, which both functions return whole.
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractServer(QString::fromLatin1(c.url)), QString::fromLatin1(c.server)) << c.url;
        EXPECT_EQ(RemoveServer(QString::fromLatin1(c.url)), QString::fromLatin1(c.path)) << c.url;
    }
    EXPECT_EQ(AddBackslash(QStringLiteral("a")), QStringLiteral("a\\"));
    // An empty folder stays empty, so joining it with "b" gives the relative name "b" and not a
    // path from the root.
    EXPECT_EQ(AddBackslash(QString()), QString());
    EXPECT_EQ(JoinPath(QStringLiteral("a\\"), QStringLiteral("\\b")), QStringLiteral("a\\b"));
    EXPECT_EQ(JoinPath(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(StripPath(QStringLiteral("https://h/x/photo.jpg")), QStringLiteral("photo.jpg"));
    EXPECT_EQ(StripPath(QStringLiteral("c:\\x\\y.png")), QStringLiteral("y.png"));
    EXPECT_EQ(SplitText(QStringLiteral(","), QStringLiteral("a,,b")), (QStringList{"a", "", "b"}));
    // The two parsers treat trailing text differently: the int version rejects the whole string
    // and gives 0, while the 64-bit one keeps the leading digits, here up to 2^64 - 1.
    EXPECT_EQ(StrToIntT(QStringLiteral("12x")), 0);
    EXPECT_EQ(StrToIntT(QStringLiteral("-12")), -12);
    EXPECT_EQ(StrToInt64T(QStringLiteral("18446744073709551615tail")), 18446744073709551615ull);
    EXPECT_EQ(StrToInt64T(QStringLiteral("x1")), 0u);
    EXPECT_EQ(GetMimeType(QStringLiteral("a.unknownext")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(GetMimeType(QStringLiteral("a.jpg")), QStringLiteral("image/jpeg"));
}

TEST(CloudBase, ParameterListAndScopes) {
    TCloudBase c;
    c.Scopes = {QStringLiteral("read stream"), QStringLiteral("photos")};
    // With encoding on, each scope is encoded by itself and the separator is inserted untouched.
    EXPECT_EQ(c.ScopeParamText(QStringLiteral(","), true), QStringLiteral("read%20stream,photos"));
    EXPECT_EQ(c.ScopeParamText(QStringLiteral(" "), false), QStringLiteral("read stream photos"));
    EXPECT_EQ(c.SignURL(QStringLiteral("https://h/p")), QStringLiteral("https://h/p"));
    c.SetRequestParam(QStringLiteral("a"), QStringLiteral("1"));
    c.SetRequestParam(QStringLiteral("b"), QStringLiteral("2"));
    // Setting a name again replaces its value in place, so "a" stays ahead of "b". A null value
    // adds nothing for a new name and removes an existing one, as the end of the test shows.
    c.SetRequestParam(QStringLiteral("a"), QStringLiteral("3"));
    c.SetRequestParam(QStringLiteral("c"), QString());
    EXPECT_EQ(c.SignURL(QStringLiteral("https://h/p")), QStringLiteral("https://h/p?a=3&b=2"));
    c.SetRequestParam(QStringLiteral("a"), QString());
    EXPECT_EQ(c.RequestParamText(), QStringLiteral("b=2"));
}

TEST(CloudDates, Conversions) {
    // TDateTime counts days from 1899-12-30, which puts 1970-01-01 at 25569. 86400 seconds add one
    // day, and 43200000 milliseconds add half a day.
    EXPECT_DOUBLE_EQ(EpochToTime(QStringLiteral("86400")), 25570.0);
    EXPECT_DOUBLE_EQ(MSecToTime(43200000), 25569.5);
    const TDateTime iso = IsoToDateTime(QStringLiteral("2011-03-04T05:06:07+0000"));
    EXPECT_EQ(DateTimeToIso(iso), QStringLiteral("20110304T050607"));
    EXPECT_EQ(DateToWL(iso), QStringLiteral("2011-03-04T00:00:00Z"));
    EXPECT_DOUBLE_EQ(IsoToDate(QStringLiteral("2011-03-04T05:06:07")), *platform::TryEncodeDate(2011, 3, 4));
    // An all-zero date has no calendar day, so it reads as 0001-01-01 instead of failing.
    EXPECT_DOUBLE_EQ(IsoToDateTime(QStringLiteral("0000-00-00T00:00:00")), *platform::TryEncodeDate(1, 1, 1));
    const TDateTime longDate = LongDateStrToDateTime(QStringLiteral("Wed Aug 27 13:08:45 +0000 2008"));
    EXPECT_EQ(DateTimeToIso(longDate), QStringLiteral("20080827T130845"));
    // An unrecognised month name falls back to January rather than raising an error.
    const TDateTime unknownMonth = LongDateStrToDateTime(QStringLiteral("Wed Xyz 27 13:08:45 +0000 2008"));
    EXPECT_EQ(platform::DecodeDate(unknownMonth).month, 1);
    // Half-hour zones keep their minutes.
    EXPECT_EQ(DateTimeToWL(iso, 330), QStringLiteral("2011-03-04T05:06:07+05:30"));
    // Offsets are minutes: -210 is -(3 * 60 + 30). Only the suffix changes; the clock time is not
    // shifted.
    EXPECT_EQ(DateTimeToWL(iso, -210), QStringLiteral("2011-03-04T05:06:07-03:30"));
    EXPECT_EQ(DateTimeToWL(iso, 0), QStringLiteral("2011-03-04T05:06:07+00:00"));
}

TEST(CloudJson, ValuesKeepTheirText) {
    // The id lies above 2^53 (9007199254740992), where a double can no longer hold every integer,
    // so it has to survive as exact digits. The text around the braces is for TrimJSON to remove.
    const QByteArray text = R"(junk {"id": 10215432198765432, "n": -3, "f": 1.5, "s": "Zoë", "t": true,
                               "z": null, "o": {"a": 1}} tail)";
    const QJsonObject o = QJsonDocument::fromJson(TrimJSON(text)).object();
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("id")), QStringLiteral("10215432198765432"));
    EXPECT_EQ(GetJSONInt64(o, QStringLiteral("id")), 10215432198765432LL);
    EXPECT_EQ(GetJSONInt(o, QStringLiteral("n")), -3);
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("f")), QStringLiteral("1.5"));
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("s")), QStringLiteral("Zoë"));
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("t")), QStringLiteral("true"));
    // A JSON null reads as the text "null", while a missing name gives an empty string;
    // GetJSONValue reports the missing case explicitly.
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("z")), QStringLiteral("null"));
    EXPECT_EQ(GetJSONProp(o, QStringLiteral("missing")), QString());
    EXPECT_FALSE(GetJSONValue(o, QStringLiteral("missing")).has_value());
    EXPECT_THROW(GetJSONInt64(o, QStringLiteral("s")), platform::Exception);
    EXPECT_THROW(GetJSONInt(o, QStringLiteral("missing")), platform::Exception);
    // The overload taking raw bytes yields one "?" per non-ASCII byte, and ë is two bytes in
    // UTF-8.
    EXPECT_EQ(GetJSONProp(QByteArray(R"({"s": "Zoë"})"), QStringLiteral("s")), QStringLiteral("Zo??"));
    EXPECT_EQ(TrimJSON("no object"), QByteArray());
}

TEST(CloudJson, NumbersOutOfRangeReadAsMissing) {
    const QJsonObject o = QJsonDocument::fromJson(R"({"big": 9223372036854775808, "huge": 1e300, "low": -1e300,
        "max": 9223372036854775807, "min": -9223372036854775808, "cut": 12.75, "wide": 4294967296})").object();
    // "big" is 2^63, just one above INT64_MAX. Values out of range raise the same exception type
    // as a missing name, instead of wrapping or being clamped.
    for (const char* id : {"big", "huge", "low"})
        EXPECT_THROW(GetJSONInt64(o, QString::fromLatin1(id)), platform::Exception) << id;
    EXPECT_EQ(GetJSONInt64(o, QStringLiteral("max")), INT64_MAX);
    EXPECT_EQ(GetJSONInt64(o, QStringLiteral("min")), INT64_MIN);
    // A fraction is cut off, not rounded: 12.75 gives 12.
    EXPECT_EQ(GetJSONInt64(o, QStringLiteral("cut")), 12);
    EXPECT_EQ(GetJSONInt64(o, QStringLiteral("wide")), 4294967296LL);
    // 2^32 fits in 64 bits but not in an int, where keeping just the low 32 bits would silently
    // give 0.
    EXPECT_THROW(GetJSONInt(o, QStringLiteral("wide")), platform::Exception);
}
