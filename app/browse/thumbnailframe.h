#pragma once
// A strip or grid of thumbnails of a given list of image files, without captions: the sharing
// dialogs show the photos about to be sent in it, and the viewer's film strip picks an image with
// it. It owns its thumbnail collection, so its pictures come from the same cache and background
// tasks as the browse page's, and it keeps the items in sight at the front of the work queue.
//
// With CanSelect the item under the mouse becomes the focused one and is framed in yellow; with
// Autoscroll a horizontally scrollable strip scrolls by itself while the mouse rests within 32
// pixels of its left or right edge (after 500 ms, then every 150 ms).
#include "app/framework/cmframes.h"
#include "app/thumbnails/thumbnails.h"

#include <QString>
#include <QStringList>

#include <memory>

class QPainter;

namespace app {

class TEasyItem;
class TxView;
class TxViewInfo;

class TThumbnailFrame : public TCommonFrame {
public:
    // Pixels from a side edge in which the mouse starts the automatic scrolling.
    static constexpr int AutoscrollZone = 32;
    static constexpr int AutoscrollDelayMs = 500;
    static constexpr int AutoscrollStepMs = 150;
    static constexpr int AutoscrollLines = 15;

    // The thumbnails are of ThumbnailClass (the image thumbnail when empty) and use the project
    // data module's cache, which must exist while the frame lives.
    explicit TThumbnailFrame(QWidget* Owner = nullptr, TxThumbnailClass ThumbnailClass = {});
    ~TThumbnailFrame() override;

    // Shows the files of List (folders, ending in "/", are left out) with pictures Size pixels high,
    // and starts making the missing pictures, those in sight first. Pictures of files shown before
    // stay when the size is the same.
    void Open(const QStringList& List, int Size);
    // Focuses the item of the file (exact name) and scrolls it into the middle; nothing when the
    // file is not shown.
    void Locate(const QString& FileName);

    bool CanSelect() const { return FCanSelect; }
    void SetCanSelect(bool Value);
    bool Autoscroll() const { return FAutoscroll; }
    void SetAutoscroll(bool Value) { FAutoscroll = Value; }

    TxThumbnails& Thumbnails() { return *FThumbnails; }
    // The file shown by an item of the view, empty for none.
    static QString FileOf(const TEasyItem* Item);

    TxView* View = nullptr;

private:
    void MoveVisibleFirst();
    void ViewDrawImage(QPainter& Painter, const QRect& Rect, TxViewInfo& Info);
    void ThumbnailsUpdate(const IThumbnailList& List);
    void ViewItemHotTrack(TEasyItem* Item, bool Entered);
    void ViewMouseMove(const QPoint& Pos);
    void AutoscrollTimer(void* Sender);
    // Forgets the list items the thumbnails point to.
    void UnlinkThumbnails();

    std::unique_ptr<TxThumbnails> FThumbnails;
    bool FCanSelect = false;
    bool FAutoscroll = false;
    int FSize = 0;  // the size of the last Open; 0 before the first
};

} // namespace app
