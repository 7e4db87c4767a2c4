#pragma once
// The collage of a folder thumbnail: up to four of the folder's photos laid out by one of six
// fixed layouts, chosen from the number and the orientation of the photos (a square photo counts
// as portrait), blended into each other with soft edges, tinted and faded towards the edges.
#include "platform/rtl/geometry.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {
class TIEBitmap;
}

namespace app {

// A candidate photo: its full pixel size, read without decoding pixels.
class TImageInfo {
public:
    // 0 x 0 when the file's parameters cannot be read.
    explicit TImageInfo(const QString& FileName);
    TImageInfo(const QString& FileName, platform::TSize Size) : FSize(Size), FFileName(FileName) {}
    bool IsLandscape() const { return FSize.cy < FSize.cx; }
    platform::TSize Size() const { return FSize; }
    const QString& FileName() const { return FFileName; }

private:
    platform::TSize FSize;
    QString FFileName;
};

class TImageInfoList {
public:
    // One entry per file in order; files of width 0 are left out.
    explicit TImageInfoList(const QStringList& Images);
    explicit TImageInfoList(std::vector<TImageInfo> Images);
    int Count() const { return static_cast<int>(FItems.size()); }
    const TImageInfo& Item(int Index) const { return FItems[Index]; }

    void BeginSearch() { FSearched.clear(); }
    // The first entry not yet returned since BeginSearch that is landscape (or portrait); nullptr
    // when none is left.
    const TImageInfo* FindNext(bool Landscape);
    void EndSearch() { FSearched.clear(); }

private:
    std::vector<TImageInfo> FItems;
    QSet<QString> FSearched;
};

class TCollageLayout {
public:
    // Canvas of the folder collage.
    static constexpr int CanvasWidth = 843, CanvasHeight = 643;

    virtual ~TCollageLayout() = default;
    TCollageLayout(const TCollageLayout&) = delete;
    TCollageLayout& operator=(const TCollageLayout&) = delete;

    // The first layout, in the fixed order, that fits the photos; nullptr when none does.
    static std::unique_ptr<TCollageLayout> GetLayout(std::unique_ptr<TImageInfoList> Images, platform::TSize Size);
    static std::unique_ptr<TCollageLayout> GetLayout(const QStringList& Images, platform::TSize Size);

    int Count() const { return static_cast<int>(FRects.size()); }
    const platform::TRect& GetRect(int Index) const { return FRects[Index]; }
    const TImageInfoList& Images() const { return *FImages; }
    // The layout's class name (tests and diagnostics).
    virtual const char* Name() const = 0;

    // Paints the collage into Bitmap, which has the layout's size (24-bit RGB): the photos, the
    // tint, and the alpha channel faded from the centre to the border. False when a stop was asked
    // of this thread's reads (imaging::TIEDecodeStopScope, as a thumbnail run's workers have): the
    // photo being decoded or resampled is given up, the others are not drawn, and Bitmap is left
    // unfinished.
    bool Paint(imaging::TIEBitmap& Bitmap);

    // Side codes of DrawImage.
    enum TSide { sdNone = 0, sdMask = 1, sdLeft = 2, sdRight = 3, sdTop = 4, sdBottom = 5 };

protected:
    TCollageLayout(std::unique_ptr<TImageInfoList> Images, platform::TSize Size);
    // Fills FRects for FSize (called by GetLayout once the object exists).
    virtual void CalcRects() = 0;
    // The layout's own alpha mask for rectangle Index, on an alpha channel of Width x Height.
    virtual void DrawMask(imaging::TIEBitmap& Alpha, int Index);
    // Loads the photo at the size of rectangle Index, stretches it to it, gives it a soft edge on
    // Side Band pixels wide (none when Band <= 0) and merges it into the canvas.
    void DrawImage(const QString& FileName, int Index, int Side, int Band);
    virtual void DrawImages() = 0;

    std::unique_ptr<TImageInfoList> FImages;
    platform::TSize FSize;
    imaging::TIEBitmap* FBitmap = nullptr;
    std::vector<platform::TRect> FRects;
};

// a x b / c to the nearest integer (halves away from zero).
int MulDivRound(int a, int b, int c);

namespace detail {
// The progress reports of the resamples of collage photos in this process, each of which asks the
// stop (tests).
int64_t CollageResampleReports();
} // namespace detail

// The alpha values of an area, painted as gray levels: 0 transparent, 255 opaque.
// A path gradient over the whole channel: Centre opaque, the border transparent, linear along each
// ray from the centre to the border.
void PaintCentreGradient(imaging::TIEBitmap& Alpha, platform::TPoint Centre);

} // namespace app
