// Detection of a file's format from its content: the built-in signatures, the fixed order of the
// codecs' content tests, the reconciliation with the extension, and a walk over the corpus with
// small test codecs.
#include "imaging/container/iesettings.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "platform/rtl/streams.h"

#include "tempfolder.h"
#include "testcodecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// Exactly Size bytes: Start, cut off if it is longer, then 0x55 as filler. The exact length
// matters because several signatures are accepted only from a minimum size on.
Bytes Data(std::string_view Start, size_t Size) {
    Bytes b(Size, 0x55);
    std::copy_n(Start.begin(), std::min(Start.size(), Size), b.begin());
    return b;
}

// Shrinks to the number of bytes actually read, so a short stream gives a short vector and fails a
// comparison instead of matching padding zeros.
Bytes ReadFirst(platform::TStream& Stream, size_t Count) {
    Bytes b(Count);
    b.resize(static_cast<size_t>(Stream.Read(b.data(), static_cast<int64_t>(Count))));
    return b;
}

// Small content tests standing in for the codecs' own.
bool TestJpeg(platform::TStream& Stream) {  // FF D8 FF at one of the first 150 positions
    // The last position tried is 149 and needs bytes 149 to 151, hence 152. Writing i + 2 < size,
    // not i < size - 2, avoids unsigned wrap-around on streams shorter than two bytes.
    const Bytes b = ReadFirst(Stream, 152);
    for (size_t i = 0; i + 2 < b.size() && i < 150; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return true;
    return false;
}
bool TestPng(platform::TStream& Stream) {
    return ReadFirst(Stream, 8) == Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}
bool TestTiff(platform::TStream& Stream) {
    const Bytes b = ReadFirst(Stream, 4);
    // The number 42 in little-endian and big-endian order. BigTIFF uses 43 and is refused, which
    // the corpus walk takes into account.
    return b == Bytes{'I', 'I', 42, 0} || b == Bytes{'M', 'M', 0, 42};
}

// Registers codec content tests for one test and puts the previous entries back afterwards.
class CodecTestsFixture : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        IEFormatRegistryRegisterBuiltIns(false);
        // The tests register the codecs they need: none of the library's own is there.
        fNone.emplace(SetAsideCodecs::BuiltInTypes());
    }
    void TearDown() override {
        // The test's own entries go first and the set-aside ones come back afterwards; the other
        // way round, unregistering a type would remove the library's restored entry. A test may
        // already have unregistered some of these types itself, so this call has to accept an
        // absent one.
        for (int32_t type : fRegistered) IEUnregisterCodec(type);
        fNone.reset();
        IEFormatRegistryFree();
        TempFolderTest::TearDown();
    }
    void SetTest(int32_t FileType, TIECodecTest Test) {
        // A set, because a test may register the same type twice to replace its content test.
        fRegistered.insert(FileType);
        // The first two members stay empty: these entries supply nothing but a content test.
        IERegisterCodec(FileType, TIECodecEntry{{}, {}, std::move(Test)});
    }
    // The three test codecs the corpus walk and the file tests use.
    void RegisterTestCodecs() {
        SetTest(ieftJPEG, TestJpeg);
        SetTest(ieftPNG, TestPng);
        SetTest(ieftTIFF, TestTiff);
    }
    std::string WriteFile(const std::string& Name, const Bytes& Content) {
        // The name is appended without a separator, so fFolder has to end in one for the file to
        // land inside it.
        const std::string path = fFolder + Name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Content.data()),
                                                   static_cast<std::streamsize>(Content.size()));
        return path;
    }

    std::set<int32_t> fRegistered;  // by the test, on top of the set-aside rows
    std::optional<SetAsideCodecs> fNone;
};

