// The per-format load and save methods of the input/output component: the stream header, the steps
// each format adds to or leaves out of the shared protocol, and the JPEG marker preparation.
#include "imaging/container/iebitmap.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/iedetect.h"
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

using namespace imaging;

namespace {

// The tests call the format methods one by one, with fake codecs noting what each reader or writer
// was given: stream position, data size, pixel format, alpha and flags. Streams are built or
// inspected byte by byte, so the expected values follow from the codecs' fixed small image. The
// tests cover the stream header, the steps that differ between formats, failures on opening or
// writing, and the marker list that a JPEG save updates before writing.
class IOFormatsTest : public IOTestFixture {
protected:
    // LoadStepsOfEachFormat has one row for each of these types, so a type added here needs a row
    // there too.
    TestCodecs fCodecs{ieftTIFF, ieftGIF, ieftJPEG, ieftPCX, ieftBMP, ieftICO, ieftCUR, ieftPNG,
                       ieftTGA, ieftPXM, ieftJP2, ieftJ2K, ieftDCX, ieftDICOM};
};

// The size is a five-byte head plus 2 * 2 * 3 pixel bytes. The headed JPEG case below writes this
// 17 into its header by hand.
const std::string kImage = TestCodecs::Image(ieftJPEG);  // 17 bytes

// The lowest byte comes first, so 17 becomes 11 00 00 00 in hexadecimal. The brace list builds a
// string of exactly four characters, zero bytes included, where a C string would end at the first
// zero.
std::string LE32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

} // namespace

// The header is 12 bytes: a four-letter tag, four zero bytes and the image size with its lowest
// byte first. For the 17-byte image the stream is 12 + 17 = 29 bytes long.
TEST_F(IOFormatsTest, StreamHeaderFramesTheImageAndIsRecognised) {
    for (const int32_t type : {ieftJPEG, ieftTIFF, ieftPCX}) {
        SCOPED_TRACE(type);
        auto io = Component();
        io->SetStreamHeaders(true);
        platform::TMemoryStream s;
        io->SaveToStream(s, type);
        const std::string image = TestCodecs::Image(type).substr(0, 5) + std::string(12, '\0');  // a black image
        const char* tag = type == ieftJPEG ? "JFIF" : type == ieftTIFF ? "TIFF" : "PCX2";
        EXPECT_EQ(Data(s), tag + std::string(4, '\0') + LE32(static_cast<uint32_t>(image.size())) + image);
        EXPECT_EQ(s.GetPosition(), s.GetSize());  // left at the end

        // Read back with something after it: the stream ends up just past the image.
        s.WriteBuffer("trailing", 8);
        s.SetPosition(0);
        // Detection has to recognise the format with the header still in front of the image.
        EXPECT_EQ(IEDetectStreamFormat(s), type);
        // The save has already recorded a call, and the check below expects the load's call alone.
        fCodecs.Calls.clear();
        EXPECT_TRUE(io->LoadFromStreamFormat(s, type));
        // This is 12 + 17 = 29, so the eight bytes of "trailing" remain unread for whoever uses
        // the stream next.
        EXPECT_EQ(s.GetPosition(), 12 + static_cast<int64_t>(image.size()));
        ASSERT_EQ(fCodecs.Calls.size(), 1u);
        if (type == ieftTIFF) {
            // Behind a header the TIFF reader gets this flag as false; for a plain TIFF the next
            // test expects true.
            EXPECT_FALSE(fCodecs.Calls[0].RelativeBase);
        }
        if (type == ieftPCX) {
            // The PCX reader is given the length from the header. The rest of the stream would
            // also count the trailing bytes.
            EXPECT_EQ(fCodecs.Calls[0].DataSize, static_cast<int64_t>(image.size()));
        }
    }
}

