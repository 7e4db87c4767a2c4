#pragma once
// File names between the file system and the program's text. A Linux file name is a string of
// bytes, nearly always UTF-8 but not necessarily; the program keeps paths as UTF-16 text. This pair
// maps every byte string to text and back unchanged: valid UTF-8 decodes as usual, and each byte
// of an invalid sequence becomes a lone low surrogate U+DC80..U+DCFF, which encoding turns back
// into that byte. Valid UTF-8 never decodes to such a surrogate, so no two names meet.
//
// Qt's file classes (QFile, QFileInfo, QDir, QUrl::fromLocalFile, QFile::encodeName) write those
// surrogates as a replacement character and so name another file. Code that opens, examines,
// renames or lists a user's file hands EncodeFileName(path) to the system, or EncodeFileNameStd
// to the libraries (their std::string paths are these bytes), and decodes what the system returns
// with DecodeFileName. Text operations on a path (its folder, name, extension) are safe in Qt.
//
// What the user is shown of such a name may show the replacement character; it is never written
// back from the display.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The core on plain buffers, behind the Qt forms below (this library is plain C++; the Qt forms
// exist for code built with QtCore). DecodeFileNameTo writes at most bytes.size() code units into out;
// EncodeFileNameTo at most 3 * text.size() bytes. Both return how many they wrote. A lone
// surrogate other than an escaped byte (it never comes from a name) is encoded as U+FFFD.
size_t DecodeFileNameTo(std::string_view bytes, char16_t* out);
size_t EncodeFileNameTo(std::u16string_view text, char* out);
// True when the text holds an escaped byte, i.e. its name is not valid UTF-8.
bool HasEscapedBytes(std::u16string_view text);

} // namespace platform

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

inline std::u16string_view Utf16View(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// The program's path of a name the system gave.
inline QString DecodeFileName(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    text.truncate(static_cast<qsizetype>(DecodeFileNameTo(
        {bytes.data(), static_cast<size_t>(bytes.size())}, reinterpret_cast<char16_t*>(text.data()))));
    return text;
}

// The bytes the system knows the path by.
inline QByteArray EncodeFileName(QStringView path) {
    QByteArray bytes(path.size() * 3, Qt::Uninitialized);
    bytes.truncate(static_cast<qsizetype>(EncodeFileNameTo(Utf16View(path), bytes.data())));
    return bytes;
}

inline std::string EncodeFileNameStd(QStringView path) {
    std::string bytes(static_cast<size_t>(path.size()) * 3, '\0');
    bytes.resize(EncodeFileNameTo(Utf16View(path), bytes.data()));
    return bytes;
}

inline bool HasEscapedBytes(QStringView path) { return HasEscapedBytes(Utf16View(path)); }

// A file URL whose percent-encoded path is the name's bytes, as the desktop's file managers
// exchange them (QUrl keeps percent-encoded bytes that are no UTF-8 as they are).
inline QUrl FileNameToUrl(QStringView path) {
    if (!HasEscapedBytes(path)) return QUrl::fromLocalFile(path.toString());
    return QUrl::fromEncoded("file://" + EncodeFileName(path).toPercentEncoding("/"), QUrl::StrictMode);
}

// The local path of a file URL; empty for any other URL.
inline QString FileNameFromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    if (!url.host().isEmpty()) return url.toLocalFile();  // a network share, "//host/path"
    return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace platform
#endif
