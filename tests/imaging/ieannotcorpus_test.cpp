// The Wang annotation blocks of the corpus's TIFF files read, written and read again field by field.
#include "imaging/io/ieannot.h"
#include "imaging/io/metadata/ietiffhandler.h"
#include "corpusfiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace imaging;

namespace {

// Loads the raw annotation tag from the pages of each readable corpus TIFF, saves the marks and
// loads the result again. The marks of the two loads are compared, not the bytes, so the writer
// may lay out a block differently from the file. Pages without the tag are passed over.
constexpr int32_t kWangTag = 32932;

TEST(ImagingAnnotCorpusTest, CorpusBlocksSurviveAWriteAndRead) {
    const auto files = imaging_test::CorpusFiles({".tif", ".tiff"});
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int blocks = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TIETIFFHandler tiff;
        if (!tiff.ReadFile(file)) continue;
        for (int32_t page = 0; page < tiff.GetPagesCount(); ++page) {
            const int32_t tag = tiff.FindTag(page, kWangTag);
            // A negative index means that the page has no such tag.
            if (tag < 0) continue;
            const int32_t size = tiff.GetTagLengthInBytes(page, tag);
            const uint8_t* raw = tiff.GetValueRAW(page, tag, 0);
            if (raw == nullptr || size <= 0) continue;
            ++blocks;
            const std::vector<uint8_t> bytes(raw, raw + size);  // exact size: ASan sees any over-read
            TIEImagingAnnot annot;
            annot.LoadFromStandardBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            const auto again = annot.SaveToStandardBuffer();
            TIEImagingAnnot back;
            back.LoadFromStandardBuffer(again.data(), static_cast<int64_t>(again.size()));
            // Ends the test before the loop indexes back with the count of annot.
            ASSERT_EQ(back.ObjectsCount(), annot.ObjectsCount());
            for (int32_t i = 0; i < annot.ObjectsCount(); ++i) {
                // A text mark's height is rescaled on every reading (to steps of 7.5): compare the rest.
                auto a = back.GetObject(i).attrib, b = annot.GetObject(i).attrib;
                // Bytes 48 to 51 of the attributes hold the height. They are zeroed in the two
                // local copies only, so the marks stay as loaded.
                if (annot.GetObject(i).Type() >= TIEImagingObject::kTypedText &&
                    annot.GetObject(i).Type() <= TIEImagingObject::kAttachANote)
                    for (size_t k = 48; k < 52; ++k) a[k] = b[k] = 0;
                EXPECT_EQ(a, b) << i;
                EXPECT_EQ(back.GetObject(i).points, annot.GetObject(i).points) << i;
                EXPECT_EQ(back.GetObject(i).text, annot.GetObject(i).text) << i;
                // Only the presence of a picture is compared, not its pixels.
                EXPECT_EQ(back.GetObject(i).image != nullptr, annot.GetObject(i).image != nullptr) << i;
            }
        }
    }
    // Reports a skip, since a pass without any block would prove nothing.
    if (blocks == 0) GTEST_SKIP() << "no corpus TIFF carries an annotation block";
}

} // namespace
