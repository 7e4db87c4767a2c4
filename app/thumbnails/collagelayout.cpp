/*
 * Blends a few photos into one soft-edged, tinted picture. GetLayout reads the photos' sizes and
 * offers the list to the layout classes in turn; the first whose CanLayout accepts takes the list
 * over and computes its rectangles while it is constructed. Paint then runs the layout's
 * DrawImages. Its DrawImage calls load a photo, resample it to its rectangle, write the soft edge
 * into its alpha channel and merge it over what is already there, so the order of the calls
 * decides what lies on top. A stop asked of the thread is polled along the way and makes Paint
 * return false.
 */
#include "app/thumbnails/collagelayout.h"
#include "platform/rtl/arith.h"

#include "Common/fileutils.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/ieproc.h"
#include "platform/rtl/filenamecodec.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace app {

using platform::TRect;
using platform::TSize;

namespace {

// A stop asked of this thread's reads: a thumbnail run's workers ask their run's.
bool StopAsked() { return imaging::TIEDecodeStopScope::StopAsked(); }

// Raised from a resample's progress report once the stop is asked, and caught in DrawImage: the
// library's resample has no other way out.
struct TResampleStopped {};

std::atomic<int64_t> gResampleReports{0};

int Width(const TRect& R) { return R.Right - R.Left; }
int Height(const TRect& R) { return R.Bottom - R.Top; }

// The photo fitted into a box at the origin, keeping its proportions, never enlarged, centred.
TRect Fit(int BoxW, int BoxH, const TImageInfo& Image) {
    return common::CalcFitRect(false, false, BoxW, BoxH, Image.Size().cx, Image.Size().cy);
}

class T2HVLayout : public TCollageLayout {
public:
    using TCollageLayout::TCollageLayout;
    // FindNext skips entries it has already returned, so the two calls with true need two
    // different landscape files; further photos are ignored. EndSearch runs after a failed test
    // too, so no marks are left for the next search.
    static bool CanLayout(TImageInfoList& Images) {
        Images.BeginSearch();
        const bool fits = Images.FindNext(true) && Images.FindNext(true) && Images.FindNext(false);
        Images.EndSearch();
        return fits;
    }
    const char* Name() const override { return "T2HVLayout"; }

protected:
    void CalcRects() override {
        const int W = FSize.cx, H = FSize.cy;
        // On an 843 x 643 canvas the rectangles are (0, 0, 506, 386), (421, 0, 843, 643) and (0,
        // 321, 506, 643): the left pair overlaps by 65 rows, and the portrait covers their right
        // 85 columns.
        const TRect r0{0, 0, MulDivRound(W, 3, 5), MulDivRound(H, 3, 5)};
        FRects = {r0, TRect{W / 2, 0, W, H}, TRect{0, H / 2, Width(r0), H}};
    }
    void DrawImages() override {
        FImages->BeginSearch();
        const TImageInfo* first = FImages->FindNext(true);
        const TImageInfo* second = FImages->FindNext(true);
        const TImageInfo* portrait = FImages->FindNext(false);
        FImages->EndSearch();
        const int band = FRects[0].Bottom - FRects[2].Top;
        // The lower rectangle is painted first, so that the upper photo fades out over it and the
        // portrait fades in over both. CanLayout has made sure that none of the three pointers is
        // null.
        DrawImage(first->FileName(), 2, sdTop, band);
        DrawImage(second->FileName(), 0, sdBottom, band);
        DrawImage(portrait->FileName(), 1, sdLeft, FRects[0].Right - FRects[1].Left);
    }
};

class TSingleImageLayout : public TCollageLayout {
public:
    using TCollageLayout::TCollageLayout;
    static bool CanLayout(TImageInfoList& Images) {
        if (Images.Count() == 1) return true;
        // Of a mixed pair only the first photo is drawn.
        return Images.Count() == 2 && Images.Item(0).IsLandscape() != Images.Item(1).IsLandscape();
    }
    const char* Name() const override { return "TSingleImageLayout"; }

protected:
    void CalcRects() override { FRects = {Fit(FSize.cx, FSize.cy, FImages->Item(0))}; }
    void DrawImages() override { DrawImage(FImages->Item(0).FileName(), 0, sdNone, 0); }
};

class T2HLayout : public TCollageLayout {
public:
    using TCollageLayout::TCollageLayout;
    static bool CanLayout(TImageInfoList& Images) {
        return Images.Count() == 2 && Images.Item(0).IsLandscape() && Images.Item(1).IsLandscape();
    }
    const char* Name() const override { return "T2HLayout"; }

protected:
    void CalcRects() override {
        // Each photo may take two thirds of the height, 429 of 643 rows. Two that use it all
        // overlap by 429 - (643 - 429) = 215 rows; two of 281 rows leave 81 rows free between
        // them.
        const int W = FSize.cx, H = FSize.cy, boxH = MulDivRound(H, 2, 3);
        const TRect f0 = Fit(W, boxH, FImages->Item(0)), f1 = Fit(W, boxH, FImages->Item(1));
        const int x0 = (W - Width(f0)) / 2, x1 = (W - Width(f1)) / 2;
        FRects = {TRect{x0, 0, x0 + Width(f0), Height(f0)}, TRect{x1, H - Height(f1), x1 + Width(f1), H}};
    }
    void DrawImages() override {
        // Two flat photos may not overlap: then there is no band to blend (DrawImage draws none).
        const int band = FRects[0].Bottom - FRects[1].Top;
        DrawImage(FImages->Item(0).FileName(), 0, sdBottom, band);
        DrawImage(FImages->Item(1).FileName(), 1, sdTop, band);
    }
};

class T2VLayout : public TCollageLayout {
public:
    using TCollageLayout::TCollageLayout;
    static bool CanLayout(TImageInfoList& Images) {
        return Images.Count() == 2 && !Images.Item(0).IsLandscape() && !Images.Item(1).IsLandscape();
    }
    const char* Name() const override { return "T2VLayout"; }

protected:
    void CalcRects() override {
        const int W = FSize.cx, H = FSize.cy;
        const int w0 = Width(Fit(W, H, FImages->Item(0))), w1 = Width(Fit(W, H, FImages->Item(1)));
        // The canvas is divided in proportion to the fitted widths, and each photo reaches a fifth
        // of its width across the dividing line. Two widths of 400 give the centre 422, columns
        // 102 to 502 and 342 to 742, and so a band of 160. Wide photos can reach past the canvas:
        // two of 643 start at -92 and end at 936.
        FCenterX = MulDivRound(w0, W, w0 + w1);
        const int x0 = FCenterX - MulDivRound(w0, 4, 5), x1 = FCenterX - MulDivRound(w1, 1, 5);
        FRects = {TRect{x0, 0, x0 + w0, H}, TRect{x1, 0, x1 + w1, H}};
    }
    void DrawImages() override {
        const int band = FRects[0].Right - FRects[1].Left;
        DrawImage(FImages->Item(0).FileName(), 0, sdRight, band);
        DrawImage(FImages->Item(1).FileName(), 1, sdLeft, band);
    }
    int FCenterX = 0;
};

// Takes over the rectangles and the drawing of T2VLayout, so the third photo counts for the choice
// but is not drawn.
class T3VLayout : public T2VLayout {
public:
    using T2VLayout::T2VLayout;
    static bool CanLayout(TImageInfoList& Images) {
        if (Images.Count() < 3) return false;
        for (int i = 0; i < 3; ++i)
            if (Images.Item(i).IsLandscape()) return false;
        return true;
    }
    const char* Name() const override { return "T3VLayout"; }
};

class T4ImageLayout : public TCollageLayout {
public:
    using TCollageLayout::TCollageLayout;
    static bool CanLayout(TImageInfoList& Images) {
        if (Images.Count() < 4) return false;
        for (int i = 0; i < 4; ++i)
            if (!Images.Item(i).IsLandscape()) return false;
        return true;
    }
    const char* Name() const override { return "T4ImageLayout"; }

protected:
    void CalcRects() override {
        const int W = FSize.cx, H = FSize.cy;
        FRects = {TRect{0, 0, W, H}, TRect{0, H / 2, MulDivRound(W, 3, 5), H}, TRect{W / 2, 0, W, H / 2},
                  TRect{W / 2, MulDivRound(H, 2, 5), W, H}};
    }
    void DrawImages() override {
        // The fourth photo fills the canvas behind; the third and the first blend in from the
        // top-right and bottom-left corners. The second stays out, as R3 would hide the first.
        DrawImage(FImages->Item(3).FileName(), 0, sdBottom, FRects[0].Bottom - FRects[1].Top);
        DrawImage(FImages->Item(2).FileName(), 2, sdMask, 0);
        DrawImage(FImages->Item(0).FileName(), 1, sdMask, 0);
    }
    // Each gradient is centred on the canvas corner that its rectangle touches: the photo is
    // opaque there and fades out towards its two inner sides.
    void DrawMask(imaging::TIEBitmap& Alpha, int Index) override {
        const int w = Alpha.GetWidth(), h = Alpha.GetHeight();
        if (Index == 1) PaintCentreGradient(Alpha, {0, h});
        else if (Index == 2) PaintCentreGradient(Alpha, {w, 0});
    }
};

// A layout that refuses leaves Images untouched for the next candidate; one that accepts empties
// it. TMade can reach the protected constructor, and it calls CalcRects only once T is fully
// built, because in the base constructor that method would still be pure virtual.
template <typename T>
std::unique_ptr<TCollageLayout> Make(std::unique_ptr<TImageInfoList>& Images, TSize Size) {
    if (!T::CanLayout(*Images)) return nullptr;
    struct TMade : T {
        TMade(std::unique_ptr<TImageInfoList> I, TSize S) : T(std::move(I), S) { this->CalcRects(); }
    };
    return std::make_unique<TMade>(std::move(Images), Size);
}

// Sets the alpha values of the columns [x1, x2) (or rows) along a linear ramp.
void Ramp(imaging::TIEBitmap& Alpha, bool Horizontal, int From, int To, bool Rising) {
    const int w = Alpha.GetWidth(), h = Alpha.GetHeight();
    const int length = To - From;
    if (length <= 0) return;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = Alpha.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int pos = Horizontal ? x : y;
            // From may lie below 0 and To past the last pixel: the slope stays the same and only
            // existing pixels are written. A falling ramp from -60 to 100 gives column 0 the value
            // 1 - 60 / 160, stored as 159. Pixels outside the ramp keep their alpha.
            if (pos < std::max(From, 0) || pos >= To) continue;
            const double t = double(pos - From) / length;
            const double v = Rising ? t : 1.0 - t;
            row[x] = static_cast<uint8_t>(platform::RoundHalfEven32(255 * std::clamp(v, 0.0, 1.0)));
        }
    }
}

} // namespace

