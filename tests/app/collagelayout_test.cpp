// The folder collages: which layout a folder's photos get and where each photo goes, the soft
// edges and the fade, and a painted collage in the folder frame.
#include "app/thumbnails/collagelayout.h"
#include "app/resources/artwork.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"

#include "guiapp.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app::TCollageLayout;
using app::TImageInfo;
using platform::TRect;

constexpr platform::TSize Canvas{843, 643};

std::unique_ptr<TCollageLayout> LayoutOf(const std::vector<platform::TSize>& Sizes) {
    std::vector<TImageInfo> infos;
    for (size_t i = 0; i < Sizes.size(); ++i)
        infos.emplace_back(QStringLiteral("/f/%1.jpg").arg(i), Sizes[i]);
    return TCollageLayout::GetLayout(std::make_unique<app::TImageInfoList>(std::move(infos)), Canvas);
}

constexpr platform::TSize Land{400, 300}, Port{300, 400}, Square{300, 300};

TEST(CollageLayout, ChoiceByNumberAndOrientation) {
    struct Case {
        std::vector<platform::TSize> sizes;
        const char* layout;  // nullptr: none fits
    };
    const Case cases[] = {
        {{}, nullptr},
        {{Land}, "TSingleImageLayout"},
        {{Port}, "TSingleImageLayout"},
        {{Land, Port}, "TSingleImageLayout"},
        {{Land, Land}, "T2HLayout"},
        {{Port, Port}, "T2VLayout"},
        {{Square, Port}, "T2VLayout"},  // a square photo counts as portrait
        {{Land, Land, Land}, nullptr},
        {{Land, Land, Port}, "T2HVLayout"},
        {{Port, Land, Land}, "T2HVLayout"},
        {{Port, Port, Port}, "T3VLayout"},
        {{Port, Port, Port, Port}, "T3VLayout"},
        {{Land, Land, Land, Land}, "T4ImageLayout"},
        {{Land, Land, Land, Land, Land}, "T4ImageLayout"},
        {{{0, 0}, Land}, "TSingleImageLayout"},  // an unreadable photo does not count
    };
    int n = 0;
    for (const Case& c : cases) {
        auto layout = LayoutOf(c.sizes);
        EXPECT_STREQ(layout ? layout->Name() : nullptr, c.layout) << "case " << n;
        ++n;
    }
}

TEST(CollageLayout, RectanglesOnTheFolderCanvas) {
    struct Case {
        std::vector<platform::TSize> sizes;
        std::vector<TRect> rects;
    };
    const Case cases[] = {
        {{Land, Land, Port}, {{0, 0, 506, 386}, {421, 0, 843, 643}, {0, 321, 506, 643}}},
        {{Land, Land, Land, Land}, {{0, 0, 843, 643}, {0, 321, 506, 643}, {421, 0, 843, 321}, {421, 257, 843, 643}}},
        // Never enlarged: a small photo stays its size, centred.
        {{Land}, {{221, 171, 621, 471}}},
        {{{1600, 1200}}, {{0, 5, 843, 637}}},
        // Stacked into boxes of 843 x 429: the first at the top, the second at the bottom.
        {{{1600, 900}, {1600, 900}}, {{40, 0, 802, 429}, {40, 214, 802, 643}}},
        // Side by side (428 wide each), around the centre line at 422: the first reaching 4/5 of its
        // width to the left of it, the second 1/5.
        {{{600, 900}, {600, 900}}, {{80, 0, 508, 643}, {336, 0, 764, 643}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto layout = LayoutOf(c.sizes);
        ASSERT_NE(layout, nullptr) << "case " << n;
        ASSERT_EQ(layout->Count(), static_cast<int>(c.rects.size())) << "case " << n;
        for (int i = 0; i < layout->Count(); ++i) {
            const TRect& r = layout->GetRect(i);
            EXPECT_EQ(r, c.rects[i]) << "case " << n << " rect " << i << ": " << r.Left << "," << r.Top << ","
                                     << r.Right << "," << r.Bottom;
        }
        ++n;
    }
}

} // namespace
