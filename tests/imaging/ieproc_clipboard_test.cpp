// Copy and paste through the desktop's clipboard (offscreen), and clearing and cropping the
// selection.
#include "imaging/processing/ieproc.h"

#include "bitmappattern.h"
#include "fakeviews.h"
#include "guiapp.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/iepixmath.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace imaging;

namespace {

using F = TIEPixelFormat;

class ProcClipboardTest : public GuiAppTest {
protected:
    void SetUp() override {
        GuiAppTest::SetUp();
        // A skip in the base SetUp does not end this function, so it is asked for before the
        // clipboard is touched.
        if (!IsSkipped()) QGuiApplication::clipboard()->clear();
    }
};

// A picture whose alpha differs from pixel to pixel, so that a lost, shifted or flattened alpha
// shows. The widest one here is 5 x 3, with a largest alpha of 4 x 40 + 2 = 162, which still fits
// a byte.
std::unique_ptr<TIEBitmap> PatternWithAlpha(int32_t w, int32_t h, F format) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    FillPattern(*b, 17);
    TIEBitmap* alpha = b->GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) alpha->SetPixels_ie8(x, y, uint8_t(x * 40 + y));
    // Comes after the last direct write to the alpha pixels, since those writes go past the bitmap
    // that owns the channel.
    alpha->SyncFull();
    return b;
}

} // namespace

// The round trip is compared byte by byte, colours and alpha apart, for formats from 1 bit to 48
// bits per pixel. A paste that went through an ordinary 24-bit picture would fail on the format
// alone.
TEST_F(ProcClipboardTest, InternalFormatRestoresTheExactImageOfEveryFormat) {
    for (const F format : {F::ie24RGB, F::ie8g, F::ie16g, F::ie48RGB, F::ie1g, F::ieCMYK}) {
        SCOPED_TRACE(int(format));
        auto source = PatternWithAlpha(5, 3, format);
        auto proc = TRovodErProc::CreateFromBitmap(source.get());
        ASSERT_TRUE(proc->CopyToClipboard(true));
        EXPECT_TRUE(proc->IsClipboardAvailable());
        // Other programs see a picture too.
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());

        // Differs from the source in size, and for most of the formats in format too, so the
        // checks below can pass only if the paste replaced the whole bitmap and not just its
        // pixels.
        TIEBitmap target(2, 2, F::ie24RGB);
        auto paste = TRovodErProc::CreateFromBitmap(&target);
        paste->SetAutoUndo(true);
        paste->PasteFromClipboard();
        EXPECT_EQ(paste->GetUndoCaptions(0), "PasteFromClipboard");
        ASSERT_EQ(target.GetPixelFormat(), format);
        EXPECT_EQ(RowBytes(target), RowBytes(*source));
        ASSERT_TRUE(target.HasAlphaChannel());
        EXPECT_EQ(RowBytes(*target.AlphaChannelOpt()), RowBytes(*source->AlphaChannelOpt()));
        // The undo has to bring back the old size as well: 2 pixels wide again after the 5 of the
        // pasted picture.
        paste->Undo();
        EXPECT_EQ(target.GetWidth(), 2);
    }
}

