#pragma once
// The browse page: the folder tree on the left and, beside a splitter, the thumbnail list of the
// folder chosen there, with a strip of tool tabs above it and a status strip with the size slider
// below it. The page owns the thumbnail collection of its folder, a file store, the pictures of the
// checked items and the list.
//
// A folder announced by the tree (TShellTreeNotify) reloads everything unless it is the folder shown
// and nothing was modified; the list shows each entry at once and the pictures as the thumbnail
// engine delivers them (quick ones first, then final ones). Scrolling moves the items in sight to the
// front of the engine's queue; a double click opens a folder in the tree or asks for the viewer
// (TFileNotify). The slider changes the thumbnail height 200 ms after it last moved: the collection
// is made anew for the new height's cache table, so no picture of another height is ever shown.
// Settings live under "desktop\browse".
//
// The commands work on the marked files, every item that is checked or selected (SelectedFiles):
// the clipboard in the file managers' formats, copy or move into a chosen folder, delete into the
// trash, checks, view styles, sorting, whether folders are listed, and dragging the files out to
// other programs. Commands that change the folder's content mark the page modified and have the
// tree announce the folder again, which reloads the list.
//
// A concrete page writes the status text (UpdateInfo) and registers itself as a layout.
#include "app/browse/dragimage.h"
#include "app/framework/cmframes.h"
#include "app/framework/filenotify.h"
#include "app/framework/shelltreenotify.h"
#include "app/listview/xviewinfo.h"
#include "app/thumbnails/thumbnails.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class QTabWidget;
class QToolButton;
class QAction;
class QDrag;
class QMimeData;

namespace app {

class TCheckedThumbnails;
class TEasyItem;
class TFileStore;
struct TFileUpdateNotify;
class TShellTreeFrame;
class TxView;

class TLayoutBrowseFrame : public TCommonLayoutFrame {
public:
    // Makes the page's folder tree (owned by the page); empty: a page without a tree.
    using TShellTreeClass = std::function<TShellTreeFrame*(QWidget* Owner)>;

    TLayoutBrowseFrame(QWidget* Owner, const TShellTreeClass& TreeClass, TxThumbnailClass ThumbnailClass);
    ~TLayoutBrowseFrame() override;

    // "desktop\browse": "ShellTreeWidth", "ThumbnailSize", "SortStyle", "SortDirection", "SortGroup";
    // then the tree's own settings.
    void Save(common::IXMLIni& Ini) override;
    void Load(common::IXMLIni& Ini) override;

    // Writes the status text; called after every change of the items, the selection or the checks.
    virtual void UpdateInfo() = 0;

    // ---- Bus handlers --------------------------------------------------------------------------
    void HandleShellTreeNotify(common::TMessageBus2* Sender, const TShellTreeNotify& Msg);
    // Loads the folder into the project and shows it at once, before the tree gets there.
    void RequestShellTreePathDelay(common::TMessageBus2* Sender, const TShellTreePathDelay& Msg);
    void RequestFileModified(common::TMessageBus2* Sender, const TFileModifiedNotify& Msg);
    void RequestFocusFile(common::TMessageBus2* Sender, const TFocusFileNotify& Msg);
    // The store filled a record's columns.
    void RequestFileUpdate(common::TMessageBus2* Sender, const TFileUpdateNotify& Msg);
    void RequestSelectFile(common::TMessageBus2* Sender, const TSelectFileNotify& Msg);
    void RequestFullScreen(common::TMessageBus2* Sender);
    void RequestThumbnailSize(common::TMessageBus2* Sender, const TThumbnailSizeNotify& Msg);