// The header setting binds some formats and not others. JPEG loads with or without a header
// whatever the setting, while TIFF with headers on is refused when its header is missing.
TEST_F(IOFormatsTest, StreamLoadsWithAndWithoutHeaders) {
    struct Case {
        const char* what;
        int32_t type;
        bool streamHeaders;
        std::string data;
        bool result;
        // Position 12 means that a full header was skipped, 4 that the older PCX tag was, and 0
        // that the image starts the stream.
        int64_t readerAt;  // stream position when the reader ran, -1 when it did not run
        int64_t dataSize;
    };
    const std::string tiff = TestCodecs::Image(ieftTIFF), pcx = TestCodecs::Image(ieftPCX);
    const int64_t pcxSize = static_cast<int64_t>(pcx.size());
    const Case cases[] = {
        {"plain JPEG, headers off", ieftJPEG, false, kImage, true, 0, 0},
        {"plain JPEG, headers on", ieftJPEG, true, kImage, true, 0, 0},
        {"headed JPEG, headers off", ieftJPEG, false, "JFIF" + std::string(4, '\0') + LE32(17) + kImage, true, 12, 0},
        {"TIFF without its header", ieftTIFF, true, tiff, false, -1, 0},
        {"plain TIFF", ieftTIFF, false, tiff, true, 0, 0},
        {"PCX header expected, TIFF found", ieftPCX, true, "TIFF" + std::string(8, '\0') + pcx, false, -1, 0},
        {"older 4-byte PCX header", ieftPCX, true, std::string("PCX\0", 4) + pcx, true, 4, pcxSize + 4},
        {"plain PCX", ieftPCX, false, pcx, true, 0, pcxSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fCodecs.Calls.clear();
        auto io = Component();
        io->SetStreamHeaders(c.streamHeaders);
        platform::TMemoryStream s = StreamOf(c.data);
        EXPECT_EQ(io->LoadFromStreamFormat(s, c.type), c.result);
        EXPECT_EQ(io->GetAborting(), !c.result);
        if (c.readerAt < 0) {
            EXPECT_TRUE(fCodecs.Calls.empty());
            // When the header is refused no reader runs, so there is no recorded call to examine.
            continue;
        }
        ASSERT_EQ(fCodecs.Calls.size(), 1u);
        EXPECT_EQ(fCodecs.Calls[0].Position, c.readerAt);
        EXPECT_EQ(fCodecs.Calls[0].DataSize, c.dataSize);
        if (c.type == ieftTIFF) {
            EXPECT_TRUE(fCodecs.Calls[0].RelativeBase);
        }
    }
}

// PCX writes 12 zero bytes first and fills them in only after its writer succeeds, so a failure
// leaves them zero. JPEG completes its header even then, with a size of 5 for the bytes written
// before the failure.
TEST_F(IOFormatsTest, PCXKeepsThePlaceholderWhenItsWriterFails) {
    fCodecs.FailWrites = true;
    for (const int32_t type : {ieftPCX, ieftJPEG}) {
        auto io = Component();
        io->SetStreamHeaders(true);
        platform::TMemoryStream s;
        io->SaveToStream(s, type);
        EXPECT_TRUE(io->GetAborting());
        const std::string head = Data(s).substr(0, 12);
        if (type == ieftPCX)
            EXPECT_EQ(head, std::string(12, '\0'));
        else
            EXPECT_EQ(head, "JFIF" + std::string(4, '\0') + LE32(5));
    }
}

// Each type is loaded from a file and then from a stream. The component is first given an old
// alpha channel and a resolution of 1, so the test can see which of them the load replaces.
TEST_F(IOFormatsTest, LoadStepsOfEachFormat) {
    struct Case {
        int32_t type;
        bool alphaTaken;
        bool ignoreAlpha;  // what the reader is told
    };
    const Case cases[] = {
        {ieftTIFF, true, false}, {ieftGIF, true, false}, {ieftJPEG, false, false}, {ieftPCX, false, false},
        {ieftBMP, true, true},   {ieftICO, true, false}, {ieftCUR, true, false},   {ieftPNG, false, false},
        {ieftTGA, true, false},  {ieftPXM, false, false}, {ieftJP2, false, false}, {ieftJ2K, false, false},
        {ieftDCX, false, false}, {ieftDICOM, false, false},
    };
    // Makes the test readers deliver an alpha channel, whose pixel value of 7 is checked below.
    // They do so even when told to ignore alpha, which is why the BMP row has both columns true.
    fCodecs.AlphaOnRead = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        fCodecs.Calls.clear();
        // The name has no extension, so only the explicit type can choose the reader.
        const std::string path = Put("image", TestCodecs::Image(c.type));
        auto io = Component();
        // Called for its side effect, as asking for the channel creates it. If the load did not
        // drop it, the formats that take no alpha would still show one afterwards.
        io->GetIEBitmap()->GetAlphaChannel();  // dropped before the reader runs
        io->Params().SetDpiX(1);
        io->Params().SetDpiY(1);
        EXPECT_TRUE(io->LoadFromFileFormat(path, c.type));
        EXPECT_EQ(io->Params().FileType, c.type);
        EXPECT_EQ(io->Params().FileName, path);
        ASSERT_EQ(fCodecs.Calls.size(), 1u);
        EXPECT_EQ(fCodecs.Calls[0].IgnoreAlpha, c.ignoreAlpha);
        TIEBitmap* b = io->GetIEBitmap();
        EXPECT_EQ(b->HasAlphaChannel(), c.alphaTaken);
        if (c.alphaTaken) {
            EXPECT_EQ(b->GetAlphaChannel()->GetPixels_ie8(1, 1), 7);
        }
        // Every format but DICOM turns an unusable resolution into the default.
        EXPECT_EQ(io->Params().DpiX(), c.type == ieftDICOM ? 1 : 300);

        platform::TMemoryStream s = StreamOf(TestCodecs::Image(c.type));
        io->LoadFromStreamFormat(s, c.type);
        // The file load has just stored its path in the same record, so the stream load must clear
        // it.
        EXPECT_EQ(io->Params().FileName, "");
    }
    // BMP transparency is read only when asked for.
    fCodecs.Calls.clear();
    auto io = Component();
    io->Params().BMP_HandleTransparency = true;
    io->LoadFromFileBMP(Put("image", TestCodecs::Image(ieftBMP)));
    ASSERT_EQ(fCodecs.Calls.size(), 1u);
    EXPECT_FALSE(fCodecs.Calls[0].IgnoreAlpha);
}

