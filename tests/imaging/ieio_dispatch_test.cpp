// The roads of the input/output component: by extension, by content, by explicit type, parameters
// only, memory buffers and streams, reaching the registered (test) codecs or failing cleanly.
#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "iofixture.h"
#include "testcodecs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace imaging;

namespace {

// Each test sends a load, parameter read or save through a TRovodErIO while fake codecs record the
// calls that reach them. The tests then compare that record with what the component reports: its
// result, Aborting, the file type and name in Params, and the finish notification. Most tests are
// tables of cases run in a loop, and since the codec object lives for a whole test, its call
// record is cleared before each case. The last test adds a format row of its own and takes the
// same roads through it.
class IODispatchTest : public IOTestFixture {
protected:
    // Only the test codecs: TIFF and the other built-in types stand for formats without a codec here.
    SetAsideCodecs fNone{SetAsideCodecs::BuiltInTypes()};
    // Members are constructed in declaration order and destroyed in reverse, so fNone covers the
    // whole life of fCodecs. TIFF must stay out of this list: the "codec not in the library" rows
    // rely on it.
    TestCodecs fCodecs{ieftJPEG, ieftPNG, ieftGIF, ieftWBMP, ieftTGA};
};

} // namespace

// Each case writes its content under the given name, makes one call on a new component and checks
// what ran. A reader of 0 means that no codec may have been called at all.
TEST_F(IODispatchTest, LoadRoadsReachTheirReaderOrFailCleanly) {
    using Call = std::function<bool(TRovodErIO&, const std::string&)>;
    // A file type of -1 leaves the choice to the extension, so PNG bytes named .jpg still go to
    // the JPEG reader.
    const Call byExt = [](TRovodErIO& io, const std::string& f) { return io.LoadFromFile(f, -1); };
    const Call auto_ = [](TRovodErIO& io, const std::string& f) { return io.LoadFromFileAuto(f); };
    const auto byType = [](int32_t t) -> Call { return [t](TRovodErIO& io, const std::string& f) { return io.LoadFromFile(f, t); }; };
    const auto format = [](int32_t t) -> Call {
        return [t](TRovodErIO& io, const std::string& f) { return io.LoadFromFileFormat(f, t); };
    };
    // The file only carries the bytes here, and its name never reaches the component. A negative
    // type selects the method that detects the format from the content.
    const auto stream = [](int32_t t) -> Call {
        return [t](TRovodErIO& io, const std::string& f) {
            platform::TMemoryStream s = StreamOf(ReadAll(f));
            return t < 0 ? io.LoadFromStream(s) : io.LoadFromStreamFormat(s, t);
        };
    };
    // The outcome is taken from Aborting, so in the buffer rows the result column has to be the
    // opposite of the aborting column. Type 0 asks for detection by content.
    const auto buffer = [](int32_t t) -> Call {
        return [t](TRovodErIO& io, const std::string& f) {
            const std::string bytes = ReadAll(f);
            io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), t);
            return !io.GetAborting();
        };
    };
    struct Case {
        const char* what;
        const char* file;
        std::string content;
        Call call;
        int32_t reader;    // the file type whose reader ran, 0 none
        int32_t fileType;  // Params.FileType afterwards
        // A false result does not imply Aborting: type 99, which has no row, returns false and
        // leaves the flag false. The fromFile column is looked at only when a reader ran.
        bool aborting, result, fromFile, finished;
    };
    const std::string jpeg = TestCodecs::Image(ieftJPEG), png = TestCodecs::Image(ieftPNG);
    // The first three rows show the precedence. JPEG bytes in photo.jpg load; PNG bytes in the
    // same name reach the JPEG reader, which aborts while FileType stays ieftJPEG; with Auto those
    // PNG bytes reach the PNG reader and load.
    const Case cases[] = {
        {"extension picks JPEG", "photo.jpg", jpeg, byExt, ieftJPEG, ieftJPEG, false, true, true, true},
        {"a PNG named .jpg fails by extension", "photo.jpg", png, byExt, ieftJPEG, ieftJPEG, true, false, true, true},
        {"content wins with Auto", "photo.jpg", png, auto_, ieftPNG, ieftPNG, false, true, true, true},
        {"explicit type beats extension", "a.png", jpeg, byType(ieftJPEG), ieftJPEG, ieftJPEG, false, true, true, true},
        {"unknown extension", "a.xyz", png, byExt, 0, 0, true, false, false, true},
        {"Auto on unknown content falls back to the extension", "a.xyz", "hello, world", auto_, 0, 0, true, false,
         false, true},
        {"codec not in the library", "a.tif", TestCodecs::Image(ieftTIFF), byExt, 0, 0, true, false, false, true},
        {"explicit type without a row", "a.png", png, format(99), 0, 0, false, false, false, false},
        {"wireless bitmap by extension", "a.wbmp", TestCodecs::Image(ieftWBMP), byExt, ieftWBMP, ieftWBMP, false,
         true, true, true},
        {"video file", "clip.avi", png, byExt, 0, 0, true, false, false, false},
        {"media file", "clip.mpg", png, byExt, 0, 0, true, false, false, false},
        {"stream by content", "s", png, stream(-1), ieftPNG, ieftPNG, false, true, false, true},
        {"stream of unknown content", "s", "hello, world", stream(-1), 0, 0, true, false, false, false},
        {"empty stream", "s", "", stream(-1), 0, 0, true, false, false, false},
        {"stream with explicit type", "s", TestCodecs::Image(ieftWBMP), stream(ieftWBMP), ieftWBMP, ieftWBMP, false,
         true, false, true},
        {"wireless bitmap is never detected", "s", TestCodecs::Image(ieftWBMP), stream(-1), 0, 0, true, false, false,
         false},
        {"stream with type without a row", "s", png, stream(99), 0, 0, false, false, false, false},
        {"buffer by content", "s", png, buffer(0), ieftPNG, ieftPNG, false, true, false, true},
        {"buffer with explicit type", "s", jpeg, buffer(ieftJPEG), ieftJPEG, ieftJPEG, false, true, false, true},
        {"empty buffer", "s", "", buffer(0), 0, 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls and fFinished add up over the whole test, so without this reset the second case
        // with a reader would find two calls instead of one.
        fCodecs.Calls.clear();
        fFinished = 0;
        const std::string path = Put(c.file, c.content);
        // A new component for each case keeps Aborting and Params of one case from deciding the
        // next.
        auto io = Component();
        EXPECT_EQ(c.call(*io, path), c.result);
        EXPECT_EQ(io->GetAborting(), c.aborting);
        EXPECT_EQ(io->Params().FileType, c.fileType);
        if (c.reader == 0) {
            EXPECT_TRUE(fCodecs.Calls.empty());
        } else {
            // The fatal ASSERT ends the test on a wrong count, so Calls[0] is never read from an
            // empty list.
            ASSERT_EQ(fCodecs.Calls.size(), 1u);
            EXPECT_EQ(fCodecs.Calls[0].FileType, c.reader);
            EXPECT_FALSE(fCodecs.Calls[0].Preview);
            // Stream and buffer loads leave the name empty, even though the bytes came from a file
            // at path.
            EXPECT_EQ(io->Params().FileName, c.fromFile ? path : "");
        }
        if (c.result) {
            EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 2);
        }
        // Only whether a notification came is compared, not how many. The video, media and empty
        // stream rows expect none.
        EXPECT_EQ(fFinished > 0, c.finished);
    }
}

