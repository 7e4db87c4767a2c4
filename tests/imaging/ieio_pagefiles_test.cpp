// Multi-page files by name (page counts of TIFF, DCX and icon files, a TIFF page removed, a DCX page
// added: changed files replaced whole or not at all) and the named icon and wireless-bitmap members.
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "iofixture.h"
#include "rastercodecs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace imaging;
using namespace imaging_test;
using PF = TIEPixelFormat;

namespace {

class PageFiles : public IOTestFixture {
protected:
    void SetUp() override {
        IOTestFixture::SetUp();
        IERegisterTiffCodec();
    }
    void TearDown() override {
        IEUnregisterCodec(ieftTIFF);
        IOTestFixture::TearDown();
    }
    // A component holding a W x H picture of one colour.
    static std::unique_ptr<TRovodErIO> Plain(TRGB Colour, int32_t W = 9, int32_t H = 7) {
        auto io = std::make_unique<TRovodErIO>();
        io->GetIEBitmap()->Allocate(W, H, PF::ie24RGB);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) io->GetIEBitmap()->SetPixels(x, y, Colour);
        return io;
    }
    static ino_t Inode(const std::string& Path) {
        struct stat st {};
        return ::stat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    RasterCodecRows fRows;
};

const TRGB kRed{200, 10, 10}, kGreen{10, 200, 10}, kBlue{10, 10, 200};

TEST_F(PageFiles, TIFFPagesAreCountedAndRemovedByName) {
    const std::string path = fFolder + "pages.tif";
    {
        platform::TFileStream f(path, platform::TFileMode::fmCreate);
        int32_t pages = 0;
        for (const TRGB c : {kRed, kGreen, kBlue}) {
            auto io = Plain(c);
            TestProgress p;
            io->Params().SetTIFF_ImageIndex(pages);
            f.SetPosition(0);
            pages = WriteTIFFStream(f, pages > 0, io->GetIEBitmap(), io->Params(), p.rec);
        }
        ASSERT_EQ(pages, 3);
    }
    EXPECT_EQ(IEGetTIFFImageCountFromFile(path), 3);
    const ino_t before = Inode(path);
    EXPECT_EQ(IEDeleteTIFFImageFromFile(path, 1), 2);
    EXPECT_NE(Inode(path), before);  // a new file took the name: never rewritten in place
    EXPECT_EQ(IEGetTIFFImageCountFromFile(path), 2);
    TRovodErIO back;
    back.Params().SetTIFF_ImageIndex(1);
    ASSERT_EQ(back.LoadFromFileTIFF(path), 2);
    EXPECT_EQ(back.GetIEBitmap()->GetPixels(4, 3), kBlue);
    EXPECT_EQ(Entries(), 1u);
}

// A two-page TIFF whose page chain is damaged: the first directory lies beyond the end of the file,
// or the first or the second claims 60,000 entries.
enum class TChainDamage { FirstBeyondEnd, FirstClaimsTooMany, SecondClaimsTooMany };

std::string DamagedTIFF(TChainDamage Damage) {
    platform::TMemoryStream m;
    int32_t pages = 0;
    for (const TRGB c : {kRed, kGreen}) {
        TRovodErIO io;
        io.GetIEBitmap()->Allocate(9, 7, PF::ie24RGB);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x) io.GetIEBitmap()->SetPixels(x, y, c);
        TestProgress p;
        io.Params().SetTIFF_ImageIndex(pages);
        m.SetPosition(0);
        pages = WriteTIFFStream(m, pages > 0, io.GetIEBitmap(), io.Params(), p.rec);
    }
    std::string b(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize()));
    auto get32 = [&](size_t at) { return IEGetDWord(reinterpret_cast<const uint8_t*>(&b[at]), true); };
    auto get16 = [&](size_t at) { return IEGetWord(reinterpret_cast<const uint8_t*>(&b[at]), true); };
    auto put16 = [&](size_t at, uint16_t v) { IEPutWord(reinterpret_cast<uint8_t*>(&b[at]), v, true); };
    const size_t first = get32(4);
    const size_t second = get32(first + 2 + 12 * get16(first));
    switch (Damage) {
        case TChainDamage::FirstBeyondEnd:
            IEPutDWord(reinterpret_cast<uint8_t*>(&b[4]), uint32_t(b.size() + 64), true);
            break;
        case TChainDamage::FirstClaimsTooMany: put16(first, 60000); break;
        case TChainDamage::SecondClaimsTooMany: put16(second, 60000); break;
    }
    return b;
}

