// The resource extractor over small program files built byte by byte.
#include "imaging/container/ieresourceextractor.h"
#include "platform/rtl/utf16.h"

#include "memorygrowth.h"
#include "pefixture.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

} // namespace

TEST(ResourceExtractor, ListsTypesNamesAndBytes) {
    TIEResourceExtractor x(pefixture::SampleProgram());
    ASSERT_TRUE(x.GetIsValid());
    ASSERT_EQ(x.GetTypesCount(), 7);
    struct Type {
        const char* text;
        const char* friendly;
        int32_t names;
    };
    const Type expected[] = {
        {"INTRESOURCE:14", "GroupIcon", 1}, {"INTRESOURCE:3", "Icon", 3},  {"INTRESOURCE:2", "Bitmap", 1},
        {"INTRESOURCE:12", "GroupCursor", 1}, {"INTRESOURCE:1", "Cursor", 1}, {"INTRESOURCE:10", "RCData", 1},
        {"PNG", "PNG", 1},
    };
    for (int32_t t = 0; t < 7; ++t) {
        EXPECT_EQ(x.GetTypes(t), expected[t].text);
        EXPECT_EQ(x.GetFriendlyTypes(t), expected[t].friendly);
        EXPECT_EQ(x.GetNamesCount(t), expected[t].names);
    }
    EXPECT_EQ(x.GetNames(1, 2), "INTRESOURCE:3");
    EXPECT_EQ(x.GetNames(2, 0), "LOGO");
    EXPECT_EQ(x.GetNamesCount(-1), 0);
    EXPECT_EQ(x.GetNames(1, 3), "");

    EXPECT_EQ(x.IndexOfType("RCData"), 5);  // through the friendly name
    EXPECT_EQ(x.IndexOfType("intresource:10"), 5);
    EXPECT_EQ(x.IndexOfType("png"), 6);
    EXPECT_EQ(x.IndexOfType("rcdata"), -1);  // friendly names match exactly
    EXPECT_EQ(Bytes(x.GetBuffer("RCData", "hello")), (std::vector<uint8_t>{60, 61, 62, 63, 64}));
    EXPECT_EQ(x.GetBuffer("Bitmap", "LOGO").size(), 100u);
    EXPECT_EQ(x.GetBuffer("Bitmap", "nope").size(), 0u);
    EXPECT_EQ(x.GetBuffer("Nope", "LOGO").size(), 0u);
    EXPECT_EQ(x.GetBuffer(6, 0).size(), 12u);
    EXPECT_EQ(x.GetBuffer(7, 0).size(), 0u);
}