// Three loads that cannot succeed, with different traces: an empty name and an unreachable address
// set Aborting, while a missing target bitmap leaves the flag as it was.
TEST_F(IODispatchTest, EmptyNameUrlAndMissingTarget) {
    auto io = Component();
    EXPECT_FALSE(io->LoadFromFile("", -1));
    EXPECT_TRUE(io->GetAborting());
    // An address goes to the download (ieio_url_test.cpp), here to a port where nothing listens: a
    // failed load, not a missing local file.
    io->SetAborting(false);
    EXPECT_FALSE(io->LoadFromFile("http://127.0.0.1:1/a.png", -1));
    EXPECT_TRUE(io->GetAborting());
    EXPECT_TRUE(fCodecs.Calls.empty());

    io->SetIEBitmap(nullptr);
    // The failed download left Aborting true. It has to be cleared here, or the check after the
    // next load could not show that the load left the flag alone.
    io->SetAborting(false);
    // The file is a valid PNG with a registered codec, so the missing target is the only reason
    // left for the failure.
    EXPECT_FALSE(io->LoadFromFile(Put("a.png", TestCodecs::Image(ieftPNG)), -1));
    EXPECT_FALSE(io->GetAborting());  // nothing at all happens without a target
    EXPECT_TRUE(fCodecs.Calls.empty());
}

