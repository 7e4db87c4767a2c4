/*
 * Checks how the processing component takes hold of an image, changes it, and lets it go again.
 * Most tests build a small image of known colour, attach it directly or through a fake view or
 * control, run one operation, and read the pixels back from the source object rather than from the
 * component. Attached objects are passed as plain pointers and stay the caller's, so the tests
 * usually declare them before the component, which is then destroyed first. Some attachment tests
 * reverse that order on purpose, to check that a departing view or control is forgotten. Selection
 * tests set up the mask and the selected flag before the operation runs.
 */
#include "imaging/processing/ieproc.h"

#include "fakeviews.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iepixmath.h"
#include "platform/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// Writes each pixel explicitly, so a later comparison with c does not depend on what a new bitmap
// contains. The caller owns the result and must keep it alive while a component has its raw
// pointer attached.
std::unique_ptr<TIEBitmap> Solid24(int32_t w, int32_t h, TRGB c) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
    return b;
}

constexpr TRGB kRed = IEMakeRGB(255, 0, 0);
constexpr TRGB kBlue = IEMakeRGB(0, 0, 255);

} // namespace

TEST(RovodErProc, ConstructionSetsAutoUndoByOwnerAndStartsWithOwnEmptyImage) {
    int owner = 0;
    // The owner is only an address here: a non-null one switches automatic undo on, none leaves it
    // off. Any object will do, hence the int.
    TRovodErProc owned(&owner), free;
    EXPECT_TRUE(owned.GetAutoUndo());
    EXPECT_FALSE(free.GetAutoUndo());
    ASSERT_NE(free.GetAttachedIEBitmap(), nullptr);
    EXPECT_TRUE(free.GetAttachedIEBitmap()->IsEmpty());
    EXPECT_TRUE(free.GetAutoConvertFormat());
    EXPECT_EQ(free.GetUndoLimit(), 1);
    EXPECT_EQ(free.GetUndoLocation(), TIELocation::ieFile);
    EXPECT_EQ(free.GetBackground(), 0u);
    EXPECT_EQ(TRovodErProc::RovodErVersion(), "5.1.1");

    auto image = Solid24(4, 4, kRed);
    // The component works on the caller's bitmap itself, not on a copy, as the pointer comparison
    // below shows. It is declared after the image and so is destroyed before it.
    auto fromBitmap = TRovodErProc::CreateFromBitmap(image.get());
    EXPECT_FALSE(fromBitmap->GetAutoUndo());
    EXPECT_EQ(fromBitmap->GetAttachedIEBitmap(), image.get());

    platform::TBitmap system;
    system.SetPixelFormat(platform::TPixelFormat::pf24bit);
    system.SetSize(3, 2);
    // A system bitmap is reached by two routes: GetAttachedBitmap returns the original object,
    // while GetAttachedIEBitmap returns a wrapper that reports the same width.
    auto fromSystem = TRovodErProc::CreateFromBitmap(&system);
    EXPECT_FALSE(fromSystem->GetAutoUndo());
    EXPECT_EQ(fromSystem->GetAttachedBitmap(), &system);
    EXPECT_EQ(fromSystem->GetAttachedIEBitmap()->GetWidth(), 3);
}

TEST(RovodErProc, ResolutionAndBackgroundComeFromTheViewWhenOneIsAttached) {
    TRovodErProc proc;
    EXPECT_EQ(proc.GetDpiX(), GlobalSettingsInstance()->DefaultDPIX);
    EXPECT_EQ(proc.GetDpiY(), GlobalSettingsInstance()->DefaultDPIY);
    // With no view attached the colour is kept in the component itself. The value must differ from
    // the fake view's 0x123456, or the switch of source checked below would not show.
    proc.SetBackground(0xABCDEF);
    EXPECT_EQ(proc.GetBackground(), 0xABCDEFu);

    FakeView view;
    proc.SetAttachedRovodEr(&view);
    EXPECT_EQ(proc.GetDpiX(), 72);
    EXPECT_EQ(proc.GetDpiY(), 96);
    EXPECT_EQ(proc.GetBackground(), 0x123456u);
    // While a view is attached the setter writes through to it, so the view's own field changes
    // and not just the value the getter reports.
    proc.SetBackground(0x010203);
    EXPECT_EQ(view.background, 0x010203u);
}

