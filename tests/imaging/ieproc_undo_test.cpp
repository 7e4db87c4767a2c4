/*
 * Checks how TRovodErProc saves, bounds, restores and drops undo and redo entries. One fixture
 * attaches the component to a plain bitmap, the other to a fake layered view, and some tests build
 * a component of their own. A typical test saves a state, by an operation with auto undo on or by
 * an explicit save, changes the pixels or layers behind it, then restores and compares. Restoring
 * leaves the entry on its stack and index 0 is the newest, so the order of saves decides what each
 * index means.
 */
#include "imaging/processing/ieproc.h"

#include "fakeviews.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/iepixmath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr TRGB kRed = IEMakeRGB(255, 0, 0);
constexpr TRGB kGreen = IEMakeRGB(0, 255, 0);
constexpr TRGB kBlue = IEMakeRGB(0, 0, 255);

// A component with undo on, working on a 24-bit image of its own.
class UndoTest : public ::testing::Test {
protected:
    // The order matters: the bitmap must be attached and auto undo switched on before the fill.
    // The red fill then pushes an entry itself, so a test starts with one entry, holding the state
    // before red, already on the stack.
    void SetUp() override {
        image = std::make_unique<TIEBitmap>(20, 16, TIEPixelFormat::ie24RGB);
        proc.SetAttachedIEBitmap(image.get());
        proc.SetAutoUndo(true);
        proc.Fill(kRed);
    }
    TRGB At(int32_t x, int32_t y) { return image->GetPixels_ie24RGB(x, y); }

    // Declared before proc because members are destroyed in reverse order: the component goes
    // first, while the bitmap it is attached to still exists.
    std::unique_ptr<TIEBitmap> image;
    TRovodErProc proc;
};

} // namespace

TEST_F(UndoTest, DefaultLimitKeepsOnlyTheStateBeforeTheLastOperation) {
    proc.Fill(kGreen);
    proc.Fill(kBlue);
    // Three fills have pushed by now, the one in SetUp included, and each push dropped the entry
    // before it. The survivor is captioned after the blue fill but holds the green pixels that
    // fill replaced.
    ASSERT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Fill (0, 0, 255)");
    proc.Undo();
    EXPECT_EQ(At(5, 5), kGreen);
}

TEST_F(UndoTest, LimitBoundsTheStackOldestFirstAndCaptionsCountFromTheNewest) {
    // Drops the entry SetUp left, so that the counts below cover only the saves made here.
    proc.ClearAllUndo();
    proc.SetUndoLimit(3);
    const TIEUndoSource sources[] = {TIEUndoSource::ieuImage, TIEUndoSource::ieuImage, TIEUndoSource::ieuImage,
                                     TIEUndoSource::ieuImage, TIEUndoSource::ieuImage};
    // With a limit of 3, saves 4 and 5 push out saves 1 and 2. What stays is save 5 at index 0,
    // save 4 at index 1 and save 3 at index 2.
    for (int i = 1; i <= 5; ++i) proc.SaveUndoCaptioned("save " + std::to_string(i), sources[i - 1]);
    ASSERT_EQ(proc.GetUndoCount(), 3);
    EXPECT_EQ(proc.GetUndoCaptions(0), "save 5");
    EXPECT_EQ(proc.GetUndoCaptions(2), "save 3");
    // Three entries occupy indexes 0 to 2, so 3 is one past the oldest and -1 is before the
    // newest. Reading either is allowed and gives a neutral answer.
    EXPECT_EQ(proc.GetUndoCaptions(3), "");
    EXPECT_EQ(proc.GetUndoCaptions(-1), "");
    EXPECT_EQ(proc.UndoPeekAt(0), TIEUndoSource::ieuImage);
    EXPECT_EQ(proc.UndoPeekAt(3), TIEUndoSource::ieuUnknown);

    proc.SetUndoCaptions(1, "renamed");
    proc.SetUndoCaptions(7, "ignored");
    EXPECT_EQ(proc.GetUndoCaptions(1), "renamed");

    // A lower limit takes effect at the next push only.
    proc.SetUndoLimit(1);
    EXPECT_EQ(proc.GetUndoCount(), 3);
    // One push under the lowered limit trims everything in excess, not just one entry: three old
    // ones plus the new one become one.
    proc.SaveUndo(TIEUndoSource::ieuImage);
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "");
}