TEST(ResourceExtractor, IconAndCursorGroups) {
    TIEResourceExtractor x(pefixture::SampleProgram());
    const int32_t group = x.IndexOfType("GroupIcon"), icons = x.IndexOfType("Icon");
    EXPECT_TRUE(x.GetIsGroup(group));
    EXPECT_FALSE(x.GetIsGroup(icons));
    EXPECT_TRUE(x.GetIsGrouped(icons));
    ASSERT_EQ(x.GetGroupCountFrames(group, 0), 3);
    EXPECT_EQ(x.GetGroupCountFrames(icons, 0), 0);
    struct Frame {
        int32_t w, h, depth;
    };
    const Frame frames[] = {{16, 16, 4}, {32, 32, 8}, {256, 256, 32}};
    for (int32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(x.GetGroupFrameWidth(group, 0, f), frames[f].w);
        EXPECT_EQ(x.GetGroupFrameHeight(group, 0, f), frames[f].h);
        EXPECT_EQ(x.GetGroupFrameDepth(group, 0, f), frames[f].depth);
        EXPECT_EQ(x.GetGroupFrameName(group, 0, f), "INTRESOURCE:" + std::to_string(f + 1));
        EXPECT_EQ(Bytes(x.GetFrameBuffer(group, 0, f)), Bytes(x.GetBuffer(icons, f)));
        EXPECT_FALSE(x.GetFrameBuffer(group, 0, f).empty());
        int32_t gt = -5, gi = -5, gf = -5;
        x.GetGroupAndFrame(icons, f, gt, gi, gf);
        EXPECT_EQ(gt, group);
        EXPECT_EQ(gi, 0);
        EXPECT_EQ(gf, f);
    }
    // A frame index beyond the group's entries gives nothing.
    for (const int32_t f : {3, 100, -1}) {
        EXPECT_EQ(x.GetGroupFrameWidth(group, 0, f), 0);
        EXPECT_EQ(x.GetGroupFrameName(group, 0, f), "");
        EXPECT_TRUE(x.GetFrameBuffer(group, 0, f).empty());
    }
    const int32_t cursors = x.IndexOfType("GroupCursor");
    EXPECT_EQ(x.GetGroupFrameWidth(cursors, 0, 0), 32);
    EXPECT_EQ(x.GetGroupFrameHeight(cursors, 0, 0), 32);  // half the stored 64
    EXPECT_EQ(x.GetGroupFrameDepth(cursors, 0, 0), 1);
    EXPECT_EQ(x.GetFrameBuffer(cursors, 0, 0).size(), 30u);

    // Bookmarks: a frame, or the resource itself.
    TIEResourceBookmark* frame = x.GetResourceBookmark(group, 0, 1);
    TIEResourceBookmark* whole = x.GetResourceBookmark(group, 0, -1);
    EXPECT_EQ(x.GetBuffer(*frame).size(), 60u);
    EXPECT_EQ(x.GetBuffer(*whole).size(), 6u + 3 * 14);

    // Other types set nothing; an icon no group names leaves the group index at the count.
    int32_t gt = -5, gi = -5, gf = -5;
    x.GetGroupAndFrame(x.IndexOfType("Bitmap"), 0, gt, gi, gf);
    EXPECT_EQ(gt, -5);
    TIEResourceExtractor lone(pefixture::ProgramFile({{uint16_t{3}, uint16_t{5}, {1, 2, 3}},
                                                      {uint16_t{14}, uint16_t{1}, pefixture::Group({{8, 8, 1, 4}})}}));
    lone.GetGroupAndFrame(0, 0, gt, gi, gf);
    EXPECT_EQ(gt, 1);
    EXPECT_EQ(gi, 1);
}

class ResourceExtractorFile : public TempFolderTest {};

TEST_F(ResourceExtractorFile, FromAFileAndFilesThatAreNotPrograms) {
    const std::string path = fFolder + "sample.exe";
    const std::vector<uint8_t> bytes = pefixture::SampleProgram();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TIEResourceExtractor fromFile(path);
    EXPECT_TRUE(fromFile.GetIsValid());
    EXPECT_EQ(fromFile.GetTypesCount(), 7);

    TIEResourceExtractor missing(fFolder + "missing.exe");
    EXPECT_FALSE(missing.GetIsValid());
    EXPECT_EQ(missing.GetTypesCount(), 0);
    EXPECT_EQ(missing.GetBuffer("Icon", "INTRESOURCE:1").size(), 0u);
    TIEResourceExtractor folderItself(fFolder);
    EXPECT_FALSE(folderItself.GetIsValid());

    // Every truncation of the sample either is refused or lists only bytes inside the file.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        TIEResourceExtractor cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
        for (int32_t t = 0; t < cut.GetTypesCount(); ++t)
            for (int32_t i = 0; i < cut.GetNamesCount(t); ++i) {
                const auto b = cut.GetBuffer(t, i);
                if (!b.empty()) {
                    EXPECT_LE(b.size(), n);
                }
                cut.GetGroupCountFrames(t, i);
                cut.GetFrameBuffer(t, i, 0);
            }
    }
}

