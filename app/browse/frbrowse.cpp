#include "app/browse/frbrowse.h"

#include "Common/fileutils.h"
#include "Common/xmlini.h"
#include "app/browse/frbrowsepicture.h"
#include "app/browse/frfoldertree.h"
#include "app/browse/sharingcommands.h"
#include "app/browse/toolrowlayout.h"
#include "app/filestore/filestore.h"
#include "app/framework/filestorenotify.h"
#include "app/listview/xview.h"
#include "app/project/dmproject.h"
#include "app/thumbnails/checkedthumbnails.h"
#include "imaging/container/iebitmap.h"
#include "platform/ui/gettext.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace app {

namespace {

const QString kBrowseKey = QStringLiteral("desktop\\browse");
const QString kZoomTimer = QStringLiteral("ThumbnailsZoomChanged");
constexpr int kButtonWidth = 100, kButtonHeight = 25;
constexpr int kStatusHeight = 34;
constexpr int kSliderMax = 13, kSliderDefault = 12;

QString Tr(const char* Text) {
    return platform::GetText(QString::fromUtf8(Text));
}

// A checked item's picture is its thumbnail with the check mark on it, as large as the thumbnail:
// the list's picture box is wider than tall (the slider gives its height), so its longer side.
int CheckedPictureSize(const TxView& View) {
    const QSize box = View.ThumbnailSize();
    return std::max(box.width(), box.height());
}

TxThumbnail* ThumbOf(const TEasyItem* Item) {
    const TxViewInfo* info = TxView::InfoOf(Item);
    return info ? info->Data : nullptr;
}

// The pictures of the sort buttons: 2 ascending, 3 descending, 5 grouped by day.
QIcon SortIcon(int Image) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 220, 220));
    if (Image == 5) {
        // Day bands: a calendar-like stack of three rows.
        for (int row = 0; row < 3; ++row) p.drawRect(2, 2 + row * 5, 12, 3);
    } else {
        QPainterPath arrow;
        if (Image == 2) {
            arrow.moveTo(8, 2), arrow.lineTo(14, 10), arrow.lineTo(2, 10);
        } else {
            arrow.moveTo(2, 6), arrow.lineTo(14, 6), arrow.lineTo(8, 14);
        }
        arrow.closeSubpath();
        p.drawPath(arrow);
    }
    p.end();
    return QIcon(pixmap);
}

// The thumbnail collection's lock for one scope.
class TCollectionLock {
public:
    explicit TCollectionLock(TxThumbnails& Thumbnails) : FThumbnails(Thumbnails) { FThumbnails.Lock(); }
    ~TCollectionLock() { FThumbnails.Unlock(); }
    TCollectionLock(const TCollectionLock&) = delete;
    TCollectionLock& operator=(const TCollectionLock&) = delete;

private:
    TxThumbnails& FThumbnails;
};

} // namespace

// ---- Creation ---------------------------------------------------------------------------------

