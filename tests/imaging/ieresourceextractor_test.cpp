// The resource extractor over small program files built byte by byte.
#include "imaging/container/ieresourceextractor.h"

#include "pefixture.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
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
                if (!b.empty()) EXPECT_LE(b.size(), n);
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