// An editor that cannot read the whole page chain would write a file without the pages beyond the
// damage (an 8-byte header in the worst case): every editor leaves such a file as it was.
TEST_F(PageFiles, EditorsLeaveATIFFWhosePageChainIsDamagedAsItWas) {
    for (const TChainDamage damage :
         {TChainDamage::FirstBeyondEnd, TChainDamage::FirstClaimsTooMany, TChainDamage::SecondClaimsTooMany}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const std::string original = DamagedTIFF(damage);
        const std::string path = Put("damaged.tif", original);
        const ino_t inode = Inode(path);
        auto unchanged = [&] {
            EXPECT_EQ(Get("damaged.tif"), original);
            EXPECT_EQ(Inode(path), inode);
        };
        EXPECT_EQ(IEDeleteTIFFImageFromFile(path, 0), 0);
        unchanged();
        for (const int32_t index : {0, 1, 99}) {
            auto io = Plain(kBlue);
            io->Params().SetTIFF_ImageIndex(index);
            EXPECT_EQ(io->InsertToFileTIFF(path), 0);
            EXPECT_TRUE(io->GetAborting());
            unchanged();
            EXPECT_EQ(io->ReplaceFileTIFF(path), 0);
            EXPECT_TRUE(io->GetAborting());
            unchanged();
        }
        EXPECT_FALSE(Plain(kBlue)->InjectTIFFEXIF(path, 0));
        unchanged();
        platform::TMemoryStream stream(std::vector<uint8_t>(original.begin(), original.end()));
        EXPECT_EQ(DeleteTIFFImage(stream, 0), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize())), original);
    }
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(PageFiles, DCXPagesAreAddedToTheFileAndCounted) {
    const std::string path = fFolder + "pages.dcx";
    Plain(kRed)->SaveToFileDCX(path);
    EXPECT_EQ(IEGetDCXImageCountFromFile(path), 1);
    for (const TRGB c : {kGreen, kBlue}) {
        auto io = Plain(c, 13, 5);
        io->Params().SetDCX_ImageIndex(99);  // after the last page
        const ino_t before = Inode(path);
        io->InsertToFileDCX(path);
        EXPECT_FALSE(io->GetAborting());
        EXPECT_NE(Inode(path), before);
        EXPECT_EQ(io->Params().FileName, "");  // the component's file stays what it was
    }
    EXPECT_EQ(IEGetDCXImageCountFromFile(path), 3);
    int index = 0;
    for (const TRGB c : {kRed, kGreen, kBlue}) {
        TRovodErIO back;
        back.Params().SetDCX_ImageIndex(index++);
        ASSERT_TRUE(back.LoadFromFileDCX(path));
        EXPECT_EQ(back.GetIEBitmap()->GetPixels(3, 2), c);
    }

    // A file that holds no DCX is refused and left byte for byte.
    const std::string other = Put("other.dcx", std::string(300, 'x'));
    auto io = Plain(kGreen);
    io->InsertToFileDCX(other);
    EXPECT_TRUE(io->GetAborting());
    EXPECT_EQ(Get("other.dcx"), std::string(300, 'x'));
    EXPECT_THROW(io->InsertToFileDCX(fFolder + "missing.dcx"), platform::EFOpenError);
    EXPECT_EQ(Entries(), 2u);
}

// A DCX table of Offsets (ended by 0) followed by filler up to Size bytes.
std::string DCXTable(const std::vector<uint32_t>& Offsets, size_t Size) {
    std::string b(std::max(Size, 8 + 4 * Offsets.size()), '\x55');
    auto put = [&](size_t at, uint32_t v) { IEPutDWord(reinterpret_cast<uint8_t*>(&b[at]), v, true); };
    put(0, 0x3ADE68B1);
    for (size_t i = 0; i < Offsets.size(); ++i) put(4 + 4 * i, Offsets[i]);
    put(4 + 4 * Offsets.size(), 0);
    return b;
}