TLayoutBrowseFrame::TLayoutBrowseFrame(QWidget* Owner, const TShellTreeClass& TreeClass,
                                       TxThumbnailClass ThumbnailClass)
    : TCommonLayoutFrame(Owner) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sp1 = new QSplitter(Qt::Horizontal, this);
    sp1->setObjectName(QStringLiteral("sp1"));
    sp1->setChildrenCollapsible(false);
    layout->addWidget(sp1);
    if (TreeClass) {
        ShellTreeFrame = TreeClass(sp1);
        sp1->addWidget(ShellTreeFrame);
    }
    if (FileStoreClass) FStore = FileStoreClass(QStringLiteral("store"));

    BuildForm();
    TProjectData* project = ProjectData();
    if (project) project->SetButtonAppearance(*this);
    pgToolbar->setCurrentIndex(0);
    FModified = false;
    FChecked = std::make_unique<TCheckedThumbnails>();

    View = new TxView(pnBrowse);
    View->setObjectName(QStringLiteral("View"));
    static_cast<QVBoxLayout*>(pnBrowse->layout())->insertWidget(1, View, 1);
    View->SetView(elsThumbnail);
    View->Ratio = project ? project->ThumbnailRatio() : 1.5;
    View->SetThumbnailSize(DefaultThumbnailSize);
    View->SetStore(FStore.get());
    View->Selection().MultiSelect = true;
    View->Selection().EnableDragSelect = true;
    // Shift selects the run of items from the anchor in display order, as file browsers do, not
    // the rectangle of cells between the two.
    View->Selection().RectSelect = false;
    View->Selection().AlphaBlend = true;
    View->Selection().AlphaBlendSelRect = true;
    View->SetShowGroupMargins(true);
    View->SetGroupStyle(TxViewGroupStyle::vgsDate);
    View->Sort().SetAutoRegroup(true);
    View->OnDrawImage = [this](TxView*, QPainter& Painter, const QRect& R, TxViewInfo& Info) {
        ViewDrawImage(Painter, R, Info);
    };
    View->OnScroll = [this](int, int) { ViewScroll(); };
    View->OnScrollEnd = [this](TEasyScrollbarDir) { ViewScrollEnd(); };
    View->OnDblClick = [this](TEasyItem*, Qt::MouseButton) { ViewDblClick(); };
    // Return opens a folder's tile, as a double click does.
    View->OnKeyPress = [this](QKeyEvent* Event) {
        if ((Event->key() != Qt::Key_Return && Event->key() != Qt::Key_Enter) ||
            (Event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        TEasyItem* item = View->Selection().FocusedItem();
        if (!item || !TxView::InfoOf(item)->IsFolder) return false;
        ViewDblClick();
        return true;
    };
    View->OnItemCheckChange = [this](TEasyItem* Item) { ViewItemCheckChange(Item); };
    View->OnItemSelectionsChanged = [this] { UpdateInfo(); };
    View->OnContextMenu = [this](const QPoint& GlobalPos, TEasyItem*) { pmView->popup(GlobalPos); };
    View->DragManager().Enabled = true;
    View->OnItemDragStart = [this](TEasyItem* Item, Qt::MouseButton Button) { ViewOLEDragStart(Item, Button); };
    ConnectCommands();

    FThumbnails = std::make_unique<TxThumbnails>(std::move(ThumbnailClass), project);
    FThumbnails->Options().Width = View->ThumbnailSize().width();
    FThumbnails->Options().Height = View->ThumbnailSize().height();
    FThumbnails->OnUpdate = [this](TxThumbnails*, const IThumbnailList& List) { ThumbnailsUpdate(List, true); };
    FThumbnails->OnUpdateInfo = [this](TxThumbnails*, const IThumbnailList& List) { ThumbnailsUpdate(List, false); };
    FThumbnails->OnEndUpdateInfo = [this](TxThumbnails*) { ThumbnailsEndUpdateInfo(); };

    FChecked->SetThumbnailSize(CheckedPictureSize(*View));
    FChecked->OnBitmapReady = [this](TCheckedThumbnails*, const std::vector<TCheckedItem>& Items) {
        CheckedBitmapReady(Items);
    };
    FChecked->Thumbnail = [](TCheckedItem Item) -> std::unique_ptr<imaging::TIEBitmap> {
        TxThumbnail* thumb = ThumbOf(static_cast<const TEasyItem*>(Item));
        imaging::TIEBitmap* picture = thumb ? thumb->Image() : nullptr;
        if (!picture) return nullptr;
        auto copy = std::make_unique<imaging::TIEBitmap>();
        copy->Assign(picture);
        return copy;
    };
    FChecked->IsChecked = [](TCheckedItem Item) { return static_cast<const TEasyItem*>(Item)->Checked(); };

    Subscribe<TShellTreeNotify>(&TLayoutBrowseFrame::HandleShellTreeNotify);
    Subscribe<TShellTreePathDelay>(&TLayoutBrowseFrame::RequestShellTreePathDelay);
    Subscribe<TFileModifiedNotify>(&TLayoutBrowseFrame::RequestFileModified);
    Subscribe<TFocusFileNotify>(&TLayoutBrowseFrame::RequestFocusFile);
    Subscribe<TSelectFileNotify>(&TLayoutBrowseFrame::RequestSelectFile);
    Subscribe<TFullScreenNotify>(&TLayoutBrowseFrame::RequestFullScreen);
    Subscribe<TThumbnailSizeNotify>(&TLayoutBrowseFrame::RequestThumbnailSize);
    Subscribe<TFileUpdateNotify>(&TLayoutBrowseFrame::RequestFileUpdate);
}

TLayoutBrowseFrame::~TLayoutBrowseFrame() {
    DropClient();
    // The list outlives this destructor (a child widget): nothing of it may call back in here.
    View->OnDrawImage = nullptr;
    View->OnScroll = nullptr;
    View->OnScrollEnd = nullptr;
    View->OnDblClick = nullptr;
    View->OnKeyPress = nullptr;
    View->OnItemCheckChange = nullptr;
    View->OnItemSelectionsChanged = nullptr;
    View->OnContextMenu = nullptr;
    View->OnItemDragStart = nullptr;
    QObject::disconnect(trackThumb, nullptr, this, nullptr);
    View->ClearItems();
    FChecked.reset();
    FThumbnails.reset();
    View->SetStore(nullptr);
    FStore.reset();
}

QWidget* TLayoutBrowseFrame::AddToolTab(const QString& Caption) {
    auto* tab = new QWidget(pgToolbar);
    auto* row = new TToolRowLayout(tab);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    pgToolbar->addTab(tab, Caption);
    return tab;
}

QToolButton* TLayoutBrowseFrame::AddToolButton(QWidget* Tab, const QString& Caption) {
    auto* button = new QToolButton(Tab);
    button->setText(Caption);
    // At least the strip's usual button size, wider for a longer caption (translations are).
    button->setMinimumSize(kButtonWidth, kButtonHeight);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    static_cast<TToolRowLayout*>(Tab->layout())->insertWidget(-1, button);
    return button;
}

void TLayoutBrowseFrame::BuildForm() {
    pnBrowse = new QFrame(sp1);
    pnBrowse->setObjectName(QStringLiteral("pnBrowse"));
    sp1->addWidget(pnBrowse);
    if (ShellTreeFrame) {
        sp1->setStretchFactor(0, 0);
        sp1->setStretchFactor(1, 1);
        sp1->setSizes({DefaultTreeWidth, 1});
    }
    auto* column = new QVBoxLayout(pnBrowse);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pgToolbar = new QTabWidget(pnBrowse);
    pgToolbar->setObjectName(QStringLiteral("pgToolbar"));
    // A narrow window wraps the row of buttons (the strip grows by a row) rather than being held
    // wide by it or cutting it.
    QSizePolicy toolbarPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    toolbarPolicy.setHeightForWidth(true);
    pgToolbar->setSizePolicy(toolbarPolicy);
    column->addWidget(pgToolbar);

    QWidget* viewTab = AddToolTab(Tr("View"));
    btnList = AddToolButton(viewTab, Tr("List"));
    btnThumbnails = AddToolButton(viewTab, Tr("Thumbnails"));
    lbSortBy = new QLabel(Tr("Sort by:"), viewTab);
    static_cast<TToolRowLayout*>(viewTab->layout())->insertWidget(-1, lbSortBy);
    btnSortName = AddToolButton(viewTab, Tr("Name"));
    btnSortDate = AddToolButton(viewTab, Tr("Date"));
    btnShowFolders = AddToolButton(viewTab, Tr("Show folders"));
    for (QToolButton* b : {btnList, btnThumbnails, btnSortName, btnSortDate, btnShowFolders}) b->setCheckable(true);
    btnThumbnails->setChecked(true);
    btnShowFolders->setChecked(true);
    btnSortDate->setChecked(true);
    btnSortName->setIcon(SortIcon(FSortNameImage));
    btnSortDate->setIcon(SortIcon(FSortDateImage));
    QObject::connect(btnSortName, &QToolButton::clicked, this, [this] { btnSortNameClick(); });
    QObject::connect(btnSortDate, &QToolButton::clicked, this, [this] { btnSortDateClick(); });

    QWidget* fileTab = AddToolTab(Tr("File"));
    btnCopy = AddToolButton(fileTab, Tr("Copy"));
    btnCut = AddToolButton(fileTab, Tr("Cut"));
    btnCopyTo = AddToolButton(fileTab, Tr("Copy to..."));
    btnMoveTo = AddToolButton(fileTab, Tr("Move to..."));
    btnDelete = AddToolButton(fileTab, Tr("Delete"));
    QWidget* selectionTab = AddToolTab(Tr("Selection"));
    btnSelectAll = AddToolButton(selectionTab, Tr("Select all"));
    btnCheck = AddToolButton(selectionTab, Tr("Check selected"));
    btnUncheck = AddToolButton(selectionTab, Tr("Uncheck selected"));
    QWidget* toolsTab = AddToolTab(Tr("Tools"));
    btnRename = AddToolButton(toolsTab, Tr("Rename"));
    QWidget* internetTab = AddToolTab(Tr("Internet"));
    btnEMail = AddToolButton(internetTab, Tr("E-Mail"));
    // Renaming belongs to the concrete page; e-mail has a button when the program can send.
    btnRename->setEnabled(false);
    btnEMail->setVisible(static_cast<bool>(SharingCommands().SendEMail));

    pmView = new QMenu(this);
    miViewCheck = pmView->addAction(Tr("Check"));
    miViewCheck->setShortcut(QKeySequence(Qt::Key_Space));
    pmView->addSeparator();
    miCopy = pmView->addAction(Tr("Copy"));
    miCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    miCut = pmView->addAction(Tr("Cut"));
    miCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    miDelete = pmView->addAction(Tr("Delete"));
    miDelete->setShortcut(QKeySequence(Qt::Key_Delete));

    pnThumbnail = new QFrame(pnBrowse);
    pnThumbnail->setObjectName(QStringLiteral("pnThumbnail"));
    pnThumbnail->setFixedHeight(kStatusHeight);
    pnThumbnail->setAutoFillBackground(true);
    QPalette palette = pnThumbnail->palette();
    palette.setColor(QPalette::Window, QColor(64, 64, 64));  // the desktop's dark 3-D shadow
    pnThumbnail->setPalette(palette);
    auto* status = new QHBoxLayout(pnThumbnail);
    status->setContentsMargins(16, 5, 8, 5);
    lblInfo = new QLabel(QStringLiteral("   "), pnThumbnail);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    QFont infoFont(QStringLiteral("Tahoma"));
    infoFont.setPixelSize(13);
    lblInfo->setFont(infoFont);
    lblInfo->setStyleSheet(QStringLiteral("color: white;"));
    status->addWidget(lblInfo, 1);
    trackThumb = new QSlider(Qt::Horizontal, pnThumbnail);
    trackThumb->setObjectName(QStringLiteral("trackThumb"));
    trackThumb->setFixedSize(194, 24);
    trackThumb->setRange(0, kSliderMax);
    trackThumb->setValue(kSliderDefault);
    trackThumb->setPageStep(1);
    trackThumb->setTickPosition(QSlider::NoTicks);
    status->addWidget(trackThumb);
    QObject::connect(trackThumb, &QSlider::valueChanged, this, [this] { trackThumbChange(); });
    column->addWidget(pnThumbnail);
}

// ---- Settings ---------------------------------------------------------------------------------

void TLayoutBrowseFrame::Save(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Save(Ini);
    if (Ini.OpenKey(kBrowseKey, true)) {
        if (ShellTreeFrame) Ini.WriteInteger(QStringLiteral("ShellTreeWidth"), ShellTreeFrame->width());
        Ini.WriteInteger(QStringLiteral("ThumbnailSize"), TrackThumbnailSize());
        Ini.WriteInteger(QStringLiteral("SortStyle"), View->SortStyle() == TxViewSortStyle::vssName ? 1 : 0);
        Ini.WriteInteger(QStringLiteral("SortDirection"), static_cast<int>(View->SortDirection()));
        Ini.WriteBool(QStringLiteral("SortGroup"), View->Sort().AutoRegroup());
    }
    if (ShellTreeFrame) ShellTreeFrame->Save(Ini);
}

void TLayoutBrowseFrame::Load(common::IXMLIni& Ini) {
    TCommonLayoutFrame::Load(Ini);
    // The slider moves to the stored size without starting the delayed zoom: the zoom runs at once.
    FSliderAttached = false;
    try {
        if (Ini.OpenKey(kBrowseKey, false)) {
            if (ShellTreeFrame) {
                const int width = Ini.ReadInteger(QStringLiteral("ShellTreeWidth"), ShellTreeFrame->width());
                QList<int> sizes = sp1->sizes();
                if (width > 0 && sizes.size() == 2) {
                    sizes[1] = std::max(1, sizes[0] + sizes[1] - width);
                    sizes[0] = width;
                    sp1->setSizes(sizes);
                }
            }
            const int size = Ini.ReadInteger(QStringLiteral("ThumbnailSize"), DefaultThumbnailSize);
            common::MessageBus().Send(TThumbnailSizeNotify{size});
            ThumbnailsZoomChanged(nullptr);
            View->BeginUpdate();
            View->SetSortStyle(Ini.ReadInteger(QStringLiteral("SortStyle"), 0) == 1 ? TxViewSortStyle::vssName
                                                                                       : TxViewSortStyle::vssDate);
            const int direction = Ini.ReadInteger(QStringLiteral("SortDirection"), esdAscending);
            View->SetSortDirection(direction == esdDescending ? esdDescending
                                   : direction == esdNone     ? esdNone
                                                              : esdAscending);
            const bool regroup = Ini.ReadBool(QStringLiteral("SortGroup"), true);
            View->Sort().SetAutoRegroup(regroup);
            SortEntries();
            UpdateSortButtons();
            View->EndUpdate();
        }
    } catch (...) {
        FSliderAttached = true;
        throw;
    }
    FSliderAttached = true;
    if (ShellTreeFrame) ShellTreeFrame->Load(Ini);
}

// ---- Folder notification ----------------------------------------------------------------------

void TLayoutBrowseFrame::HandleShellTreeNotify(common::TMessageBus2*, const TShellTreeNotify& Msg) {
    if (Msg.FPath == FLastPIDL && !FModified) {
        // The tree has loaded the folder into the project again, in the folder's own order: the
        // viewer is to step through it in the order shown.
        UpdateProjectFiles();
        return;
    }
    Reload(Msg.FPath, false);
}

void TLayoutBrowseFrame::RequestShellTreePathDelay(common::TMessageBus2*, const TShellTreePathDelay& Msg) {
    const QFileInfo info(Msg.Value);
    if (!info.isDir()) return;  // the tree reports what it cannot browse to; nothing to show here
    const QString folder = common::IncludeTrailingSlash(info.canonicalFilePath());
    if (TProjectData* project = ProjectData()) project->LoadItem(folder);
    HandleShellTreeNotify(&common::MessageBus(), TShellTreeNotify::Create(folder));
}

void TLayoutBrowseFrame::Reload(const QString& Folder, bool NewCollection) {
    FLastPIDL = Folder;
    FModified = false;
    FThumbnails->Stop(0);
    SaveCheckedItems();
    FChecked->Clear();

    TProjectData* project = ProjectData();
    common::TFileList none;
    common::TFileList& files = project ? project->Files() : none;
    View->BeginUpdate();
    View->ClearItems();
    // A new height has its own cache table: no thumbnail of the old one may keep its row.
    if (NewCollection) FThumbnails->Clear();
    FThumbnails->Load(files);
    // The store leaves each entry's record number in the file list; entries are matched by name,
    // since the collection keeps the order of the thumbnails it had.
    QHash<QString, int> recNos;
    if (FStore) {
        FStore->LoadFileList(files);
        recNos.reserve(files.Count());
        for (int i = 0; i < files.Count(); ++i)
            recNos.insert(files.GetPath(i), static_cast<int>(files.GetInfo(i, QStringLiteral("recno"))));
    }
    const platform::TDateTime today = std::floor(platform::Now());
    for (int i = 0; i < FThumbnails->Count(); ++i) {
        TxThumbnail* thumb = FThumbnails->GetImage(i);
        const QString& name = thumb->FileName();
        const bool folder = name.endsWith(u'/');
        // A folder has no date: it stands in the group of folders.
        TxViewInfo* info = View->Add(EntryCaption(name), folder ? 0 : thumb->GetDate());
        info->Data = thumb;
        info->RecNo = recNos.value(name, 0);
        info->State.New = IsNewEntry(today, folder ? 0 : common::GetFileDate(name));
        thumb->Data = info;
    }
    RestoreCheckedItems();
    SortEntries();
    if (View->View() == elsReport) View->FitColumnsToText();
    View->EndUpdate();

    UpdateInfo();
    // Whichever window is in front (a box telling of a run's failures opens just before the reload
    // it causes, and without a window manager nothing brings this window in front again): every
    // entry gets its picture, date and group now. Only the viewer this page opened holds the
    // reading back until it closes, when the page reads anyway.
    if (!FViewerOpen) StartReading();
    ViewScrollEnd();
}

void TLayoutBrowseFrame::SortEntries() {
    View->BeginUpdate();
    if (View->Sort().AutoRegroup()) {
        // Setting the day groups again re-sorts the groups.
        if (View->GroupStyle() == TxViewGroupStyle::vgsDate) View->SetGroupStyle(TxViewGroupStyle::vgsDate);
    } else if (View->GroupCount() > 0) {
        // Without regrouping every entry stands in one plain group: none is left under the band of a
        // day it does not belong to.
        const TxViewGroupStyle style = View->GroupStyle();
        for (int i = 0; i < View->GroupCount(); ++i) View->Groups(i)->SetKey(std::numeric_limits<int64_t>::min());
        View->SetGroupStyle(TxViewGroupStyle::vgsNone);
        View->Sort().ReGroup();
        View->SetGroupStyle(style);
        View->Sort().SetAutoRegroup(false);
    }
    View->Sort().SortAll();
    View->EndUpdate();
    // Every new order of the list is the order the viewer and the slide show step through.
    UpdateProjectFiles();
}

void TLayoutBrowseFrame::StartReading() {
    if (!FThumbnails->ImageTable()) return;
    FThumbnails->Stop(0);
    FThumbnails->ReadImages();
}

// ---- Checks across a reload -------------------------------------------------------------------

void TLayoutBrowseFrame::SaveCheckedItems() {
    FCheckedData.clear();
    FChecked->Stop();
    for (TEasyItem* item : View->CheckManager().CheckedToArray()) {
        std::unique_ptr<imaging::TIEBitmap> copy;
        if (imaging::TIEBitmap* picture = FChecked->Get(item)) {
            copy = std::make_unique<imaging::TIEBitmap>();
            copy->Assign(picture);
        }
        FCheckedData.emplace_back(ItemFileName(item), std::move(copy));
    }
}

void TLayoutBrowseFrame::RestoreCheckedItems() {
    View->BeginUpdate();
    for (auto& [name, picture] : FCheckedData) {
        TEasyItem* item = FindItem(name);
        // A file renamed by the page's own run is listed under its new name only.
        if (!item)
            if (const auto renamed = FRenamed.constFind(name); renamed != FRenamed.cend()) item = FindItem(*renamed);
        if (!item) continue;
        if (picture) FChecked->Add(item, std::move(picture));
        item->SetChecked(true);
    }
    FCheckedData.clear();
    View->EndUpdate();
}

// ---- Events of the list -----------------------------------------------------------------------

void TLayoutBrowseFrame::ViewDrawImage(QPainter& Painter, const QRect& R, TxViewInfo& Info) {
    TxThumbnail* thumb = Info.Data;
    if (!thumb) return;
    const TThumbnailState state = thumb->State();
    if (state != TThumbnailState::tsLowQuality && state != TThumbnailState::tsLoaded) {
        DrawPictureStateText(Painter, R, state);
        return;
    }
    imaging::TIEBitmap* picture = Info.Item() && Info.Item()->Checked() ? FChecked->Get(Info.Item()) : nullptr;
    // A checked item whose checked picture is still being made shows its plain picture meanwhile.
    if (!picture) picture = thumb->Image();
    if (picture) DrawPictureCentred(Painter, R, *picture);
    // A quick picture in sight is finished right after the items in sight.
    if (state == TThumbnailState::tsLowQuality) FThumbnails->MoveIndex(*thumb, FLastVisible);
}

void TLayoutBrowseFrame::ViewScroll() {
    // While a bar is dragged the scroll end does the work once.
    if (QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)) return;
    ViewScrollEnd();
}