int32_t Detect(const Bytes& Content) {
    // Works on a copy in a new stream, so no read position carries over from one call to the next.
    platform::TMemoryStream stream{Bytes(Content)};
    return IEDetectStreamFormat(stream);
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

// No codec is registered here, so each answer comes from the built-in signatures. Most formats
// appear twice, at the smallest accepted size and one byte below: GIF with 14 and 13 bytes, BMP
// with 15 and 14, a PCX file header with 129 and 128.
TEST_F(CodecTestsFixture, BuiltInSignaturesNeedEnoughBytes) {
    Bytes pcx128(128, 0), pcx129(129, 0), pcxVersion6(129, 0);
    pcx128[0] = pcx129[0] = pcxVersion6[0] = 10;
    pcx128[1] = pcx129[1] = 5;
    pcxVersion6[1] = 6;
    // Signatures containing zero bytes are given with an explicit length, because a string_view
    // made from a plain literal ends at the first zero.
    const struct {
        const char* name;
        Bytes data;
        int32_t type;
    } cases[] = {
        {"JPEG stream header", Data(std::string_view("JFIF\0\0\0\0\4\0\0\0x", 13), 13), ieftJPEG},
        {"JPEG stream header alone", Data(std::string_view("JFIF\0\0\0\0\0\0\0\0", 12), 12), 0},
        {"JFIF with more text", Data("JFIFX", 20), 0},
        {"GIF", Data("GIF89a", 14), ieftGIF},
        {"GIF of 13 bytes", Data("GIF89a", 13), 0},
        {"PCX stream header", Data(std::string_view("PCX2\0", 5), 13), ieftPCX},
        {"old PCX stream header", Data(std::string_view("PCX\0", 4), 5), ieftPCX},
        {"old PCX stream header alone", Data(std::string_view("PCX\0", 4), 4), 0},
        {"BMP with a damaged rest", Data("BM", 15), ieftBMP},
        {"BMP of 14 bytes", Data("BM", 14), 0},
        {"PCX file header", pcx129, ieftPCX},
        {"PCX file header of 128 bytes", pcx128, 0},
        {"PCX file header, version 6", pcxVersion6, 0},
        {"TIFF stream header", Data(std::string_view("TIFF\0", 5), 13), ieftTIFF},
        {"TIFF stream header alone", Data(std::string_view("TIFF\0", 5), 12), 0},
        {"AVI", Data(std::string_view("RIFF\0\0\0\0AVI ", 12), 12), ieftAVI},
        {"RIFF but no AVI", Data(std::string_view("RIFF\0\0\0\0WAVE", 12), 40), 0},
        {"empty", {}, 0},
        {"one byte", {0xFF}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Detect(c.data), c.type);
    }
}

TEST_F(CodecTestsFixture, FormatsWithoutACodecAreNotRecognised) {
    Bytes jpeg = Data("\xFF\xD8\xFF\xE0", 200);
    Bytes png = kPngSignature;
    png.resize(50);
    // The same bytes are asked about before and after registration, so the codec is the only
    // difference between 0 and the format.
    EXPECT_EQ(Detect(jpeg), 0);
    EXPECT_EQ(Detect(png), 0);
    RegisterTestCodecs();
    EXPECT_EQ(Detect(jpeg), ieftJPEG);
    EXPECT_EQ(Detect(png), ieftPNG);
}

TEST_F(CodecTestsFixture, CodecTestsAreAskedInTheirFixedOrder) {
    // Every test says yes: the detection must still ask them in its own order, whatever the order
    // of registration, and stop at the first yes.
    const std::vector<int32_t> order = {29, 1, 8, 28, 6, 7, 11, 12, 13, 14, 19, 9, 10, 24, 25, 26, 27, 3, 20};
    std::vector<int32_t> asked;
    // Matches no built-in signature and is longer than the eight bytes the PNG test needs, so the
    // decision falls to the codec tests.
    const Bytes data = Data("zzzz", 64);
    // Registered from last to first, so a detection that follows registration order would give the
    // wrong answer at once.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int32_t type = *it;
        // The type is captured by value because the loop variable is gone when the test runs; the
        // log is captured by reference and outlives the calls.
        SetTest(type, [&asked, type](platform::TStream&) {
            asked.push_back(type);
            return true;
        });
    }
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        asked.clear();
        EXPECT_EQ(Detect(data), order[i]);
        // One entry exactly: the tests behind the first yes must not run. Removing that codec then
        // lets the next in the order answer, until none is left and the result is 0.
        EXPECT_EQ(asked, std::vector<int32_t>{order[i]});
        IEUnregisterCodec(order[i]);
    }
    EXPECT_EQ(Detect(data), 0);
}

