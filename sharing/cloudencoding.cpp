/*
 * Encodes text for URLs and form bodies, takes URLs and paths apart, and reads numbers leniently.
 * The percent encoders share their character tests but differ in what they walk over: UTF-8 bytes
 * in URLEncode, UTF-16 units in URLEncodeTilde, the caller's raw bytes in HTTPEncode. The number
 * readers answer unusable input with an ordinary value, so callers that must notice bad input have
 * to check it themselves.
 */
#include "sharing/cloudencoding.h"

#include <QMimeDatabase>

#include <limits>

namespace sharing {

namespace {

// Compares plain ASCII ranges because a Unicode letter test would also accept "é" and let it
// through unescaped.
bool IsAsciiAlnum(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsUnreserved(uint32_t c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

const char kHex[] = "0123456789ABCDEF";

} // namespace

QString URLEncode(const QString& Url) {
    const QByteArray bytes = Url.toUtf8();
    QString out;
    // One byte grows to at most three characters, so the buffer need not grow in the loop.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Where char is signed, a byte above 127 would be negative and index outside kHex. "é" is
        // the bytes C3 A9 and becomes "%C3%A9".
        const auto b = static_cast<uint8_t>(ch);
        if (IsUnreserved(b)) {
            out += QLatin1Char(static_cast<char>(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 15]);
        }
    }
    return out;
}

QString URLEncodeRFC3986(const QString& Url) { return URLEncode(Url); }

// Works on code units, so "é" becomes "%E9" here, where URLEncode gives "%C3%A9". The padding
// turns a tab into "%09".
QString URLEncodeTilde(const QString& Url) {
    QString out;
    for (QChar ch : Url) {
        const uint32_t u = ch.unicode();
        if (IsUnreserved(u))
            out += ch;
        else
            out += QLatin1Char('%') + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

QByteArray HTTPEncode(const QByteArray& AStr) {
    // The tilde is not in this set, so it becomes "%7E", unlike in the URL encoders.
    static const QByteArray kKept = "!$'()*-.@_";
    QByteArray out;
    for (char ch : AStr) {
        const auto b = static_cast<uint8_t>(ch);
        if (IsAsciiAlnum(b) || kKept.contains(ch)) {
            out += ch;
        } else if (ch == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

QString SpaceEncode(const QString& Url) {
    QString out = Url;
    return out.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

namespace {

QString WithoutScheme(const QString& Url) {
    const qsizetype p = Url.indexOf(QStringLiteral("://"), 0, Qt::CaseInsensitive);
    return p >= 0 ? Url.mid(p + 3) : Url;
}

} // namespace

QString ExtractServer(const QString& Url) {
    QString s = WithoutScheme(Url);
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    if (at >= 0 && (slash < 0 || at < slash))
        s = s.mid(at + 1);
    const qsizetype cut = s.indexOf(QLatin1Char('/'));
    return cut >= 0 ? s.left(cut) : s;
}

QString RemoveServer(const QString& Url) {
    QString s = WithoutScheme(Url);
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    if (at >= 0)
        s = s.mid(at + 1);
    const qsizetype slash = s.indexOf(QLatin1Char('/'));
    return slash >= 0 ? s.mid(slash) : s;
}

// An empty text stays empty, since a lone backslash would turn "no folder" into a root path.
QString AddBackslash(const QString& S) {
    return S.isEmpty() || S.endsWith(QLatin1Char('\\')) ? S : S + QLatin1Char('\\');
}

QString JoinPath(const QString& Folder, const QString& Name) {
    if (Folder.isEmpty())
        return Name;
    QString name = Name;
    // Dropping leading backslashes leaves a single separator at the joint: "C:\a\" and "\b" give
    // "C:\a\b".
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return AddBackslash(Folder) + name;
}

QString StripPath(const QString& Text) {
    QString s = Text;
    // When a separator is absent, lastIndexOf gives -1 and the cut starts at 0, keeping the whole
    // text. "a/b\c" becomes "b\c" here and "c" in the next step.
    s = s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
    return s.mid(s.lastIndexOf(QLatin1Char('\\')) + 1);
}

QStringList SplitText(const QString& Delimiter, const QString& Text) {
    // Qt would split at every character for an empty delimiter.
    if (Delimiter.isEmpty())
        return {Text};
    return Text.split(Delimiter, Qt::KeepEmptyParts);
}

int32_t StrToIntT(const QString& S) {
    bool ok = false;
    // Also fails for values beyond 32 bits, so "3000000000" gives 0.
    const int32_t value = S.trimmed().toInt(&ok);
    return ok ? value : 0;
}

uint64_t StrToInt64T(const QString& S) {
    uint64_t value = 0;
    for (QChar ch : S) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        const uint64_t digit = ch.unicode() - '0';
        // Tested before multiplying, so the value cannot wrap: "18446744073709551616" stops before
        // its last digit and gives 1844674407370955161.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            break;  // more digits than 64 bits hold: keep what fits
        value = value * 10 + digit;
    }
    return value;
}

QString EncodeBase64(const QByteArray& Bytes) { return QString::fromLatin1(Bytes.toBase64()); }

QString GetMimeType(const QString& FileName) {
    static const QMimeDatabase db;
    // Matches by name alone, so the file need not exist and its content is not read.
    const QMimeType type = db.mimeTypeForFile(FileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

} // namespace sharing