    // ---- Operations of the page's commands ----------------------------------------------------
    // The first item, in item order, whose file name equals FileName exactly; nullptr when none.
    TEasyItem* FindItem(const QString& FileName) const;
    // The file names of every checked or selected item, in item order.
    QStringList SelectedFiles() const;
    // The project's file list becomes the visible items' files in display order, so that the
    // viewer steps through them in the order the list shows.
    void UpdateProjectFiles();
    // The slider's thumbnail height: position x 16 + 64 (64 to 272).
    int TrackThumbnailSize() const;
    // The file name of the entry's thumbnail; empty for an item without one.
    static QString ItemFileName(const TEasyItem* Item);

    // ---- Commands on the marked files ----------------------------------------------------------
    // The marked items (checked or selected) in item order: what every command acts on.
    std::vector<TEasyItem*> MarkedItems() const;
    // Copy and Cut: the marked files on the clipboard.
    void CopyToClipboard(bool Cut);
    // Copy to... and Move to...: asks for a folder (ChooseFolder) and starts the run there; after a
    // move the folder is reloaded. The run's object (it deletes itself once done); nullptr when
    // nothing is marked or the choice was cancelled.
    QObject* CopyOrMoveTo(bool Move);
    // Delete: asks once ("DeleteConfirm" box, not blocking), then moves the files marked at the
    // time of asking into the trash and reloads the folder.
    void miDeleteClick();
    // Every selected item takes the check state Checked.
    void CheckSelected(bool Checked);
    // The popup's "Check": the selection takes the opposite of its first item's check state.
    void miViewCheckClick();
    void btnSelectAllClick();
    // "List" (report view) or "Thumbnails".
    void btnViewStyleClick(bool List);
    // "Show folders" toggled: the project lists sub-folders or not, and the folder is reloaded.
    void btnShowFoldersClick();
    // "E-Mail": the marked files to the e-mail dialog.
    void btnEMailClick();