TEST_F(CodecTestsFixture, SignaturesComeBeforeCodecsAndAVIBeforeDCX) {
    SetTest(ieftTIFF, [](platform::TStream&) { return true; });
    EXPECT_EQ(Detect(Data("BM", 40)), ieftBMP);
    // Its test accepts everything, so it is removed to leave DCX as the only codec competing with
    // the AVI signature.
    IEUnregisterCodec(ieftTIFF);
    SetTest(ieftDCX, [](platform::TStream&) { return true; });
    EXPECT_EQ(Detect(Data(std::string_view("RIFF\0\0\0\0AVI ", 12), 40)), ieftAVI);
}

TEST_F(CodecTestsFixture, PNGTestOnlyForMoreThanEightBytes) {
    // The test accepts anything, so only the length check can make the difference between 8 and 9
    // bytes.
    SetTest(ieftPNG, [](platform::TStream&) { return true; });
    EXPECT_EQ(Detect(Bytes(8, 0)), 0);
    EXPECT_EQ(Detect(Bytes(9, 0)), ieftPNG);
}

TEST_F(CodecTestsFixture, JpegFoundBehindAtMost149Bytes) {
    RegisterTestCodecs();
    // With 149 bytes in front the marker is at the last position searched; with 150 it is one too
    // far. The filler 0x20 starts no known signature.
    for (const size_t lead : {0u, 1u, 149u, 150u, 400u}) {
        SCOPED_TRACE(lead);
        Bytes data(lead, 0x20);
        for (uint8_t b : {0xFF, 0xD8, 0xFF, 0xE1}) data.push_back(b);
        data.resize(data.size() + 100, 0);
        EXPECT_EQ(Detect(data), lead < 150 ? ieftJPEG : 0);
    }
}

TEST_F(CodecTestsFixture, PluginTestsAfterTheJpegScanAndBeforeCameraRaw) {
    std::vector<int32_t> tried;
    // A plug-in brings its content test in its registry row, not in the codec table, and is told
    // which format number is being tried.
    IEFormatRegistryAdd(std::make_unique<TIEFileFormatInfo>(
        4097, "Plug-in", "PLG", "", false, TPreviewParams{}, TIEReadImageStream(), TIEWriteImageStream(),
        [&tried](platform::TStream& Stream, int32_t TryingFormat) {
            tried.push_back(TryingFormat);
            return ReadFirst(Stream, 3) == Bytes{'P', 'L', 'G'};
        }));
    SetTest(ieftRAW, [](platform::TStream&) { return true; });
    // The camera-raw test would accept these bytes too, so 4097 shows that the plug-in was asked
    // first. With XYZ the plug-in refuses and camera raw gets its turn.
    EXPECT_EQ(Detect(Data("PLG", 30)), 4097);
    EXPECT_EQ(tried, std::vector<int32_t>{4097});
    EXPECT_EQ(Detect(Data("XYZ", 30)), ieftRAW);
    SetTest(ieftJPEG, [](platform::TStream&) { return true; });
    tried.clear();
    EXPECT_EQ(Detect(Data("PLG", 30)), ieftJPEG);
    // Once a JPEG is found the plug-in is not merely overruled, it is not asked at all.
    EXPECT_TRUE(tried.empty());
}

