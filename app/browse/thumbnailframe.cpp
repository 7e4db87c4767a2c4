/*
 * Shows a list of image files as framed pictures, with each view item and its thumbnail pointing
 * at each other. Open builds both sides and starts the reading; when the collection reports
 * changed thumbnails, their items are invalidated and painted again from the thumbnail, under its
 * lock. Opening, locating and scrolling also move the items in sight to the front of the work
 * queue. The links are plain pointers, so they are cut before the items are cleared, and the view
 * is deleted before the thumbnails.
 */
#include "app/browse/thumbnailframe.h"

#include "app/browse/frbrowsepicture.h"
#include "app/listview/xview.h"
#include "app/project/dmproject.h"
#include "app/thumbnails/imagethumbnail.h"
#include "imaging/container/iebitmap.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <vector>

namespace app {

namespace {

const QString AutoscrollTimerName = QStringLiteral("ThumbnailAutoscroll");

// Colours of the frame around each picture.
const QColor FocusedFrameColor(0xFF, 0xFF, 0x00);
const QColor PlainFrameColor(0x80, 0x80, 0x80);

// Null both for an item without a record and for a record without a thumbnail, so callers need
// only one check.
TxThumbnail* ThumbnailOf(const TEasyItem* Item) {
    const TxViewInfo* info = TxView::InfoOf(Item);
    return info ? info->Data : nullptr;
}

// Holds a thumbnail's reader lock for a scope.
class TReadLock {
public:
    explicit TReadLock(TxThumbnail& Thumbnail) : FThumbnail(Thumbnail) { FThumbnail.Lock(); }
    ~TReadLock() { FThumbnail.Unlock(); }
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;

private:
    TxThumbnail& FThumbnail;
};

} // namespace

TThumbnailFrame::TThumbnailFrame(QWidget* Owner, TxThumbnailClass ThumbnailClass) : TCommonFrame(Owner) {
    TProjectData* project = ProjectData();
    if (!ThumbnailClass) ThumbnailClass = &TImageThumbnail::Make;
    FThumbnails = std::make_unique<TxThumbnails>(std::move(ThumbnailClass), project);
    FThumbnails->OnUpdate = [this](TxThumbnails*, const IThumbnailList& List) { ThumbnailsUpdate(List); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    View = new TxView(this);
    layout->addWidget(View);
    View->SetView(elsThumbnail);
    View->PaintInfoItem().HideCaption = true;
    View->PaintInfoChanged();
    // Without a project the view keeps the ratio it was made with.
    if (project) View->Ratio = project->ThumbnailRatio();
    View->ShowFrame = false;
    View->setFrameShape(QFrame::NoFrame);
    TEasySelectionManager& selection = View->Selection();
    selection.MultiSelect = false;
    selection.EnableDragSelect = false;
    selection.RectSelect = false;
    selection.AlphaBlend = true;
    selection.AlphaBlendSelRect = true;
    View->DragManager().Enabled = false;

    View->OnDrawImage = [this](TxView*, QPainter& Painter, const QRect& Rect, TxViewInfo& Info) {
        ViewDrawImage(Painter, Rect, Info);
    };
    View->OnScrollEnd = [this](TEasyScrollbarDir) { MoveVisibleFirst(); };
    View->OnMouseMove = [this](QMouseEvent* Event) { ViewMouseMove(Event->position().toPoint()); };
    View->OnItemHotTrack = [this](TEasyItem* Item, bool Entered) { ViewItemHotTrack(Item, Entered); };
}

TThumbnailFrame::~TThumbnailFrame() {
    DropClient();
    // The list's records point to the thumbnails: the list goes first.
    delete View;
    View = nullptr;
    FThumbnails.reset();
}

QString TThumbnailFrame::FileOf(const TEasyItem* Item) {
    const TxThumbnail* thumb = ThumbnailOf(Item);
    return thumb ? thumb->FileName() : QString();
}

void TThumbnailFrame::SetCanSelect(bool Value) {
    if (FCanSelect == Value) return;
    FCanSelect = Value;
    // The highlight depends on this flag as well as on the focus, so the items on screen have to
    // be painted again.
    View->viewport()->update();
}

// Has to run before the view's items are cleared: ThumbnailsUpdate follows these pointers to the
// items, and skips a thumbnail whose pointer is null.
void TThumbnailFrame::UnlinkThumbnails() {
    for (int i = 0; i < FThumbnails->Count(); ++i) FThumbnails->GetImage(i)->Data = nullptr;
}

void TThumbnailFrame::Open(const QStringList& List, int Size) {
    View->BeginUpdate();
    UnlinkThumbnails();
    View->ClearItems();
    View->SetThumbnailSize(Size);
    // Read back from the view, because one size goes in and the thumbnails need both a width and a
    // height.
    const QSize box = View->ThumbnailSize();
    TxThumbnailOptions& options = FThumbnails->Options();
    // The pictures and cache rows of the thumbnails belong to the table of their height: at another
    // size every picture is made (or read) again.
    if (options.Width != box.width() || options.Height != box.height()) FThumbnails->Clear();
    options.Width = box.width();
    options.Height = box.height();
    FThumbnails->Load(List);
    for (int i = 0; i < FThumbnails->Count(); ++i) {
        TxThumbnail* thumb = FThumbnails->GetImage(i);
        const QString& name = thumb->FileName();
        if (name.endsWith(QLatin1Char('/'))) continue;
        // The caption is what follows the last slash: "/photos/img.jpg" gives "img.jpg". For a
        // name without a slash lastIndexOf returns -1, so the cut starts at 0 and the whole name
        // stays.
        TxViewInfo* info = View->Add(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1), 0);
        // Both directions are needed: painting goes from the item to its thumbnail, an update from
        // the thumbnail to its item.
        info->Data = thumb;
        thumb->Data = info;
    }
    View->EndUpdate();
    // Reading starts after the links are made, so an update for a finished picture finds the item
    // to repaint.
    FThumbnails->ReadImages();
    MoveVisibleFirst();
}

void TThumbnailFrame::Locate(const QString& FileName) {
    // Names are compared exactly: "IMG.jpg" and "img.jpg" are two files.
    for (int i = 0; i < View->ItemCount(); ++i) {
        TEasyItem* item = View->Items(i);
        if (FileOf(item) != FileName) continue;
        item->SetFocused(true);
        View->ScrollIntoView(item, emvMiddle);
        MoveVisibleFirst();
        return;
    }
}

void TThumbnailFrame::MoveVisibleFirst() {
    const std::vector<TEasyItem*> visible = View->ItemsInView();
    // From the last to the first: the first item in sight ends at the very front.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it)
        if (const TxThumbnail* thumb = ThumbnailOf(*it)) FThumbnails->MoveFirst(*thumb);
}

void TThumbnailFrame::ViewDrawImage(QPainter& Painter, const QRect& Rect, TxViewInfo& Info) {
    QRect r = Rect;
    if (TxThumbnail* thumb = Info.Data) {
        // Held from reading the state until the picture is drawn and measured, so that state and
        // picture belong together.
        TReadLock lock(*thumb);
        const TThumbnailState state = thumb->State();
        // In any other state no picture is drawn, and the frame goes round the item's whole
        // rectangle instead.
        imaging::TIEBitmap* picture =
            state == TThumbnailState::tsLowQuality || state == TThumbnailState::tsLoaded ? thumb->Image() : nullptr;
        if (picture && picture->GetWidth() > 0 && picture->GetHeight() > 0) {
            DrawPictureCentred(Painter, Rect, *picture);
            // The frame goes round the picture, which is centred as DrawPictureCentred places it.
            const int w = picture->GetWidth(), h = picture->GetHeight();
            // With a rectangle at x 10, 100 wide, and a picture 60 wide, the left edge is (20 +
            // 100 - 60) / 2 = 30, which leaves 20 pixels on either side.
            r = QRect((2 * Rect.x() + Rect.width() - w) / 2, (2 * Rect.y() + Rect.height() - h) / 2, w, h);
        }
    }
    const TEasyItem* item = Info.Item();
    const bool highlighted = FCanSelect && item && item->Focused();
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QPen(highlighted ? FocusedFrameColor : PlainFrameColor, highlighted ? 2 : 1));
    Painter.setBrush(Qt::NoBrush);
    // The frame lies inside the rectangle, as the picture's edge.
    Painter.drawRect(r.adjusted(0, 0, -1, -1));
    Painter.restore();
}