void TLayoutBrowseFrame::ViewScrollEnd() {
    const std::vector<TEasyItem*> inSight = View->ItemsInView();
    TCollectionLock lock(*FThumbnails);
    // From the last item in sight to the first, each to the front: the first is taken first and the
    // rest follow in display order.
    int moved = 0;
    for (auto it = inSight.rbegin(); it != inSight.rend(); ++it) {
        if (TxThumbnail* thumb = ThumbOf(*it)) {
            FThumbnails->MoveFirst(*thumb);
            ++moved;
        }
    }
    FLastVisible = moved;
    if (!inSight.empty())
        if (TxThumbnail* last = ThumbOf(inSight.back())) FThumbnails->MoveFirst(*last);
}

void TLayoutBrowseFrame::ViewDblClick() {
    TEasyItem* item = View->Selection().FocusedItem();
    TxThumbnail* thumb = ThumbOf(item);
    if (!thumb) return;
    FThumbnails->Stop(0);
    QPointer<TLayoutBrowseFrame> alive(this);
    if (TxView::InfoOf(item)->IsFolder) {
        const QString shown = FLastPIDL;
        QString path = thumb->FileName();
        if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
        common::MessageBus().Send(TShellTreePath{path});
        // The tree could not go there: the folder shown goes on loading.
        if (alive && FLastPIDL == shown) StartReading();
        return;
    }
    QStringList checked;
    for (TEasyItem* c : View->CheckManager().CheckedToArray()) checked << ItemFileName(c);
    TFileNotify msg = TFileNotify::Create(thumb->FileName(), CheckedFilesText(checked));
    {
        FViewerOpen = true;
        const auto closed = qScopeGuard([&] {
            if (alive) FViewerOpen = false;
        });
        common::MessageBus().DoSend(msg);
    }
    if (!alive) return;
    common::MessageBus().Send(TShellFolderRefresh{});
    if (!alive) return;
    const int index = FThumbnails->Find(msg.ViewFile);
    if (index >= 0) {
        if (const TxViewInfo* info = static_cast<const TxViewInfo*>(FThumbnails->GetImage(index)->Data)) {
            View->ScrollIntoView(info->Item(), emvAuto);
            View->Selection().SetFocusedItem(info->Item());
        }
    }
    StartReading();
    ViewScrollEnd();
}

