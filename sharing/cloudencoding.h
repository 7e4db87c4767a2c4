#pragma once
// Text encodings and small string helpers of the web-service clients. All are pure functions.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sharing {

// UTF-8, then every byte but ASCII letters, digits and "-", ".", "_", "~" as "%XX" (upper-case hex).
// The tilde stays as it is, as RFC 3986 and OAuth 1.0a signatures require.
QString URLEncode(const QString& Url);
QString URLEncodeRFC3986(const QString& Url);  // the same result
// On the UTF-16 code units without UTF-8: letters, digits, "-", ".", "_", "~" stay, any other unit
// becomes "%" and its value in upper-case hex with at least two digits.
QString URLEncodeTilde(const QString& Url);
// Form encoding of bytes: letters, digits and ! $ ' ( ) * - . @ _ stay, a space becomes "+", every
// other byte "%XX".
QByteArray HTTPEncode(const QByteArray& AStr);
QString SpaceEncode(const QString& Url);  // each space as %20

// The host of a URL: without scheme, user info and path. RemoveServer: the path from its first "/".
QString ExtractServer(const QString& Url);
QString RemoveServer(const QString& Url);

QString AddBackslash(const QString& S);
QString JoinPath(const QString& Folder, const QString& Name);  // one "\" between
QString StripPath(const QString& Text);  // the text after the last "/" and then the last "\"

// The pieces between delimiters in order, the last included.
QStringList SplitText(const QString& Delimiter, const QString& Text);
// 0 for anything that is not a whole integer.
int32_t StrToIntT(const QString& S);
// The value of the leading decimal digits (0 for none); never raises.
uint64_t StrToInt64T(const QString& S);

QString EncodeBase64(const QByteArray& Bytes);
// The content type for a file's extension; "application/octet-stream" when unknown.
QString GetMimeType(const QString& FileName);

} // namespace sharing