// The parameter methods are called for their effect alone, so success or failure is read from
// Params. A reader that runs must be told that this is a preview, and the bitmap must stay empty.
TEST_F(IODispatchTest, ParameterRoadsReadWithoutPixelsAndNeverRaise) {
    using Call = std::function<void(TRovodErIO&, const std::string&)>;
    const Call fromFile = [](TRovodErIO& io, const std::string& f) { io.ParamsFromFile(f); };
    const auto format = [](int32_t t) -> Call { return [t](TRovodErIO& io, const std::string& f) { io.ParamsFromFileFormat(f, t); }; };
    const auto stream = [](TRovodErIO& io, const std::string& f) {
        platform::TMemoryStream s = StreamOf(ReadAll(f));
        io.ParamsFromStream(s);
    };
    const auto buffer = [](int32_t t) -> Call {
        return [t](TRovodErIO& io, const std::string& f) {
            const std::string bytes = ReadAll(f);
            io.ParamsFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), t);
        };
    };
    struct Case {
        const char* what;
        const char* file;
        std::string content;
        Call call;
        // reader and fileType are separate because a reader can run and still fail: the damaged
        // PNG, cut to three bytes, reaches the PNG reader but ends with FileType 0.
        int32_t reader;
        int32_t fileType;
        bool fileNameSet;
    };
    const std::string png = TestCodecs::Image(ieftPNG), jpeg = TestCodecs::Image(ieftJPEG);
    // Content and extension must agree for ParamsFromFile: a JPEG named .png reaches no reader. A
    // format of -1 is stored in FileType as it is, whereas the other failures leave 0.
    const Case cases[] = {
        {"by content and extension", "a.png", png, fromFile, ieftPNG, ieftPNG, true},
        {"a JPEG named .png", "a.png", jpeg, fromFile, 0, 0, true},
        {"format -1 is no file type", "a.png", png, format(-1), 0, -1, true},
        {"missing file", "", "", format(ieftPNG), 0, 0, true},
        {"codec not in the library", "a.tif", TestCodecs::Image(ieftTIFF), format(ieftTIFF), 0, 0, true},
        {"damaged file", "a.png", png.substr(0, 3), format(ieftPNG), ieftPNG, 0, true},
        {"stream", "s", png, stream, ieftPNG, ieftPNG, false},
        {"buffer with explicit type", "s", jpeg, buffer(ieftJPEG), ieftJPEG, ieftJPEG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCodecs.Calls.clear();
        fFinished = 0;
        // An empty name in the table stands for a path that is never created; the other rows write
        // their file first.
        const std::string path = *c.file ? Put(c.file, c.content) : fFolder + "missing.png";
        auto io = std::make_unique<TRovodErIO>();  // an empty target: no pixels may appear
        // This component is not made by Component(), so the counter has to be attached by hand.
        io->OnFinishWork = [this](void*) { ++fFinished; };
        EXPECT_NO_THROW(c.call(*io, path));
        EXPECT_EQ(io->Params().FileType, c.fileType);
        EXPECT_EQ(io->Params().FileName, c.fileNameSet ? path : "");
        if (c.reader == 0) {
            EXPECT_TRUE(fCodecs.Calls.empty());
        } else {
            ASSERT_EQ(fCodecs.Calls.size(), 1u);
            EXPECT_EQ(fCodecs.Calls[0].FileType, c.reader);
            EXPECT_TRUE(fCodecs.Calls[0].Preview);
        }
        EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 0);
        // Exactly one notification is expected in each row, also where no reader ran or the file
        // is missing.
        EXPECT_EQ(fFinished, 1);
    }
    auto io = Component();
    // A null pointer with a size of 10 must end as an abort and not as a read of ten bytes.
    io->ParamsFromBuffer(nullptr, 10, 0);
    EXPECT_TRUE(io->GetAborting());
}