TEST_F(UndoTest, UndoRestoresWithoutPoppingAndClearUndoPops) {
    proc.Fill(kGreen);
    proc.Undo(false);
    EXPECT_EQ(At(0, 0), kRed);
    // With auto undo off the blue fill pushes nothing, so the second undo restores the same red
    // entry again. That works only because the first undo left it on the stack.
    proc.SetAutoUndo(false);
    proc.Fill(kBlue);
    proc.Undo(false);
    EXPECT_EQ(At(19, 15), kRed);
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetRedoCount(), 0);

    // Index 5 is outside a stack of one entry, so nothing is removed.
    proc.ClearUndoAt(5);
    EXPECT_EQ(proc.GetUndoCount(), 1);
    proc.ClearUndo();
    EXPECT_FALSE(proc.GetCanUndo());
    proc.ClearUndo();  // nothing left: no effect
    // With the stack empty, undo leaves the pixels as they are: still red from the last restore.
    proc.Undo();
    EXPECT_EQ(At(0, 0), kRed);
}

TEST_F(UndoTest, UndoWithAutoRedoSavesTheResultForRedo) {
    proc.Fill(kGreen);
    proc.fMViewIndex = 4;
    // The green pixels must be copied to the redo stack before red is written over them, or the
    // redo below would have nothing to bring back.
    proc.Undo(true);
    EXPECT_EQ(At(3, 3), kRed);
    ASSERT_EQ(proc.GetRedoCount(), 1);
    EXPECT_TRUE(proc.GetCanRedo());
    EXPECT_EQ(proc.GetRedoCaptions(0), "");
    EXPECT_EQ(proc.RedoPeekAt(0), TIEUndoSource::ieuImage);
    proc.Redo();
    EXPECT_EQ(At(3, 3), kGreen);
    // Redo, like undo, keeps its entry; ClearRedo is what takes it off.
    EXPECT_EQ(proc.GetRedoCount(), 1);
    proc.ClearRedo();
    EXPECT_EQ(proc.GetRedoCount(), 0);
}

TEST_F(UndoTest, HandledUndoEventSkipsTheRestoreButTheRedoEntryIsSaved) {
    // The index is 7 only while the fill saves its entry and goes back to 0 afterwards, so a 7
    // seen by the handler must come from the entry and not from the component's current value.
    proc.fMViewIndex = 7;
    proc.Fill(kGreen);
    proc.fMViewIndex = 0;
    std::vector<std::string> seen;
    proc.OnUndoRedoEvent = [&](void* s, bool isUndo, TIEUndoSource src, TIEUndoEntry& entry, int32_t index,
                               bool& handled) {
        EXPECT_EQ(s, &proc);
        EXPECT_EQ(src, TIEUndoSource::ieuImage);
        ASSERT_NE(entry.Image, nullptr);
        // The undo entry holds the red from before the fill, and the redo entry the green that was
        // showing when undo was called.
        EXPECT_EQ(entry.Image->GetPixels_ie24RGB(0, 0), isUndo ? kRed : kGreen);
        seen.push_back(std::string(isUndo ? "undo " : "redo ") + std::to_string(index));
        handled = true;
    };
    proc.Undo(true);
    // Setting handled told the component to leave the restore to the handler, which writes no
    // pixels, so the image stays green.
    EXPECT_EQ(At(0, 0), kGreen);
    EXPECT_EQ(proc.GetRedoCount(), 1);
    proc.Redo();
    // The redo entry carries the view index of the undo entry it came from.
    EXPECT_EQ(seen, (std::vector<std::string>{"undo 7", "redo 7"}));
}

TEST_F(UndoTest, UndoRectRestoresTheInclusiveRectangleWithCornersInAnyOrder) {
    proc.Fill(kGreen);
    // The corners come bottom right first. Sorted and taken inclusively they cover x and y from 5
    // to 10, a block of 6 x 6 pixels.
    proc.UndoRect(10, 10, 5, 5);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x <= 10 && y >= 5 && y <= 10;
            ASSERT_EQ(At(x, y), inside ? kRed : kGreen) << x << "," << y;
        }
}

