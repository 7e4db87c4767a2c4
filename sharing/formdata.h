#pragma once
// The custom data of a multipart/form-data upload (HttpsPut with hcPostMultiPart): text fields,
// then the head of the file part. HttpsPut adds the opening boundary line, the file's bytes and
// the closing boundary.
#include <QByteArray>
#include <QString>

namespace sharing {

class TFormData {
public:
    explicit TFormData(const QString& Boundary) : FBoundary(Boundary.toLatin1()) {}

    // A text field: its part head, a blank line and Value in UTF-8, then the next boundary line.
    TFormData& Field(const QByteArray& Name, const QString& Value);
    // The head of the file part: the field name, the file's name without folder (its bytes as the
    // file system has them, quotes and line breaks percent-encoded so they cannot end the header),
    // the content type and the blank line before the file's bytes.
    TFormData& FileHead(const QByteArray& Name, const QString& FileName,
                        const QByteArray& ContentType = "application/octet-stream");

    const QByteArray& Data() const { return FData; }

private:
    QByteArray FBoundary;
    QByteArray FData;
};

// A name for a Content-Disposition parameter: '"', CR and LF as %22, %0D and %0A.
QByteArray DispositionName(const QByteArray& Name);

} // namespace sharing