TEST(RovodErProc, FinishNotificationReportsHundredThenFinishes) {
    TRovodErProc proc;
    std::vector<std::string> calls;
    proc.OnProgress = [&](void* s, int32_t per) {
        // The first handler argument is the sender, which must be the component itself, so one
        // handler could serve several components.
        EXPECT_EQ(s, &proc);
        calls.push_back("progress " + std::to_string(per));
    };
    proc.OnFinishWork = [&](void* s) {
        EXPECT_EQ(s, &proc);
        calls.push_back("finish");
    };
    proc.NotifyFinishWork();
    // Comparing the whole list fixes the order as well as the number of calls: a second finish, or
    // a finish before the 100, would fail.
    EXPECT_EQ(calls, (std::vector<std::string>{"progress 100", "finish"}));
}

// ---- Fill ----------------------------------------------------------------------------------------

struct FillCase {
    // Becomes part of the generated test name, so it has to be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    TIEPixelFormat format;
    TRGB color;
    uint8_t expected;  // every byte of the first row (for ie1g 0x00 or 0xFF in whole bytes)
};

class FillFormats : public ::testing::TestWithParam<FillCase> {};

// In memory and in a temporary file (where only the row fetched last is mapped).
TEST_P(FillFormats, FillsEveryPixelOfTheFormat) {
    const FillCase& c = GetParam();
    // A threshold of 1 GiB keeps this tiny image in memory, while 0 forces it into a file. It has
    // to be set before Allocate, which is when the location is chosen.
    for (const int64_t minFileSize : {int64_t{1} << 30, int64_t{0}}) {
        TIEBitmap image;
        image.SetMinFileSize(minFileSize);
        ASSERT_TRUE(image.Allocate(16, 3, c.format));
        EXPECT_EQ(image.GetLocation(), minFileSize == 0 ? TIELocation::ieFile : TIELocation::ieMemory);
        for (int32_t y = 0; y < 3; ++y) {
            // The pointer is fetched anew for each row because, in the file case, fetching another
            // row may invalidate it.
            uint8_t* row = image.GetScanLine(y);
            // 0x5A (90) is none of the values expected after a fill, so a byte that Fill skipped
            // is noticed. The whole row is written, including any padding.
            for (int64_t i = 0; i < image.RowLen64(); ++i) row[i] = 0x5A;
        }
        auto proc = TRovodErProc::CreateFromBitmap(&image);
        proc->Fill(c.color);
        // Only bytes that hold pixels are compared, since padding at the row's end is not part of
        // the result. Sixteen pixels take 2 bytes at 1 bit, 16 at 8 bits and 48 at 24 bits.
        const int64_t bytes = c.format == TIEPixelFormat::ie1g ? 2 : 16 * IEBitsPerPixelOf(c.format) / 8;
        for (int32_t y = 0; y < 3; ++y) {
            const uint8_t* row = image.GetScanLine(y);
            for (int64_t i = 0; i < bytes; ++i) {
                // A 24-bit row is compared with the bytes of the TRGB as they lie in memory, i % 3
                // choosing the channel. This relies on pixel and struct sharing one layout; the
                // case's expected field is not used then.
                const uint8_t want = c.format == TIEPixelFormat::ie24RGB
                                         ? reinterpret_cast<const uint8_t*>(&c.color)[i % 3]
                                         : c.expected;
                ASSERT_EQ(row[i], want) << c.name << " row " << y << " byte " << i << " file " << (minFileSize == 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RovodErProc, FillFormats,
    ::testing::Values(
        // Only red decides a 1-bit fill.
        FillCase{"bw_red0_green255", TIEPixelFormat::ie1g, IEMakeRGB(0, 255, 0), 0x00},
        FillCase{"bw_red1", TIEPixelFormat::ie1g, IEMakeRGB(1, 0, 0), 0xFF},
        // (200*21 + 100*71 + 50*8) div 100 = 117.
        FillCase{"grey", TIEPixelFormat::ie8g, IEMakeRGB(200, 100, 50), 117},
        FillCase{"rgb", TIEPixelFormat::ie24RGB, IEMakeRGB(10, 20, 30), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RovodErProc, FillReportsRowProgressThenFinishes) {
    // Four rows give four reports. The last of them is 88 (100 * 4 / 4.5 = 88.8, truncated), so
    // the 100 can only come from the finish notification.
    auto image = Solid24(2, 4, kRed);
    auto proc = TRovodErProc::CreateFromBitmap(image.get());
    std::vector<int32_t> reports;
    proc->OnProgress = [&](void*, int32_t per) { reports.push_back(per); };
    proc->Fill(kBlue);
    // Trunc(100 k / 4.5) for k = 1..4, then the finish notification's 100.
    EXPECT_EQ(reports, (std::vector<int32_t>{22, 44, 66, 88, 100}));
}

TEST(RovodErProc, FillWithASelectionChangesOnlySelectedPixelsAndKeepsAlphaOutside) {
    FakeLayeredView view;
    view.image = Solid24(8, 6, kRed);
    TIEBitmap* alpha = view.image->GetAlphaChannel();
    // 10 * x + y differs for every pixel of the 8 x 6 image, running from 0 to 75, so an alpha
    // value that was moved or overwritten shows up at its position.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) alpha->SetPixels_ie8(x, y, static_cast<uint8_t>(10 * x + y));
    // The values just written are below 255, so the channel must not be marked as full.
    alpha->SetFull(false);
    view.mask.AllocateBits(8, 6, 1);
    view.mask.SetRectangle(2, 1, 4, 3, 255);
    // Stretches the mask's box from (2,1)-(4,3) to (2,1)-(6,4). Pixels such as (5,2) now lie
    // inside the box but are not selected, so filling the box alone would fail the test.
    view.mask.SetPixel(6, 4, 255);  // a second, separate selected pixel inside the box
    view.selected = true;

    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    proc.Fill(kBlue);

    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool selected = (x >= 2 && x <= 4 && y >= 1 && y <= 3) || (x == 6 && y == 4);
            EXPECT_EQ(view.image->GetPixels_ie24RGB(x, y), selected ? kBlue : kRed) << x << "," << y;
            EXPECT_EQ(view.image->GetAlpha(x, y), 10 * x + y) << x << "," << y;
        }
    // Only a lower bound is checked: the view has to hear of the change, but how often is left
    // open.
    EXPECT_GE(view.updates, 1);
    EXPECT_GE(view.imageChanges, 1);
}

TEST(RovodErProc, SelectionReportsTheMaskBoxOneBeyondTheLastPixel) {
    FakeLayeredView view;
    view.image = Solid24(10, 10, kRed);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    int32_t x1, y1, x2, y2, polyCount;
    const TIEPoint* poly;
    TIEMask* mask;

    // A mask without a selection: whole image, yet the mask is given.
    EXPECT_FALSE(proc.GetReSel(x1, y1, x2, y2, poly, polyCount, mask));
    // The mask pointer comes back even though the result is false, so callers must go by the
    // return value and not by a non-null mask.
    EXPECT_EQ(mask, &view.mask);
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 10, 10}));

    view.mask.AllocateBits(10, 10, 8);
    // SetRectangle includes its last column and row, 6 and 8. GetReSel reports the end as one
    // beyond, 7 and 9, so x2 - x1 = 4 is the width of the selection.
    view.mask.SetRectangle(3, 4, 6, 8, 255);
    view.selected = true;
    EXPECT_TRUE(proc.GetReSel(x1, y1, x2, y2, poly, polyCount, mask));
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{3, 4, 7, 9}));

    // Without a layered view there is never a mask.
    FakeView plain;
    plain.image = Solid24(5, 7, kRed);
    // The same variables are reused, so mask still points at the earlier view's mask. The null
    // check therefore shows that GetReSel clears it.
    proc.SetAttachedRovodEr(&plain);
    EXPECT_FALSE(proc.GetReSel(x1, y1, x2, y2, poly, polyCount, mask));
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 5, 7}));
}

