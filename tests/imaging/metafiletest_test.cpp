// The metafile content tests: placeable and plain Windows metafiles, enhanced metafiles, and the
// corpus's drawings.
#include "imaging/codecs/raw/iemetafiletest.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

// Builds an 18-byte header, which the second field gives as 9 words of 16 bits; only the type
// varies between callers.
std::vector<uint8_t> MetafileHeader(uint16_t type) {
    std::vector<uint8_t> b;
    Put16(b, type);
    Put16(b, 9);
    Put16(b, 0x300);
    Put32(b, 100);
    Put16(b, 0);
    Put32(b, 10);
    Put16(b, 0);
    return b;
}

TEST(MetafileTests, WindowsAndEnhancedMetafiles) {
    std::vector<uint8_t> placeable;
    Put32(placeable, 0x9AC6CDD7);
    // Everything after the four-byte key stays zero, so the 18-byte plain header starts at offset
    // 22 and IsWMF must accept zeros between them.
    placeable.resize(22, 0);
    const std::vector<uint8_t> plain = MetafileHeader(1), disk = MetafileHeader(2);
    placeable.insert(placeable.end(), plain.begin(), plain.end());
    std::vector<uint8_t> emf(108, 0);
    emf[0] = 1;
    emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
    struct Case {
        std::vector<uint8_t> bytes;
        bool wmf, emf;
    };
    // Type 2 must be refused by both checks, as must three bytes that begin like a plain header
    // but stop inside its second field.
    for (const Case& c : {Case{placeable, true, false}, Case{plain, true, false}, Case{disk, false, false},
                          Case{emf, false, true}, Case{{1, 0, 9}, false, false}}) {
        platform::TMemoryStream s = StreamOf(c.bytes);
        s.SetPosition(0);
        EXPECT_EQ(IsWMF(s), c.wmf);
        // IsEMF runs on the same stream, so each check has to put the position back where it found
        // it.
        EXPECT_EQ(s.GetPosition(), 0);
        EXPECT_EQ(IsEMF(s), c.emf);
        EXPECT_EQ(s.GetPosition(), 0);
    }
    for (const std::string& path : CorpusFiles({".wmf", ".emf"})) {
        SCOPED_TRACE(path);
        platform::TMemoryStream s = StreamOf(ReadFileBytes(path));
        // The extension alone sets the expected answer, and exactly one check must claim each
        // file.
        const bool isWmf = path.substr(path.size() - 4) == ".wmf";
        EXPECT_EQ(IsWMF(s), isWmf);
        EXPECT_EQ(IsEMF(s), !isWmf);
    }
}

} // namespace