void TLayoutBrowseFrame::ViewItemCheckChange(TEasyItem* Item) {
    if (Item->Checked()) {
        // A picture handed over by a reload stays.
        if (!FChecked->Get(Item)) FChecked->Add(Item);
    } else {
        FChecked->Update(Item);  // drops its picture
    }
    if (!View->Updating()) UpdateInfo();
}

void TLayoutBrowseFrame::CheckedBitmapReady(const std::vector<const void*>& Items) {
    for (const void* item : Items) static_cast<const TEasyItem*>(item)->Invalidate();
}

// ---- Delivery of the thumbnail engine ---------------------------------------------------------

void TLayoutBrowseFrame::ThumbnailsUpdate(const IThumbnailList& List, bool Pictures) {
    for (int i = 0; i < List.Count(); ++i) {
        TxThumbnail* thumb = List.GetItem(i);
        auto* info = static_cast<TxViewInfo*>(thumb->Data);
        if (!info) continue;
        if (const TxThumbnailInfo* details = thumb->Info()) {
            QString name = EntryCaption(thumb->FileName());
            if (name.endsWith(u'/')) name.chop(1);
            info->Caption = name + u'\r' + details->ToString();
            info->Date = thumb->Date();
        }
        if (TEasyItem* item = info->Item()) {
            // A checked item that had no picture when it was checked gets its checked picture now;
            // a final picture makes it again, since it may have been made from the quick one (a
            // small preview enlarged without smoothing: a file new to the cache, a renamed one).
            // The old checked picture stays in sight until the new one is ready.
            const bool final = Pictures && thumb->State() == TThumbnailState::tsLoaded;
            if (item->Checked() && (final || !FChecked->Get(item))) FChecked->Add(item);
            item->Invalidate();
        }
    }
}