TEST(RovodErProc, RefusedFormatLeavesTheImageButKeepsTheUndoEntry) {
    auto image = std::make_unique<TIEBitmap>(4, 4, TIEPixelFormat::ie8g);
    TRovodErProc proc;
    proc.SetAttachedIEBitmap(image.get());
    proc.SetAutoUndo(true);
    // Without conversion the 8-bit image cannot satisfy the 24-bit request below, so
    // BeginImageProcessing has to refuse. With it on, the image could be converted instead.
    proc.SetAutoConvertFormat(false);
    int32_t x1, y1, x2, y2;
    TIEBitmap* work;
    TIEMask* mask;
    EXPECT_FALSE(proc.BeginImageProcessing({TIEPixelFormat::ie24RGB}, x1, y1, x2, y2, "Op", work, mask));
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(image->GetPixelFormat(), TIEPixelFormat::ie8g);
    // The entry exists although the call was refused, so a caller that gets false may still find
    // one more undo step than before.
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaptions(0), "Op");

    // The format is accepted this time and nothing is selected, so the work bitmap is the attached
    // image itself and the box covers all of it. A successful begin is paired with
    // EndImageProcessing.
    EXPECT_TRUE(proc.BeginImageProcessing({TIEPixelFormat::ie8g}, x1, y1, x2, y2, "Op2", work, mask));
    EXPECT_EQ(work, image.get());
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 4, 4}));
    proc.EndImageProcessing(work, mask);
}

