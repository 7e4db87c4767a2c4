// The format registry: built-in rows, look-ups by type and extension, removal and registration,
// the dialog filter.
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <string>

using namespace imaging;

namespace {

// The registry and the settings are shared by the whole process. Each test here starts from the
// built-in rows without HD Photo and drops both afterwards, so rows it adds or removes do not
// reach the next test.
class FormatRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { IEFormatRegistryRegisterBuiltIns(false); }
    void TearDown() override {
        IEFormatRegistryFree();
        DestroySingletonInstance();
    }
};

// Makes a row that can read but not write, since its write procedure is an empty function. The
// suitable extension is left blank so that adding the row has to fill it in.
std::unique_ptr<TIEFileFormatInfo> PlugInRow(int32_t FileType, const char* Extensions) {
    return std::make_unique<TIEFileFormatInfo>(
        FileType, "Plug-in", Extensions, "", false, TPreviewParams{},
        [](platform::TStream&, TIEBitmap*, TIOParamsVals&, TProgressRec&, bool) {}, TIEWriteImageStream(),
        [](platform::TStream&, int32_t) { return false; });
}

} // namespace

TEST_F(FormatRegistryTest, BuiltInRowsInTheirOrderWithTheirProcedures) {
    struct Row {
        int32_t type;
        const char* name;
        const char* suitable;
        bool reads, writes;
    };
    // The order matters as well as the content, because extension look-ups take the first matching
    // row and the dialog filter lists rows in this order. It does not follow the type numbers: 21
    // comes after 5 and 28 after 8.
    const Row expected[] = {
        {1, "TIFF Bitmap", "tiff", true, true},
        {2, "CompuServe Bitmap", "gif", true, true},
        {3, "JPEG Bitmap", "jpeg", true, true},
        {4, "PaintBrush", "pcx", true, true},
        {5, "Windows Bitmap", "bmp", true, true},
        {21, "Raw Bitmap", "", true, true},
        {6, "Windows Icon", "ico", true, true},
        {7, "Windows Cursor", "cur", true, false},
        {8, "Portable Network Graphics", "png", true, true},
        {28, "DICOM Bitmap", "dicom", true, true},
        {9, "Windows Metafile", "wmf", true, false},
        {10, "Enhanced Windows Metafile", "emf", true, false},
        {11, "Targa Bitmap", "targa", true, true},
        {12, "Portable Pixmap, GrayMap, BitMap", "pxm", true, true},
        {16, "Wireless Bitmap", "wbmp", true, true},
        {13, "JPEG2000", "jp2", true, true},
        {14, "JPEG2000 Code Stream", "j2k", true, true},
        {17, "PostScript Level 2", "eps", false, true},
        {18, "Adobe PDF", "pdf", false, true},
        {19, "Multipage PCX", "dcx", true, true},
        {20, "Camera RAW", "raw", true, false},
        {24, "Photoshop PSD", "psd", true, true},
        {25, "Vectorial objects", "iev", true, true},
        {26, "Layers", "lyr", true, true},
        {27, "Layers and objects", "all", true, true},
    };
    const auto& rows = IEFormatRegistryRows();
    // The loop below runs over the registry's rows and indexes expected with the same counter, so
    // a longer registry would read past the table. A mismatch therefore ends the test here.
    ASSERT_EQ(rows.size(), std::size(expected));  // no HD Photo row without its codec
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i]->FileType, expected[i].type);
        EXPECT_EQ(rows[i]->FullName, expected[i].name);
        EXPECT_EQ(rows[i]->SuitableExtension, expected[i].suitable);
        EXPECT_TRUE(rows[i]->InternalFormat);
        // Converting a std::function to bool tells whether it holds a procedure. The conversion is
        // explicit, hence the cast.
        EXPECT_EQ(static_cast<bool>(rows[i]->ReadFunction), expected[i].reads);
        EXPECT_EQ(static_cast<bool>(rows[i]->WriteFunction), expected[i].writes);
        ASSERT_TRUE(rows[i]->TryFunction);
    }
    EXPECT_TRUE(IEFormatRegistryFind(ieftTIFF)->DialogPage.Contains(TPreviewParam::ppTIFF));
    EXPECT_TRUE(IEFormatRegistryFind(ieftJ2K)->DialogPage.Contains(TPreviewParam::ppJ2000));
    EXPECT_TRUE(IEFormatRegistryFind(ieftICO)->DialogPage.Empty());
}

