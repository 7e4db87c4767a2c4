// The Exif block: what the loader refuses, the TIFF header search, the block the writer builds (read
// by exiftool as an independent reader), the round trip through our own reader, the corpus against
// exiftool, and the quick thumbnail load of a camera-sized JPEG.
#include "imaging/io/metadata/ieexif.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ierotate.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include "corpusfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace imaging;

namespace {

bool HaveExifTool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file of its own in the system's temporary folder, removed with the object.
class TTempFile {
public:
    explicit TTempFile(const std::vector<uint8_t>& Bytes) {
        std::string name = (std::filesystem::temp_directory_path() / "exiftest-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            if (::write(fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size())) name.clear();
            ::close(fd);
            fPath = name;
        }
    }
    ~TTempFile() {
        if (!fPath.empty()) std::filesystem::remove(fPath);
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// exiftool's numeric values of Tags (e.g. "EXIF:FNumber"), by tag name; "-" for a missing tag.
std::map<std::string, std::string> ExifTool(const std::string& Path, const std::vector<std::string>& Tags) {
    std::string cmd = "exiftool -n -T -f";
    for (const std::string& t : Tags) cmd += " -" + t;
    const std::string line = imaging_test::CommandOutput(cmd + " '" + Path + "' 2>/dev/null");
    std::map<std::string, std::string> values;
    std::istringstream in(line.substr(0, line.find('\n')));
    std::string v;
    for (const std::string& t : Tags) {
        if (!std::getline(in, v, '\t')) v = "?";
        values[t] = v;
    }
    return values;
}

// A small grey JPEG whose marker list gets the record's Exif block the way a save builds it.
std::vector<uint8_t> JpegWithExif(TIOParamsVals& Params) {
    TIEBitmap image(16, 16, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 16; ++y) std::memset(image.GetScanLine(y), 128, 48);
    EXPECT_TRUE(IEPrepareJpegMarkers(Params));
    platform::TMemoryStream out;
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    WriteJpegStream(out, image, Params, progress);
    EXPECT_FALSE(aborted);
    return out.Data();
}

// A picture with a different colour in each quarter, so that a turn or a mirror shows.
std::unique_ptr<TIEBitmap> QuarterPicture(int32_t Width, int32_t Height) {
    auto b = std::make_unique<TIEBitmap>(Width, Height, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<TRGB*>(b->GetScanLine(y));
        for (int32_t x = 0; x < Width; ++x) {
            const bool right = x >= Width / 2, bottom = y >= Height / 2;
            row[x] = TRGB{static_cast<uint8_t>(right ? 230 : 20), static_cast<uint8_t>(bottom ? 220 : 30),
                          static_cast<uint8_t>(right != bottom ? 200 : 40)};
        }
    }
    return b;
}

// Largest difference of any sample; 256 when the sizes differ.
int MaxDifference(TIEBitmap& A, TIEBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() ||
        A.GetPixelFormat() != TIEPixelFormat::ie24RGB || B.GetPixelFormat() != TIEPixelFormat::ie24RGB)
        return 256;
    int worst = 0;
    for (int32_t y = 0; y < A.GetHeight(); ++y) {
        const uint8_t* a = A.GetScanLine(y);
        const uint8_t* b = B.GetScanLine(y);
        for (int32_t i = 0; i < 3 * A.GetWidth(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
}

bool LoadExif(const std::vector<uint8_t>& Block, TIOParamsVals& Params) {
    return IELoadEXIFFromBuffer(Block.data(), static_cast<int64_t>(Block.size()), Params);
}

// A JPEG decoded by our reader into 24-bit rows; empty when it aborts.
std::unique_ptr<TIEBitmap> DecodeJpeg(const std::vector<uint8_t>& Bytes, TIOParamsVals* Params = nullptr) {
    platform::TMemoryStream s(Bytes);
    auto bitmap = std::make_unique<TIEBitmap>();
    TIOParamsVals own;
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    ReadJpegStream(s, nullptr, bitmap.get(), Params != nullptr ? *Params : own, progress, {});
    if (aborted) bitmap->FreeImage(true);
    return bitmap;
}

// The parameters of a JPEG as a parameter read gives them (headers and markers, no pixels); false
// when the reader refuses the file.
bool ReadJpegParams(const std::vector<uint8_t>& Bytes, TIOParamsVals& Params) {
    platform::TMemoryStream s(Bytes);
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    TJpegReadOptions preview;
    preview.Preview = true;
    ReadJpegStream(s, nullptr, nullptr, Params, progress, preview);
    return !aborted;
}

// Largest sample difference at the centres of the four quarters (away from the edges that JPEG
// smears); 256 when the sizes differ. Tells a picture from its turned or mirrored forms.
int QuarterDifference(TIEBitmap& A, TIEBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return 256;
    int worst = 0;
    for (const int32_t y : {A.GetHeight() / 4, 3 * A.GetHeight() / 4})
        for (const int32_t x : {A.GetWidth() / 4, 3 * A.GetWidth() / 4})
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(A.GetScanLine(y)[3 * x + c] - B.GetScanLine(y)[3 * x + c]));
    return worst;
}

// The fields a camera writes, for the writer and round-trip tests.
void FillCameraFields(TIOParamsVals& P) {
    P.EXIF_HasEXIFData = true;
    P.EXIF_Make = "Brindle";
    P.EXIF_Model = "Q7";  // short text: inline
    P.EXIF_DateTimeOriginal = "2014:08:26 13:05:09";
    P.SetEXIF_Orientation(6);
    P.SetEXIF_XResolution(300);
    P.SetEXIF_YResolution(300);
    P.SetEXIF_FNumber(2.8);
    P.SetEXIF_ExposureTime(1.0 / 250);
    P.EXIF_ISOSpeedRatings = {400, 0};
    P.SetEXIF_ExifImageWidth(70000);  // beyond 16 bits: must not come back as 70000 - 65536
    P.SetEXIF_ExifImageHeight(3000);
    P.EXIF_ExifVersion = "0230";
    P.EXIF_UserComment = "Ein Gr\xC3\xBC\xC3\x9F";
    P.EXIF_XPTitle = "Titel \xE2\x82\xAC";
    P.SetEXIF_BrightnessValue(-1);  // its absent value is -1000, so -1 is written
    P.SetEXIF_ExposureBiasValue(-0.5);
}

} // namespace

TEST(IEExifBlock, PayloadsWithoutTheExifHeaderAreRefusedAndChangeNothing) {
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
    const std::vector<std::string> payloads = {"", "E", "Exi", "Exif", std::string("Exix\0\0", 6), "ExifExif", xmp};
    for (const std::string& p : payloads) {
        SCOPED_TRACE(p);
        // A heap block of exactly the payload's size, so that a read past it is caught.
        std::unique_ptr<char[]> exact(new char[p.size() + (p.empty() ? 1 : 0)]);
        std::memcpy(exact.get(), p.data(), p.size());
        TIOParamsVals params;
        params.EXIF_Make = "kept";
        EXPECT_FALSE(IELoadEXIFFromBuffer(exact.get(), static_cast<int64_t>(p.size()), params));
        EXPECT_EQ(params.EXIF_Make, "kept");
        EXPECT_FALSE(params.EXIF_HasEXIFData);
        EXPECT_FALSE(params.EXIF_Bitmap);
    }
}

TEST(IEExifBlock, FindTIFFHeaderSearchesFromThePositionAndRestoresIt) {
    const std::string zeros(16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        int64_t expected;
    } cases[] = {
        {"little-endian header at the start", std::string("II*\0\x08\0\0\0", 8) + zeros, 0},
        {"big-endian header after junk", std::string("xyzMM\0*\0\0\0\x08", 11) + zeros, 3},
        {"camera-raw magics", std::string("..IIRO\x08\0\0\0", 10) + zeros, 2},
        {"first-IFD offset beyond the stream skipped", std::string("II*\0\xFF\xFF\0\0", 8) + "II*" + '\0' +
                                                              std::string("\x08\0\0\0", 4) + zeros, 8},
        {"BigTIFF magic is not one", std::string("II+\0\x08\0\0\0", 8) + zeros, -1},
        {"no header", std::string(100, 'I'), -1},
        {"header cut short", std::string("II*\0\x08\0\0", 7), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int64_t start : {int64_t{0}, int64_t{5}}) {
            std::string bytes = std::string(static_cast<size_t>(start), '#') + c.bytes;
            platform::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            s.Seek(start, platform::TSeekOrigin::soBeginning);
            EXPECT_EQ(IEFindTIFFHeader(s), c.expected);
            EXPECT_EQ(s.GetPosition(), start);
        }
    }
}

TEST(IEExifBlock, WrittenBlockReadsInAnIndependentReader) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    TIOParamsVals params;
    FillCameraFields(params);
    params.EXIF_GPSVersionID = "2.2.0.0";
    params.SetEXIF_GPSLatitude(-33.5);
    params.SetEXIF_GPSLongitude(151.25);
    params.EXIF_InteropIndex = "R98";
    params.EXIF_InteropVersion = "0100";
    params.EXIF_Bitmap = QuarterPicture(64, 48);
    TTempFile file(JpegWithExif(params));
    const std::vector<std::string> tags = {
        "EXIF:Make",           "EXIF:Model",          "EXIF:DateTimeOriginal", "EXIF:Orientation",
        "EXIF:XResolution",    "EXIF:FNumber",        "EXIF:ExposureTime",     "EXIF:ISO",
        "EXIF:ExifImageWidth", "EXIF:ExifImageHeight", "EXIF:ExifVersion",     "EXIF:UserComment",
        "EXIF:XPTitle",        "EXIF:BrightnessValue", "EXIF:ExposureCompensation", "EXIF:GPSLatitude",     "EXIF:GPSLongitude",
        "EXIF:GPSLatitudeRef", "EXIF:InteropIndex",   "EXIF:ThumbnailLength",  "EXIF:YCbCrPositioning",
        "Warning"};
    std::map<std::string, std::string> v = ExifTool(file.Path(), tags);
    EXPECT_EQ(v["EXIF:Make"], "Brindle");
    EXPECT_EQ(v["EXIF:Model"], "Q7");
    EXPECT_EQ(v["EXIF:DateTimeOriginal"], "2014:08:26 13:05:09");
    EXPECT_EQ(v["EXIF:Orientation"], "6");
    EXPECT_EQ(v["EXIF:XResolution"], "300");
    EXPECT_EQ(v["EXIF:FNumber"], "2.8");
    EXPECT_EQ(v["EXIF:ExposureTime"], "0.004");
    EXPECT_EQ(v["EXIF:ISO"], "400");
    EXPECT_EQ(v["EXIF:ExifImageWidth"], "70000");
    EXPECT_EQ(v["EXIF:ExifImageHeight"], "3000");
    EXPECT_EQ(v["EXIF:ExifVersion"], "0230");
    EXPECT_EQ(v["EXIF:UserComment"], "Ein Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(v["EXIF:XPTitle"], "Titel \xE2\x82\xAC");
    EXPECT_EQ(v["EXIF:BrightnessValue"], "-1");
    EXPECT_EQ(v["EXIF:ExposureCompensation"], "-0.5");
    EXPECT_EQ(v["EXIF:GPSLatitude"], "33.5");
    EXPECT_EQ(v["EXIF:GPSLatitudeRef"], "S");
    EXPECT_EQ(v["EXIF:GPSLongitude"], "151.25");
    EXPECT_EQ(v["EXIF:InteropIndex"], "R98");
    EXPECT_NE(v["EXIF:ThumbnailLength"], "-");
    EXPECT_EQ(v["EXIF:YCbCrPositioning"], "-");
    EXPECT_EQ(v["Warning"], "-");
    // With orientation 6 the stored thumbnail lies on its side like the main image.
    const std::string thumb = imaging_test::CommandOutput("exiftool -q -b -ThumbnailImage '" + file.Path() + "'");
    const std::unique_ptr<TIEBitmap> stored = DecodeJpeg(std::vector<uint8_t>(thumb.begin(), thumb.end()));
    EXPECT_EQ(stored->GetWidth(), 48);
    EXPECT_EQ(stored->GetHeight(), 64);
}

// Each row: the record's fields, then what exiftool must (or must not) find.
TEST(IEExifBlock, OptionalDirectoriesAndTagsFollowTheirFields) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    struct Case {
        const char* name;
        void (*fill)(TIOParamsVals&);
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"no GPS version: no GPS directory, no interoperability index: no directory",
         [](TIOParamsVals&) {},
         {{"EXIF:GPSVersionID", "-"}, {"EXIF:InteropIndex", "-"}, {"EXIF:ISO", "-"}}},
        {"GPS block without a position writes no position",
         [](TIOParamsVals& p) {
             p.EXIF_GPSVersionID = "2.3.0.0";
             p.AdjustGPSCoordinates();
         },
         {{"EXIF:GPSVersionID", "2 3 0 0"}, {"EXIF:GPSLatitude", "-"}, {"EXIF:GPSLongitude", "-"},
          {"EXIF:GPSLatitudeRef", "-"}}},
        {"two ISO values",
         [](TIOParamsVals& p) { p.EXIF_ISOSpeedRatings = {100, 200}; },
         {{"EXIF:ISO", "100 200"}}},
        {"a pixel width that fits 16 bits",
         [](TIOParamsVals& p) { p.SetEXIF_ExifImageWidth(6000); },
         {{"EXIF:ExifImageWidth", "6000"}}},
        {"an ASCII user comment",
         [](TIOParamsVals& p) {
             p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
             p.EXIF_UserComment = "plain words";
         },
         {{"EXIF:UserComment", "plain words"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals params;
        params.EXIF_HasEXIFData = true;
        c.fill(params);
        TTempFile file(JpegWithExif(params));
        std::vector<std::string> tags;
        for (const auto& [tag, value] : c.expected) tags.push_back(tag);
        std::map<std::string, std::string> v = ExifTool(file.Path(), tags);
        for (const auto& [tag, value] : c.expected) EXPECT_EQ(v[tag], value) << tag;
    }
}

TEST(IEExifBlock, SavedBlockLoadsBackWithItsFieldsAndThumbnail) {
    TIOParamsVals params;
    FillCameraFields(params);
    params.EXIF_GPSVersionID = "2.2.0.0";
    params.SetEXIF_GPSLatitude(48.8583);
    params.SetEXIF_GPSLongitude(-2.25);
    params.EXIF_GPSAltitudeRef = "0";
    params.EXIF_GPSAltitude = 35.5;
    params.EXIF_GPSDestLongitudeRef = "W";  // its own field, not the destination latitude's
    params.EXIF_GPSDestLongitudeDegrees = 3;
    params.EXIF_InteropIndex = "R98";
    params.EXIF_InteropVersion = "0100";
    params.SetEXIF_Orientation(1);
    params.EXIF_Bitmap = QuarterPicture(64, 48);
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(params, true);
    ASSERT_GT(block.size(), 6u);
    // The thumbnail is stored as a JPEG: what comes back is the picture after one JPEG generation.
    TIEBitmap stored;
    {
        platform::TMemoryStream jpeg;
        TIOParamsVals defaults;
        TProgressRec progress;
        WriteJpegStream(jpeg, *params.EXIF_Bitmap, defaults, progress);
        stored.Assign(DecodeJpeg(jpeg.Data()).get());
    }

    TIOParamsVals back;
    ASSERT_TRUE(LoadExif(block, back));
    EXPECT_TRUE(back.EXIF_HasEXIFData);
    EXPECT_EQ(back.EXIF_Make, "Brindle");
    EXPECT_EQ(back.EXIF_Model, "Q7");
    EXPECT_EQ(back.EXIF_DateTimeOriginal, "2014:08:26 13:05:09");
    EXPECT_DOUBLE_EQ(back.EXIF_FNumber(), 2.8);
    EXPECT_DOUBLE_EQ(back.EXIF_ExposureTime(), 1.0 / 250);
    EXPECT_DOUBLE_EQ(back.EXIF_BrightnessValue(), -1);
    EXPECT_DOUBLE_EQ(back.EXIF_ExposureBiasValue(), -0.5);
    EXPECT_EQ(back.EXIF_ISOSpeedRatings[0], 400);
    EXPECT_EQ(back.EXIF_ExifImageWidth(), 70000);
    EXPECT_EQ(back.EXIF_ExifImageHeight(), 3000);
    EXPECT_EQ(back.EXIF_ExifVersion, "0230");
    EXPECT_EQ(back.EXIF_UserComment, "Ein Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(back.EXIF_UserCommentCode, std::string("UNICODE\0", 8));
    EXPECT_EQ(back.EXIF_XPTitle, "Titel \xE2\x82\xAC");
    EXPECT_NEAR(back.EXIF_GPSLatitude(), 48.8583, 1e-6);
    EXPECT_NEAR(back.EXIF_GPSLongitude(), -2.25, 1e-9);
    EXPECT_EQ(back.EXIF_GPSAltitudeRef, "0");
    EXPECT_DOUBLE_EQ(back.EXIF_GPSAltitude, 35.5);
    EXPECT_EQ(back.EXIF_GPSDestLongitudeRef, "W");
    EXPECT_EQ(back.EXIF_GPSDestLatitudeRef, "");
    EXPECT_EQ(back.EXIF_InteropIndex, "R98");
    EXPECT_EQ(back.EXIF_InteropVersion, "0100");
    EXPECT_EQ(back.EXIF_Tags().size(), params.EXIF_Tags().size());
    ASSERT_TRUE(back.EXIF_Bitmap && !back.EXIF_Bitmap->IsEmpty());
    EXPECT_LE(MaxDifference(*back.EXIF_Bitmap, stored), 1);

    // The record holds the thumbnail upright whatever the orientation: the block stores it turned
    // like the main image, and loading turns it back.
    for (const int32_t orientation : {2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(orientation);
        params.SetEXIF_Orientation(orientation);
        TIOParamsVals turned;
        ASSERT_TRUE(LoadExif(IESaveEXIFToBuffer(params, true), turned));
        ASSERT_TRUE(turned.EXIF_Bitmap);
        EXPECT_LE(QuarterDifference(*turned.EXIF_Bitmap, *params.EXIF_Bitmap), 12);
    }
}

TEST(IEExifBlock, BlockWithoutThumbnailOrPositionInventsNeither) {
    TIOParamsVals params;
    params.EXIF_HasEXIFData = true;
    params.EXIF_Model = "no fix";
    params.EXIF_GPSVersionID = "2.2.0.0";  // a GPS block, as phones write it before a fix
    params.EXIF_GPSStatus = "V";
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(params, true);

    TIOParamsVals back;
    ASSERT_TRUE(LoadExif(block, back));
    EXPECT_EQ(back.EXIF_Model, "no fix");
    ASSERT_TRUE(back.EXIF_Bitmap);
    EXPECT_TRUE(back.EXIF_Bitmap->IsEmpty());
    EXPECT_EQ(back.EXIF_GPSVersionID, "2.2.0.0");
    EXPECT_EQ(back.EXIF_GPSLatitudeRef, "");
    EXPECT_EQ(back.EXIF_GPSLongitudeRef, "");
    EXPECT_EQ(back.EXIF_GPSLatitude_Str(), "");
    // Written again, the block still carries no position.
    const std::vector<uint8_t> again = IESaveEXIFToBuffer(back, true);
    TIOParamsVals third;
    ASSERT_TRUE(LoadExif(again, third));
    EXPECT_EQ(third.EXIF_GPSLatitudeRef, "");
    EXPECT_EQ(third.EXIF_GPSLongitudeRef, "");
    EXPECT_EQ(third.EXIF_GPSAltitudeRef, "");  // nor an altitude of 0 m
}

TEST(IEExifBlock, DamagedBlocksLoadWhatTheyCan) {
    TIOParamsVals params;
    FillCameraFields(params);
    params.EXIF_Bitmap = QuarterPicture(32, 32);
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(params, true);
    // Every cut of the block: the loader answers true and never reads past what it was given.
    for (size_t cut = 6; cut < block.size(); cut += 7) {
        SCOPED_TRACE(cut);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[cut]);
        std::memcpy(exact.get(), block.data(), cut);
        TIOParamsVals back;
        EXPECT_TRUE(IELoadEXIFFromBuffer(exact.get(), static_cast<int64_t>(cut), back));
        EXPECT_TRUE(back.EXIF_HasEXIFData);
    }
}

// Date, orientation, f-number, exposure time, ISO and the thumbnail of every JPEG of two corpus
// folders, against exiftool (one run per folder for the values, one for the thumbnails).
TEST(IEExifBlock, CorpusMatchesExifTool) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    int compared = 0, thumbnails = 0, refused = 0;
    for (const char* folder : {"exif-samples", "metadata-samples"}) {
        const std::filesystem::path dir = std::filesystem::path(GLIMMER_CORPUS_DIR) / folder;
        if (!std::filesystem::is_directory(dir)) continue;
        char thumbs[] = "/tmp/exifthumbs-XXXXXX";
        ASSERT_NE(::mkdtemp(thumbs), nullptr);
        const std::string quoted = "'" + dir.string() + "'";
        imaging_test::CommandOutput("exiftool -q -q -b -EXIF:ThumbnailImage -W '" + std::string(thumbs) +
                                    "/%f.%e' -ext jpg -ext jpeg " + quoted + " 2>/dev/null; true");
        const std::string table = imaging_test::CommandOutput(
            "exiftool -q -q -n -T -f -ext jpg -ext jpeg -FileName -EXIF:DateTimeOriginal -EXIF:Orientation "
            "-EXIF:FNumber -EXIF:ExposureTime -EXIF:ISO -GPS:GPSLatitude -GPS:GPSLongitude -Error " + quoted +
            " 2>/dev/null; true");
        std::istringstream lines(table);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> v;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) v.push_back(cell);
            if (v.size() != 9) continue;
            const std::string& name = v[0];
            SCOPED_TRACE(std::string(folder) + "/" + name);
            if (v[8] != "-") {  // exiftool itself finds the file broken
                ++refused;
                continue;
            }
            TIOParamsVals p;
            if (!ReadJpegParams(ReadFile((dir / name).string()), p)) {  // refused by our reader before its markers: the JPEG tests cover it
                ++refused;
                continue;
            }
            ++compared;
            const auto number = [](const std::string& t, double absent) {
                return t == "-" ? absent : std::strtod(t.c_str(), nullptr);
            };
            EXPECT_EQ(p.EXIF_DateTimeOriginal, v[1] == "-" ? "" : v[1]);
            if (v[2] != "-") {
                EXPECT_EQ(p.EXIF_Orientation(), std::stoi(v[2]));
            }
            if (v[3] != "inf" && v[3] != "undef") {
                EXPECT_NEAR(p.EXIF_FNumber(), number(v[3], -1), 1e-6);
            }
            if (v[4] != "inf" && v[4] != "undef") {
                EXPECT_NEAR(p.EXIF_ExposureTime(), number(v[4], -1), 1e-9);
            }
            EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], static_cast<int32_t>(number(v[5], 0)));
            // A position only where the file has one (exiftool's values are unsigned).
            EXPECT_NEAR(std::fabs(p.EXIF_GPSLatitude()), number(v[6], 0), 1e-6);
            EXPECT_NEAR(std::fabs(p.EXIF_GPSLongitude()), number(v[7], 0), 1e-6);
            if (v[6] == "-") {
                EXPECT_EQ(p.EXIF_GPSLatitudeRef, "");
                EXPECT_EQ(p.EXIF_GPSLatitude_Str(), "");
            }
            if (v[7] == "-") {
                EXPECT_EQ(p.EXIF_GPSLongitudeRef, "");
            }

            const std::string thumbPath = std::string(thumbs) + "/" + name;
            if (!std::filesystem::exists(thumbPath)) continue;
            std::unique_ptr<TIEBitmap> expected = DecodeJpeg(ReadFile(thumbPath));
            if (expected->IsEmpty() || expected->GetWidth() > 400 || expected->GetHeight() > 400) {
                // What our reader cannot decode, or refuses as too large for an embedded preview.
                EXPECT_TRUE(!p.EXIF_Bitmap || p.EXIF_Bitmap->IsEmpty());
                continue;
            }
            IEApplyExifOrientation(expected.get(), p.TIFF_Orientation());
            ASSERT_TRUE(p.EXIF_Bitmap);
            EXPECT_LE(MaxDifference(*p.EXIF_Bitmap, *expected), 2);
            ++thumbnails;
        }
        std::filesystem::remove_all(thumbs);
    }
    if (compared == 0) GTEST_SKIP() << "no corpus";
    std::printf("compared %d files, %d thumbnails; %d broken files passed over\n", compared, thumbnails, refused);
    EXPECT_GT(thumbnails, 0);
}