TEST_F(UndoTest, UndoRectBringsTheAlphaChannelBack) {
    image->GetAlphaChannel()->Fill(40);
    // Saved by hand because the alpha channel is filled directly on the bitmap, without going
    // through the component.
    proc.SaveUndo(TIEUndoSource::ieuImage);
    image->GetAlphaChannel()->Fill(200);
    proc.UndoRect(0, 0, 1, 1);
    EXPECT_EQ(image->GetAlpha(1, 1), 40);
    EXPECT_EQ(image->GetAlpha(2, 2), 200);
}

TEST_F(UndoTest, ImageEntryKeepsPixelFormatAlphaAndPalette) {
    TIEBitmap grey(4, 4, TIEPixelFormat::ie8g);
    grey.Fill(33);
    grey.GetAlphaChannel()->Fill(90);
    proc.SetAttachedIEBitmap(&grey);
    proc.SaveUndo(TIEUndoSource::ieuImage);
    // Size, pixel format and alpha all change, so undo has to rebuild the 4 x 4 grey bitmap from
    // the entry alone.
    grey.Allocate(6, 2, TIEPixelFormat::ie24RGB);
    grey.RemoveAlphaChannel(false);
    proc.Undo();
    EXPECT_EQ(grey.GetPixelFormat(), TIEPixelFormat::ie8g);
    EXPECT_EQ(grey.GetWidth(), 4);
    EXPECT_EQ(grey.GetPixels_ie8(3, 3), 33);
    EXPECT_EQ(grey.GetAlpha(3, 3), 90);
}

TEST(RovodErProcUndo, SaveUndoEventAndTheCasesThatPushNothing) {
    TRovodErProc proc;
    std::vector<TIEUndoSource> events;
    proc.OnSaveUndo = [&](void*, TIEUndoSource s) { events.push_back(s); };

    TIEBitmap line(5, 1, TIEPixelFormat::ie24RGB);
    proc.SetAttachedIEBitmap(&line);
    // Too small for an entry: nothing pushed, the event still fires; the captioned form does nothing.
    proc.SaveUndo(TIEUndoSource::ieuImage);
    // Unlike SaveUndo, this form raises no event when it cannot push, which is why the list below
    // holds three sources after four calls.
    proc.SaveUndoCaptioned("x", TIEUndoSource::ieuImage);
    // Kinds that need a view that is not there push nothing either.
    proc.SaveUndo(TIEUndoSource::ieuSelection);
    proc.SaveUndo(TIEUndoSource::ieuUnknown);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(events, (std::vector<TIEUndoSource>{TIEUndoSource::ieuImage, TIEUndoSource::ieuSelection,
                                                   TIEUndoSource::ieuUnknown}));

    // Limit 0: nothing at all, not even the event.
    TIEBitmap image(4, 4, TIEPixelFormat::ie24RGB);
    proc.SetAttachedIEBitmap(&image);
    events.clear();
    for (int32_t limit : {0, -1}) {
        proc.SetUndoLimit(limit);
        proc.SaveUndoCaptioned("x", TIEUndoSource::ieuImage);
        proc.SaveRedo(TIEUndoSource::ieuImage);
    }
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(proc.GetRedoCount(), 0);
    EXPECT_TRUE(events.empty());
}

TEST(RovodErProcUndo, ImageCopiesLiveInATemporaryFileByDefault) {
    TIEBitmap image(8, 8, TIEPixelFormat::ie24RGB);
    image.Fill(0);
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(&image);
    // Starts at a location other than the expected one, so the test also fails if the handler is
    // never called.
    TIELocation seen = TIELocation::ieTBitmap;
    // Leaves handled alone, so the restore still goes ahead after the handler has looked at the
    // entry.
    proc.OnUndoRedoEvent = [&](void*, bool, TIEUndoSource, TIEUndoEntry& e, int32_t, bool&) {
        seen = e.Image->GetLocation();
    };
    proc.SaveUndo(TIEUndoSource::ieuImage);
    image.Fill(255);
    proc.Undo();
    EXPECT_EQ(seen, TIELocation::ieFile);
    EXPECT_EQ(image.GetPixels_ie24RGB(7, 7), TRGB{});
}

// ---- Entries of a layered view ----------------------------------------------------------------------

