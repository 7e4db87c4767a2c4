#pragma once
// Bus messages about files shown by the browse page and the viewer.
#include <QString>
#include <QStringList>

namespace app {

// Open a file in the viewer. CheckedFiles holds the checked files, one path a line (lines end with
// CR LF). A handler taking the message by reference writes the file shown last back into ViewFile.
struct TFileNotify {
    QString ViewFile;
    QString CheckedFiles;
    static TFileNotify Create(const QString& ViewFile, const QString& CheckedFiles) { return {ViewFile, CheckedFiles}; }
};

// The lines of a CheckedFiles text, empty lines left out; CR LF and bare LF both end a line.
QStringList CheckedFileLines(const QString& Text);
// Paths joined into a CheckedFiles text.
QString CheckedFilesText(const QStringList& Paths);

// Open the viewer on the focused file. The value is never read.
struct TFullScreenNotify {
    int Value = 0;
};

// The thumbnail size in pixels.
struct TThumbnailSizeNotify {
    int Value = 0;
};

enum class TSelectFileMode { sfmSelect, sfmUnselect, sfmInvert };

struct TSelectFileNotify {
    QString FFileName;
    TSelectFileMode FMode = TSelectFileMode::sfmSelect;
    static TSelectFileNotify Create(const QString& FileName, TSelectFileMode Mode) { return {FileName, Mode}; }
};

// Focus the list item of a file.
struct TFocusFileNotify {
    QString Value;
};

// A file of the shown folder was changed or removed, so the next reload must not be skipped.
struct TFileModifiedNotify {
    QString Value;
};

} // namespace app
