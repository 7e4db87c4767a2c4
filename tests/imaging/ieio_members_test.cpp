// The component's camera-raw and raw-pixel-data members, page stepping, the replacement of a TIFF page
// held in a stream, and pictures loaded from a resource file: where each one's data go and how each
// one fails.
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "rastercodecs.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using namespace imaging_test;
using PF = TIEPixelFormat;

namespace {

class IOMembersTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IELibraryStartup();
    }
    void TearDown() override {
        IELibraryShutdown();
        TempFolderTest::TearDown();
    }

    // A component whose image is w x h of one colour, counting its finish events.
    std::unique_ptr<TRovodErIO> Component(uint32_t Colour, int32_t w = 3, int32_t h = 2) {
        auto io = std::make_unique<TRovodErIO>();
        io->GetIEBitmap()->Allocate(w, h, PF::ie24RGB);
        io->GetIEBitmap()->Fill(Colour);
        io->OnFinishWork = [this](void*) { ++fFinished; };
        return io;
    }
    // A TIFF of three pages, each of its own colour.
    platform::TMemoryStream ThreePages() {
        platform::TMemoryStream s;
        for (int32_t page = 0; page < 3; ++page) {
            auto io = Component(kColours[page]);
            io->Params().SetTIFF_ImageIndex(page);
            if (page == 0)
                io->SaveToStreamTIFF(s);
            else
                EXPECT_EQ(io->InsertToStreamTIFF(s), page + 1);
        }
        return s;
    }
    static TRGB Colour(TRovodErIO& io) { return io.GetIEBitmap()->GetPixels(0, 0); }
    static TRGB Expected(uint32_t c) { return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }
    // The colour of a page of the TIFF in the stream.
    TRGB PageColour(platform::TMemoryStream& s, int32_t page) {
        auto io = Component(0);
        io->Params().SetTIFF_ImageIndex(page);
        s.SetPosition(0);
        EXPECT_GE(io->LoadFromStreamTIFF(s), 0);
        return Colour(*io);
    }

    static constexpr uint32_t kColours[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    int fFinished = 0;
};

TEST_F(IOMembersTest, RawPixelDataKeepTheTargetsGeometry) {
    auto io = Component(0);
    TIEBitmap& b = *io->GetIEBitmap();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) b.SetPixels(x, y, TRGB{uint8_t(x * 50), uint8_t(y * 90), uint8_t(x + y)});
    platform::TMemoryStream s;
    io->SaveToStreamBMPRAW(s);
    ASSERT_FALSE(io->GetAborting());
    EXPECT_EQ(s.GetSize(), 2 * 9);  // rows of 9 bytes, aligned to 8 bits

    const std::string file = fFolder + "pixels.raw";
    io->SaveToFileBMPRAW(file);
    EXPECT_EQ(io->Params().FileType, ieftBMPRAW);
    EXPECT_EQ(std::filesystem::file_size(file), 18u);

    // The target's own size and format say what the data hold; no resolution is made up for them.
    auto back = Component(0xFFFFFF);
    back->Params().SetDpiX(0);
    s.SetPosition(0);
    ASSERT_TRUE(back->LoadFromStreamBMPRAW(s));
    EXPECT_TRUE(SamePixels(*back->GetIEBitmap(), b));
    EXPECT_EQ(back->Params().FileType, ieftBMPRAW);
    EXPECT_EQ(back->Params().FileName, "");
    ASSERT_TRUE(back->LoadFromFileBMPRAW(file));
    EXPECT_TRUE(SamePixels(*back->GetIEBitmap(), b));
    EXPECT_EQ(back->Params().FileName, file);

    // Data too short for the target fail; an empty name does nothing at all.
    platform::TMemoryStream shortData(std::vector<uint8_t>(5, 1));
    EXPECT_FALSE(back->LoadFromStreamBMPRAW(shortData));
    EXPECT_TRUE(back->GetAborting());
    back->SetAborting(false);
    back->Params().FileName = file;
    const int finished = fFinished;
    EXPECT_FALSE(back->LoadFromFileBMPRAW(""));
    EXPECT_FALSE(back->LoadFromFileFormat("", ieftBMPRAW));  // the dispatch reaches the same member
    back->SaveToFileBMPRAW("");
    EXPECT_FALSE(back->GetAborting());
    EXPECT_EQ(fFinished, finished);
    EXPECT_EQ(back->Params().FileName, file);
}

