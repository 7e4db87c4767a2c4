// The I/O component attached to a view or an image control: the target follows the view's image,
// null targets are ignored while a control is attached, a control that goes away leaves the
// component on an own empty image, loads reach the view (pixels, resolution, repaint), the
// background goes through the view; the acquisition callbacks and an overridden SaveToText.
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ioinit.h"
#include "platform/graphics/bitmap.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakeviews.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace imaging;

namespace {

class IOViewTest : public ::testing::Test {
protected:
    void SetUp() override { IEIOInitialize(); }
    void TearDown() override { IEIOFinalize(); }
};

// A BMP of Width x Height at the given resolution.
platform::TMemoryStream EncodedPicture(int32_t Width, int32_t Height, int32_t DpiX, int32_t DpiY) {
    TRovodErIO io;
    io.GetIEBitmap()->Allocate(Width, Height, TIEPixelFormat::ie24RGB);
    io.GetIEBitmap()->Fill(0x336699);
    io.Params().SetDpiX(DpiX);
    io.Params().SetDpiY(DpiY);
    platform::TMemoryStream s;
    io.SaveToStream(s, ieftBMP);
    s.SetPosition(0);
    return s;
}

} // namespace

TEST_F(IOViewTest, TheTargetFollowsTheAttachedView) {
    FakeView view;
    view.image->Allocate(4, 3, TIEPixelFormat::ie24RGB);
    TRovodErIO io;
    io.SetAttachedRovodEr(&view);
    EXPECT_EQ(io.GetAttachedRovodEr(), &view);
    EXPECT_EQ(io.GetIEBitmap(), view.image.get());
    EXPECT_EQ(view.HandlerCount(), 1u);
    EXPECT_EQ(view.fNotified.count(&io), 1u);

    // Null targets are ignored while the view is attached: the component keeps following it.
    io.SetAttachedIEBitmap(nullptr);
    io.SetAttachedBitmap(nullptr);
    EXPECT_EQ(io.GetIEBitmap(), view.image.get());
    EXPECT_EQ(view.HandlerCount(), 1u);

    view.dpiX = 150, view.dpiY = 200;
    view.ReplaceImage(std::make_unique<TIEBitmap>(9, 8, TIEPixelFormat::ie24RGB));
    EXPECT_EQ(io.GetIEBitmap(), view.image.get());
    EXPECT_EQ(io.Params().DpiX(), 150);
    EXPECT_EQ(io.Params().DpiY(), 200);

    // The view goes: the component works on an empty image of its own, and can still load.
    view.Destroy();
    EXPECT_EQ(io.GetAttachedRovodEr(), nullptr);
    ASSERT_NE(io.GetIEBitmap(), nullptr);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
    platform::TMemoryStream s = EncodedPicture(5, 2, 96, 96);
    EXPECT_TRUE(io.LoadFromStream(s));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 5);
}

TEST_F(IOViewTest, AViewHoldingASystemBitmapIsWrapped) {
    platform::TBitmap system;
    system.SetPixelFormat(platform::TPixelFormat::pf24bit);
    system.SetSize(6, 5);
    FakeView view;
    view.image.reset();
    view.systemBitmap = &system;
    TRovodErIO io;
    io.SetAttachedRovodEr(&view);
    EXPECT_EQ(io.GetAttachedBitmap(), &system);
    ASSERT_NE(io.GetIEBitmap(), nullptr);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 6);
}