TEST_F(IODispatchTest, SaveRoadsChooseTheWriterOrCreateNothing) {
    struct Case {
        const char* file;
        int32_t format;
        int32_t writer;  // 0: nothing may be written
    };
    const Case cases[] = {
        {"a.jpg", ieftPNG, ieftJPEG},  // ".jpg" is tried before the PNG branch
        {"a.bin", ieftPNG, ieftPNG},
        {"a.JPG", -1, ieftJPEG},
        {"a.win", -1, ieftTGA},
        {"a.jfif", -1, 0},   // no branch, no row
        {"a.xif", -1, 0},    // rows whose built-in writer writes nothing
        {"a.pix", -1, 0},
        {"a.iev", -1, 0},
        {"a.dat", ieftBMPRAW, 0},
        {"b.dat", ieftIEV, 0},
        {"a.tif", -1, 0},    // codec not in the library
        {"c.dat", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.format));
        fCodecs.Calls.clear();
        auto io = Component();
        io->SaveToFile(fFolder + c.file, c.format);
        EXPECT_EQ(io->GetAborting(), c.writer == 0);
        if (c.writer == 0) {
            EXPECT_TRUE(fCodecs.Calls.empty());
            EXPECT_FALSE(std::filesystem::exists(fFolder + c.file));
            continue;
        }
        ASSERT_EQ(fCodecs.Calls.size(), 1u);
        EXPECT_EQ(fCodecs.Calls[0].FileType, c.writer);
        // The codec's file is a five-byte head followed by the pixels. The component's 2 by 2
        // image is black, so 2 * 2 * 3 = 12 zero bytes follow.
        EXPECT_EQ(Get(c.file), TestCodecs::Image(c.writer, 2, 2).substr(0, 5) + std::string(12, '\0'));
        EXPECT_EQ(io->Params().FileType, c.writer);
        EXPECT_EQ(io->Params().FileName, fFolder + c.file);
    }
    // The four are a.jpg, a.bin, a.JPG and a.win. The count relies on a file system that tells
    // upper from lower case; otherwise a.jpg and a.JPG would be one file.
    EXPECT_EQ(Entries(), 4u);  // the four written files, no temporary ones

    // Of these types only ieftPNG has a registered codec, so each of the others must set Aborting
    // and leave the stream empty.
    for (const int32_t type : {ieftPNG, ieftBMPRAW, ieftIEV, ieftLYR, ieftALL, ieftTIFF, 77}) {
        SCOPED_TRACE(type);
        fCodecs.Calls.clear();
        auto io = Component();
        platform::TMemoryStream s;
        io->SaveToStream(s, type);
        EXPECT_EQ(io->GetAborting(), type != ieftPNG);
        EXPECT_EQ(s.GetSize() > 0, type == ieftPNG);
        EXPECT_EQ(io->Params().FileType, 0);  // stream saves leave it
    }

    auto io = Component();
    // Unlike a load, a save with an empty name is ignored without setting Aborting.
    io->SaveToFile("", ieftJPEG);
    EXPECT_FALSE(io->GetAborting());

    // A stream save without an image must not report success.
    io->SetIEBitmap(nullptr);
    for (const int32_t type : {ieftPNG, ieftJPEG}) {
        platform::TMemoryStream s;
        io->SaveToStream(s, type);
        EXPECT_TRUE(io->GetAborting());
        EXPECT_EQ(s.GetSize(), 0);
    }
}