// The test codecs report three pages or frames for a good image, and the methods return that
// number instead of a plain success flag.
TEST_F(IOFormatsTest, PageAndFrameCounts) {
    auto io = Component();
    const std::string tiff = Put("a.tif", TestCodecs::Image(ieftTIFF)), gif = Put("a.gif", TestCodecs::Image(ieftGIF));
    EXPECT_EQ(io->LoadFromFileTIFF(tiff), 3);
    EXPECT_EQ(io->LoadFromFileGIF(gif), 3);
    platform::TMemoryStream s = StreamOf(TestCodecs::Image(ieftGIF));
    EXPECT_EQ(io->LoadFromStreamGIF(s), 3);

    // A damaged file: -1 from TIFF and the GIF stream method, the count the reader reached from the
    // GIF file method.
    const std::string bad = Put("bad", "TC");
    EXPECT_EQ(io->LoadFromFileTIFF(bad), -1);
    // The GIF file method returns 0 for a damaged file, not -1, so a caller has to look at
    // Aborting to tell that it failed.
    EXPECT_EQ(io->LoadFromFileGIF(bad), 0);
    EXPECT_TRUE(io->GetAborting());
    platform::TMemoryStream badStream = StreamOf("TC");
    EXPECT_EQ(io->LoadFromStreamGIF(badStream), -1);
}

// A missing file raises EFOpenError from each of these methods, but the state left behind depends
// on when the file is opened. A format without a codec raises nothing and only sets Aborting.
TEST_F(IOFormatsTest, OpeningFailuresAndMissingCodecs) {
    using Load = std::function<void(TRovodErIO&, const std::string&)>;
    struct Case {
        const char* what;
        Load load;
        bool abortingAfter;  // Aborting was false before
        bool finished;
    };
    const Case cases[] = {
        // Opened after the checks: Aborting was set before opening, and the protocol finishes.
        {"JPEG", [](TRovodErIO& io, const std::string& f) { io.LoadFromFileJpeg(f); }, true, true},
        {"PNG", [](TRovodErIO& io, const std::string& f) { io.LoadFromFilePNG(f); }, true, true},
        // Opened before the shared core: nothing has started.
        {"TIFF", [](TRovodErIO& io, const std::string& f) { io.LoadFromFileTIFF(f); }, false, false},
        {"BMP", [](TRovodErIO& io, const std::string& f) { io.LoadFromFileBMP(f); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fFinished = 0;
        auto io = Component();
        EXPECT_THROW(c.load(*io, fFolder + "missing"), platform::EFOpenError);
        EXPECT_EQ(io->GetAborting(), c.abortingAfter);
        EXPECT_EQ(fFinished > 0, c.finished);
    }

    // A format whose codec is not in the library fails like an unknown one, touching no file.
    IEUnregisterCodec(ieftDCX);
    auto io = Component();
    // The file exists and holds a valid DCX image, so only the removed codec can make the load
    // fail.
    EXPECT_FALSE(io->LoadFromFileDCX(Put("a.dcx", TestCodecs::Image(ieftDCX))));
    EXPECT_TRUE(io->GetAborting());
    io->SaveToFileDCX(fFolder + "b.dcx");
    EXPECT_TRUE(io->GetAborting());
    EXPECT_FALSE(std::filesystem::exists(fFolder + "b.dcx"));

    EXPECT_FALSE(io->LoadThumbnailFromExplorer(fFolder + "a.dcx", 100, 100));
    EXPECT_TRUE(io->GetAborting());
}

// The writer must receive the bitmap in the format it had before the save. A conversion to 24-bit
// on the way would lose depth or the palette, and it would show in the recorded PixelFormat.
TEST_F(IOFormatsTest, SaveKeepsThePixelFormatsItsWriterTakes) {
    struct Case {
        std::function<void(TRovodErIO&, const std::string&)> save;
        TIEPixelFormat format;
    };
    const Case cases[] = {
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFilePNG(f); }, TIEPixelFormat::ie48RGB},
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFilePNG(f); }, TIEPixelFormat::ie32f},
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFilePXM(f); }, TIEPixelFormat::ie48RGB},
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFileTIFF(f); }, TIEPixelFormat::ie8p},
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFileJpeg(f); }, TIEPixelFormat::ie1g},
        {[](TRovodErIO& io, const std::string& f) { io.SaveToFileJP2(f); }, TIEPixelFormat::ie16g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        fCodecs.Calls.clear();
        auto io = Component(c.format);
        c.save(*io, fFolder + "out");
        ASSERT_EQ(fCodecs.Calls.size(), 1u);
        EXPECT_EQ(fCodecs.Calls[0].PixelFormat, c.format);
        EXPECT_FALSE(io->GetAborting());
    }
}