TEST(ResourceExtractor, DamagedOffsetsAndCounts) {
    std::vector<uint8_t> bytes = pefixture::SampleProgram();
    const size_t rsrc = 0x200;
    // The group claims 60000 frames: only those its bytes hold are counted.
    std::vector<uint8_t> b = bytes;
    // Find the icon group's bytes (they start 0, 0, 1, 0, 3, 0) and raise the count.
    for (size_t i = rsrc; i + 6 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0 && b[i + 4] == 3 && b[i + 5] == 0) {
            b[i + 4] = 0x60;
            b[i + 5] = 0xEA;
            break;
        }
    TIEResourceExtractor x(b);
    EXPECT_EQ(x.GetGroupCountFrames(0, 0), 3);

    // A directory or a name string past the end, a root directory claiming 65535 entries, a
    // directory pointing to the root, an offset to the PE header beyond the file.
    std::vector<uint8_t> farDirectory = bytes;
    pefixture::Put32(farDirectory, rsrc + 20 + 8 * 2, 0x80000000u | 0x7FFFFFF0u);  // third type's directory
    TIEResourceExtractor x2(farDirectory);
    EXPECT_TRUE(x2.GetIsValid());
    EXPECT_EQ(x2.GetTypesCount(), 7);
    EXPECT_EQ(x2.GetNamesCount(2), 0);
    std::vector<uint8_t> farName = bytes;
    pefixture::Put32(farName, rsrc + 16, 0x80000000u | 0x7FFFFFF0u);  // the first type's name
    EXPECT_EQ(TIEResourceExtractor(farName).GetTypesCount(), 6);
    std::vector<uint8_t> many = bytes;
    pefixture::Put16(many, rsrc + 14, 0xFFFF);
    TIEResourceExtractor x3(many);
    EXPECT_TRUE(x3.GetIsValid());
    std::vector<uint8_t> loop = bytes;
    pefixture::Put32(loop, rsrc + 20, 0x80000000u);  // the first type's directory is the root
    TIEResourceExtractor x4(loop);
    EXPECT_EQ(x4.GetNamesCount(0), 0);
    std::vector<uint8_t> far = bytes;
    pefixture::Put32(far, 0x3C, 0xFFFFFFF0u);
    EXPECT_FALSE(TIEResourceExtractor(far).GetIsValid());
    EXPECT_FALSE(TIEResourceExtractor(std::vector<uint8_t>{'M', 'Z'}).GetIsValid());
}

// 200 icon groups sharing one group entry of 3,571 frames (50,000 bytes), and 500 icons no group
// names: the groups are read once for all lookups (a search of every frame of every group for each
// icon took hours), and each answer is still the first group and frame in order.
TEST(ResourceExtractor, GroupsSharingTheirEntriesAreReadOnce) {
    constexpr int kGroups = 200, kFrames = 3571, kIcons = kFrames + 1 + 500;
    TIEResourceExtractor x(pefixture::SharedGroupsProgram(kGroups, kFrames, 1, kIcons));
    const int32_t groups = x.IndexOfType("GroupIcon"), icons = x.IndexOfType("Icon");
    ASSERT_EQ(x.GetNamesCount(groups), kGroups + 1);
    ASSERT_EQ(x.GetNamesCount(icons), kIcons);
    ASSERT_EQ(x.GetGroupCountFrames(groups, 0), kFrames);
    for (int32_t i = 0; i < kIcons; ++i) {
        int32_t gt = -5, gi = -5, gf = -5;
        x.GetGroupAndFrame(icons, i, gt, gi, gf);
        ASSERT_EQ(gt, groups);
        if (i < kFrames) {
            ASSERT_EQ(gi, 0) << i;
            ASSERT_EQ(gf, i) << i;
        } else if (i == kFrames) {  // only in the last group
            ASSERT_EQ(gi, kGroups);
            ASSERT_EQ(gf, 0);
        } else {  // in no group: where a search of every frame ends
            ASSERT_EQ(gi, kGroups + 1);
            ASSERT_EQ(gf, 1);
        }
    }
    // Every frame of the first and last shared groups, and of the group of its own, finds its icon.
    for (const int32_t g : {0, kGroups - 1, kGroups})
        for (int32_t f = 0; f < x.GetGroupCountFrames(groups, g); ++f) {
            const std::span<const uint8_t> frame = x.GetFrameBuffer(groups, g, f);
            const int32_t number = g == kGroups ? kFrames + 1 : f + 1;
            ASSERT_EQ(Bytes(frame), (std::vector<uint8_t>{uint8_t(number), uint8_t(number >> 8)})) << g << "," << f;
        }
}

