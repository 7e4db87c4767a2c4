// glimmerbench listview: the grouped list control with a fake collection, timed step by step:
// adding the items, sorting them by date, grouping them by day (regrouping sort), one layout
// pass, and painting a full viewport of 256-pixel thumbnails with a trivial item painter while
// scrolling through the list.
#include "app/listview/easylistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace app;

namespace {

// The item's data pointer holds no address: it carries the day number itself, put there by
// ListviewCommand, so it must never be dereferenced.
std::int64_t DayOf(const TEasyItem* item) { return std::int64_t(reinterpret_cast<std::intptr_t>(item->Data())); }

// A flat picture and the caption: what the program's painter costs without its decoding.
class TBenchItemView : public TEasyViewThumbnailItem {
public:
    using TEasyViewThumbnailItem::TEasyViewThumbnailItem;
    void PaintBefore(TEasyItem* item, TEasyColumn*, const QString& caption, QPainter* painter,
                     TEasyRectArrayObject& rects, bool& handled) override {
        // The hue follows the day: 45000 is a multiple of 360, so days 45000 to 45119 give hues 0
        // to 119.
        painter->fillRect(rects.IconRect, QColor::fromHsv(int(DayOf(item) % 360), 120, 160));
        painter->setPen(Qt::white);
        painter->drawText(rects.TextRect, Qt::AlignHCenter | Qt::AlignTop, caption);
        ++painted;
        handled = true;
    }
    long painted = 0;
};

class TBenchList : public TEasyListview {
public:
    std::unique_ptr<TEasyViewItem> DoItemCustomView(TEasyListStyle style) override {
        if (style != elsThumbnail) return TEasyListview::DoItemCustomView(style);
        auto view = std::make_unique<TBenchItemView>(this);
        // A borrowed pointer to the view last made; the caller owns the view. It stays null until
        // a thumbnail view is requested.
        itemView = view.get();
        return view;
    }
    // Orders by day, then by caption. The difference stays in 64 bits and only its sign is
    // returned, so nothing is cut off.
    int DoItemCompare(TEasyColumn*, TEasyGroup*, TEasyItem* a, TEasyItem* b) override {
        const std::int64_t d = DayOf(a) - DayOf(b);
        return d < 0 ? -1 : d > 0 ? 1 : a->Caption().compare(b->Caption());
    }
    std::int64_t DoAutoGroupGetKey(TEasyItem* item, int) override { return DayOf(item); }
    std::unique_ptr<TEasyGroup> DoAutoSortGroupCreate(std::int64_t key) override {
        auto group = std::make_unique<TEasyGroupStored>();
        group->SetCaption(QString("Day %1").arg(key));
        group->MarginTop().Size = 64;
        return group;
    }
    // The signs are reversed against DoItemCompare: day 45119 comes before 45000, though items
    // compare in ascending order.
    int DoGroupCompare(const TEasyGroup* a, const TEasyGroup* b) override {
        return a->Key() > b->Key() ? -1 : a->Key() < b->Key() ? 1 : 0;
    }
    TBenchItemView* itemView = nullptr;
};

// Reading also restarts the timer, so each call returns the time since the previous one, and any
// work placed between two calls is charged to the later step.
double Ms(QElapsedTimer& timer) {
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

} // namespace

void ListviewCommand(const std::vector<std::string>& a) {
    if (a.size() > 2) throw std::runtime_error("usage: glimmerbench listview [ITEMS [FRAMES]]");
    const int count = a.empty() ? 10000 : std::stoi(a[0]);
    const int frames = a.size() < 2 ? 100 : std::stoi(a[1]);
    if (count < 1 || frames < 1) throw std::runtime_error("ITEMS and FRAMES are at least 1");
    // Must precede the QApplication constructor, which picks the platform plugin. A value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "glimmerbench";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    TBenchList list;
    list.setFrameShape(QFrame::NoFrame);
    list.resize(1920, 1080);
    list.SetView(elsThumbnail);
    // The browse page's cell for 256-pixel thumbnails at ratio 1.5, with frames and captions.
    list.CellSizes().Thumbnail.SetSize(415, 334);
    list.SetShowGroupMargins(true);
    list.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    // A fixed seed gives the same days in every run.
    std::uint32_t seed = 12345;
    list.BeginUpdate();
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte, 0 to 255, modulo 120 gives days 45000 to 45119; the first 16 are somewhat
        // likelier, as 256 = 2 * 120 + 16.
        const std::intptr_t day = 45000 + std::intptr_t(seed >> 24) % 120;  // four months of days
        // Zero padding makes text order match number order up to 99999: item 42 is IMG_00042.jpg.
        list.AddItem(reinterpret_cast<void*>(day))->SetCaption(QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0')));
    }
    list.EndUpdate();
    const double addMs = Ms(timer);
    list.Sort().SortAll();
    const double sortMs = Ms(timer);
    list.Sort().SetAutoRegroup(true);
    // The items are already in order here, so this step measures the second SortAll with
    // regrouping on.
    list.Sort().SortAll();
    const double groupMs = Ms(timer);
    constexpr int kPasses = 20;
    for (int i = 0; i < kPasses; ++i) {
        list.InvalidateLayout();
        list.EnsureLayout();
    }
    const double layoutMs = Ms(timer) / kPasses;

    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const int range = list.Scrollbars().MaxOffsetY();
    list.viewport()->render(&frame);  // warm-up: views made, fonts loaded
    // Needs the view made by the warm-up render, and drops the items that render counted.
    list.itemView->painted = 0;
    timer.restart();
    for (int f = 0; f < frames; ++f) {
        // The product is formed in 64 bits: a range of 1000000 at frame 3000 would overflow int.
        // With 100 frames the last offset is 99% of the range.
        list.Scrollbars().SetOffsetY(int(std::int64_t(range) * f / frames));
        list.viewport()->render(&frame);
    }
    const double paintMs = Ms(timer) / frames;

    // The cell size is literal text here and must be changed together with the SetSize call.
    std::printf("items %d, groups %d, viewport %d x %d, cell 415 x 334\n", list.ItemCount(), list.GroupCount(),
                frame.width(), frame.height());
    std::printf("add %.2f ms\nsort %.2f ms\ngroup %.2f ms\nlayout %.3f ms\n", addMs, sortMs, groupMs, layoutMs);
    std::printf("paint %.3f ms per frame (%.1f items per frame, %d frames)\n", paintMs,
                double(list.itemView->painted) / frames, frames);
}