TEST_F(CodecTestsFixture, PositionRestoredAndFailuresSwallowed) {
    // A test that wanders off, and one that raises: detection answers from the stream's position,
    // puts it back, and a raising test ends the detection with "unknown".
    SetTest(ieftHDP, [](platform::TStream& Stream) {
        Stream.Seek(0, platform::TSeekOrigin::soEnd);
        return false;
    });
    RegisterTestCodecs();
    // Eight bytes of garbage followed by a PNG. Only a detection that starts at the current
    // position, 8, can recognise it, and a test that moves to the end must not spoil that.
    Bytes data = Data("garbage!", 8);
    const Bytes png = Data(std::string_view(reinterpret_cast<const char*>(kPngSignature.data()), 8), 40);
    data.insert(data.end(), png.begin(), png.end());
    platform::TMemoryStream stream{Bytes(data)};
    stream.SetPosition(8);
    EXPECT_EQ(IEDetectStreamFormat(stream), ieftPNG);
    EXPECT_EQ(stream.GetPosition(), 8);

    // Replaces the working TIFF test. TIFF is asked before PNG, so the exception comes first and
    // the answer is 0 although the PNG data is still there. The seek to 3 shows that the position
    // is also restored on this path.
    SetTest(ieftTIFF, [](platform::TStream& Stream) -> bool {
        Stream.Seek(3, platform::TSeekOrigin::soBeginning);
        throw std::runtime_error("broken test");
    });
    EXPECT_EQ(IEDetectStreamFormat(stream), 0);
    EXPECT_EQ(stream.GetPosition(), 8);
}

