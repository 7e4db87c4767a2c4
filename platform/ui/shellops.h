#pragma once
// The desktop's file operations: copy and move files (and folders with their contents) into a
// folder, delete into the trash, and open a file or address with the user's default program.
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

struct TShellResult {
    QStringList Done;    // sources handled
    QStringList Failed;  // sources not handled (skipped on request, refused or failed)
    QString Error;       // the first failure's reason
    bool Ok() const { return Failed.isEmpty(); }
};

// Asked when the target already exists; True replaces it. Without one a dialog asks the user when
// a QApplication runs, otherwise the existing target is kept.
using TConfirmReplace = std::function<bool(const QString& source, const QString& target)>;

// Copies each source into destFolder under its own name. A folder is copied with its contents;
// symbolic links inside are copied as links. A replaced file is written beside the target and
// renamed over it, so the old one stays whole until the new one is complete. Copying a file onto
// itself or a folder into itself is refused.
TShellResult ShellCopy(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm = {});
// The same, removing each source once it has arrived (a rename when both are on one file system).
TShellResult ShellMove(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm = {});
// One file to a target of any name, never replacing what is there: the copy is written beside the
// target and appears under its name only once complete; a move renames, or across file systems
// copies (flushed to the disk) and then removes the source. False with Error set when the target
// exists or the step failed; the source is then untouched.
bool ShellCopyFileTo(const QString& source, const QString& target, QString& error);
bool ShellMoveFileTo(const QString& source, const QString& target, QString& error);

// Moves each file or folder into the user's trash.
TShellResult ShellDelete(const QStringList& paths);

// Opens a local file or folder, or a URL (http, https, mailto), with the default program.
bool ShellOpen(const QString& pathOrUrl);

} // namespace platform