TEST_F(IOFormatsTest, DICOMSaveTakesItsPixelFormatsOnly) {
    auto io = Component(TIEPixelFormat::ie8p);
    try {
        io->SaveToFileDICOM(fFolder + "a.dcm");
        // Reached only when the save did not throw; it marks the test as failed and leaves it.
        FAIL();
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "DICOM saving: unsupported pixel format");
    }
    EXPECT_FALSE(std::filesystem::exists(fFolder + "a.dcm"));
    // The finish notification must come once even though the save ended in an exception.
    EXPECT_EQ(fFinished, 1);

    auto grey = Component(TIEPixelFormat::ie16g);
    platform::TMemoryStream s;
    grey->SaveToStreamDICOM(s);
    // The save fills the record from the bitmap: 16-bit grey gives 16 bits in one sample, and the
    // width is the image's 2.
    EXPECT_EQ(grey->Params().BitsPerSample, 16);
    EXPECT_EQ(grey->Params().SamplesPerPixel, 1);
    EXPECT_EQ(grey->Params().Width, 2);
}

TEST_F(IOFormatsTest, AlphaGoesToThePNGAndTGAWriters) {
    for (const int32_t type : {ieftPNG, ieftTGA, ieftBMP}) {
        SCOPED_TRACE(type);
        for (const bool withAlpha : {false, true}) {
            fCodecs.Calls.clear();
            auto io = Component();
            // Asking for the channel creates it, so the returned object is not needed.
            if (withAlpha) io->GetIEBitmap()->GetAlphaChannel();
            platform::TMemoryStream s;
            io->SaveToStream(s, type);
            ASSERT_EQ(fCodecs.Calls.size(), 1u);
            // BMP is the counter-example: its writer gets no mask even when the bitmap has an
            // alpha channel.
            EXPECT_EQ(fCodecs.Calls[0].HasMask, withAlpha && type != ieftBMP);
        }
    }
}

TEST_F(IOFormatsTest, PNGBackground) {
    // The file method offers the component's background as the default; the stream method keeps
    // what the record held.
    auto io = Component();
    io->SetBackground(0xFFFFFF);
    io->Params().PNG_Background = TRGB{1, 2, 3};
    io->LoadFromFilePNG(Put("a.png", TestCodecs::Image(ieftPNG)));
    EXPECT_EQ(io->GetBackground(), 0xFFFFFFu);

    io->Params().PNG_Background = TRGB{1, 2, 3};  // blue 1, green 2, red 3
    platform::TMemoryStream s = StreamOf(TestCodecs::Image(ieftPNG));
    io->LoadFromStreamPNG(s);
    // Blue ends up in the highest of the three bytes and red in the lowest, so {1, 2, 3} reads
    // back as 0x010203.
    EXPECT_EQ(io->GetBackground(), 0x010203u);
}

// The stream starts with 100 other bytes and its position at the end. Afterwards it must hold only
// the 17-byte image, so the save neither appends to the old content nor keeps any of it.
TEST_F(IOFormatsTest, DCXStreamSaveReplacesTheStream) {
    auto io = Component();
    platform::TMemoryStream s = StreamOf(std::string(100, 'x'));
    s.Seek(0, platform::TSeekOrigin::soEnd);
    io->SaveToStreamDCX(s);
    EXPECT_EQ(Data(s), TestCodecs::Image(ieftDCX, 2, 2).substr(0, 5) + std::string(12, '\0'));
}