TEST(RovodErProc, NoImageMakesEveryOperationDoNothing) {
    TRovodErProc proc;
    // With no view attached, null also removes the component's own empty image, leaving it with no
    // bitmap at all.
    proc.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(proc.GetAttachedIEBitmap(), nullptr);
    EXPECT_FALSE(proc.CheckBitmapFormat({}));
    bool finished = false;
    proc.OnFinishWork = [&](void*) { finished = true; };
    proc.Fill(kBlue);
    proc.SaveUndo(TIEUndoSource::ieuImage);
    proc.Undo();
    // Fill must return before its notifications: a finish event would tell the listener of work
    // that never took place.
    EXPECT_FALSE(finished);
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

TEST(RovodErProc, AnalysisFrameCopiesTheSelectionWithoutAlphaOrUndo) {
    FakeLayeredView view;
    view.image = Solid24(6, 6, kRed);
    view.image->SetPixels_ie24RGB(2, 2, kBlue);
    view.image->GetAlphaChannel()->SetPixels_ie8(2, 2, 7);
    view.mask.AllocateBits(6, 6, 1);
    view.mask.SetRectangle(2, 2, 3, 4, 255);
    view.selected = true;
    // Passing an owner switches automatic undo on. Without that, the undo count of 0 at the end
    // would prove nothing about analysis.
    TRovodErProc proc(&view);
    proc.SetAttachedRovodEr(&view);
    int32_t x1, y1, x2, y2;
    TIEBitmap* work;
    TIEMask* mask;
    ASSERT_TRUE(proc.BeginImageAnalysis({}, x1, y1, x2, y2, work, mask));
    ASSERT_NE(work, view.image.get());
    // The box is counted within the copy, not within the view's image. Columns 2 to 3 and rows 2
    // to 4 are selected, giving 2 x 3 pixels starting at (0, 0).
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 2, 3}));
    // The blue pixel at (2, 2) is the selection's upper left corner, so it lands at (0, 0) of the
    // copy.
    EXPECT_EQ(work->GetPixels_ie24RGB(0, 0), kBlue);
    EXPECT_FALSE(work->HasAlphaChannel());
    proc.EndImageAnalysis(work);
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