void TLayoutBrowseFrame::ThumbnailsEndUpdateInfo() {
    if (View->SortStyle() != TxViewSortStyle::vssDate) return;
    TEasyItem* focused = View->Selection().FocusedItem();
    const TxThumbnail* focusedThumb = ThumbOf(focused);
    View->BeginUpdate();
    SortEntries();
    View->EndUpdate();
    if (focusedThumb) {
        View->Selection().SetFocusedItem(focused);
        View->ScrollIntoView(focused, emvAuto);
    }
    // The sort by the dates just read changes which items are in sight: they go to the front of the
    // queue, as after a scroll.
    ViewScrollEnd();
}

// ---- Thumbnail size ---------------------------------------------------------------------------

int TLayoutBrowseFrame::TrackThumbnailSize() const {
    return PositionToSize(trackThumb->value());
}

void TLayoutBrowseFrame::trackThumbChange() {
    if (!FSliderAttached) return;
    // A drag of the slider reloads once, after it stopped.
    AddTimer(ZoomDelayMs, &TLayoutBrowseFrame::ThumbnailsZoomChanged, kZoomTimer, common::toReset);
}

void TLayoutBrowseFrame::ThumbnailsZoomChanged(void*) {
    FModified = true;
    FChecked->Clear();
    const int size = TrackThumbnailSize();
    View->BeginUpdate();
    View->SetThumbnailSize(size);
    FChecked->SetThumbnailSize(CheckedPictureSize(*View));
    FThumbnails->Options().Width = View->ThumbnailSize().width();
    FThumbnails->Options().Height = View->ThumbnailSize().height();
    Reload(QString(), true);
    View->EndUpdate();
    common::MessageBus().Send(TThumbnailSizeNotify{size});
}