TEST_F(CodecTestsFixture, FileFormatReconciledWithTheExtension) {
    RegisterTestCodecs();
    SetTest(ieftICO, [](platform::TStream& Stream) { return ReadFirst(Stream, 4) == Bytes{0, 0, 1, 0}; });
    // The plug-in has an empty content test here, so it can be chosen by its extension alone.
    IEFormatRegistryAdd(std::make_unique<TIEFileFormatInfo>(4097, "Plug-in", "PLG", "", false, TPreviewParams{},
                                                            TIEReadImageStream(), TIEWriteImageStream(),
                                                            TIETryImageStream()));
    Bytes png = kPngSignature;
    png.resize(64, 0);
    const Bytes jpeg = Data("\xFF\xD8\xFF\xE0", 64);
    const Bytes tiff = Data(std::string_view("II*\0", 4), 64);
    const Bytes icon = Data(std::string_view("\0\0\1\0", 4), 64);
    const Bytes junk = Data("junk", 64);
    const struct {
        const char* name;
        // A reference, so the byte vectors have to be declared before the table and live as long
        // as it does.
        const Bytes& content;
        int32_t plain, verified;  // VerifyExtension false, true
    } cases[] = {
        {"a.png", png, 8, 8},    {"a.jpg", png, 8, 0},   {"a.png", jpeg, 3, 0},   {"a.JPG", jpeg, 3, 3},
        {"a.xyz", png, 8, 0},    {"a", jpeg, 3, 0},      {"a.nef", tiff, 20, 20}, {"a.tif", tiff, 1, 1},
        {"a.cur", icon, 6, 7},   {"a.png", icon, 6, 8},  {"a.plg", jpeg, 4097, 4097}, {"a.plg", junk, 4097, 4097},
        {"a.jpg", junk, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number keeps the paths apart, since names such as a.png occur several times;
        // the extension stays as given.
        const std::string path = WriteFile(std::to_string(n++) + c.name, c.content);
        EXPECT_EQ(IEDetectFileFormat(path, false), c.plain);
        EXPECT_EQ(IEDetectFileFormat(path, true), c.verified);
    }
}

TEST_F(CodecTestsFixture, FilesThatCannotBeReadAreUnknown) {
    RegisterTestCodecs();
    EXPECT_EQ(IEDetectFileFormat("", false), 0);
    EXPECT_EQ(IEDetectFileFormat(fFolder + "missing.jpg", false), 0);
    // A directory with an image extension: the path exists, so a mere check for existence would
    // not be enough.
    std::filesystem::create_directory(fFolder + "folder.jpg");
    EXPECT_EQ(IEDetectFileFormat(fFolder + "folder.jpg", false), 0);
    // A dangling link exists as a name but cannot be opened.
    std::filesystem::create_symlink(fFolder + "gone.png", fFolder + "dangling.png");
    EXPECT_EQ(IEDetectFileFormat(fFolder + "dangling.png", false), 0);
}

// Only names are passed and no such files are created. The flag affects the video types, .avi and
// .wmv; .ps and .pdf stay unknown either way, as do a missing extension and a lone dot. Folders in
// the name and upper case make no difference.
TEST_F(CodecTestsFixture, KnownExtensions) {
    const struct {
        const char* name;
        bool withMedia, withoutMedia;
    } cases[] = {
        {"a.jpg", true, true}, {"b/c.TIFF", true, true}, {"a.avi", true, false}, {"a.WMV", true, false},
        {"a.ps", false, false}, {"a.pdf", false, false}, {"a.xyz", false, false}, {"noext", false, false},
        {"a.cur", true, true}, {"a.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IEIsKnownFileExt(c.name, true), c.withMedia);
        EXPECT_EQ(IEIsKnownFileExt(c.name, false), c.withoutMedia);
    }
}

TEST_F(CodecTestsFixture, CorpusDetectedByContent) {
    const std::filesystem::path corpus = GLIMMER_CORPUS_DIR;
    // The corpus folder comes from the build; without it the test is reported as skipped, not as
    // failed.
    if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    RegisterTestCodecs();
    // The files whose own signature is broken (the PNG suite's damaged files, a BigTIFF that the
    // test codec does not take) must come out unknown.
    const std::vector<std::string> broken = {"png_xs1n0g01.png", "png_xs2n0g01.png", "png_xs4n0g01.png",
                                             "png_xs7n0g01.png", "png_xlfn0g04.png", "seek_too_large.tif"};
    const std::map<std::string, int32_t> byExtension = {{".jpg", 3}, {".jpeg", 3}, {".png", 8}, {".tif", 1},
                                                        {".tiff", 1}, {".bmp", 5}, {".gif", 2}};
    // What this setup can answer: unknown, the three registered codecs and the formats with
    // built-in signatures.
    const std::vector<int32_t> possible = {0, ieftJPEG, ieftPNG, ieftTIFF, ieftBMP, ieftGIF, ieftPCX, ieftAVI};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        std::string ext = entry.path().extension().string();
        // The parameter is unsigned because tolower is undefined for negative values, which a
        // plain char can hold in non-ASCII names.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });

        platform::TMemoryStream contents;
        contents.LoadFromFile(path);
        const int32_t byContent = IEDetectStreamFormat(contents);
        // Detection must leave the stream where it found it, here at the start.
        EXPECT_EQ(contents.GetPosition(), 0);
        EXPECT_NE(std::find(possible.begin(), possible.end(), byContent), possible.end()) << byContent;
        // By name, only a camera-raw extension changes the answer: a TIFF container is then camera raw.
        const TIEFileFormatInfo* row = IEFormatRegistryFindByExt(ext);
        const bool rawName = row != nullptr && row->FileType == ieftRAW;
        // Ties both entry points together: the file version must agree with the content version
        // except for a TIFF container under a camera-raw extension.
        EXPECT_EQ(IEDetectFileFormat(path, false), rawName && byContent == ieftTIFF ? ieftRAW : byContent);

        const bool isBroken =
            std::find(broken.begin(), broken.end(), entry.path().filename().string()) != broken.end();
        // Files with an extension outside the map are held only to the list of possible answers
        // above.
        if (const auto it = byExtension.find(ext); it != byExtension.end()) {
            EXPECT_EQ(byContent, isBroken ? 0 : it->second);
        }
    }
}

TEST_F(CodecTestsFixture, JpegNamedPngFoundAsJpeg) {
    const std::filesystem::path corpus = GLIMMER_CORPUS_DIR;
    if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    std::optional<std::filesystem::path> jpeg;
    // Directory order is unspecified, so whichever .jpg comes first is used; the test depends on
    // nothing but its being a real JPEG. Only the exact lower-case extension is accepted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
            jpeg = entry.path();
            break;
        }
    if (!jpeg) GTEST_SKIP() << "no JPEG in the corpus";
    RegisterTestCodecs();
    const std::string renamed = fFolder + "photo.png";
    // Copied under the new name into the temporary folder, so the corpus itself stays unchanged.
    std::filesystem::copy_file(*jpeg, renamed);
    EXPECT_EQ(IEDetectFileFormat(renamed, false), ieftJPEG);
    EXPECT_EQ(IEDetectFileFormat(renamed, true), 0);  // the extension's row disagrees
    // No such file exists; the answer comes from the name alone, and .jfif is not among the known
    // extensions.
    EXPECT_FALSE(IEIsKnownFileExt(fFolder + "photo.jfif", false));
}