TEST_F(FormatRegistryTest, BuiltInProceduresDoNothing) {
    // The three bytes make side effects visible: a read would move the position and a write would
    // change the position or the size. FileType 77 below serves in the same way for the
    // parameters.
    platform::TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
    bool aborting = false;
    TProgressRec progress;
    // Aborting is a pointer to a flag owned by the caller, so the local variable has to outlive
    // the calls below.
    progress.Aborting = &aborting;
    TIOParamsVals params;
    params.FileType = 77;
    const TIEFileFormatInfo* jpeg = IEFormatRegistryFind(ieftJPEG);
    jpeg->ReadFunction(stream, nullptr, params, progress, false);
    jpeg->WriteFunction(stream, nullptr, params, progress);
    EXPECT_EQ(params.FileType, 77);
    EXPECT_FALSE(jpeg->TryFunction(stream, ieftJPEG));
    EXPECT_FALSE(aborting);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.GetSize(), 3);
}

TEST_F(FormatRegistryTest, HDPhotoRowOnlyWithItsCodec) {
    EXPECT_EQ(IEFormatRegistryFind(ieftHDP), nullptr);
    EXPECT_EQ(IEFormatRegistryFindByExt("jxr"), nullptr);
    // The rows built by SetUp are freed before the registry is built again with the codec flag
    // set. The HD Photo row then comes last, after type 27.
    IEFormatRegistryFree();
    IEFormatRegistryRegisterBuiltIns(true);
    ASSERT_NE(IEFormatRegistryFind(ieftHDP), nullptr);
    EXPECT_EQ(IEFormatRegistryRows().back()->FileType, ieftHDP);
    EXPECT_EQ(IEFormatRegistryFindByExt("wdp")->FileType, ieftHDP);
}