void TLayoutBrowseFrame::RequestThumbnailSize(common::TMessageBus2*, const TThumbnailSizeNotify& Msg) {
    const int position = SizeToPosition(Msg.Value);
    if (trackThumb->value() != position) trackThumb->setValue(position);
}

// ---- Other messages ---------------------------------------------------------------------------

void TLayoutBrowseFrame::RequestFileModified(common::TMessageBus2*, const TFileModifiedNotify&) {
    FModified = true;
}

void TLayoutBrowseFrame::RequestFileUpdate(common::TMessageBus2*, const TFileUpdateNotify&) {
    // The report view shows the store's columns: what the store read after the rows were drawn is
    // drawn now (one paint for a batch), not when something else happens to repaint them.
    if (View->View() == elsReport) View->viewport()->update();
}

void TLayoutBrowseFrame::RequestFocusFile(common::TMessageBus2*, const TFocusFileNotify& Msg) {
    if (TEasyItem* item = FindItem(Msg.Value)) View->Selection().SetFocusedItem(item);
}

void TLayoutBrowseFrame::RequestSelectFile(common::TMessageBus2*, const TSelectFileNotify& Msg) {
    TEasyItem* item = FindItem(Msg.FFileName);
    if (!item) return;
    switch (Msg.FMode) {
    case TSelectFileMode::sfmSelect: item->SetChecked(true); break;
    case TSelectFileMode::sfmUnselect: item->SetChecked(false); break;
    case TSelectFileMode::sfmInvert: item->SetChecked(!item->Checked()); break;
    }
}

