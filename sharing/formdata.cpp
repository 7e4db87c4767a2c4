/*
 * Builds the text of a multipart body in one buffer, each call appending its part. Field closes
 * its part with a boundary line and so may be chained, whereas FileHead ends open for the file's
 * bytes and must therefore come last.
 */
#include "sharing/formdata.h"

#include "platform/rtl/filenamecodec.h"

#include <QFileInfo>

namespace sharing {

TFormData& TFormData::Field(const QByteArray& Name, const QString& Value) {
    FData += "Content-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" + Value.toUtf8() + "\r\n--" + FBoundary +
             "\r\n";
    return *this;
}

TFormData& TFormData::FileHead(const QByteArray& Name, const QString& FileName, const QByteArray& ContentType) {
    const QByteArray name = DispositionName(platform::EncodeFileName(QFileInfo(FileName).fileName()));
    FData += "Content-Disposition: form-data; name=\"" + Name + "\"; filename=\"" + name + "\"\r\nContent-Type: " +
             ContentType + "\r\n\r\n";
    return *this;
}

QByteArray DispositionName(const QByteArray& Name) {
    QByteArray out;
    out.reserve(Name.size());
    for (const char c : Name) {
        // Percent itself is not escaped, so a name that already holds "%22" reads the same as an
        // escaped quote.
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace sharing