// ---- Attachment ------------------------------------------------------------------------------------

TEST(RovodErProcAttach, FollowsTheViewsImageAndFallsBackToAnOwnImageWhenTheViewGoes) {
    // Declared outside the inner block so that it outlives the view, whose destruction has to
    // reset the attachment.
    TRovodErProc proc;
    {
        FakeView view;
        view.image = Solid24(3, 3, kRed);
        proc.SetAttachedRovodEr(&view);
        EXPECT_EQ(proc.GetAttachedRovodEr(), &view);
        EXPECT_EQ(proc.GetAttachedIEBitmap(), view.image.get());
        EXPECT_EQ(view.HandlerCount(), 1u);

        // The old image is destroyed by the replacement, so the component must take up the new
        // pointer when the view notifies it.
        view.ReplaceImage(Solid24(5, 5, kBlue));
        EXPECT_EQ(proc.GetAttachedIEBitmap(), view.image.get());
    }
    // The view is gone: nothing of it may be used any more.
    EXPECT_EQ(proc.GetAttachedRovodEr(), nullptr);
    ASSERT_NE(proc.GetAttachedIEBitmap(), nullptr);
    EXPECT_TRUE(proc.GetAttachedIEBitmap()->IsEmpty());
    // Has to run harmlessly on the empty own image; a pointer kept from the view would be used
    // after its end here.
    proc.Fill(kBlue);
}

TEST(RovodErProcAttach, DetachingAViewLeavesItsImageAloneAndGivesAnOwnEmptyImage) {
    FakeView view;
    view.image = Solid24(3, 3, kRed);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    proc.SetAttachedRovodEr(nullptr);
    // The view holds two registrations, the handler and the entry in fNotified. Both must go, or
    // the view would later call a component that no longer follows it.
    EXPECT_EQ(view.HandlerCount(), 0u);
    EXPECT_TRUE(view.fNotified.empty());
    EXPECT_NE(proc.GetAttachedIEBitmap(), view.image.get());
    EXPECT_TRUE(proc.GetAttachedIEBitmap()->IsEmpty());
    EXPECT_EQ(view.image->GetPixels_ie24RGB(1, 1), kRed);
}

TEST(RovodErProcAttach, NullBitmapIsIgnoredWhileAViewIsAttachedAndTheViewIsStillFollowed) {
    FakeView view;
    view.image = Solid24(3, 3, kRed);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    // Null means "no bitmap of my own" and so must not cut the link to the view. The replacement
    // below shows that the handler still works, not merely that the pointer was kept.
    proc.SetAttachedIEBitmap(nullptr);
    proc.SetAttachedBitmap(nullptr);
    EXPECT_EQ(proc.GetAttachedRovodEr(), &view);
    view.ReplaceImage(Solid24(4, 4, kBlue));
    EXPECT_EQ(proc.GetAttachedIEBitmap(), view.image.get());
}

TEST(RovodErProcAttach, ABorrowedBitmapReplacesTheViewWithoutTouchingIt) {
    FakeView view;
    view.image = Solid24(3, 3, kRed);
    auto mine = Solid24(2, 2, kBlue);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    proc.SetAttachedIEBitmap(mine.get());
    EXPECT_EQ(proc.GetAttachedRovodEr(), nullptr);
    // The handler has to be removed as well: otherwise a later image change in the view would push
    // the borrowed bitmap out again.
    EXPECT_EQ(view.HandlerCount(), 0u);
    EXPECT_EQ(proc.GetAttachedIEBitmap(), mine.get());
    proc.Fill(kRed);
    EXPECT_EQ(mine->GetPixels_ie24RGB(1, 1), kRed);
}