// Attaching anything else, detaching and the component's own end all cancel the subscription and
// the free notification, so the view never calls into a component that is gone.
TEST_F(IOViewTest, DetachingCancelsEverySubscription) {
    FakeView view;
    FakeImageControl control;
    TIEBitmap mine;
    using IO = std::unique_ptr<TRovodErIO>;
    const struct {
        const char* what;
        std::function<void(IO&)> detach;
    } cases[] = {
        {"a bitmap of the caller", [&](IO& io) { io->SetAttachedIEBitmap(&mine); }},
        {"no view", [](IO& io) { io->SetAttachedRovodEr(nullptr); }},
        {"an image control", [&](IO& io) { io->SetAttachedTImage(&control); }},
        {"the component's end", [](IO& io) { io.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IO io = std::make_unique<TRovodErIO>();
        io->SetAttachedRovodEr(&view);
        c.detach(io);
        if (io) {
            EXPECT_EQ(io->GetAttachedRovodEr(), nullptr);
            EXPECT_NE(io->GetIEBitmap(), view.image.get());
        }
        EXPECT_EQ(view.HandlerCount(), 0u);
        EXPECT_TRUE(view.fNotified.empty());
        io.reset();
        EXPECT_TRUE(control.fNotified.empty());
    }
}

TEST_F(IOViewTest, AnImageControlsBitmapIsWrappedUntilTheControlGoes) {
    FakeImageControl control;
    control.picture.SetPixelFormat(platform::TPixelFormat::pf24bit);
    control.picture.SetSize(7, 2);
    FakeView view;
    TRovodErIO io;
    io.SetAttachedRovodEr(&view);
    io.SetAttachedTImage(&control);
    EXPECT_EQ(io.GetAttachedRovodEr(), nullptr);
    EXPECT_EQ(view.HandlerCount(), 0u);
    EXPECT_EQ(io.GetAttachedTImage(), &control);
    EXPECT_EQ(io.GetAttachedBitmap(), &control.picture);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 7);
    io.SetAttachedIEBitmap(nullptr);  // ignored while the control is attached
    EXPECT_EQ(io.GetAttachedTImage(), &control);

    control.NotifyDestroy();
    EXPECT_EQ(io.GetAttachedTImage(), nullptr);
    EXPECT_EQ(io.GetAttachedBitmap(), nullptr);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
}

// A load into an attached view fills the view's image, gives it the picture's resolution and has
// it repaint; a resolution set in Params reaches it too.
TEST_F(IOViewTest, LoadsReachTheView) {
    FakeView view;
    TRovodErIO io;
    io.SetAttachedRovodEr(&view);
    platform::TMemoryStream s = EncodedPicture(12, 7, 300, 150);
    ASSERT_TRUE(io.LoadFromStream(s));
    EXPECT_EQ(view.image->GetWidth(), 12);
    EXPECT_EQ(view.image->GetHeight(), 7);
    EXPECT_EQ(view.dpiX, 300);
    EXPECT_EQ(view.dpiY, 150);
    EXPECT_GE(view.updates, 1);
    EXPECT_GE(view.imageChanges, 1);

    io.Params().SetDpiX(72);
    EXPECT_EQ(view.dpiX, 72);
    EXPECT_EQ(view.dpiY, 150);
    io.Params().SetDpiY(80);
    EXPECT_EQ(view.dpiY, 80);

    const int updates = view.updates, changes = view.imageChanges;
    io.Update();
    EXPECT_EQ(view.updates, updates + 1);
    EXPECT_EQ(view.imageChanges, changes + 1);
}

TEST_F(IOViewTest, BackgroundGoesThroughTheView) {
    TRovodErIO io;
    io.SetBackground(0x010203);
    EXPECT_EQ(io.GetBackground(), 0x010203u);
    FakeView view;
    io.SetAttachedRovodEr(&view);
    EXPECT_EQ(io.GetBackground(), view.background);

    io.SetBackground(0xAAAAAA);  // without ChangeBackground: ignored
    EXPECT_EQ(view.background, 0x123456u);
    io.SetChangeBackground(true);
    io.SetBackground(0xBBBBBB);
    EXPECT_EQ(view.background, 0xBBBBBBu);
    EXPECT_EQ(io.GetBackground(), 0xBBBBBBu);
    view.multiImage = true;  // a view of several images keeps its own
    io.SetBackground(0xCCCCCC);
    EXPECT_EQ(view.background, 0xBBBBBBu);

    io.SetAttachedRovodEr(nullptr);
    EXPECT_EQ(io.GetBackground(), 0x010203u);  // the component's own was never touched
}

TEST_F(IOViewTest, AcquiredPicturesAndTheirHandler) {
    TIEBitmap acquired(6, 4, TIEPixelFormat::ie24RGB);
    acquired.Fill(0x102030);
    TRovodErIO io;
    int handled = 0, closed = 0;
    bool take = true;
    io.OnAcquireBitmap = [&](void* Sender, TIEBitmap* ABitmap, bool& Handled) {
        EXPECT_EQ(Sender, &io);
        EXPECT_EQ(ABitmap, &acquired);
        ++handled;
        Handled = take;
    };
    io.OnAcquireClose = [&](void* Sender) {
        EXPECT_EQ(Sender, &io);
        ++closed;
    };
    TIOParamsVals* params = nullptr;
    io.DoAcquireBitmap(&acquired, params);  // the handler takes it
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(params, nullptr);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());

    take = false;
    io.SetAutoAdjustDPI(true);
    io.Params().Width = 6, io.Params().Height = 4;
    io.Params().SetDpiX(50), io.Params().SetDpiY(100);
    FakeView view;
    io.SetAttachedRovodEr(&view);
    const int updates = view.updates;
    io.DoAcquireBitmap(&acquired, params);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(params, &io.Params());
    EXPECT_EQ(view.image->GetWidth(), 6);
    EXPECT_EQ(view.image->GetHeight(), 2);  // the resolutions made to agree
    EXPECT_EQ(view.updates, updates + 1);

    io.DoAcquireClose();
    EXPECT_EQ(closed, 1);
    io.SetIEBitmap(nullptr);
    params = nullptr;
    io.DoAcquireBitmap(&acquired, params);  // no target: nothing, not even the handler
    EXPECT_EQ(handled, 2);
}

namespace {

class TextIO : public TRovodErIO {
public:
    using TRovodErIO::SaveToText;
    void SaveToText(platform::TStream& Stream, int32_t, TIETextFormat) override { Stream.WriteBuffer("mine", 4); }
};

} // namespace

TEST_F(IOViewTest, SaveToTextCanBeReplaced) {
    char pattern[] = "/tmp/ieio-text-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/a.txt";
    TextIO io;
    io.SaveToText(file, ieftBMP, TIETextFormat::ietfBase64);
    platform::TMemoryStream back;
    back.LoadFromFile(file);
    EXPECT_EQ(std::string(back.Data().begin(), back.Data().end()), "mine");
    std::remove(file.c_str());
    rmdir(pattern);
}

TEST_F(IOViewTest, PreviewSettingsArePlainFields) {
    TRovodErIO io;
    EXPECT_FALSE(io.GetPreviewFontEnabled());
    TFont font;
    font.Name = "Serif";
    font.Size = 11;
    io.SetPreviewFont(font);
    font.Size = 3;  // a copy was taken
    EXPECT_EQ(io.GetPreviewFont().Name, "Serif");
    EXPECT_EQ(io.GetPreviewFont().Size, 11);
    io.SetPreviewFontEnabled(true);
    EXPECT_TRUE(io.GetPreviewFontEnabled());
    io.PreviewsParams = TPreviewsParams{TPreviewsParam::prppHardReset};
    EXPECT_TRUE(io.PreviewsParams.Contains(TPreviewsParam::prppHardReset));
}