// Each page runs to the next greater offset, so pages that repeat an offset would each be copied
// whole: 1,023 pages at one offset of a 528 KB file made an insertion write 536 MB. Pages that repeat
// an offset or lie inside the table are a damaged file, refused without a new file taking its name.
TEST_F(PageFiles, ADCXWhosePagesRepeatAnOffsetOrOverlapTheTableIsRefusedUnchanged) {
    const std::string repeated(DCXTable(std::vector<uint32_t>(1023, 4100), 528 * 1024));
    const std::string twice(DCXTable({100, 100, 300}, 600));
    const std::string inTable(DCXTable({8, 100}, 300));
    for (const std::string* original : {&repeated, &twice, &inTable}) {
        const std::string path = Put("damaged.dcx", *original);
        const ino_t inode = Inode(path);
        auto io = Plain(kGreen);
        io->Params().SetDCX_ImageIndex(1);
        io->InsertToFileDCX(path);
        EXPECT_TRUE(io->GetAborting());
        EXPECT_EQ(Inode(path), inode);  // the very same file, not a copy of it
        EXPECT_TRUE(Get("damaged.dcx") == *original);
    }
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(PageFiles, CountsOfFilesOfAnotherKindAreZeroAndMissingFilesRaise) {
    const std::string png = fFolder + "picture.png";
    Plain(kRed)->SaveToFile(png);
    for (auto count : {IEGetTIFFImageCountFromFile, IEGetDCXImageCountFromFile, IEGetICOImageCountFromFile}) {
        EXPECT_EQ(count(png), 0);
        EXPECT_THROW(count(fFolder + "missing"), platform::EFOpenError);
    }
    EXPECT_THROW(IEDeleteTIFFImageFromFile(fFolder + "missing", 0), platform::EFOpenError);
}

// Only the leading sizes up to the first without a width become entries; a palette picture is
// converted to 24 bits first, and stays so.
TEST_F(PageFiles, IconMembersWriteTheLeadingSizes) {
    auto io = Plain(kGreen, 40, 40);
    io->GetIEBitmap()->SetPixelFormat(PF::ie8p);
    TIOParamsVals& p = io->Params();
    p.ICO_Sizes = {};
    p.ICO_Sizes[0] = {16, 16}, p.ICO_Sizes[1] = {32, 32}, p.ICO_Sizes[3] = {48, 48};
    p.ICO_BitCount[0] = 8, p.ICO_BitCount[1] = 32, p.ICO_BitCount[3] = 24;
    const std::string path = fFolder + "icon.ico";
    io->SaveToFileICO(path);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(io->GetIEBitmap()->GetPixelFormat(), PF::ie24RGB);
    EXPECT_EQ(p.FileName, path);
    EXPECT_EQ(p.FileType, ieftICO);
    EXPECT_EQ(IEGetICOImageCountFromFile(path), 2);

    platform::TMemoryStream s;
    io->SaveToStreamICO(s);
    EXPECT_EQ(Data(s), Get("icon.ico"));
    TRovodErIO back;
    back.Params().SetICO_ImageIndex(1);
    ASSERT_TRUE(back.LoadFromFileICO(path));
    EXPECT_EQ(back.GetIEBitmap()->GetWidth(), 32);
    EXPECT_EQ(back.Params().ICO_BitCount[1], 32);
}

TEST_F(PageFiles, WirelessBitmapMembersRoundTrip) {
    auto io = Plain(kRed, 19, 6);
    TIEBitmap& b = *io->GetIEBitmap();
    for (int32_t x = 0; x < 19; ++x) b.SetPixels(x, x % 6, TRGB{255, 255, 255});
    const std::string path = fFolder + "picture.wbmp";
    io->SaveToFileWBMP(path);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(io->Params().FileType, ieftWBMP);
    platform::TMemoryStream s;
    io->SaveToStreamWBMP(s);
    EXPECT_EQ(Data(s), Get("picture.wbmp"));

    TRovodErIO fromFile;
    ASSERT_TRUE(fromFile.LoadFromFileWBMP(path));
    EXPECT_EQ(fromFile.Params().FileName, path);
    s.SetPosition(0);
    TRovodErIO fromStream;
    fromStream.Params().FileName = "earlier";
    ASSERT_TRUE(fromStream.LoadFromStreamWBMP(s));
    EXPECT_EQ(fromStream.Params().FileName, "");
    EXPECT_EQ(fromStream.Params().FileType, ieftWBMP);
    for (TRovodErIO* back : {&fromFile, &fromStream}) {
        TIEBitmap& r = *back->GetIEBitmap();
        ASSERT_EQ(r.GetWidth(), 19);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 19; ++x)
                EXPECT_EQ(r.GetPixels(x, y) == TRGB({255, 255, 255}), x % 6 == y) << x << "," << y;
    }
    EXPECT_FALSE(fromStream.LoadFromStreamWBMP(*std::make_unique<platform::TMemoryStream>()));
    EXPECT_THROW(fromFile.LoadFromFileWBMP(fFolder + "missing.wbmp"), platform::EFOpenError);
}

} // namespace