// A save must not damage what is already on disk. Each method is tried with a failing writer and
// then without an image, and both times the old bytes must survive with nothing beside them.
TEST_F(IODispatchTest, FailingWriterLeavesTheOldFileAndNoTemporary) {
    const std::string old = "the old picture";
    using Save = std::function<void(TRovodErIO&, const std::string&)>;
    // All three write to a.gif. The first finds the GIF writer through the extension, while
    // SaveToFileJpeg uses its own format whatever the name says.
    const std::pair<const char*, Save> saves[] = {
        {"by extension, created after the checks", [](TRovodErIO& io, const std::string& f) { io.SaveToFile(f, -1); }},
        {"GIF", [](TRovodErIO& io, const std::string& f) { io.SaveToFileGIF(f); }},
        {"JPEG, created before the checks", [](TRovodErIO& io, const std::string& f) { io.SaveToFileJpeg(f); }},
    };
    for (const auto& [what, save] : saves) {
        SCOPED_TRACE(what);
        const std::string path = Put("a.gif", old);
        fCodecs.FailWrites = true;
        auto io = Component();
        save(*io, path);
        EXPECT_TRUE(io->GetAborting());
        EXPECT_EQ(Get("a.gif"), old);
        // Only a.gif may be in the folder; a temporary file left behind would make it two.
        EXPECT_EQ(Entries(), 1u);

        // Without an image there is nothing to write either, and that is a failure.
        fCodecs.FailWrites = false;
        io->SetIEBitmap(nullptr);
        // Cleared because the failing writer has just set it; otherwise the next check would pass
        // even if the save did nothing.
        io->SetAborting(false);
        save(*io, path);
        EXPECT_TRUE(io->GetAborting());
        EXPECT_EQ(Get("a.gif"), old);
        EXPECT_EQ(Entries(), 1u);
    }
    // A failing writer creates no new file.
    fCodecs.FailWrites = true;
    auto io = Component();
    io->SaveToFilePNG(fFolder + "new.png");
    EXPECT_FALSE(std::filesystem::exists(fFolder + "new.png"));
    EXPECT_EQ(io->Params().FileName, fFolder + "new.png");  // set also when the writer aborted
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(IODispatchTest, PluginFormatsRunThroughTheirRow) {
    int reads = 0, writes = 0;
    // The reader captures this flag by reference, so the test can make the registered row throw
    // later without registering it again.
    bool throwOnRead = false;
    IEFormatRegistryAdd(std::make_unique<TIEFileFormatInfo>(
        5000, "Plug-in", "ZZZ", "", false, TPreviewParams{},
        [&](platform::TStream& s, TIEBitmap* b, TIOParamsVals&, TProgressRec& p, bool preview) {
            ++reads;
            if (throwOnRead) throw std::runtime_error("plug-in failed");
            char magic[3] = {};
            if (s.Read(magic, 3) != 3 || std::string(magic, 3) != "ZZZ") p.SetAborting();
            // A parameter read passes preview as true and must not allocate. The 5 by 4 size
            // differs from the component's 2 by 2 image, so a width of 5 proves that this reader
            // ran.
            if (!preview && b != nullptr) b->Allocate(5, 4, TIEPixelFormat::ie24RGB);
        },
        [&](platform::TStream& s, TIEBitmap*, TIOParamsVals&, TProgressRec&) {
            ++writes;
            s.WriteBuffer("ZZZ", 3);
        },
        [](platform::TStream& s, int32_t) {
            char magic[3] = {};
            return s.Read(magic, 3) == 3 && std::string(magic, 3) == "ZZZ";
        }));
    auto io = Component();
    const std::string path = Put("a.zzz", "ZZZ");
    EXPECT_TRUE(io->LoadFromFile(path, -1));
    EXPECT_EQ(io->Params().FileType, 5000);
    EXPECT_EQ(io->Params().FileName, path);
    EXPECT_EQ(io->GetIEBitmap()->GetWidth(), 5);

    platform::TMemoryStream s = StreamOf("ZZZ");
    EXPECT_TRUE(io->LoadFromStream(s));  // found by the row's content test
    EXPECT_EQ(io->Params().FileType, 5000);
    // The load from the file had set the name, so an empty one shows that the stream load clears
    // it.
    EXPECT_EQ(io->Params().FileName, "");

    io->ParamsFromFile(path);
    EXPECT_EQ(io->Params().FileType, 5000);

    // By extension a plug-in's exception is a failed load; by explicit type it reaches the caller.
    throwOnRead = true;
    EXPECT_FALSE(io->LoadFromFile(path, -1));
    EXPECT_TRUE(io->GetAborting());
    EXPECT_THROW(io->LoadFromFileFormat(path, 5000), std::runtime_error);
    // The reader still throws here. The parameter road swallows the exception and reports the
    // failure through a FileType of 0.
    io->ParamsFromFile(path);
    EXPECT_EQ(io->Params().FileType, 0);

    io->SaveToFile(fFolder + "b.zzz", -1);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(Get("b.zzz"), "ZZZ");
    EXPECT_EQ(io->Params().FileType, 5000);
    platform::TMemoryStream out;
    io->SaveToStream(out, 5000);
    EXPECT_EQ(out.GetSize(), 3);
    // One write came from the file save and one from the stream save.
    EXPECT_EQ(writes, 2);
    EXPECT_GT(reads, 0);
}