// The thumbnail road on a camera-sized photo: the embedded picture comes back, the parameters describe
// the main image, and the main image's data are never decoded (a copy cut short after its scan header
// gives the same result, with no decoder warning).
TEST(IEExifThumbnailRoad, CameraPhotoGivesItsEmbeddedPictureWithoutDecodingTheImage) {
    const std::filesystem::path tool = std::filesystem::path(GLIMMER_CORPUS_DIR) / ".." / "tools" / "make-bench-photos";
    if (!HaveExifTool() || !std::filesystem::exists(tool)) GTEST_SKIP() << "needs make-bench-photos and exiftool";
    char dir[] = "/tmp/exifroad-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string photo = std::string(dir) + "/IMG_0001.JPG";
    imaging_test::CommandOutput("'" + tool.string() + "' '" + dir + "' 1 >/dev/null 2>&1; true");
    if (!std::filesystem::exists(photo)) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "make-bench-photos could not run (needs ImageMagick)";
    }
    const std::vector<uint8_t> bytes = ReadFile(photo);
    const std::string thumbPath = std::string(dir) + "/thumb.jpg";
    imaging_test::CommandOutput("exiftool -q -b -ThumbnailImage '" + photo + "' > '" + thumbPath + "'");
    const std::unique_ptr<TIEBitmap> expected = DecodeJpeg(ReadFile(thumbPath));
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(expected->IsEmpty());

    // The main image's scan header, found by walking the segments (the thumbnail inside the Exif
    // segment has one of its own).
    size_t sos = 2;
    while (sos + 4 <= bytes.size() && bytes[sos + 1] != 0xDA) sos += 2 + (bytes[sos + 2] << 8 | bytes[sos + 3]);
    ASSERT_LT(sos + 64, bytes.size());
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sos + 64));
    for (const std::vector<uint8_t>* file : {&bytes, &cut}) {
        SCOPED_TRACE(file == &bytes ? "whole photo" : "cut after the scan header");
        platform::TMemoryStream s(*file);
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.SetGetThumbnail(true);
        bool aborted = false, reported = false;
        TProgressRec progress;
        progress.Aborting = &aborted;
        progress.fOnProgress = [&reported](void*, int32_t) { reported = true; };
        EXPECT_EQ(ReadJpegStream(s, nullptr, &bitmap, params, progress, {}), 0);
        EXPECT_FALSE(aborted);
        EXPECT_FALSE(reported);  // no row of the main image was decoded
        EXPECT_EQ(params.JPEG_WarningTot, 0);
        EXPECT_EQ(params.Width, 6000);
        EXPECT_EQ(params.Height, 4000);
        EXPECT_EQ(bitmap.GetWidth(), 160);
        EXPECT_EQ(bitmap.GetHeight(), 120);
        EXPECT_LE(MaxDifference(bitmap, *expected), 2);
    }
}