TEST(RovodErProcAttach, WrappingASystemBitmapNeverFreesTheViewsPixels) {
    FakeView view;
    view.image = Solid24(3, 3, kRed);
    platform::TBitmap system;
    system.SetPixelFormat(platform::TPixelFormat::pf24bit);
    system.SetSize(2, 2);
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    // Moving from the view's image to a wrapper must drop the former without freeing it, because
    // the view still owns it. Size and a corner pixel are read back to check this.
    proc.SetAttachedBitmap(&system);
    EXPECT_EQ(view.image->GetWidth(), 3);
    EXPECT_EQ(view.image->GetPixels_ie24RGB(2, 2), kRed);
    EXPECT_EQ(proc.GetAttachedRovodEr(), nullptr);
    proc.Fill(kBlue);
    EXPECT_EQ(system.ScanLine(1)[0], 255);  // blue first
    EXPECT_EQ(system.ScanLine(1)[2], 0);
}

TEST(RovodErProcAttach, AViewHoldingASystemBitmapIsWrappedIntoAnOwnImage) {
    platform::TBitmap system;
    system.SetPixelFormat(platform::TPixelFormat::pf24bit);
    system.SetSize(4, 3);
    FakeView view;
    // With no image of its own the view can only offer the system bitmap, which sends the
    // attachment down the wrapping path.
    view.image.reset();
    view.systemBitmap = &system;
    TRovodErProc proc;
    proc.SetAttachedRovodEr(&view);
    EXPECT_EQ(proc.GetAttachedBitmap(), &system);
    EXPECT_EQ(proc.GetAttachedIEBitmap()->GetWidth(), 4);
    proc.Fill(IEMakeRGB(1, 2, 3));
    // The fill goes through the wrapper into the system bitmap's own rows. These store blue,
    // green, red, so RGB (1, 2, 3) reads back as 3, 2, 1.
    EXPECT_EQ(system.ScanLine(2)[0], 3);
    EXPECT_EQ(system.ScanLine(2)[2], 1);

    // The view changes over to an image of its own.
    view.ReplaceImage(Solid24(2, 2, kRed));
    EXPECT_EQ(proc.GetAttachedIEBitmap(), view.image.get());
    // The wrapped bitmap must be forgotten together with its wrapper, or the component would
    // report two different sources at once.
    EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);
}

TEST(RovodErProcAttach, ImageControlIsWrappedAndForgottenWhenItGoes) {
    TRovodErProc proc;
    {
        FakeImageControl control;
        control.picture.SetPixelFormat(platform::TPixelFormat::pf24bit);
        control.picture.SetSize(5, 2);
        proc.SetAttachedTImage(&control);
        EXPECT_EQ(proc.GetAttachedTImage(), &control);
        EXPECT_EQ(proc.GetAttachedIEBitmap()->GetWidth(), 5);
        proc.Fill(kRed);
        EXPECT_EQ(control.picture.ScanLine(0)[2], 255);
        // Sent by hand while the control is still alive, so the component can let go of its
        // picture before the block ends and destroys both.
        control.NotifyDestroy();
    }
    EXPECT_EQ(proc.GetAttachedTImage(), nullptr);
    EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);
    EXPECT_TRUE(proc.GetAttachedIEBitmap()->IsEmpty());
    proc.Fill(kRed);
}

TEST(RovodErProcAttach, ComponentGoingFirstUnregistersFromTheView) {
    FakeView view;
    view.image = Solid24(3, 3, kRed);
    {
        // The reverse of the view going first: the inner block ends the component's life while the
        // view remains, so its destructor has to remove both registrations.
        TRovodErProc proc;
        proc.SetAttachedRovodEr(&view);
        EXPECT_EQ(view.fNotified.size(), 1u);
    }
    EXPECT_EQ(view.HandlerCount(), 0u);
    EXPECT_TRUE(view.fNotified.empty());
}
