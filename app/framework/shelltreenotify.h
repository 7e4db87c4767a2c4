#pragma once
// Bus messages about the folder tree. Every message is its own type, so two messages carrying the
// same kind of payload (two paths) still reach different handlers. All traffic is on the main thread.
#include <QString>

namespace app {

// A folder was selected in the tree and the project has loaded it. The folder is identified by its
// canonical path (with a trailing "/").
struct TShellTreeNotify {
    QString FPath;
    static TShellTreeNotify Create(const QString& Path) { return {Path}; }
};

// Navigate the tree to a folder path.
struct TShellTreePath {
    QString Value;
};

// Navigate the tree to a folder path after 100 ms; the browse page shows the folder at once.
struct TShellTreePathDelay {
    QString Value;
};

// Refresh the whole tree. The value is never read.
struct TShellTreeRefresh {
    int Value = 0;
};

// Reload and re-announce the focused folder. The value is never read.
struct TShellFolderRefresh {
    int Value = 0;
};

} // namespace app
