// Pictures among the resources of a Windows program file, loaded through the resource extractor:
// a bitmap resource (a DIB without file header) and a PNG under a named type.
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "pefixture.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace imaging;

namespace {

class ProgramResourceTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IELibraryStartup();
    }
    void TearDown() override {
        IELibraryShutdown();
        TempFolderTest::TearDown();
    }
    static std::vector<uint8_t> Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(ProgramResourceTest, PicturesLoadFromAProgramFilesResources) {
    const std::string data = GLIMMER_TESTDATA_DIR "/resources/";
    const std::vector<uint8_t> program = pefixture::ProgramFile({
        {uint16_t{2}, u"DOT", Read(data + "dot.dib")},
        {u"PNG", uint16_t{101}, Read(data + "dot.png")},
        {uint16_t{10}, u"EMPTY", {}},
    });
    const std::string module = fFolder + "program.exe";
    std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(program.data()),
                                                  static_cast<std::streamsize>(program.size()));
    struct Case {
        const char* type;
        const char* name;
        int32_t format;
        bool loads;
    };
    for (const Case c : {Case{"Bitmap", "dot", ieftBMP, true}, Case{"png", "INTRESOURCE:101", ieftUnknown, true},
                         Case{"Bitmap", "none", ieftBMP, false}, Case{"Icon", "DOT", ieftBMP, false},
                         Case{"RCData", "EMPTY", ieftUnknown, false}}) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.name);
        TIEBitmap target(1, 1, TIEPixelFormat::ie24RGB);
        auto io = TRovodErIO::CreateFromBitmap(&target);
        io->LoadFromResource(module, c.type, c.name, c.format);
        EXPECT_EQ(io->GetAborting(), !c.loads);
        EXPECT_FALSE(io->Params().IsResource);
        if (!c.loads) continue;
        ASSERT_EQ(target.GetWidth(), 3);
        EXPECT_EQ(target.GetPixels(2, 0), (TRGB{255, 0, 0}));  // stored blue, green, red
    }
}

} // namespace