TEST_F(ProcClipboardTest, PicturesGoToAndComeFromOtherProgramsAsPng) {
    auto source = PatternWithAlpha(4, 3, F::ie24RGB);
    auto proc = TRovodErProc::CreateFromBitmap(source.get());
    ASSERT_TRUE(proc->CopyToClipboard(false));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data->hasFormat("image/png"));
    // With false the component's own format must stay off the clipboard, so that what is read
    // below is the PNG alone.
    EXPECT_FALSE(data->hasFormat(TRovodErProc::kRawClipboardFormat));
    QImage png;
    ASSERT_TRUE(png.loadFromData(data->data("image/png"), "PNG"));
    EXPECT_EQ(png.pixelColor(2, 1).red(), source->GetPixels_ie24RGB(2, 1).r);
    EXPECT_EQ(png.pixelColor(2, 1).blue(), source->GetPixels_ie24RGB(2, 1).b);
    // The pattern's alpha at (2, 1) is 2 x 40 + 1 = 81, so the PNG carries the alpha and not only
    // the colours.
    EXPECT_EQ(png.pixelColor(2, 1).alpha(), 81);

    // Another program puts a PNG: it is pasted as 24 bits with its alpha.
    QImage other(3, 2, QImage::Format_ARGB32);
    other.fill(QColor(10, 20, 30, 255));
    other.setPixelColor(1, 1, QColor(200, 100, 50, 128));
    // The clipboard takes ownership of the data object in setMimeData, which is why it is made
    // with new and not deleted here.
    auto* mime = new QMimeData;
    mime->setImageData(other);
    QGuiApplication::clipboard()->setMimeData(mime);
    // An empty bitmap: the paste must give it size, format and alpha, all from the clipboard's
    // picture.
    TIEBitmap target;
    auto paste = TRovodErProc::CreateFromBitmap(&target);
    EXPECT_TRUE(paste->IsClipboardAvailable());
    paste->PasteFromClipboard();
    ASSERT_EQ(target.GetWidth(), 3);
    EXPECT_EQ(target.GetPixelFormat(), F::ie24RGB);
    EXPECT_EQ(target.GetPixels_ie24RGB(0, 0), IEMakeRGB(10, 20, 30));
    EXPECT_EQ(target.GetPixels_ie24RGB(1, 1), IEMakeRGB(200, 100, 50));
    EXPECT_EQ(target.GetAlpha(1, 1), 128);

    // Text only: nothing to paste, nothing changes.
    QGuiApplication::clipboard()->setText("words");
    // The same component answered true for the picture above, so the answer follows the
    // clipboard's present content.
    EXPECT_FALSE(paste->IsClipboardAvailable());
    paste->PasteFromClipboard();
    EXPECT_EQ(target.GetWidth(), 3);
}