int MulDivRound(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Adding half the divisor first makes the integer division round: 843 x 3 / 5 becomes (5058 +
    // 5) / 10 = 506. The sign is put back afterwards, so halves move away from zero on both sides.
    // c must not be 0.
    const long long q = (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(c));
    return static_cast<int>((p < 0) != (c < 0) ? -q : q);
}

void PaintCentreGradient(imaging::TIEBitmap& Alpha, platform::TPoint Centre) {
    const int w = Alpha.GetWidth(), h = Alpha.GetHeight();
    // Along a ray from the centre, the fraction of the way to the border of the rectangle.
    const double right = w - Centre.X, left = Centre.X, down = h - Centre.Y, up = Centre.Y;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = Alpha.GetScanLine(y);
        const double dy = y + 0.5 - Centre.Y;
        const double ty = dy >= 0 ? (down > 0 ? dy / down : 1) : (up > 0 ? -dy / up : 1);
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - Centre.X;
            const double tx = dx >= 0 ? (right > 0 ? dx / right : 1) : (left > 0 ? -dx / left : 1);
            // The larger fraction wins, which gives rectangular contours in the proportions of the
            // channel. With the centre (421, 321) in an 843 x 643 channel, pixel (631, 321) has tx
            // = 210.5 / 422 and gets 128.
            const double t = std::clamp(std::max(tx, ty), 0.0, 1.0);
            row[x] = static_cast<uint8_t>(platform::RoundHalfEven32(255 * (1 - t)));
        }
    }
}