void TLayoutBrowseFrame::RequestFullScreen(common::TMessageBus2*) {
    ViewDblClick();
}

// ---- Sorting ----------------------------------------------------------------------------------

void TLayoutBrowseFrame::btnSortDateClick() {
    View->BeginUpdate();
    if (View->SortStyle() != TxViewSortStyle::vssDate) {
        View->SetSortStyle(TxViewSortStyle::vssDate);
    } else {
        FSortDateImage = FSortDateImage == 5 ? 2 : FSortDateImage == 2 ? 3 : FSortDateImage == 3 ? 5 : 2;
    }
    View->Sort().SetAutoRegroup(FSortDateImage == 5);
    View->SetSortDirection(FSortDateImage == 2 ? esdAscending : esdDescending);
    SortEntries();
    View->EndUpdate();
    UpdateSortButtons();
}

void TLayoutBrowseFrame::btnSortNameClick() {
    View->BeginUpdate();
    if (View->SortStyle() == TxViewSortStyle::vssName) FSortNameImage = FSortNameImage == 2 ? 3 : 2;
    else View->SetSortStyle(TxViewSortStyle::vssName);
    View->Sort().SetAutoRegroup(false);
    View->SetSortDirection(FSortNameImage == 2 ? esdAscending : esdDescending);
    SortEntries();
    View->EndUpdate();
    UpdateSortButtons();
}