// Camera raw goes to whichever format owns the extension "RAW"; without one the content decides.
TEST_F(IOMembersTest, CameraRawGoesToTheFormatOwningRaw) {
    platform::TMemoryStream png;
    Component(0x204060)->SaveToStreamPNG(png);

    IEFormatRegistryRemove(ieftRAW);
    auto io = Component(0);
    png.SetPosition(0);
    ASSERT_TRUE(io->LoadFromStreamRAW(png));
    EXPECT_EQ(io->Params().FileType, ieftPNG);
    EXPECT_TRUE(Colour(*io) == Expected(0x204060));
    platform::TMemoryStream junk(std::vector<uint8_t>(64, 0x55));
    EXPECT_FALSE(io->LoadFromStreamRAW(junk));
    EXPECT_TRUE(io->GetAborting());

    int reads = 0;
    IEFormatRegistryAdd(std::make_unique<TIEFileFormatInfo>(
        4096, "Camera plug-in", "CR2;RAW", "", false, TPreviewParams{},
        [&](platform::TStream&, TIEBitmap* b, TIOParamsVals&, TProgressRec&, bool) {
            ++reads;
            b->Allocate(7, 5, PF::ie24RGB);
        },
        nullptr, nullptr));
    const std::string file = fFolder + "photo.cr2";
    std::ofstream(file) << "raw data";
    ASSERT_TRUE(io->LoadFromFileRAW(file));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 7);
    EXPECT_EQ(io->Params().FileType, 4096);
    EXPECT_EQ(io->Params().FileName, file);
    // The by-extension and by-type roads reach it too.
    ASSERT_TRUE(io->LoadFromFile(file, -1));
    EXPECT_EQ(reads, 2);
}

// Loads without a target report the failure.
TEST_F(IOMembersTest, LoadsWithoutTargetFail) {
    platform::TMemoryStream png;
    Component(0x204060)->SaveToStreamPNG(png);
    auto io = Component(0);
    io->SetIEBitmap(nullptr);
    png.SetPosition(0);
    EXPECT_FALSE(io->LoadFromStreamPNG(png));
    EXPECT_TRUE(io->GetAborting());
    png.SetPosition(0);
    EXPECT_FALSE(io->LoadFromStreamBMPRAW(png));
    EXPECT_TRUE(io->GetAborting());
}

TEST_F(IOMembersTest, SeekStepsThroughThePages) {
    platform::TMemoryStream pages = ThreePages();
    const std::string file = fFolder + "pages.tif";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pages.Data().data()), std::streamsize(pages.GetSize()));

    // Before anything was loaded there is no page -1: the last page of an unknown count is page 0.
    auto io = Component(0);
    EXPECT_EQ(io->Seek(TIEIOSeekDestination::ieioSeekLast, file), 0);
    EXPECT_TRUE(Colour(*io) == Expected(kColours[0]));
    EXPECT_EQ(io->Params().ImageCount(), 3);

    using D = TIEIOSeekDestination;
    struct Step {
        D destination;
        int32_t page;
        bool loads;
    };
    for (const Step step : {Step{D::ieioSeekNext, 1, true}, Step{D::ieioSeekNext, 2, true}, Step{D::ieioSeekNext, 2, false},
                            Step{D::ieioSeekPrior, 1, true}, Step{D::ieioSeekFirst, 0, true},
                            Step{D::ieioSeekPrior, 0, false}, Step{D::ieioSeekLast, 2, true}}) {
        SCOPED_TRACE(std::to_string(int(step.destination)) + " to " + std::to_string(step.page));
        const int finished = fFinished;
        EXPECT_EQ(io->Seek(step.destination), step.page);
        EXPECT_EQ(fFinished > finished, step.loads);
        EXPECT_TRUE(Colour(*io) == Expected(kColours[step.page]));
    }
    // A file named again is always loaded.
    const int finished = fFinished;
    EXPECT_EQ(io->Seek(D::ieioSeekLast, file), 2);
    EXPECT_GT(fFinished, finished);
}