// Saving rewrites the marker list itself, so the test reads its results from the component's
// record and not from the written bytes. The resolution goes into the existing Photoshop block,
// and a new XMP packet replaces the old one.
TEST_F(IOFormatsTest, JpegMarkersFollowTheRecordBeforeSaving) {
    auto io = Component();
    TIOParamsVals& p = io->Params();
    // A Photoshop block: the resolution resource with a 3-character name (padded to 4) and 16 bytes.
    std::string app13 = "Photoshop 3.0";
    app13.push_back('\0');
    // The lengths are explicit because the literals contain zero bytes. "\x03" stands apart from
    // "abc" because a, b and c are hexadecimal digits and would be read as part of the escape. The
    // size is stored with its highest byte first, so 00 00 00 10 is 16.
    app13 += std::string("8BIM\x03\xED", 6) + std::string("\x03" "abc", 4) + std::string("\0\0\0\x10", 4);
    // The filler makes a byte that was not overwritten visible, and "tail" shows whether the
    // update wrote past the 16 bytes.
    app13 += std::string(16, '\x55') + "tail";
    p.JPEG_MarkerList.AddMarker(0xED, app13.data(), static_cast<int64_t>(app13.size()));
    const std::string oldXMP = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<old packet/>";
    p.JPEG_MarkerList.AddMarker(0xE1, oldXMP.data(), static_cast<int64_t>(oldXMP.size()));
    p.JPEG_MarkerList.AddMarker(0xFE, "comment", 7);
    p.SetDpiX(72);
    p.SetDpiY(150);
    p.SetXMP_Info("<new packet/>");

    platform::TMemoryStream s;
    io->SaveToStreamJpeg(s);
    const TIEMarkerList& list = p.JPEG_MarkerList;
    // The old XMP marker is removed and the new one added at the end, so the count stays at three
    // and the comment moves from index 2 to 1.
    ASSERT_EQ(list.Count(), 3);
    // The resource is the 16 bytes before the four of "tail", so it starts 20 bytes from the end.
    const std::string res = list.GetMarkerData(0).substr(app13.size() - 20, 16);
    // 72 is 0x48 in the first half and 150 is 0x96 in the second, each a 16-bit whole part
    // followed by two zero bytes and two 16-bit ones.
    EXPECT_EQ(res, std::string("\0\x48\0\0\0\x01\0\x01\0\x96\0\0\0\x01\0\x01", 16));
    EXPECT_EQ(list.GetMarkerData(0).substr(app13.size() - 4), "tail");
    EXPECT_EQ(list.GetMarkerType(1), 0xFE);
    EXPECT_EQ(list.GetMarkerType(2), 0xE1);
    EXPECT_EQ(list.GetMarkerData(2), std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<new packet/>");

    // A resource that claims fewer than 16 bytes, or more than the marker holds, is left alone.
    for (const std::string& size : {std::string("\0\0\0\x0F", 4), std::string("\0\0\0\x10", 4)}) {
        std::string small = std::string("8BIM\x03\xED", 6) + std::string("\0\0", 2) + size + std::string(15, '\x55');
        // The block that claims 15 bytes gets a sixteenth, so only its claim is too small. The one
        // that claims 16 keeps just 15, so its claim runs past the end of the marker.
        if (size[3] == '\x0F') small += '\x55';
        p.JPEG_MarkerList.Clear();
        p.JPEG_MarkerList.AddMarker(0xED, small.data(), static_cast<int64_t>(small.size()));
        // With no XMP text the save adds no packet, so the resource block must remain the only
        // marker.
        p.SetXMP_Info("");
        io->SaveToStreamJpeg(s);
        ASSERT_EQ(p.JPEG_MarkerList.Count(), 1);
        EXPECT_EQ(p.JPEG_MarkerList.GetMarkerData(0), small);
    }

    // An XMP packet too long for one segment fails the save and leaves the old packet in place,
    // instead of writing the picture without it.
    p.JPEG_MarkerList.Clear();
    p.JPEG_MarkerList.AddMarker(0xE1, oldXMP.data(), static_cast<int64_t>(oldXMP.size()));
    // A JPEG segment stores its length in 16 bits, so it cannot hold more than 65535 bytes, and
    // 70000 spaces exceed that on their own.
    p.SetXMP_Info("<x:xmpmeta>" + std::string(70000, ' ') + "</x:xmpmeta>");
    io->SaveToStreamJpeg(s);
    EXPECT_TRUE(io->GetAborting());
    ASSERT_EQ(p.JPEG_MarkerList.Count(), 1);
    EXPECT_EQ(p.JPEG_MarkerList.GetMarkerData(0), oldXMP);
}
