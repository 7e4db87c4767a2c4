// How the thumbnail list orders, groups and sizes its entries, and what it counts as marked.
#include "app/listview/xviewinfo.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using app::TEasySortDirection;
using app::TxViewGroupStyle;
using app::TxViewInfo;
using app::TxViewSortStyle;

// The default date 2.0 lies just above 0 and 1, which stand for folders and for files still
// loading. An entry becomes a folder through its trailing slash, not through its date.
TxViewInfo Entry(const QString& caption, platform::TDateTime date = 2.0) {
    TxViewInfo info;
    app::InitViewInfo(info, caption, date);
    return info;
}

// Takes the entries by value, so each case starts from the same unsorted list. The sort is stable,
// which leaves equal entries in the order given and makes the result definite.
QStringList Sorted(std::vector<TxViewInfo> items, TxViewSortStyle style, TEasySortDirection direction) {
    std::stable_sort(items.begin(), items.end(), [&](const TxViewInfo& a, const TxViewInfo& b) {
        return app::CompareViewInfo(a, b, style, direction) < 0;
    });
    QStringList out;
    for (const TxViewInfo& i : items)
        out += i.Caption;
    return out;
}

TEST(ViewInfo, TrailingDelimiterMarksAFolder) {
    const TxViewInfo folder = Entry(QStringLiteral("Holiday/"), 0);
    EXPECT_TRUE(folder.IsFolder);
    EXPECT_EQ(folder.Caption, QStringLiteral("Holiday"));
    // The second name ends in a single backslash and the third begins with a slash. Neither makes
    // a folder, and both captions must come through unchanged.
    for (const char* name : {"a.jpg", "back\\slash\\", "/lead"}) {
        const TxViewInfo file = Entry(QString::fromLatin1(name));
        EXPECT_FALSE(file.IsFolder) << name;
        EXPECT_EQ(file.Caption, QString::fromLatin1(name));
        EXPECT_FALSE(file.State.New);
    }
}

