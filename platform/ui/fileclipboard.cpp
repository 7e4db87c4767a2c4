/*
 * Packs file lists into a QMimeData and unpacks them again. Both CopyFilesToClipboard overloads
 * end in the one taking a QClipboard, which adds two cut-or-copy markers to the URL list from
 * NewFileListMimeData. ReadFileList goes the other way, from URLs and markers to names and a cut
 * flag.
 */
#include "platform/ui/fileclipboard.h"

#include "platform/rtl/filenamecodec.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace platform {

namespace {

const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCut = QStringLiteral("application/x-kde-cutselection");

QList<QUrl> FileUrls(const QStringList& Files) {
    QList<QUrl> urls;
    urls.reserve(Files.size());
    for (const QString& file : Files) urls << FileNameToUrl(file);
    return urls;
}

} // namespace

QMimeData* NewFileListMimeData(const QStringList& Files) {
    auto* data = new QMimeData;
    data->setUrls(FileUrls(Files));
    return data;
}

void CopyFilesToClipboard(const QStringList& Files, bool Cut) {
    // The cast gives null both when no application object exists and when it is a plain
    // QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    CopyFilesToClipboard(*QGuiApplication::clipboard(), Files, Cut);
}

void CopyFilesToClipboard(QClipboard& Clipboard, const QStringList& Files, bool Cut) {
    QMimeData* data = NewFileListMimeData(Files);
    QByteArray gnome = Cut ? "cut" : "copy";
    for (const QUrl& url : data->urls()) gnome += '\n' + url.toEncoded();
    data->setData(kGnomeCopied, gnome);
    data->setData(kKdeCut, Cut ? "1" : "0");
    Clipboard.setMimeData(data);  // the clipboard owns it now
}

TClipboardFiles ReadFileList(const QMimeData& Data) {
    TClipboardFiles result;
    for (const QUrl& url : Data.urls())
        if (url.isLocalFile()) result.Files << FileNameFromUrl(url);
    if (Data.hasFormat(kGnomeCopied)) {
        const QByteArray gnome = Data.data(kGnomeCopied);
        result.Cut = gnome.left(gnome.indexOf('\n')).trimmed() == "cut";
    } else if (Data.hasFormat(kKdeCut)) {
        result.Cut = Data.data(kKdeCut).startsWith('1');
    }
    return result;
}

} // namespace platform
