// The pictures of checked items: made in the background from a copy of the thumbnail, announced
// once ready, dropped on a change of size, and never filed for an item that changed meanwhile.
#include "app/thumbnails/checkedthumbnails.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"

#include "guiapp.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

using app::TCheckedItem;

// Makes a single-colour bitmap. Filling with 0x808080 gives a red channel of 0x80, the value the
// tests later use to tell untouched picture from check mark.
std::unique_ptr<imaging::TIEBitmap> Picture(int W, int H, double Value) {
    auto bitmap = std::make_unique<imaging::TIEBitmap>(W, H, imaging::TIEPixelFormat::ie24RGB);
    bitmap->Fill(Value);
    return bitmap;
}

class CheckedThumbnails : public ::testing::Test {
protected:
    // The thumbnail machinery is set up before the object under test exists, and TearDown goes in
    // reverse, destroying the object first.
    void SetUp() override {
        app::InitThumbnails();
        checked_ = std::make_unique<app::TCheckedThumbnails>();
        checked_->Thumbnail = [this](TCheckedItem Item) {
            // The thumbnail is three quarters as high as it is wide, so a size of 400 gives
            // 400x300. An item without an entry yields nullptr.
            return sizes_.contains(Item) ? Picture(sizes_[Item], sizes_[Item] * 3 / 4, 0x808080) : nullptr;
        };
        // value() gives false for an item that was never ticked and, unlike operator[], adds no
        // entry.
        checked_->IsChecked = [this](TCheckedItem Item) { return ticked_.value(Item); };
        checked_->OnBitmapReady = [this](app::TCheckedThumbnails*, const std::vector<TCheckedItem>& Items) {
            ready_.insert(ready_.end(), Items.begin(), Items.end());
        };
    }
    void TearDown() override {
        checked_.reset();
        app::FinalizeThumbnails();
    }

    int items_[3] = {};
    // An item is just an address, so the array elements serve as three distinct identities.
    TCheckedItem Item(int i) const { return &items_[i]; }
    QHash<TCheckedItem, int> sizes_;
    QHash<TCheckedItem, bool> ticked_;
    std::vector<TCheckedItem> ready_;
    std::unique_ptr<app::TCheckedThumbnails> checked_;
};

TEST_F(CheckedThumbnails, CheckedItemGetsItsPictureInTheBackground) {
    EXPECT_EQ(checked_->Get(Item(0)), nullptr);
    EXPECT_EQ(checked_->CheckMark().GetWidth(), 48);
    sizes_[Item(0)] = 400;
    sizes_[Item(1)] = 100;
    checked_->Add(Item(0));
    checked_->Add(Item(1));
    checked_->Add(Item(2));  // no thumbnail yet: nothing to make
    // Waiting for three would time out, because Item(2) has no thumbnail and is never announced.
    ASSERT_TRUE(apptest::WaitFor([&] { return ready_.size() == 2; }));
    imaging::TIEBitmap* big = checked_->Get(Item(0));
    ASSERT_NE(big, nullptr);
    // Fitted into the thumbnail size, the mark over the bottom-right corner.
    EXPECT_EQ(big->GetWidth(), 128);
    // 400x300 scaled by 128/400 = 0.32 gives 128x96, so the proportions are kept.
    EXPECT_EQ(big->GetHeight(), 96);
    // This is pixel (102, 70), 26 in from both edges and so well inside a 48-wide corner mark.
    EXPECT_NE(big->GetPixels_ie24RGB(big->GetWidth() - 26, big->GetHeight() - 26).r, 0x80);
    EXPECT_EQ(big->GetPixels_ie24RGB(5, 5).r, 0x80);
    ASSERT_NE(checked_->Get(Item(1)), nullptr);
    // A picture already smaller than 128 is not enlarged.
    EXPECT_EQ(checked_->Get(Item(1))->GetWidth(), 100);
    EXPECT_EQ(checked_->Get(Item(2)), nullptr);

    // A new thumbnail size drops every picture.
    checked_->SetThumbnailSize(64);
    EXPECT_EQ(checked_->Count(), 0);
    EXPECT_EQ(checked_->Get(Item(0)), nullptr);
}

TEST_F(CheckedThumbnails, UpdateRemakesOnlyCheckedItemsAndAHandedPictureIsKept) {
    checked_->Add(Item(0), Picture(10, 10, 0));
    ASSERT_NE(checked_->Get(Item(0)), nullptr);
    ticked_[Item(0)] = false;
    checked_->Update(Item(0));
    EXPECT_EQ(checked_->Get(Item(0)), nullptr);
    // Neither storing a handed picture nor dropping one is announced; only Get shows the change.
    EXPECT_TRUE(ready_.empty());

    sizes_[Item(1)] = 50;
    ticked_[Item(1)] = true;
    // This item was never added: Update alone starts the making, because it is ticked.
    checked_->Update(Item(1));
    ASSERT_TRUE(apptest::WaitFor([&] { return checked_->Get(Item(1)) != nullptr; }));
}

TEST_F(CheckedThumbnails, ADeletedItemGetsNoPicture) {
    sizes_[Item(0)] = 300;
    sizes_[Item(1)] = 60;
    checked_->Add(Item(0));
    checked_->Delete(Item(0));
    // The second item gives the test something to wait for, since the deleted one must produce no
    // announcement at all.
    checked_->Add(Item(1));
    ASSERT_TRUE(apptest::WaitFor([&] { return !ready_.empty(); }));
    checked_->Stop();
    EXPECT_EQ(checked_->Get(Item(0)), nullptr);
    EXPECT_EQ(std::count(ready_.begin(), ready_.end(), Item(0)), 0);
}

} // namespace