// Group entries read once even where groups overlap: group 0 is pointed into group 1's bytes, one
// entry in (its header then counts 3 frames: group 1's frames 1 .. 3). Frame names are found as a
// search of the icon names (letter case ignored) finds them: the first one.
TEST(ResourceExtractor, OverlappingGroupsAndFrameNamesInAnyCase) {
    using pefixture::Group;
    const std::vector<uint8_t> placeholder = Group({{1, 1, 1, 77}});
    const std::vector<uint8_t> second = Group({{16, 16, 4, 3}, {16, 16, 4, 2}, {16, 16, 4, 5}, {16, 16, 4, 9}});
    std::vector<uint8_t> file = pefixture::ProgramFile({
        {uint16_t{14}, uint16_t{1}, placeholder},
        {uint16_t{14}, uint16_t{2}, second},
        {uint16_t{14}, uint16_t{3}, Group({{16, 16, 4, 3}, {16, 16, 4, 7}})},
        {uint16_t{3}, u"intresource:3", {33}},  // a name equal to a number's text, letter case aside
        {uint16_t{3}, uint16_t{3}, {3}},
        {uint16_t{3}, uint16_t{2}, {2}},
        {uint16_t{3}, u"INTRESOURCE:05", {55}},  // not a number's text
        {uint16_t{3}, uint16_t{5}, {5}},
        {uint16_t{3}, uint16_t{7}, {7}},
        {uint16_t{3}, uint16_t{9}, {9}},
    });
    const auto find = [&](const std::vector<uint8_t>& pattern) {
        return size_t(std::search(file.begin(), file.end(), pattern.begin(), pattern.end()) - file.begin());
    };
    const auto rva = [](size_t offset) { return uint32_t(offset - 0x200 + 0x1000); };  // one section
    std::vector<uint8_t> entry(8);
    pefixture::Put32(entry, 0, rva(find(placeholder)));
    pefixture::Put32(entry, 4, uint32_t(placeholder.size()));
    const size_t dataEntry = find(entry);
    ASSERT_LT(dataEntry, file.size());
    pefixture::Put32(file, dataEntry, rva(find(second)) + 14);
    pefixture::Put32(file, dataEntry + 4, 6 + 3 * 14);

    TIEResourceExtractor x(file);
    ASSERT_EQ(x.GetGroupCountFrames(0, 0), 3);
    struct Case {
        int32_t icon, group, frame;
    };
    // icons: "intresource:3", 3, 2, "INTRESOURCE:05", 5, 7, 9
    for (const Case c : {Case{1, 1, 0}, Case{2, 0, 0}, Case{4, 0, 1}, Case{5, 2, 1}, Case{6, 0, 2},
                         Case{0, 3, 2}, Case{3, 3, 2}}) {
        int32_t gt = -5, gi = -5, gf = -5;
        x.GetGroupAndFrame(1, c.icon, gt, gi, gf);
        EXPECT_EQ(gt, 0) << c.icon;
        EXPECT_EQ(gi, c.group) << c.icon;
        EXPECT_EQ(gf, c.frame) << c.icon;
    }
    EXPECT_EQ(Bytes(x.GetFrameBuffer(0, 1, 0)), std::vector<uint8_t>{33});
    EXPECT_EQ(Bytes(x.GetFrameBuffer(0, 0, 1)), std::vector<uint8_t>{5});
    EXPECT_EQ(Bytes(x.GetFrameBuffer(0, 2, 1)), std::vector<uint8_t>{7});
    EXPECT_EQ(Bytes(x.GetFrameBuffer(0, 0, 2)), std::vector<uint8_t>{9});
}

using imaging_test::PeakMemoryGrowth;