// TIFF-structured camera-raw files of the corpus, read from a position inside a larger stream: the
// exposure values match exiftool and the stream is left where it was.
TEST(IEExifStreams, RawAndMetadataStreamsReadTheirFields) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    const std::filesystem::path dir = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples";
    int compared = 0;
    for (const char* name : {"CanonRaw.cr2", "Nikon.nef", "PhaseOne.iiq"}) {
        const std::filesystem::path path = dir / name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        std::map<std::string, std::string> v =
            ExifTool(path.string(), {"EXIF:FNumber", "EXIF:ExposureTime", "EXIF:ISO", "EXIF:DateTimeOriginal"});
        std::vector<uint8_t> bytes(3, 0xAA);
        const std::vector<uint8_t> file = ReadFile(path.string());
        bytes.insert(bytes.end(), file.begin(), file.end());
        for (const bool raw : {true, false}) {
            platform::TMemoryStream s(bytes);
            s.Seek(3, platform::TSeekOrigin::soBeginning);
            ASSERT_EQ(IEFindTIFFHeader(s), 0);
            TIOParamsVals p;
            EXPECT_TRUE(raw ? IELoadEXIFFromRAWStream(s, p, true) : IELoadEXIFFromTIFFStream(s, p));
            EXPECT_EQ(s.GetPosition(), 3);
            EXPECT_NEAR(p.EXIF_FNumber(), std::strtod(v["EXIF:FNumber"].c_str(), nullptr), 1e-6);
            EXPECT_NEAR(p.EXIF_ExposureTime(), std::strtod(v["EXIF:ExposureTime"].c_str(), nullptr), 1e-9);
            EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], std::stoi(v["EXIF:ISO"]));
            EXPECT_EQ(p.EXIF_DateTimeOriginal, v["EXIF:DateTimeOriginal"]);
            ASSERT_TRUE(p.EXIF_Bitmap);
        }
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus";
}