    // ---- Dragging the marked files out ---------------------------------------------------------
    // The data of the drag: the marked files as URLs.
    QMimeData* NewDragMimeData() const;
    // Copy, move and link when the drag started with the right button or with Ctrl down, else move.
    static Qt::DropActions DragActions(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
    // The picture of the drag started at P (viewport coordinates of the list).
    TDragImage DragImage(QPoint P, QRandomGenerator& Random) const;
    // The list's drag start: builds and runs the drag (RunDrag), then reloads the folder.
    void ViewOLEDragStart(TEasyItem* Item, Qt::MouseButton Button);

    // Asks for the destination folder, opening in StartFolder; empty when cancelled. Tests replace it.
    std::function<QString(QWidget* Parent, const QString& Caption, const QString& StartFolder)> ChooseFolder;
    // Runs the drag with the allowed actions and answers what the target did. Tests replace it.
    std::function<Qt::DropAction(QDrag& Drag, Qt::DropActions Allowed)> RunDrag;

    // "Name" and "Date" sort buttons, and the buttons following the list's sort settings.
    void btnSortNameClick();
    void btnSortDateClick();
    void UpdateSortButtons();
    // The picture a sort button shows: 2 ascending, 3 descending, 5 grouped by day (date only).
    int SortNameImage() const { return FSortNameImage; }
    int SortDateImage() const { return FSortDateImage; }

    TxThumbnails& Thumbnails() const { return *FThumbnails; }
    TCheckedThumbnails& Checked() const { return *FChecked; }
    TFileStore* Store() const { return FStore.get(); }
    bool Modified() const { return FModified; }
    int LastVisible() const { return FLastVisible; }
    // The folder shown (with a trailing "/"); empty before the first and after a size change.
    const QString& LastFolder() const { return FLastPIDL; }

    // The caption of an entry: a folder's name followed by "/", otherwise the file name.
    static QString EntryCaption(const QString& Path);
    // A file written less than three days before Today's midnight is new; a folder (date 0) never.
    static bool IsNewEntry(platform::TDateTime Today, platform::TDateTime FileDate);
    // The slider position of a thumbnail size, and back.
    static int SizeToPosition(int Size) { return (Size - 64) / 16; }
    static int PositionToSize(int Position) { return Position * 16 + 64; }

    static constexpr int DefaultTreeWidth = 200;
    static constexpr int DefaultThumbnailSize = 256;
    static constexpr int ZoomDelayMs = 200;

    TShellTreeFrame* ShellTreeFrame = nullptr;
    QSplitter* sp1 = nullptr;
    QFrame* pnBrowse = nullptr;
    QFrame* pnThumbnail = nullptr;
    QLabel* lblInfo = nullptr;
    QSlider* trackThumb = nullptr;
    QTabWidget* pgToolbar = nullptr;
    QToolButton *btnList = nullptr, *btnThumbnails = nullptr;
    QLabel* lbSortBy = nullptr;
    QToolButton *btnSortName = nullptr, *btnSortDate = nullptr, *btnShowFolders = nullptr;
    QToolButton *btnCopy = nullptr, *btnCut = nullptr, *btnCopyTo = nullptr, *btnMoveTo = nullptr,
                *btnDelete = nullptr;
    QToolButton *btnSelectAll = nullptr, *btnCheck = nullptr, *btnUncheck = nullptr;
    QToolButton* btnRename = nullptr;
    QToolButton* btnEMail = nullptr;
    QMenu* pmView = nullptr;
    QAction *miViewCheck = nullptr, *miCopy = nullptr, *miCut = nullptr, *miDelete = nullptr;
    TxView* View = nullptr;

protected:
    // The files shown were changed: the next announcement of the folder reloads it.
    void MarkModified() { FModified = true; }
    // Files a run of the page is placing under new names (old name to new name), until cleared: a
    // checked file that a reload no longer finds hands its check to its new name.
    void SetRenamedFiles(QHash<QString, QString> Renamed) { FRenamed = std::move(Renamed); }
    // A tab of the tool strip, and a button on it.
    QWidget* AddToolTab(const QString& Caption);
    QToolButton* AddToolButton(QWidget* Tab, const QString& Caption);

private:
    void BuildForm();
    void ConnectCommands();
    void DeleteFiles(const QStringList& Files);
    // The folder's content changed: reloaded at the tree's next announcement, which is asked for.
    void FolderContentChanged();
    void Reload(const QString& Folder, bool NewCollection);
    void SaveCheckedItems();
    void RestoreCheckedItems();
    void StartReading();
    // Sorts (and regroups) the items; the project's file list follows the new order.
    void SortEntries();

    void ViewDrawImage(QPainter& Painter, const QRect& R, TxViewInfo& Info);
    void ViewScroll();
    void ViewScrollEnd();
    void ViewDblClick();
    void ViewItemCheckChange(TEasyItem* Item);
    // Pictures: a delivery of pictures (else of captions).
    void ThumbnailsUpdate(const IThumbnailList& List, bool Pictures);
    void ThumbnailsEndUpdateInfo();
    void CheckedBitmapReady(const std::vector<const void*>& Items);
    void trackThumbChange();
    void ThumbnailsZoomChanged(void* Sender);

    std::unique_ptr<TxThumbnails> FThumbnails;
    int FLastVisible = 0;
    bool FModified = false;
    std::unique_ptr<TCheckedThumbnails> FChecked;
    // Only during a reload: the checked items' files with copies of their checked pictures.
    std::vector<std::pair<QString, std::unique_ptr<imaging::TIEBitmap>>> FCheckedData;
    QHash<QString, QString> FRenamed;
    QString FLastPIDL;
    std::unique_ptr<TFileStore> FStore;
    bool FSliderAttached = true;
    // The viewer this page asked for is open (it runs modally inside ViewDblClick, which reads
    // again once it has closed): a reload meanwhile leaves it the processor.
    bool FViewerOpen = false;
    int FSortNameImage = 2;
    int FSortDateImage = 5;
    QString FLastDestination;  // of Copy to... and Move to...
};

} // namespace app