// The folders share the date 0, so even under a date sort their order comes from their names: 2,
// 9, 10 by number, with the capital in Img2 ignored.
TEST(ViewSort, FoldersFirstInNaturalOrderWhateverTheDirection) {
    const std::vector<TxViewInfo> items = {Entry("b.jpg", 5), Entry("img10/", 0), Entry("a.jpg", 3),
                                           Entry("img9/", 0), Entry("Img2/", 0)};
    struct Case {
        TxViewSortStyle style;
        TEasySortDirection direction;
        QStringList expected;
    };
    // With no direction given, files sort as in ascending order. Turning the direction round swaps
    // a.jpg and b.jpg and leaves the three folders where they are.
    const Case cases[] = {
        {TxViewSortStyle::vssDate, app::esdNone, {"Img2", "img9", "img10", "a.jpg", "b.jpg"}},
        {TxViewSortStyle::vssDate, app::esdAscending, {"Img2", "img9", "img10", "a.jpg", "b.jpg"}},
        {TxViewSortStyle::vssDate, app::esdDescending, {"Img2", "img9", "img10", "b.jpg", "a.jpg"}},
        {TxViewSortStyle::vssName, app::esdAscending, {"Img2", "img9", "img10", "a.jpg", "b.jpg"}},
        {TxViewSortStyle::vssName, app::esdDescending, {"Img2", "img9", "img10", "b.jpg", "a.jpg"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(items, c.style, c.direction), c.expected)
            << int(c.style) << " " << int(c.direction);
}

// Calls the comparison directly, without a sort, so ties and the order of the arguments show as
// well.
TEST(ViewSort, FilesCompareByDateSignOrByNameIgnoringAsciiCase) {
    struct Case {
        const char* a;
        double dateA;
        const char* b;
        double dateB;
        TxViewSortStyle style;
        TEasySortDirection direction;
        int expected;  // sign
    };
    // The second row differs by 0.000001 of a day, under a tenth of a second; a difference cut to
    // a whole number would be 0 there. As file names, img10 comes before img9 because '1' is less
    // than '9'. The escaped bytes are a capital and a small a with umlaut, U+00C4 and U+00E4,
    // which are not folded together. The last row shows that descending order does not reverse
    // folders.
    const Case cases[] = {
        // dates: only the sign counts, even for a fraction of a second
        {"x", 45000.5, "y", 45000.5, TxViewSortStyle::vssDate, app::esdAscending, 0},
        {"x", 45000.5, "y", 45000.500001, TxViewSortStyle::vssDate, app::esdAscending, -1},
        {"x", 45001, "y", 45000, TxViewSortStyle::vssDate, app::esdAscending, 1},
        {"x", 45001, "y", 45000, TxViewSortStyle::vssDate, app::esdDescending, -1},
        {"x", 45000, "y", 45000, TxViewSortStyle::vssDate, app::esdDescending, 0},
        // names: ASCII case ignored, no natural order for files, other letters by code
        {"B.jpg", 1, "a.jpg", 1, TxViewSortStyle::vssName, app::esdAscending, 1},
        {"B.jpg", 1, "a.jpg", 1, TxViewSortStyle::vssName, app::esdDescending, -1},
        {"IMG.jpg", 1, "img.jpg", 1, TxViewSortStyle::vssName, app::esdAscending, 0},
        // the ends of the alphabet fold too
        {"Zoo.jpg", 1, "apple.jpg", 1, TxViewSortStyle::vssName, app::esdAscending, 1},
        {"ZEBRA", 1, "zebra", 1, TxViewSortStyle::vssName, app::esdAscending, 0},
        {"Apple", 1, "apple", 1, TxViewSortStyle::vssName, app::esdAscending, 0},
        {"img10.jpg", 1, "img9.jpg", 1, TxViewSortStyle::vssName, app::esdAscending, -1},
        {"\xc3\x84.jpg", 1, "\xc3\xa4.jpg", 1, TxViewSortStyle::vssName, app::esdAscending, -1},
        {"ab", 1, "abc", 1, TxViewSortStyle::vssName, app::esdAscending, -1},
        // a folder before a file in both directions and both orders of the arguments
        {"z/", 0, "a.jpg", 1, TxViewSortStyle::vssName, app::esdDescending, -1},
        {"a.jpg", 1, "z/", 0, TxViewSortStyle::vssName, app::esdDescending, 1},
        {"img10/", 0, "img9/", 0, TxViewSortStyle::vssName, app::esdDescending, 1},
    };
    for (const Case& c : cases) {
        const int r = app::CompareViewInfo(Entry(QString::fromUtf8(c.a), c.dateA), Entry(QString::fromUtf8(c.b), c.dateB),
                                           c.style, c.direction);
        // Brings the result down to -1, 0 or 1, because callers may rely on its sign but not on
        // its size.
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " " << c.b << " " << int(c.direction);
    }
}

TEST(ViewGroups, KeysAndTheOrderOfDateGroups) {
    TxViewInfo photo = Entry("p.jpg", 45000.75);
    photo.Rating = 3;
    // The date key is the whole day: 45000.75 gives 45000, so all times of one day share a group.
    EXPECT_EQ(app::ViewGroupKey(photo, TxViewGroupStyle::vgsDate), 45000);
    EXPECT_EQ(app::ViewGroupKey(photo, TxViewGroupStyle::vgsRating), 3);
    // Without grouping by date or rating, the key is the number passed as the third argument, here
    // 77.
    EXPECT_EQ(app::ViewGroupKey(photo, TxViewGroupStyle::vgsNone, 77), 77);
    EXPECT_EQ(app::ViewGroupKey(Entry("f/", 0), TxViewGroupStyle::vgsDate), 0);
    EXPECT_EQ(app::ViewGroupKey(Entry("loading.jpg", 1.0), TxViewGroupStyle::vgsDate), 1);

    std::vector<int64_t> keys = {45000, 1, 44990, 0, 45010, 1};
    std::stable_sort(keys.begin(), keys.end(), [](int64_t a, int64_t b) { return app::CompareGroupKeys(a, b) < 0; });
    // Keys fall from 45010 to 44990, with two exceptions: 0, for folders, goes first and 1, for
    // loading files, goes last. Plain falling order would end in 1, 1, 0 instead.
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 45010, 45000, 44990, 1, 1}));
    EXPECT_EQ(app::CompareGroupKeys(5, 5), 0);
}