// Another program's picture of one bit per pixel stays 1-bit, white where it is white, whatever
// order its two colours have; as image data and as a PNG of one bit.
TEST_F(ProcClipboardTest, OneBitPicturesOfOtherProgramsStayOneBit) {
    // A width of 11 leaves the second byte of each row partly used, so a mistake in the row length
    // or the bit order shows in the last columns.
    QImage mono(11, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // index 0 white
    mono.fill(0);
    // Index 1, black, at x = 0, 3, 6 and 9 of the middle row; the rest stays white. Pasting the
    // raw indices without looking at the colour table would turn the whole picture into its
    // negative.
    for (int x = 0; x < 11; x += 3) mono.setPixel(x, 1, 1);
    QByteArray png;
    {
        // The block ends the buffer's life before the bytes are used, so the array holds the
        // finished PNG.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(mono.save(&buffer, "PNG"));
    }
    for (const bool asPng : {false, true}) {
        SCOPED_TRACE(asPng ? "PNG" : "image data");
        auto* mime = new QMimeData;
        if (asPng) mime->setData("image/png", png);
        else mime->setImageData(mono);
        QGuiApplication::clipboard()->setMimeData(mime);
        TIEBitmap target(2, 2, F::ie24RGB);
        auto paste = TRovodErProc::CreateFromBitmap(&target);
        paste->PasteFromClipboard();
        ASSERT_EQ(target.GetPixelFormat(), F::ie1g);
        ASSERT_EQ(target.GetWidth(), 11);
        ASSERT_EQ(target.GetHeight(), 3);
        // A set bit means white in the target, so true is expected everywhere but at the four
        // black pixels.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(target.GetPixels_ie1g(x, y), !(y == 1 && x % 3 == 0)) << x << "," << y;
    }
}

// Runs every operation on one view and undoes each before the next, so each step starts from the
// same pixels and a faulty undo shows at once. The steps therefore depend on their order.
TEST_F(ProcClipboardTest, SelectionCopyCutClearAndCrop) {
    FakeLayeredView view;
    view.image = std::make_unique<TIEBitmap>(6, 5, F::ie24RGB);
    FillPattern(*view.image, 3);
    // Red sits in the lowest byte of this number, so cleared pixels are expected as IEMakeRGB(255,
    // 0, 0).
    view.background = 0x0000FF;  // red as a colour number
    view.mask.AllocateBits(6, 5, 1);
    view.mask.SetRectangle(1, 1, 3, 2, 255);
    // One pixel away from the rectangle makes the selection's box larger than the selection: 4 x 3
    // = 12 pixels, of which 7 are selected. The other 5 tell apart code that uses the box from
    // code that uses the mask.
    view.mask.SetPixel(4, 3, 255);
    view.selected = true;
    TRovodErProc proc(&view);
    proc.SetAttachedRovodEr(&view);
    // A deep copy taken before the first operation, to compare with after the view's image has
    // changed.
    TIEBitmap original(view.image.get());
    const std::vector<uint8_t> before = RowBytes(*view.image);
    // The same shape as the mask, written out by hand so that the expected values do not rest on
    // the mask's own code.
    auto selected = [](int32_t x, int32_t y) { return (x >= 1 && x <= 3 && y >= 1 && y <= 2) || (x == 4 && y == 3); };

    ASSERT_TRUE(proc.SelCopyToClip(true));
    TIEBitmap pasted;
    auto paste = TRovodErProc::CreateFromBitmap(&pasted);
    paste->PasteFromClipboard();
    ASSERT_EQ(pasted.GetWidth(), 4);  // the mask's box 1..4 x 1..3
    ASSERT_EQ(pasted.GetHeight(), 3);
    EXPECT_EQ(pasted.GetPixels_ie24RGB(0, 0), original.GetPixels_ie24RGB(1, 1));
    EXPECT_EQ(pasted.GetAlpha(0, 0), 255);
    EXPECT_EQ(pasted.GetAlpha(0, 2), 0);  // (1, 3) is not selected

    // A cut is a copy followed by filling the selected pixels with the view's background; the
    // image keeps its size and everything outside the mask.
    ASSERT_TRUE(proc.SelCutToClip(false));
    EXPECT_EQ(proc.GetUndoCaptions(0), "SelCutToClip");
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(view.image->GetPixels_ie24RGB(x, y), selected(x, y) ? IEMakeRGB(255, 0, 0) : original.GetPixels_ie24RGB(x, y))
                << x << "," << y;
    proc.Undo();
    EXPECT_EQ(RowBytes(*view.image), before);

    // With true the image keeps its size and the selection becomes its alpha: 255 where selected,
    // 0 elsewhere.
    proc.CropSel(true);
    EXPECT_EQ(view.image->GetWidth(), 6);
    EXPECT_EQ(view.image->GetAlpha(4, 3), 255);
    EXPECT_EQ(view.image->GetAlpha(0, 0), 0);
    proc.Undo();
    // Either outcome of the undo is accepted: no alpha channel at all, or one that is opaque
    // throughout.
    EXPECT_FALSE(view.image->HasAlphaChannel() && !view.image->AlphaChannelOpt()->GetFull());

    // With false the image is cut down to the selection's box, and the pixels of the box outside
    // the mask take the background.
    proc.CropSel(false);
    ASSERT_EQ(view.image->GetWidth(), 4);
    ASSERT_EQ(view.image->GetHeight(), 3);
    // (0, 2) of the cropped image was (1, 3), inside the box but not selected; (3, 2) was (4, 3),
    // the single selected pixel.
    EXPECT_EQ(view.image->GetPixels_ie24RGB(0, 2), IEMakeRGB(255, 0, 0));
    EXPECT_EQ(view.image->GetPixels_ie24RGB(3, 2), original.GetPixels_ie24RGB(4, 3));
    proc.Undo();
    EXPECT_EQ(RowBytes(*view.image), before);

    proc.ClearSel();
    EXPECT_EQ(view.image->GetPixels_ie24RGB(4, 3), IEMakeRGB(255, 0, 0));
    // (4, 2) lies in the selection's box but not in its mask, so it must keep its colour.
    EXPECT_EQ(view.image->GetPixels_ie24RGB(4, 2), original.GetPixels_ie24RGB(4, 2));
    // Clear ignores the selection: (0, 0) is outside it and is filled all the same.
    proc.Clear();
    EXPECT_EQ(view.image->GetPixels_ie24RGB(0, 0), IEMakeRGB(255, 0, 0));
}

TEST_F(ProcClipboardTest, WithoutViewCutFailsCopyTakesTheWholeImageAndPointPastePlaces) {
    auto image = PatternWithAlpha(3, 3, F::ie24RGB);
    image->RemoveAlphaChannel(false);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    const std::vector<uint8_t> before = RowBytes(*image);
    // With no view there is no selection to cut, so the call reports failure and must leave the
    // pixels alone; the copy below falls back to the whole image.
    EXPECT_FALSE(proc->SelCutToClip(true));
    EXPECT_EQ(RowBytes(*image), before);
    ASSERT_TRUE(proc->SelCopyToClip(true));
    TIEBitmap canvas(6, 6, F::ie24RGB);
    canvas.Fill(0);
    auto paste = TRovodErProc::CreateFromBitmap(&canvas);
    paste->SetAutoUndo(true);
    // The 3 x 3 picture at (4, 2) reaches column 6 of a canvas that ends at column 5, so its last
    // column is dropped. Canvas (5, 4) takes source (5 - 4, 4 - 2) = (1, 2).
    paste->PointPasteFromClip(4, 2, false);
    EXPECT_EQ(paste->GetUndoCaptions(0), "PointPasteFromClip 4, 2");
    EXPECT_EQ(canvas.GetPixels_ie24RGB(4, 2), image->GetPixels_ie24RGB(0, 0));
    EXPECT_EQ(canvas.GetPixels_ie24RGB(5, 4), image->GetPixels_ie24RGB(1, 2));
    EXPECT_EQ(canvas.GetPixels_ie24RGB(3, 2), (TRGB{0, 0, 0}));
    canvas.Fill(0);
    // A negative corner cuts off the picture's first row and column, so source (1, 1) lands on
    // canvas (0, 0).
    paste->PointPasteFromClip(-1, -1, false);
    EXPECT_EQ(canvas.GetPixels_ie24RGB(0, 0), image->GetPixels_ie24RGB(1, 1));
}

namespace {

// A view of 8 x 6 whose selection is the box (2, 1)-(5, 4) without its corner (5, 4).
struct TSelectedView {
    TSelectedView() {
        view.image = std::make_unique<TIEBitmap>(8, 6, F::ie24RGB);
        FillPattern(*view.image, 9);
        view.mask.AllocateBits(8, 6, 1);
        view.mask.SetRectangle(2, 1, 5, 4, 255);
        // The missing corner makes the mask smaller than its box, 15 of 16 pixels, so a paste that
        // fills the box can be told from one that keeps to the mask.
        view.mask.SetPixel(5, 4, 0);
        view.selected = true;
        // The component works on the view inside this same object, so the object must stay where
        // it was built and not be copied or moved.
        proc.SetAttachedRovodEr(&view);
        proc.SetAutoUndo(true);
        original = std::make_unique<TIEBitmap>(view.image.get());
    }
    static bool Selected(int32_t x, int32_t y) { return x >= 2 && x <= 5 && y >= 1 && y <= 4 && !(x == 5 && y == 4); }
    // Declared before proc, and so destroyed after it: the component never outlives the view it is
    // attached to.
    FakeLayeredView view;
    TRovodErProc proc;
    std::unique_ptr<TIEBitmap> original;
};

// 2 x 2 of four colours; alpha 0 on the bottom-right one.
std::unique_ptr<TIEBitmap> Quad() {
    auto q = std::make_unique<TIEBitmap>(2, 2, F::ie24RGB);
    q->SetPixels_ie24RGB(0, 0, IEMakeRGB(250, 0, 0));
    q->SetPixels_ie24RGB(1, 0, IEMakeRGB(0, 250, 0));
    q->SetPixels_ie24RGB(0, 1, IEMakeRGB(0, 0, 250));
    q->SetPixels_ie24RGB(1, 1, IEMakeRGB(250, 250, 0));
    TIEBitmap* alpha = q->GetAlphaChannel();
    alpha->Fill(255);
    // Pasted into the 4 x 4 box each source pixel covers 2 x 2, so this transparent one stands for
    // (4, 3) to (5, 4) of the view.
    alpha->SetPixels_ie8(1, 1, 0);
    alpha->SyncFull();
    return q;
}

} // namespace

TEST_F(ProcClipboardTest, PasteIntoTheSelectionScalesToItsBoxAndKeepsOutsideItsMask) {
    // Which pixels of the view's box (2, 1)-(5, 4) take the picture, and from which source pixel.
    struct Case {
        const char* name;
        bool internal, stretch, mergeAlpha, aspect;
        int32_t pastedRows;   // rows of the box the picture covers (4 x 2 kept in aspect: 2 rows)
        bool overUnselected;  // another program's picture covers the whole box in the stretch form
        bool alphaLimits;     // the raw form's alpha 0 keeps the image's pixels
    };
    for (const Case& c : {Case{"raw stretch", true, true, false, false, 4, false, false},
                          Case{"raw stretch merge alpha", true, true, true, false, 4, false, true},
                          Case{"raw into selection", true, false, false, false, 4, false, false},
                          Case{"raw keeping aspect", true, false, false, true, 2, false, false},
                          Case{"other program stretch", false, true, false, false, 4, true, false},
                          Case{"other program into selection", false, false, true, false, 4, false, false},
                          Case{"other program keeping aspect", false, false, false, true, 2, false, false}}) {
        SCOPED_TRACE(c.name);
        auto picture = Quad();
        if (c.aspect) {  // 4 x 2: a wide picture fitted into the square box
            // Each column of the four-colour picture twice, without its alpha. At 4 pixels wide it
            // fits the box unscaled and covers only the upper 2 of the 4 rows.
            auto wide = std::make_unique<TIEBitmap>(4, 2, F::ie24RGB);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 4; ++x) wide->SetPixels_ie24RGB(x, y, picture->GetPixels_ie24RGB(x / 2, y));
            picture = std::move(wide);
        }
        if (c.internal) {
            // The component is gone after this statement; the clipboard's content must last
            // without it.
            ASSERT_TRUE(TRovodErProc::CreateFromBitmap(picture.get())->CopyToClipboard(true));
        } else {
            // A format without alpha, so the transparent pixel arrives opaque and only the raw
            // cases can have alphaLimits.
            QImage other(picture->GetWidth(), picture->GetHeight(), QImage::Format_RGB32);
            for (int32_t y = 0; y < other.height(); ++y)
                for (int32_t x = 0; x < other.width(); ++x) {
                    const TRGB p = picture->GetPixels_ie24RGB(x, y);
                    other.setPixelColor(x, y, QColor(p.r, p.g, p.b));
                }
            auto* mime = new QMimeData;
            mime->setImageData(other);
            QGuiApplication::clipboard()->setMimeData(mime);
        }
        // A fresh view for each case, so no case works on what an earlier one pasted.
        TSelectedView t;
        const std::vector<uint8_t> before = RowBytes(*t.view.image);
        if (c.stretch) t.proc.SelPasteFromClipStretch(c.mergeAlpha);
        else t.proc.SelPasteFromClip(c.mergeAlpha, c.aspect);
        EXPECT_EQ(t.proc.GetUndoCaptions(0), c.stretch ? "SelPasteFromClipStretch" : "SelPasteFromClip");
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // The picture starts at the top of the box and is not centred: with 2 rows pasted,
                // only y = 1 and 2 take it.
                const bool inBox = x >= 2 && x <= 5 && y >= 1 && y < 1 + c.pastedRows;
                // Nearest pixel by whole division: for the 2 x 2 picture, x = 4 gives (4 - 2) x 2
                // / 4 = 1 and x = 3 gives 0. Outside the box the results may be negative or too
                // large, so they are used only where pasted is true.
                const int32_t sx = (x - 2) * picture->GetWidth() / 4, sy = (y - 1) * picture->GetHeight() / c.pastedRows;
                // Only the corner (5, 4) depends on overUnselected: it is in the box but not in
                // the mask.
                bool pasted = inBox && (TSelectedView::Selected(x, y) || c.overUnselected);
                if (pasted && c.alphaLimits && picture->GetAlpha(sx, sy) == 0) pasted = false;
                const TRGB expected = pasted ? picture->GetPixels_ie24RGB(sx, sy) : t.original->GetPixels_ie24RGB(x, y);
                ASSERT_EQ(t.view.image->GetPixels_ie24RGB(x, y), expected) << x << "," << y;
            }
        t.proc.Undo();
        EXPECT_EQ(RowBytes(*t.view.image), before);
    }
}

TEST_F(ProcClipboardTest, PasteIntoTheSelectionWithoutOneReplacesTheImage) {
    auto picture = Quad();
    ASSERT_TRUE(TRovodErProc::CreateFromBitmap(picture.get())->CopyToClipboard(true));
    TSelectedView t;
    t.view.selected = false;
    // Without a selection the call becomes a plain paste, as the caption shows, and the image
    // takes the picture's own 2 x 2 size in place of 8 x 6.
    t.proc.SelPasteFromClip(false, true);
    EXPECT_EQ(t.proc.GetUndoCaptions(0), "PasteFromClipboard");
    EXPECT_EQ(RowBytes(*t.view.image), RowBytes(*picture));
    // An empty clipboard pastes nothing and records nothing.
    QGuiApplication::clipboard()->clear();
    TSelectedView u;
    u.proc.SelPasteFromClipStretch(true);
    // Automatic undo is on in this view, so a count of 0 shows that no entry was saved before the
    // clipboard was found empty.
    EXPECT_EQ(u.proc.GetUndoCount(), 0);
    EXPECT_EQ(RowBytes(*u.view.image), RowBytes(*u.original));
}
