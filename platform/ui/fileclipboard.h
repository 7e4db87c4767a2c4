#pragma once
// Files on the clipboard and in drags, in the forms the desktop's file managers exchange: a list of
// file URLs ("text/uri-list"), and for the clipboard the markers that tell a paste whether the files
// were copied or cut ("x-special/gnome-copied-files": "copy" or "cut", then one URL a line;
// "application/x-kde-cutselection": "1" for cut, "0" for copy).
#include <QStringList>

class QClipboard;
class QMimeData;

namespace platform {

// A new data object listing the files as URLs; the caller owns it (or hands it to a drag).
QMimeData* NewFileListMimeData(const QStringList& Files);

// Puts the files on the clipboard as copied (Cut false) or cut files. Without a clipboard (no
// QGuiApplication) nothing happens.
void CopyFilesToClipboard(const QStringList& Files, bool Cut);
void CopyFilesToClipboard(QClipboard& Clipboard, const QStringList& Files, bool Cut);

// The local files a data object lists, and whether a file manager marked them as cut.
struct TClipboardFiles {
    QStringList Files;
    bool Cut = false;
};
TClipboardFiles ReadFileList(const QMimeData& Data);

} // namespace platform