TEST(ViewGroups, DateGroupCaptions) {
    EXPECT_EQ(app::DateGroupCaption(0), QStringLiteral("Folders"));
    EXPECT_EQ(app::DateGroupCaption(1), QStringLiteral("Loading..."));
    // 45000 is 2023-03-15
    EXPECT_EQ(app::DateGroupCaption(45000), QLocale().toString(QDate(2023, 3, 15), QLocale::ShortFormat));
    // The default locale belongs to the whole process. It is kept here and put back at the end,
    // and the check in between is not fatal, so the restoring line is reached even when that check
    // fails.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(app::DateGroupCaption(45000), QStringLiteral("15.03.23"));
    QLocale::setDefault(saved);
}

TEST(ViewSizes, BoxAndCellsFollowHeightRatioAndFrame) {
    struct Case {
        int value;
        double ratio;
        bool frame, hidden;
        QSize box, cell, film;
    };
    // The frame adds 31 to the width. The height gains 78 for the caption, or with the caption
    // hidden 31 for the frame, or nothing without one: 256 becomes 334, 287 or 256. The film strip
    // is 13 more than the cell both ways. In the rounding rows, 5 * 1.5 = 7.5 gives 8 but 3 * 1.5
    // = 4.5 gives 4.
    const Case cases[] = {
        {256, 1.5, true, false, {384, 256}, {415, 334}, {428, 347}},
        {256, 1.5, false, false, {384, 256}, {384, 334}, {397, 347}},
        {256, 1.5, true, true, {384, 256}, {415, 287}, {428, 300}},
        {256, 1.5, false, true, {384, 256}, {384, 256}, {397, 269}},
        // halves go to the even neighbour
        {5, 1.5, true, false, {8, 5}, {39, 83}, {52, 96}},
        {3, 1.5, true, false, {4, 3}, {35, 81}, {48, 94}},
        {96, 16.0 / 9, true, false, {171, 96}, {202, 174}, {215, 187}},
    };
    for (const Case& c : cases) {
        const app::TxViewSizes s = app::ComputeViewSizes(c.value, c.ratio, c.frame, c.hidden);
        EXPECT_EQ(s.Box, c.box) << c.value << " " << c.ratio;
        EXPECT_EQ(s.Cell, c.cell) << c.value << " " << c.frame << c.hidden;
        EXPECT_EQ(s.FilmStrip, c.film) << c.value << " " << c.frame << c.hidden;
    }
}

// The count is what Delete, Copy and dragging act on: every checked or selected item.
TEST(ViewMarks, SelectedOrCheckedCountsWhatCommandsActOn) {
    using M = app::TxItemMarks;
    // Each pair holds checked first and selected second. Focus has no place in it, so an item that
    // is merely focused appears as a pair of false values.
    struct Case {
        const char* what;
        std::vector<M> items;
        int expected;
    };
    // The second row is the one that catches adding up two totals: five checked plus one selected
    // would be 6, but the item with both marks counts once, so 5 is right.
    const Case cases[] = {
        {"five checked, a sixth selected", {{true, false}, {true, false}, {true, false}, {true, false}, {true, false}, {false, true}}, 6},
        {"five checked, one of them selected", {{true, true}, {true, false}, {true, false}, {true, false}, {true, false}, {false, false}}, 5},
        {"three selected, none checked", {{false, true}, {false, true}, {false, true}, {false, false}}, 3},
        {"one selected alone", {{false, true}, {false, false}}, 1},
        {"five checked, the focus on a plain item", {{true, false}, {true, false}, {true, false}, {true, false}, {true, false}, {false, false}}, 5},
        {"nothing", {{false, false}}, 0},
        {"empty list", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::CountSelectedOrChecked(c.items), c.expected) << c.what;
}

} // namespace
