// What TRovodErProc::DoPreviews hands the installed preview dialog: its size and font.
#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/iepreviews.h"
#include "imaging/processing/ieproc.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace imaging;

namespace {

class ProcPreviews : public TempFolderTest {
protected:
    void TearDown() override {
        IESetPreviewDialog({});
        TempFolderTest::TearDown();
    }
};

// Given size, else the stored one, else 538 x 435 scaled by the screen's resolution.
TEST_F(ProcPreviews, DialogSizeFallsBackToTheStandardSizeAtTheScreensResolution) {
    GlobalSettingsInstance()->SystemDPIY = 144;  // no desktop in this test: the settings' value
    TIEPreviewSetup seen;
    std::string fontName;
    int32_t closeWidth = 0, closeHeight = 0;
    IESetPreviewDialog([&](const TIEPreviewSetup& Setup, TIEPreviewOutcome& Outcome) {
        seen.Width = Setup.Width, seen.Height = Setup.Height;
        fontName = Setup.Font != nullptr ? Setup.Font->Name : "";
        Outcome.Width = closeWidth, Outcome.Height = closeHeight;
    });
    TIEBitmap image(4, 4, TIEPixelFormat::ie24RGB);
    image.Fill(0);
    auto proc = TRovodErProc::CreateFromBitmap(&image);

    EXPECT_FALSE(proc->DoPreviews({TPreviewEffect::peAll}));
    EXPECT_EQ(seen.Width, 807);   // 538 x 1.5
    EXPECT_EQ(seen.Height, 652);  // 435 x 1.5 = 652.5, truncated
    EXPECT_EQ(fontName, "Tahoma") << "the library's dialog font unless the component's is enabled";

    closeWidth = 600, closeHeight = 500;
    proc->DoPreviews({TPreviewEffect::peAll});  // the dialog's last size is stored ...
    proc->DoPreviews({TPreviewEffect::peAll}, true, -1, 300);
    EXPECT_EQ(seen.Width, 600);  // ... and used next time
    EXPECT_EQ(seen.Height, 300) << "a given size wins";

    TFont own;
    own.Name = "Own";
    proc->SetPreviewFont(own);
    proc->SetPreviewFontEnabled(true);
    proc->DoPreviews({TPreviewEffect::peAll});
    EXPECT_EQ(fontName, "Own");
}

// A new component shows the reset button and resets hard, on every tab, with the preview unlocked.
TEST_F(ProcPreviews, ANewComponentAsksForTheResetButtonAndAHardReset) {
    TIEPreviewSetup seen;
    IESetPreviewDialog([&](const TIEPreviewSetup& Setup, TIEPreviewOutcome&) {
        seen.ShowResetButton = Setup.ShowResetButton;
        seen.HardReset = Setup.HardReset;
        seen.LockPreview = Setup.LockPreview;
        seen.ResetSelectedTab = Setup.ResetSelectedTab;
    });
    TIEBitmap image(4, 4, TIEPixelFormat::ie24RGB);
    image.Fill(0);
    auto proc = TRovodErProc::CreateFromBitmap(&image);
    EXPECT_TRUE(proc->PreviewsParams ==
                TPreviewsParams({TPreviewsParam::prppShowResetButton, TPreviewsParam::prppHardReset}));
    proc->DoPreviews({TPreviewEffect::peAll});
    EXPECT_TRUE(seen.ShowResetButton);
    EXPECT_TRUE(seen.HardReset);
    EXPECT_FALSE(seen.LockPreview);
    EXPECT_FALSE(seen.ResetSelectedTab);
}

} // namespace
