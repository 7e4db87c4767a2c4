#pragma once
// The desktop's file operations: copy and move files (and folders with their contents) into a
// folder, delete into the trash, and open a file or address with the user's default program.
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

struct TShellResult {
    QStringList Done;    // sources handled
    QStringList Failed;  // sources not handled (skipped on request, refused, failed or cancelled)
    QString Error;       // the first failure's reason
    QStringList Errors;  // every failure, one "path: reason" line each (entries inside folders too);
                         // a declined replace and a cancelled file are none
    bool Cancelled = false;  // the run was stopped on request
    // The entries the run came to, inside folders too: each file, link or other item, and a folder
    // taken as a whole (moved by renaming it, or refused); the folders a copy goes through are not
    // counted. Of these, each one that failed has its line in Errors.
    int Entries = 0;
    bool Ok() const { return Failed.isEmpty(); }
};

// Asked when the target already exists; True replaces it. Without one a dialog asks the user when
// a QApplication runs, otherwise the existing target is kept.
using TConfirmReplace = std::function<bool(const QString& source, const QString& target)>;
// Asked while a copy runs, also in the middle of a file (on the copying thread); True stops the
// run there: the file being written is removed and the source keeps its place. May be empty.
using TShellCancel = std::function<bool()>;

// Copies each source into destFolder under its own name ("album" and "album/" both put the folder
// album there). A folder is copied with its contents; symbolic links inside are copied as links.
// Only regular files are copied: a pipe, socket or device (also one a link points to) is skipped
// and named in Errors. Copies keep the permissions of their sources, folders included; a folder
// merged into one that exists there leaves that one's mode as it was. A replaced file is written
// beside the target and renamed over it, so the old one stays whole until the new one is
// complete. Copying a file onto itself or a folder into itself is refused.
TShellResult ShellCopy(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm = {},
                       TShellCancel cancel = {});
// The same, removing each source once it has arrived: a rename when both are on one file system;
// otherwise the copy and its folder are flushed to the disk before the source goes, so a crash or
// a pulled disk leaves at least one whole file.
TShellResult ShellMove(const QStringList& sources, const QString& destFolder, TConfirmReplace confirm = {},
                       TShellCancel cancel = {});
// One file to a target of any name, never replacing what is there: the copy is written beside the
// target and appears under its name only once complete; a move renames, or across file systems
// copies (flushed to the disk with its folder) and then removes the source. False with Error set
// when the source is no regular file, the target exists, the step failed or was cancelled; the
// source is then untouched.
bool ShellCopyFileTo(const QString& source, const QString& target, QString& error, TShellCancel cancel = {});
bool ShellMoveFileTo(const QString& source, const QString& target, QString& error, TShellCancel cancel = {});

// A path as the lists name it, without the "/" that ends a folder's name ("album/" is the folder
// album), so that its last part is the entry's own name.
QString WithoutTrailingSlash(QString path);

// Moves each file or folder into the user's trash; a failure's line gives its reason.
TShellResult ShellDelete(const QStringList& paths);
// Text for a message box, each run without a space too long to wrap (a name of 255 bytes, a deep
// path) shortened in the middle, so that the box fits the screen.
QString ShortenLongRuns(const QString& text);
// The message of a deletion of total entries that failed in part: how many were not moved, and the
// first one's line, its long names shortened (ShortenLongRuns).
QString ShellDeleteFailureText(const TShellResult& result, qsizetype total);

// Opens a local file or folder, or a URL (http, https, mailto), with the default program.
bool ShellOpen(const QString& pathOrUrl);

} // namespace platform
