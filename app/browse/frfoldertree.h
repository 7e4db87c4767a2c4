#pragma once
// The folder tree frame: the left pane of the browse page. Choosing a folder makes the project load
// it and announces it with TShellTreeNotify; the tree follows navigation requests from the rest of
// the program (TShellTreePath at once, TShellTreePathDelay after 100 ms), refreshes on request,
// remembers the last folder under "Desktop\ShellTree", and takes image files dropped on a folder
// with a menu to copy or move them there.
#include "app/framework/cmframes.h"
#include "app/framework/shelltreenotify.h"

#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QMimeData;

namespace app {

class TFileTree;

class TShellTreeFrame : public TCommonLayoutFrame {
public:
    explicit TShellTreeFrame(QWidget* Owner = nullptr);
    ~TShellTreeFrame() override;

    // "Desktop\ShellTree": "Path" is the selected folder, cut to its first 1024 UTF-8 bytes (never
    // inside a character); a tree without a current folder leaves the stored one. Load restores it
    // only when the program was started without arguments: an argument names the folder to show
    // instead. Without a stored folder (a first start) the tree opens the user's pictures folder.
    void Save(common::IXMLIni& Ini) override;
    void Load(common::IXMLIni& Ini) override;

    // Browses to the folder; focuses the first node when afterwards none is focused.
    void HandleShellTreePath(common::TMessageBus2* Sender, const TShellTreePath& Msg);
    // Browses to the path of the latest request 100 ms after each request.
    void RequestShellTreePathDelay(common::TMessageBus2* Sender, const TShellTreePathDelay& Msg);
    // Reads the whole tree again, keeping the open folders and the selection.
    void RequestShellTreeRefresh(common::TMessageBus2* Sender);
    // Loads and announces the selected folder again.
    void RequestShellFolderRefresh(common::TMessageBus2* Sender);

    // The image files of the last drop and the folder (ending in "/") it landed on.
    const QStringList& DroppedFiles() const { return FDroppedFiles; }
    const QString& DroppedPath() const { return FDroppedPath; }

    TFileTree* View = nullptr;
    QMenu* pmTreeDrop = nullptr;
    QAction* miDropCopy = nullptr;
    QAction* miDropMove = nullptr;

    // "Copy" and "Move" of the drop menu: the dropped files into the dropped-on folder, on a
    // worker thread (filedropcopy.h); the result is the run, gone once its outcome is shown.
    QObject* DropCopy();
    QObject* DropMove();

    // Whether any folder tree exists (one that would load a folder it is sent to).
    static bool AnyExists();

    static constexpr int MaxStoredPathBytes = 1024;
    // The first MaxBytes bytes of Path's UTF-8 form, shortened to end on a whole character.
    static QString CutToUtf8Bytes(const QString& Path, int MaxBytes);

private:
    void SelectionChange();
    void LoadSelectedFolder();
    void PathDelayTimer(void* Sender);
    bool DropFiles(const QMimeData& Data, const QString& Folder, const QPoint& GlobalPos);

    QStringList FDroppedFiles;
    QString FDroppedPath;
    QString FDelayPath;
    bool FDelayPending = false;  // FDelayPath is still to be browsed to
    bool FInSelectionChange = false;
    bool FSelectionPending = false;
    bool FRefreshing = false;
};

} // namespace app