TImageInfo::TImageInfo(const QString& FileName) : FFileName(FileName) {
    imaging::TRovodErIO io;
    io.Params().SetJPEG_GetExifThumbnail(false);
    try {
        io.ParamsFromFile(platform::EncodeFileNameStd(FileName));
    } catch (const std::exception&) {
        // The size stays 0 x 0, which makes TImageInfoList drop the file.
        return;
    }
    if (io.GetAborting()) return;
    FSize = {io.Params().OriginalWidth, io.Params().OriginalHeight};
}

// After a stop the list is short and may still match a layout, so whoever uses the result has to
// ask for the stop again, as DrawCollage and Paint do.
TImageInfoList::TImageInfoList(const QStringList& Images) {
    for (const QString& name : Images) {
        if (StopAsked()) break;  // the collage is given up (Paint): the rest need not be read
        TImageInfo info(name);
        if (info.Size().cx > 0 && info.Size().cy > 0) FItems.push_back(info);
    }
}

TImageInfoList::TImageInfoList(std::vector<TImageInfo> Images) {
    for (TImageInfo& info : Images)
        if (info.Size().cx > 0 && info.Size().cy > 0) FItems.push_back(std::move(info));
}

const TImageInfo* TImageInfoList::FindNext(bool Landscape) {
    for (const TImageInfo& info : FItems) {
        // Photos are told apart by file name, so a file listed twice is returned once per search.
        if (FSearched.contains(info.FileName()) || info.IsLandscape() != Landscape) continue;
        FSearched.insert(info.FileName());
        return &info;
    }
    return nullptr;
}

TCollageLayout::TCollageLayout(std::unique_ptr<TImageInfoList> Images, TSize Size)
    : FImages(std::move(Images)), FSize(Size) {}