// Names are made once per string and shared by every entry naming it, within a budget for the whole
// tree: 8,192 resources naming one string of 65,535 units (a 197 KB file) took 1.6 GB, one copy per
// resource; names at 8,192 overlapping offsets, each 65,535 units long, stop at the budget.
TEST(ResourceExtractor, LongNamesAreSharedAndBounded) {
    constexpr uint32_t kNames = 8192, kLength = 65535;
    const std::vector<uint8_t> shared = pefixture::LongNamesProgram(kNames, kLength, false);
    ASSERT_LT(shared.size(), 200'000u);
    std::unique_ptr<TIEResourceExtractor> x;
    const int64_t growth = PeakMemoryGrowth([&] { x = std::make_unique<TIEResourceExtractor>(shared); });
    EXPECT_LT(growth, int64_t{64} << 20);
    ASSERT_EQ(x->GetNamesCount(0), int32_t(kNames));
    const std::string name = x->GetNames(0, kNames - 1);
    EXPECT_EQ(name.size(), size_t{kLength} * 3);
    EXPECT_EQ(x->GetNames(0, 0), name);
    EXPECT_EQ(Bytes(x->GetBuffer("RCData", name)), (std::vector<uint8_t>{4, 3, 2, 1}));

    const std::vector<uint8_t> overlapping = pefixture::LongNamesProgram(kNames, kLength, true);
    const int64_t overlappingGrowth = PeakMemoryGrowth([&] { x = std::make_unique<TIEResourceExtractor>(overlapping); });
    EXPECT_LT(overlappingGrowth, int64_t{128} << 20);
    ASSERT_EQ(x->GetNamesCount(0), int32_t(TIEResourceExtractor::kMaxNameUnits / kLength));
    EXPECT_EQ(x->GetNames(0, 1).size(), size_t{kLength} * 3);
    EXPECT_EQ(Bytes(x->GetBuffer(0, 1)), (std::vector<uint8_t>{4, 3, 2, 1}));
}

// Walking every name of a type and taking its buffer by text, as a caller extracting all resources
// does: resources of one name (letter case aside) are told apart by their indexes, a lookup by text
// gives the first of that name, and each lookup finds its text through the hash, comparing about one
// name however many the type holds (a search through the list compared every name before it).
TEST(ResourceExtractor, WalkingEveryNameByText) {
    constexpr int32_t kShared = 400, kDistinct = 1200;
    const auto data = [](int32_t i) { return std::vector<uint8_t>{uint8_t(i), uint8_t(i >> 8), 0x5A}; };
    std::u16string longName(1000, u'\u00E9');  // two bytes each in UTF-8
    longName[0] = u'N';
    std::vector<pefixture::TResource> resources;
    for (int32_t i = 0; i < kShared + kDistinct; ++i) {
        std::u16string name = longName;
        if (i >= kShared) name = u"Name" + std::u16string(i % 7, u'x') + u"-" + platform::Utf8ToUtf16(std::to_string(i));
        else if (i % 2) name[0] = u'n';  // the same name in other letter case
        resources.push_back({uint16_t{10}, name, data(i)});
    }
    TIEResourceExtractor x(pefixture::ProgramFile(resources));
    ASSERT_TRUE(x.GetIsValid());
    ASSERT_EQ(x.GetNamesCount(0), kShared + kDistinct);
    const int64_t before = x.TextComparisons();
    for (int32_t n = 0; n < x.GetNamesCount(0); ++n) {
        EXPECT_EQ(Bytes(x.GetBuffer(0, n)), data(n)) << n;
        const std::string name = x.GetNames(0, n);
        EXPECT_EQ(Bytes(x.GetBuffer(x.GetTypes(0), name)), data(n < kShared ? 0 : n)) << n;
    }
    const int64_t lookups = kShared + kDistinct;
    EXPECT_LE(x.TextComparisons() - before, 2 * lookups);
    // Texts no resource has: other lengths compare nothing; one of the long name's length, about one.
    const int64_t beforeMissing = x.TextComparisons();
    EXPECT_TRUE(x.GetBuffer("RCData", "Name-99999").empty());
    EXPECT_TRUE(x.GetBuffer("RCData", std::string(2000, 'a')).empty());
    EXPECT_LE(x.TextComparisons() - beforeMissing, 2);
}

// 65,535 sections listed before the resource section and 65,536 resources: each resource's data is
// found by a search of the sections sorted by address (each looked through every section in turn).
TEST(ResourceExtractor, ManySectionsAndResources) {
    constexpr uint32_t kSections = 65535, kResources = 65536;
    TIEResourceExtractor x(pefixture::ManySectionsProgram(kSections, kResources));
    ASSERT_TRUE(x.GetIsValid());
    ASSERT_EQ(x.GetTypesCount(), 2);
    for (int32_t t = 0; t < 2; ++t) {
        ASSERT_EQ(x.GetNamesCount(t), int32_t(kResources / 2));
        EXPECT_EQ(x.GetNames(t, int32_t(kResources / 2 - 1)), "INTRESOURCE:" + std::to_string(kResources / 2));
        for (const int32_t n : {0, 1000, int32_t(kResources / 2 - 1)})
            EXPECT_EQ(Bytes(x.GetBuffer(t, n)), (std::vector<uint8_t>{4, 3, 2, 1}));
    }
}

// Directories claiming more entries in all than the whole tree may read: reading stops at the limit,
// so a type listed after them keeps no names; below the limit the same tree lists that type's one
// resource. The claiming directories' entries lead to nothing (their data entries lie beyond the
// file), so only the limit on entries read, not the one on resources listed, can stop them.
TEST(ResourceExtractor, ATreeClaimingMoreEntriesThanTheWholeTreeLimit) {
    const auto tree = [](uint32_t ClaimingDirectories) {
        constexpr uint32_t kClaims = 65535;
        const uint32_t types = ClaimingDirectories + 1;
        const size_t dirs = 16 + 8 * size_t{types}, dirSize = 16 + 8 * size_t{kClaims};
        const size_t last = dirs + ClaimingDirectories * dirSize, dataEntry = last + 24, data = dataEntry + 16;
        std::vector<uint8_t> rsrc(data + 4);
        pefixture::Put16(rsrc, 14, types);
        for (uint32_t t = 0; t < types; ++t) {
            const size_t dir = dirs + t * dirSize;
            pefixture::Put32(rsrc, 16 + 8 * size_t{t}, 100 + t);
            pefixture::Put32(rsrc, 20 + 8 * size_t{t}, 0x80000000u | uint32_t(dir));
            pefixture::Put16(rsrc, dir + 14, t < ClaimingDirectories ? kClaims : 1);
            for (uint32_t i = 0; i < (t < ClaimingDirectories ? kClaims : 1); ++i) {
                pefixture::Put32(rsrc, dir + 16 + 8 * size_t{i}, i + 1);
                pefixture::Put32(rsrc, dir + 20 + 8 * size_t{i}, t < ClaimingDirectories ? 0x7FFFFFF0u : uint32_t(dataEntry));
            }
        }
        pefixture::Put32(rsrc, dataEntry, pefixture::kSectionRva + uint32_t(data));
        pefixture::Put32(rsrc, dataEntry + 4, 4);
        pefixture::Put32(rsrc, data, 0x01020304);
        return pefixture::WrapResources(rsrc);
    };
    const uint32_t beyond = uint32_t(TIEResourceExtractor::kMaxEntriesRead / 65535 + 1);
    for (const uint32_t claiming : {beyond - 2, beyond}) {
        SCOPED_TRACE(claiming);
        TIEResourceExtractor x(tree(claiming));
        ASSERT_EQ(x.GetTypesCount(), int32_t(claiming + 1));
        for (uint32_t t = 0; t < claiming; ++t) EXPECT_EQ(x.GetNamesCount(int32_t(t)), 0);
        if (claiming < beyond) {
            ASSERT_EQ(x.GetNamesCount(int32_t(claiming)), 1);
            EXPECT_EQ(Bytes(x.GetBuffer(int32_t(claiming), 0)), (std::vector<uint8_t>{4, 3, 2, 1}));
        } else {
            EXPECT_EQ(x.GetNamesCount(int32_t(claiming)), 0);
        }
    }
}