TEST_F(IOMembersTest, ReplacingAStreamPageNeverLosesIt) {
    platform::TMemoryStream s = ThreePages();
    auto io = Component(kColours[3]);
    io->Params().SetTIFF_ImageIndex(1);
    s.SetPosition(7);
    EXPECT_EQ(io->ReplaceStreamTIFF(s), 3);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(s.GetPosition(), 7);
    s.SetPosition(0);
    EXPECT_EQ(GetTIFFImageCount(s), 3);
    for (int32_t page : {0, 1, 2}) EXPECT_TRUE(PageColour(s, page) == Expected(kColours[page == 1 ? 3 : page]));

    // A page that cannot be written, or a stream that is no TIFF: nothing changes.
    const std::vector<uint8_t> before = s.Data();
    auto empty = Component(0, 0, 0);
    empty->Params().SetTIFF_ImageIndex(1);
    EXPECT_EQ(empty->ReplaceStreamTIFF(s), 0);
    EXPECT_TRUE(empty->GetAborting());
    EXPECT_EQ(s.Data(), before);
    platform::TMemoryStream junk(std::vector<uint8_t>(40, 9));
    EXPECT_EQ(io->ReplaceStreamTIFF(junk), 0);
    EXPECT_TRUE(io->GetAborting());
    EXPECT_EQ(junk.Data(), std::vector<uint8_t>(40, 9));
}

TEST_F(IOMembersTest, PicturesLoadFromAResourceFile) {
    const std::string module = GLIMMER_TEST_RESOURCES;
    auto io = Component(0);
    struct Case {
        const char* type;
        const char* name;
        int32_t format;
        bool loads;
    };
    // The DIB has no file header: it loads only because the reader is told it is a resource.
    for (const Case c : {Case{"Images", "dot.png", ieftUnknown, true}, Case{"IMAGES", "DOT.PNG", ieftPNG, true},
                         Case{"Images", "dot.dib", ieftBMP, true}, Case{"Images", "none.png", ieftUnknown, false},
                         Case{"Other", "dot.png", ieftUnknown, false}}) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.name);
        io->GetIEBitmap()->Allocate(1, 1, PF::ie24RGB);
        io->SetAborting(false);
        io->LoadFromResource(module, c.type, c.name, c.format);
        EXPECT_EQ(io->GetAborting(), !c.loads);
        EXPECT_FALSE(io->Params().IsResource);
        if (!c.loads) continue;
        ASSERT_EQ(io->GetIEBitmap()->GetWidth(), 3);
        EXPECT_TRUE(io->GetIEBitmap()->GetPixels(2, 0) == (TRGB{255, 0, 0}));  // stored blue, green, red
        EXPECT_TRUE(io->GetIEBitmap()->GetPixels(0, 1) == (TRGB{30, 20, 10}));
    }
    // The program's own resources have no such picture; a module that is no resource file raises.
    io->SetAborting(false);
    io->LoadFromResource("", "Images", "dot.png", ieftUnknown);
    EXPECT_TRUE(io->GetAborting());
    const std::string notModule = fFolder + "module.bin";
    std::ofstream(notModule) << "not resources";
    EXPECT_THROW(io->LoadFromResource(notModule, "Images", "dot.png", 0), platform::EFOpenError);
    EXPECT_FALSE(io->Params().IsResource);
}

// In the background the resource's bytes outlive the call that started the load.
TEST_F(IOMembersTest, ResourceLoadsInTheBackground) {
    int argc = 0;
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QCoreApplication> own;
    if (app == nullptr) own = std::make_unique<QCoreApplication>(argc, nullptr);
    TIEBitmap target(1, 1, PF::ie24RGB);
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    io->LoadFromResource(GLIMMER_TEST_RESOURCES, "Images", "dot.dib", ieftBMP);
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(target.GetWidth(), 3);
    EXPECT_TRUE(target.GetPixels(1, 1) == (TRGB{60, 50, 40}));
    EXPECT_FALSE(io->Params().IsResource);
}

} // namespace