TEST_F(FormatRegistryTest, FindByExtension) {
    // One leading dot is dropped and case is ignored, so ".JpG" finds type 3, but "..jpg" still
    // has a dot left and finds nothing. Only whole items match: "jp" and "jpgx" miss, and
    // "tif;gif" is not split.
    const struct {
        const char* ext;
        int32_t type;  // 0: no row
    } cases[] = {
        {"jpg", 3}, {"JPG", 3}, {".jpg", 3}, {".JpG", 3}, {"jif", 3}, {"tif", 1}, {"xif", 1}, {"tiff", 1},
        {"pix", 11}, {"nef", 20}, {"v2", 28}, {"psb", 24}, {"", 0}, {".", 0}, {"..jpg", 0}, {"jfif", 0},
        {"thm", 0}, {"jp", 0}, {"jpgx", 0}, {"tif;gif", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const TIEFileFormatInfo* row = IEFormatRegistryFindByExt(c.ext);
        EXPECT_EQ(row != nullptr ? row->FileType : 0, c.type);
    }
}

TEST_F(FormatRegistryTest, ExtensionsByIndex) {
    // The six items have indexes 0 to 5 and come back in the registry's upper case. An index on
    // either side of that range gives an empty string.
    EXPECT_EQ(IEFormatRegistryExtCount(ieftTIFF), 6);
    EXPECT_EQ(IEFormatRegistryExt(ieftTIFF, 0), "TIF");
    EXPECT_EQ(IEFormatRegistryExt(ieftTIFF, 5), "XIF");
    EXPECT_EQ(IEFormatRegistryExt(ieftTIFF, 6), "");
    EXPECT_EQ(IEFormatRegistryExt(ieftTIFF, -1), "");
    // A row without extensions and a type without a row both count 0, so the count cannot tell
    // whether a type is registered; IEFormatRegistryFind can.
    EXPECT_EQ(IEFormatRegistryExtCount(ieftBMPRAW), 0);
    EXPECT_EQ(IEFormatRegistryExt(ieftBMPRAW, 0), "");
    EXPECT_EQ(IEFormatRegistryExtCount(ieftAVI), 0);  // no row
    EXPECT_EQ(IEFormatRegistryExt(ieftAVI, 0), "");

    // An empty item ends the list, for counting and for look-ups alike.
    IEFormatRegistryAdd(PlugInRow(4097, "AAA;;BBB"));
    EXPECT_EQ(IEFormatRegistryExtCount(4097), 1);
    EXPECT_EQ(IEFormatRegistryExt(4097, 1), "");
    EXPECT_NE(IEFormatRegistryFindByExt("aaa"), nullptr);
    EXPECT_EQ(IEFormatRegistryFindByExt("bbb"), nullptr);
}

TEST_F(FormatRegistryTest, RemoveAndRegister) {
    IEFormatRegistryRemove(ieftRAW);
    EXPECT_EQ(IEFormatRegistryFind(ieftRAW), nullptr);
    EXPECT_EQ(IEFormatRegistryFindByExt("nef"), nullptr);
    // Counted after the first removal, so that removing the same type again, or an unknown one,
    // must leave the number unchanged.
    const size_t count = IEFormatRegistryRows().size();
    IEFormatRegistryRemove(ieftRAW);  // nothing left to remove
    IEFormatRegistryRemove(12345);
    EXPECT_EQ(IEFormatRegistryRows().size(), count);

    // The registry takes ownership of the row, puts it at the end and returns a plain pointer to
    // it. The blank suitable extension becomes the first item: "NEF;CRW" gives "NEF".
    TIEFileFormatInfo* raw = IEFormatRegistryAdd(PlugInRow(4096, "NEF;CRW"));
    EXPECT_EQ(raw->SuitableExtension, "NEF");
    EXPECT_EQ(IEFormatRegistryRows().back(), raw);
    // The new row is found only because the built-in camera row, which also lists this extension,
    // was removed above.
    EXPECT_EQ(IEFormatRegistryFindByExt("nef"), raw);
    EXPECT_EQ(IEFormatRegistryFind(4096), raw);

    EXPECT_EQ(IEFormatRegistryAdd(PlugInRow(4097, "XYZ"))->SuitableExtension, "XYZ");
    auto named = PlugInRow(4098, "ABC;DEF");
    // A suitable extension that is already set is kept, even though "DEF" is the second item of
    // the list.
    named->SuitableExtension = "def";
    EXPECT_EQ(IEFormatRegistryAdd(std::move(named))->SuitableExtension, "def");

    // A plug-in row cannot take over an extension a built-in row still lists: the first row wins.
    IEFormatRegistryAdd(PlugInRow(4099, "JPG"));
    EXPECT_EQ(IEFormatRegistryFindByExt("jpg")->FileType, ieftJPEG);

    // Only the first row of a file type is removed.
    IEFormatRegistryAdd(PlugInRow(4096, "RAF"));
    // Type 4096 now has two rows, "NEF;CRW" and "RAF". The first one goes, which is the row raw
    // points to, so raw must not be used from here on.
    IEFormatRegistryRemove(4096);
    ASSERT_NE(IEFormatRegistryFind(4096), nullptr);
    EXPECT_EQ(IEFormatRegistryFind(4096)->Extensions, "RAF");
}

TEST_F(FormatRegistryTest, DialogFilter) {
    // The three flags ask for rows that can be read, rows that can be written, and the video
    // extensions.
    const std::string read = IEFormatRegistryExtFilter(true, false, false);
    EXPECT_EQ(read.rfind("*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;", 0), 0u) << read;
    EXPECT_NE(read.back(), ';');
    // The closing semicolon keeps "*.ps;" from matching inside "*.psd;". PostScript and PDF have
    // no read procedure, and video needs the third flag.
    for (const char* absent : {"*.ps;", "*.eps;", "*.pdf;", "*.avi"}) EXPECT_EQ(read.find(absent), std::string::npos) << absent;
    EXPECT_NE(read.find("*.nef;"), std::string::npos);

    const std::string write = IEFormatRegistryExtFilter(false, true, false);
    for (const char* absent : {"*.cur;", "*.wmf;", "*.emf;", "*.nef;", "*.crw;", "*.sr2"})
        EXPECT_EQ(write.find(absent), std::string::npos) << absent;
    EXPECT_NE(write.find("*.eps;"), std::string::npos);
    // The last item has no semicolon after it, so the layers-and-objects row ends the string.
    EXPECT_TRUE(write.ends_with("*.all")) << write;

    const std::string both = IEFormatRegistryExtFilter(true, true, false);
    // With both flags set, one of the two procedures is enough: PostScript and PDF can only be
    // written, yet they are listed.
    EXPECT_NE(both.find("*.ps;*.eps;*.pdf;"), std::string::npos);

    // Reading adds five video extensions, but writing adds only "*.avi".
    EXPECT_TRUE(IEFormatRegistryExtFilter(true, false, true).ends_with("*.lyr;*.all;*.avi;*.mpe;*.mpg;*.mpeg;*.wmv"));
    EXPECT_TRUE(IEFormatRegistryExtFilter(false, true, true).ends_with("*.all;*.avi"));
    EXPECT_EQ(IEFormatRegistryExtFilter(false, false, false), "");
    // With neither direction chosen, the video flag behaves as it does for writing, and no
    // separator precedes the single item.
    EXPECT_EQ(IEFormatRegistryExtFilter(false, false, true), "*.avi");
}

TEST_F(FormatRegistryTest, GIFRowFollowsTheLZWCoders) {
    TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    // The pointer is fetched once and checked after each update, so the update has to change the
    // row in place rather than replace it.
    TIEFileFormatInfo* gif = IEFormatRegistryFind(ieftGIF);
    // No coder has been set yet, so the update takes away both procedures the row was registered
    // with.
    IEFormatRegistryUpdateGIF();
    EXPECT_FALSE(gif->ReadFunction);
    EXPECT_FALSE(gif->WriteFunction);
    // An empty lambda is enough, because the update depends on whether a coder is set and does not
    // run it. The decompressor enables reading alone; the compressor set further down adds
    // writing.
    settings->DefGIF_LZWDECOMPFUNC = [](platform::TStream&, int32_t, int32_t, bool, uint8_t*) {};
    IEFormatRegistryUpdateGIF();
    EXPECT_TRUE(gif->ReadFunction);
    EXPECT_FALSE(gif->WriteFunction);
    settings->DefGIF_LZWCOMPFUNC = [](platform::TStream&, int32_t, int32_t, bool, const uint8_t*, int32_t) {};
    IEFormatRegistryUpdateGIF();
    EXPECT_TRUE(gif->ReadFunction);
    EXPECT_TRUE(gif->WriteFunction);
}

TEST(FormatRegistryUnbuilt, LookUpsFindNothingAndAddingStartsTheList) {
    // This test runs without the fixture and relies on earlier tests having freed their rows.
    // Leftover rows would make the checks below meaningless, so it stops at once.
    ASSERT_TRUE(IEFormatRegistryRows().empty());
    EXPECT_EQ(IEFormatRegistryFind(ieftJPEG), nullptr);
    EXPECT_EQ(IEFormatRegistryFindByExt("jpg"), nullptr);
    EXPECT_EQ(IEFormatRegistryExtCount(ieftJPEG), 0);
    EXPECT_EQ(IEFormatRegistryExtFilter(true, true, false), "");
    // Neither this call nor the GIF update returns anything to check; they only have to cope with
    // a missing row.
    IEFormatRegistryRemove(ieftJPEG);
    IEFormatRegistryUpdateGIF();
    IEFormatRegistryAdd(PlugInRow(4097, "QQQ"));
    EXPECT_EQ(IEFormatRegistryFindByExt("qqq")->FileType, 4097);
    IEFormatRegistryFree();
    EXPECT_TRUE(IEFormatRegistryRows().empty());
    DestroySingletonInstance();
}

TEST(FormatRegistryLifetime, BuiltByTheLibraryStartUpAndFreedByItsShutDown) {
    // Start-up must register the built-in rows itself, here with the HD Photo row that the fixture
    // leaves out.
    IELibraryStartup();
    ASSERT_NE(IEFormatRegistryFindByExt("jpg"), nullptr);
    EXPECT_NE(IEFormatRegistryFind(ieftHDP), nullptr);  // the HD Photo codec is part of the library
    IELibraryShutdown();
    EXPECT_TRUE(IEFormatRegistryRows().empty());
    // The settings instance is destroyed separately, after the shutdown has emptied the registry.
    DestroySingletonInstance();
}