namespace {

// Three 4 x 4 layers with identifiers 1 to 3, each filled with its own number, behind a view whose
// image is a separate bitmap. The limit of 10 lets several entries stay on the stack together.
class LayeredUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint8_t id : {1, 2, 3}) {
            FakeLayeredView::Layer layer;
            layer.id = id;
            layer.text = "layer " + std::to_string(id);
            layer.bitmap = std::make_unique<TIEBitmap>(4, 4, TIEPixelFormat::ie24RGB);
            layer.bitmap->Fill(id);
            // Moved because a layer owns its bitmap through a unique_ptr and cannot be copied.
            view.layers.push_back(std::move(layer));
        }
        view.image = std::make_unique<TIEBitmap>(4, 4, TIEPixelFormat::ie24RGB);
        proc.SetAttachedRovodEr(&view);
        proc.SetUndoLimit(10);
    }
    FakeLayeredView view;
    TRovodErProc proc;
};

} // namespace

TEST_F(LayeredUndoTest, LayerRecordsGoBackToTheLayersWithTheSameIdentifier) {
    // current is a position, not an identifier: position 1 is the layer with identifier 2.
    view.current = 1;
    proc.SaveUndo(TIEUndoSource::ieuFullLayer);
    for (auto& l : view.layers) l.text = "changed";
    // Layer 1 went away and a new layer 9 came: its record is skipped, layer 9 is left alone.
    view.layers.erase(view.layers.begin());
    FakeLayeredView::Layer added;
    added.id = 9;
    added.text = "new";
    view.layers.push_back(std::move(added));
    // Taken just before the undo, to show that the restore also makes the view update.
    const int updates = view.updates;
    proc.Undo();
    EXPECT_EQ(view.layers[0].text, "layer 2+bitmap");  // only the current layer saved its pixels
    EXPECT_EQ(view.layers[1].text, "layer 3");
    EXPECT_EQ(view.layers[2].text, "new");
    EXPECT_GT(view.updates, updates);
}

TEST_F(LayeredUndoTest, ImageEntryGoesBackToTheLayerItWasTakenFrom) {
    view.current = 2;
    view.image->Fill(0x323232);
    proc.SaveUndo(TIEUndoSource::ieuImage);
    view.image->Fill(0x3C3C3C);
    // With fewer layers the last one takes it.
    view.layers.pop_back();
    // The entry was taken at position 2, but only positions 0 and 1 are left, so position 1
    // receives the saved 50s. The view's own image keeps its 60s, as it is not the target.
    proc.Undo();
    EXPECT_EQ(view.layers[1].bitmap->GetPixels_ie24RGB(0, 0), IEMakeRGB(50, 50, 50));
    EXPECT_EQ(view.image->GetPixels_ie24RGB(0, 0), IEMakeRGB(60, 60, 60));
}

TEST_F(LayeredUndoTest, SelectionAndWholeLayerEntriesReplayTheViewsStreams) {
    view.selectionText = "sel A";
    proc.SaveUndo(TIEUndoSource::ieuSelection);
    proc.SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
    proc.SaveUndo(TIEUndoSource::ieuObject);  // a layered view holds no vector objects
    EXPECT_EQ(proc.GetUndoCount(), 2);
    EXPECT_EQ(view.lastCompression, -2);

    view.selectionText = "sel B";
    // Restores index 0, the whole-layer entry, which was saved last. The selection entry stays at
    // index 1 and needs the explicit index below.
    proc.Undo();
    EXPECT_EQ(view.loadedAll, "all:3");
    proc.UndoAt(1);
    EXPECT_EQ(view.selectionText, "sel A");
    EXPECT_TRUE(view.movedToAdapt);
    proc.UndoAt(2);  // outside the stack: nothing
}

TEST_F(LayeredUndoTest, DamagedLayerStreamStopsInsteadOfLooping) {
    proc.SaveUndo(TIEUndoSource::ieuLayer);
    // Overwrites the first length in the saved stream with zero and leaves handled unset, so the
    // component goes on to read the damaged data. A reader that advanced by that length would stay
    // on the same record for ever.
    proc.OnUndoRedoEvent = [](void*, bool, TIEUndoSource, TIEUndoEntry& e, int32_t, bool&) {
        // A record whose length is shorter than its own head.
        const uint32_t zero = 0;
        e.Stream->SetPosition(0);
        e.Stream->WriteBuffer(&zero, 4);
    };
    for (auto& l : view.layers) l.text = "kept";
    // Returning from this call is half of the test; the other half is that the damaged record
    // changed no text in the first layer.
    proc.Undo();
    EXPECT_EQ(view.layers[0].text, "kept");
}