// The smaller of the first two pictures of a raw file becomes the thumbnail, unless it is wholly
// black; two pictures of one width give none.
TEST(IEExifStreams, RawThumbnailIsTheSmallerPicture) {
    TIOParamsVals params;
    params.EXIF_HasEXIFData = true;
    params.EXIF_Make = "Brindle";
    struct Case {
        const char* name;
        std::unique_ptr<TIEBitmap> thumbnail;
        bool expected;
    };
    std::unique_ptr<TIEBitmap> black = std::make_unique<TIEBitmap>(24, 16, TIEPixelFormat::ie24RGB);
    black->Fill(0);
    Case cases[] = {{"picture", QuarterPicture(40, 24), true}, {"black picture", std::move(black), false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 0 of a written Exif block has no pixels, page 1 is the thumbnail.
        params.EXIF_Bitmap = std::move(c.thumbnail);
        platform::TMemoryStream s(IESaveEXIFToBuffer(params, false));
        TIOParamsVals p;
        EXPECT_TRUE(IELoadEXIFFromRAWStream(s, p, false));
        EXPECT_EQ(p.EXIF_Make, "Brindle");
        ASSERT_TRUE(p.EXIF_Bitmap);
        EXPECT_EQ(!p.EXIF_Bitmap->IsEmpty(), c.expected);
        if (c.expected) {
            EXPECT_EQ(p.EXIF_Bitmap->GetWidth(), 40);
        }
    }
}

// What the JPEG reader takes from the Exif block besides its fields: the resolution when the JFIF
// header has none (1 x 1), the Adobe RGB profile for the "R03" interoperability rule, the upright turn.
TEST(IEExifJpegRoad, ResolutionProfileAndOrientationFromTheExifBlock) {
    struct Case {
        const char* name;
        int32_t jfifDpi;         // written into the JFIF header
        double exifResolution;   // in the Exif block's unit
        bool centimetres;        // the block's resolution unit is 3 (dots per centimetre)
        const char* interop;
        int32_t expectedDpi;
        bool expectedProfile;
    } cases[] = {
        {"JFIF density 1 x 1 takes the Exif resolution", 1, 300, false, "", 300, false},
        {"Exif dots per centimetre are converted once", 1, 100, true, "", 254, false},
        {"a real JFIF density stays", 72, 300, false, "R98", 72, false},
        {"R03 stands for Adobe RGB", 96, 0, false, "R03", 96, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals exif;
        exif.EXIF_HasEXIFData = true;
        exif.SetEXIF_XResolution(c.exifResolution);
        exif.SetEXIF_YResolution(c.exifResolution);
        exif.EXIF_InteropIndex = c.interop;
        std::vector<uint8_t> block = IESaveEXIFToBuffer(exif, true);
        if (c.centimetres) {
            // The writer always states inches: the IFD0 entry 296 (SHORT 2) becomes 3.
            static constexpr uint8_t kUnitEntry[] = {0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0};
            const auto at = std::search(block.begin(), block.end(), std::begin(kUnitEntry), std::end(kUnitEntry));
            ASSERT_NE(at, block.end());
            at[8] = 3;
        }
        // The file: a JFIF header of its own density and the block above.
        TIOParamsVals written;
        written.SetDpi(c.jfifDpi);
        written.JPEG_MarkerList.AddMarker(0xE1, block.data(), static_cast<int64_t>(block.size()));
        const std::vector<uint8_t> file = JpegWithExif(written);

        TIOParamsVals p;
        EXPECT_TRUE(ReadJpegParams(file, p));
        EXPECT_TRUE(p.EXIF_HasEXIFData);
        EXPECT_EQ(p.DpiX(), c.expectedDpi);
        EXPECT_EQ(p.DpiY(), c.expectedDpi);
        EXPECT_EQ(p.HasInputICCProfile() && p.InputICCProfile()->IsValid(), c.expectedProfile);
    }

    // Orientation 6 with the upright turn asked for: a 16 x 8 picture arrives 8 x 16, orientation 1.
    TIOParamsVals written;
    written.EXIF_HasEXIFData = true;
    written.SetEXIF_Orientation(6);
    TIEBitmap wide(16, 8, TIEPixelFormat::ie24RGB);
    wide.Fill(0);
    ASSERT_TRUE(IEPrepareJpegMarkers(written));
    platform::TMemoryStream out;
    TProgressRec progress;
    WriteJpegStream(out, wide, written, progress);
    platform::TMemoryStream in(out.Data());
    TIEBitmap bitmap;
    TIOParamsVals p;
    p.SetEnableAdjustOrientation(true);
    ReadJpegStream(in, nullptr, &bitmap, p, progress, {});
    EXPECT_EQ(bitmap.GetWidth(), 8);
    EXPECT_EQ(bitmap.GetHeight(), 16);
    EXPECT_EQ(p.EXIF_Orientation(), 1);
}

// Camera maker notes of the layouts the maker-note block knows survive a rewrite of the Exif block:
// exiftool reads the same maker-note values from the rewritten file as from the camera's (their
// offsets were moved to where the note now lies).
TEST(IEExifBlock, MakerNotesSurviveARewrite) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    const std::filesystem::path dir = std::filesystem::path(GLIMMER_CORPUS_DIR) / "metadata-samples";
    int compared = 0;
    for (const char* name : {"Canon.jpg", "FujiFilm.jpg", "Nikon.jpg", "Panasonic.jpg"}) {
        const std::filesystem::path path = dir / name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        const std::string command = "exiftool -n -s3 -MakerNotes:all '";
        const std::string original = imaging_test::CommandOutput(command + path.string() + "'");
        TIOParamsVals p;
        ASSERT_TRUE(ReadJpegParams(ReadFile(path.string()), p));
        ASSERT_TRUE(p.EXIF_HasEXIFData);
        p.JPEG_MarkerList.Clear();
        TTempFile rewritten(JpegWithExif(p));
        EXPECT_EQ(imaging_test::CommandOutput(command + rewritten.Path() + "'"), original);
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus";
}

// Camera files whose GPS block has no fix: loaded and written again, they still carry no position
// (no 0° N 0° E, no altitude of 0 m).
TEST(IEExifBlock, CorpusGPSBlocksWithoutAFixStayWithoutPosition) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    const std::filesystem::path corpus(GLIMMER_CORPUS_DIR);
    int compared = 0;
    for (const char* name : {"exif-samples/jpg_hdr_canon_hdr_NO.jpg", "exif-samples/jpg_tests_32-lens_data.jpeg",
                             "metadata-samples/Canon1DmkIII.jpg", "metadata-samples/NikonD2Hs.jpg"}) {
        const std::filesystem::path path = corpus / name;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(name);
        TIOParamsVals p;
        ASSERT_TRUE(ReadJpegParams(ReadFile(path.string()), p));
        ASSERT_FALSE(p.EXIF_GPSVersionID.empty());
        p.JPEG_MarkerList.Clear();
        TTempFile rewritten(JpegWithExif(p));
        std::map<std::string, std::string> v = ExifTool(
            rewritten.Path(), {"GPS:GPSVersionID", "GPS:GPSLatitude", "GPS:GPSLongitude", "GPS:GPSAltitude"});
        EXPECT_NE(v["GPS:GPSVersionID"], "-");
        EXPECT_EQ(v["GPS:GPSLatitude"], "-");
        EXPECT_EQ(v["GPS:GPSLongitude"], "-");
        EXPECT_EQ(v["GPS:GPSAltitude"], "-");
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus";
}

// Injection replaces the Exif block of a JPEG with the record's, leaving the image data as they were;
// a record without Exif data removes the block.
TEST(IEExifJpegRoad, InjectionWritesTheRecordsBlock) {
    TIOParamsVals original;
    original.EXIF_HasEXIFData = true;
    original.EXIF_Make = "old";
    const std::vector<uint8_t> file = JpegWithExif(original);
    const std::unique_ptr<TIEBitmap> pixels = DecodeJpeg(file);
    for (const bool withExif : {true, false}) {
        SCOPED_TRACE(withExif ? "new block" : "no Exif data");
        TIOParamsVals record;
        record.EXIF_HasEXIFData = withExif;
        record.EXIF_Make = "new";
        record.SetEXIF_FNumber(4);
        platform::TMemoryStream input(file), output;
        TProgressRec progress;
        EXPECT_TRUE(InjectJpegEXIFBlock(input, output, record, progress));
        TIOParamsVals back;
        const std::unique_ptr<TIEBitmap> again = DecodeJpeg(output.Data(), &back);
        EXPECT_EQ(back.EXIF_HasEXIFData, withExif);
        EXPECT_EQ(back.EXIF_Make, withExif ? "new" : "");
        EXPECT_EQ(back.EXIF_FNumber(), withExif ? 4 : -1);
        EXPECT_EQ(MaxDifference(*again, *pixels), 0);
    }
}