void TThumbnailFrame::ThumbnailsUpdate(const IThumbnailList& List) {
    for (int i = 0; i < List.Count(); ++i)
        if (const auto* info = static_cast<const TxViewInfo*>(List.GetItem(i)->Data); info && info->Item())
            info->Item()->Invalidate();
}

void TThumbnailFrame::ViewItemHotTrack(TEasyItem* Item, bool Entered) {
    // Only entering moves the focus; when the mouse leaves, this handler lets the focus stay where
    // it is.
    if (FCanSelect && Entered && Item) Item->SetFocused(true);
}

void TThumbnailFrame::ViewMouseMove(const QPoint& Pos) {
    if (!FAutoscroll || !View->Scrollbars().HorzBarVisible()) return;
    const int width = View->viewport()->width();
    // In a view 400 pixels wide the zones are x below 32 and x above 368; 32 and 368 themselves
    // lie outside them.
    if (Pos.x() < AutoscrollZone || Pos.x() > width - AutoscrollZone)
        AddTimer(AutoscrollDelayMs, &TThumbnailFrame::AutoscrollTimer, AutoscrollTimerName);
}

void TThumbnailFrame::AutoscrollTimer(void*) {
    QWidget* client = View->viewport();
    // The cursor is looked up afresh, since it may have left the zone or the view while the timer
    // ran; in that case the scrolling ends here.
    const QPoint pos = client->mapFromGlobal(QCursor::pos());
    const int width = client->width();
    if (!client->rect().contains(pos) || (pos.x() >= AutoscrollZone && pos.x() <= width - AutoscrollZone)) return;
    TEasyScrollbarManager& bars = View->Scrollbars();
    // Remembered to notice the end of the strip: an offset that is the same after Scroll means
    // that nothing moved.
    const int before = bars.OffsetX();
    const int step = bars.Line() * AutoscrollLines;
    bars.Scroll(pos.x() < AutoscrollZone ? -step : step, 0);
    // At the end of the strip there is nothing more to scroll: the next mouse move starts again.
    if (bars.OffsetX() == before) return;
    // The step may have brought other items into sight, and their pictures should be made next.
    MoveVisibleFirst();
    // Each step that moved the strip asks for the next one, now after 150 ms instead of the first
    // 500.
    AddTimer(AutoscrollStepMs, &TThumbnailFrame::AutoscrollTimer, QString(), common::toReset);
}

} // namespace app