// The order matters where the tests overlap: four landscapes followed by a portrait satisfy both
// T2HVLayout and T4ImageLayout, and the former gets them. The repeated check of layout is needed
// as well, because a successful Make has moved the list away and the next CanLayout would
// dereference a null pointer. Some sets fit nothing, for example three landscapes.
std::unique_ptr<TCollageLayout> TCollageLayout::GetLayout(std::unique_ptr<TImageInfoList> Images, TSize Size) {
    std::unique_ptr<TCollageLayout> layout;
    if (!layout) layout = Make<T2HVLayout>(Images, Size);
    if (!layout) layout = Make<TSingleImageLayout>(Images, Size);
    if (!layout) layout = Make<T2HLayout>(Images, Size);
    if (!layout) layout = Make<T2VLayout>(Images, Size);
    if (!layout) layout = Make<T3VLayout>(Images, Size);
    if (!layout) layout = Make<T4ImageLayout>(Images, Size);
    return layout;
}

std::unique_ptr<TCollageLayout> TCollageLayout::GetLayout(const QStringList& Images, TSize Size) {
    return GetLayout(std::make_unique<TImageInfoList>(Images), Size);
}

void TCollageLayout::DrawMask(imaging::TIEBitmap&, int) {}

namespace detail {
int64_t CollageResampleReports() { return gResampleReports.load(); }
} // namespace detail

bool TCollageLayout::Paint(imaging::TIEBitmap& Bitmap) {
    FBitmap = &Bitmap;
    Bitmap.GetAlphaChannel()->Fill(0);
    DrawImages();
    if (StopAsked()) {
        FBitmap = nullptr;
        return false;
    }
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&Bitmap);
    proc->Colorize(40, 50, 1.1);
    // This replaces the whole alpha channel after the merging, so the final transparency depends
    // on the position alone, and places without a photo show the canvas colour.
    PaintCentreGradient(*Bitmap.GetAlphaChannel(), {Bitmap.GetWidth() / 2, Bitmap.GetHeight() / 2});
    FBitmap = nullptr;
    return true;
}

// An early return leaves the canvas as it was and reports nothing. A photo that fails therefore
// does not make Paint fail; only a stop does, which Paint asks for itself.
void TCollageLayout::DrawImage(const QString& FileName, int Index, int Side, int Band) {
    const TRect& r = FRects[Index];
    const int w = Width(r), h = Height(r);
    // Once the stop is asked the photos left are not read: Paint gives the collage up.
    if (w <= 0 || h <= 0 || StopAsked()) return;
    imaging::TIEBitmap image;
    auto io = imaging::TRovodErIO::CreateFromBitmap(&image);
    imaging::TIOParamsVals& p = io->Params();
    p.Width = w;
    p.Height = h;
    p.JPEG_Scale = imaging::TIOJPEGScale::ioJPEG_AUTOCALC;
    p.RAW_HalfSize = true;
    p.TIFF_EnableAdjustOrientation = true;
    p.JPEG_EnableAdjustOrientation = true;
    try {
        io->LoadFromFile(platform::EncodeFileNameStd(FileName));
    } catch (const std::exception&) {
        return;  // a photo that does not decode leaves its place empty
    }
    if (io->GetAborting() || image.IsEmpty() || StopAsked()) return;
    image.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    auto proc = imaging::TRovodErProc::CreateFromBitmap(&image);
    // A large photo takes long to resample (seconds in a debug build): the resample reports its
    // progress on this thread row by row, and a report after the stop ends it.
    proc->OnProgress = [](void*, int32_t) {
        ++gResampleReports;
        if (StopAsked()) throw TResampleStopped{};
    };
    try {
        proc->Resample(w, h, imaging::TResampleFilter::rfBicubic, false);
    } catch (const TResampleStopped&) {
        return;
    }
    // A photo with transparency of its own keeps it outside the soft edge; the others start
    // opaque.
    if (!image.HasAlphaChannel()) image.GetAlphaChannel()->Fill(255);
    imaging::TIEBitmap& alpha = *image.GetAlphaChannel();
    if (Band > 0) {
        switch (Side) {
            // A rising ramp starts at -1 so that the first line is not fully transparent: with a
            // left band of 85, column 0 gets 255 / 86, stored as 3, and column 84 gets 252. A
            // right band of 160 falls from 255 to 2 in the last column.
            case sdLeft: Ramp(alpha, true, -1, Band, true); break;
            case sdRight: Ramp(alpha, true, w - Band, w, false); break;
            case sdTop: Ramp(alpha, false, -1, Band - 1, true); break;
            case sdBottom: Ramp(alpha, false, h - Band, h, false); break;
            default: break;
        }
    }
    if (Side == sdMask) DrawMask(alpha, Index);
    FBitmap->MergeWithAlpha(&image, r.Left, r.Top, -1, -1, 255, imaging::TResampleFilter::rfNone);
}

} // namespace app