void TLayoutBrowseFrame::UpdateSortButtons() {
    const bool byName = View->SortStyle() == TxViewSortStyle::vssName;
    btnSortName->setChecked(byName);
    btnSortDate->setChecked(!byName);
    const int directionImage = View->SortDirection() == esdDescending ? 3 : 2;
    if (byName) FSortNameImage = directionImage;
    else FSortDateImage = View->Sort().AutoRegroup() ? 5 : directionImage;
    btnSortName->setIcon(SortIcon(FSortNameImage));
    btnSortDate->setIcon(SortIcon(FSortDateImage));
}

// ---- Items and files --------------------------------------------------------------------------

QString TLayoutBrowseFrame::ItemFileName(const TEasyItem* Item) {
    const TxThumbnail* thumb = ThumbOf(Item);
    return thumb ? thumb->FileName() : QString();
}

TEasyItem* TLayoutBrowseFrame::FindItem(const QString& FileName) const {
    // Exact: "a.jpg" and "A.jpg" are two files, and a command meant for one must not reach the other.
    for (TEasyItem* item = View->ItemCount() > 0 ? View->Items(0) : nullptr; item; item = View->NextItem(item))
        if (ItemFileName(item) == FileName) return item;
    return nullptr;
}

std::vector<TEasyItem*> TLayoutBrowseFrame::MarkedItems() const {
    std::vector<TEasyItem*> items;
    for (TEasyItem* item = View->ItemCount() > 0 ? View->Items(0) : nullptr; item; item = View->NextItem(item))
        if (item->Checked() || item->Selected()) items.push_back(item);
    return items;
}

QStringList TLayoutBrowseFrame::SelectedFiles() const {
    QStringList files;
    for (const TEasyItem* item : MarkedItems()) files << ItemFileName(item);
    return files;
}

void TLayoutBrowseFrame::UpdateProjectFiles() {
    TProjectData* project = ProjectData();
    if (!project) return;
    common::TFileList& files = project->Files();
    files.Clear();
    for (TEasyItem* item = View->ItemCount() > 0 ? View->Items(0) : nullptr; item; item = View->NextItem(item))
        if (item->Visible()) files.Add(ItemFileName(item));
}

QString TLayoutBrowseFrame::EntryCaption(const QString& Path) {
    if (Path.endsWith(u'/')) {
        const QString folder = Path.left(Path.size() - 1);
        return folder.mid(folder.lastIndexOf(u'/') + 1) + u'/';
    }
    return Path.mid(Path.lastIndexOf(u'/') + 1);
}

bool TLayoutBrowseFrame::IsNewEntry(platform::TDateTime Today, platform::TDateTime FileDate) {
    return FileDate != 0 && Today - FileDate < 3;
}

} // namespace app
