// A scaled copy claims the resolution its source states, exactly, and none where the source states
// none: a JPEG copy's JFIF header then has units 0 at 1:1, a TIFF page 1/1 with the unit "none".
#include "app/copyresize/scaledcopy.h"
#include "common/pngchunks.h"
#include "copyfixture.h"
#include "imaging/corpusfiles.h"
#include "imaging/dngfixture.h"
#include "imaging/j2kfixture.h"
#include "imaging/metafilefixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Quoted(const QString& Path) { return "'" + Path.toStdString() + "'"; }

// The JFIF header's units and densities, as "units X:Y"; "none" without a JFIF header.
std::string JfifDensity(const QString& File) {
    const QByteArray data = copytest::Contents(File);
    if (data.size() < 20 || uint8_t(data[2]) != 0xFF || uint8_t(data[3]) != 0xE0 || data.mid(6, 5) != QByteArray("JFIF", 5))
        return "none";
    const auto at = [&data](int i) { return int(uint8_t(data[i])); };
    return std::to_string(at(13)) + " " + std::to_string(at(14) << 8 | at(15)) + ":" + std::to_string(at(16) << 8 | at(17));
}

// exiftool's values of one tag in every TIFF directory, as "IFD0=72 IFD1=1 ..." (the JFIF header
// apart).
std::string Resolutions(const QString& File, const char* Tag) {
    std::string result;
    const std::string out = imaging_test::CommandOutput("exiftool -q -q -m -a -G1 -s -n -args -" + std::string(Tag) +
                                                        " " + Quoted(File) + " 2>/dev/null");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);  // "-IFD0:XResolution=72"
        start = end + 1;
        const size_t colon = line.find(':'), eq = line.find('=');
        if (line.size() < 2 || colon == std::string::npos || eq == std::string::npos || line.starts_with("-JFIF:"))
            continue;
        result += (result.empty() ? "" : " ") + line.substr(1, colon - 1) + line.substr(eq);
    }
    return result;
}

// A TIFF of 8-bit RGB pages of 400 x 300, each with the resolution given (in dots per inch), or
// none.
std::string TiffPages(const std::vector<std::optional<int>>& Dpi) {
    std::string file = "II";
    dngfixture::TTiffBuilder::put16(file, 42);
    dngfixture::TTiffBuilder::put32(file, 0);
    uint32_t link = 4;
    const int width = 400, height = 300;
    for (const std::optional<int>& dpi : Dpi) {
        const uint32_t stripAt = uint32_t(file.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) file += {char(x), char(y), char(0x5a)};
        dngfixture::TTiffBuilder page;
        page.Long(256, {uint32_t(width)});
        page.Long(257, {uint32_t(height)});
        page.Short(258, {8, 8, 8});
        page.Short(259, {1});
        page.Short(262, {2});
        page.Short(277, {3});
        page.Long(278, {uint32_t(height)});
        page.Long(279, {uint32_t(width * height * 3)});
        page.Short(284, {1});
        if (dpi) {
            page.Rational(282, 5, {{*dpi, 1}});
            page.Rational(283, 5, {{*dpi, 1}});
            page.Short(296, {2});
        }
        const uint32_t at = page.Write(file, stripAt);
        std::string offset;
        dngfixture::TTiffBuilder::put32(offset, at);
        file.replace(link, 4, offset);
        link = page.NextField;
    }
    return file;
}

// The bytes a writer of the library makes of a 64 x 48 picture in the format of Extension.
std::vector<uint8_t> Written(const char* Extension) {
    imaging::TIEBitmap bitmap(64, 48, imaging::TIEPixelFormat::ie24RGB);
    bitmap.Fill(0x336699);
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    platform::TMemoryStream stream;
    io->SaveToStream(stream, imaging::IEFormatRegistryFindByExt(Extension)->FileType);
    EXPECT_FALSE(io->GetAborting()) << Extension;
    return stream.Data();
}

void Put32(std::vector<uint8_t>& Data, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Data.push_back(uint8_t(Value >> (8 * i)));
}

// An icon (Type 1) or cursor (Type 2) of one 32 x 32 picture of 32 bits whose bitmap header has
// PelsPerMeter in both directions.
std::vector<uint8_t> Icon(uint16_t Type, uint32_t PelsPerMeter) {
    const uint32_t side = 32, bitmapBytes = 40 + side * side * 4 + side * 4;
    std::vector<uint8_t> file = {0, 0, uint8_t(Type), 0, 1, 0, uint8_t(side), uint8_t(side), 0, 0, 1, 0, 32, 0};
    Put32(file, bitmapBytes);
    Put32(file, 22);
    Put32(file, 40);
    Put32(file, side);
    Put32(file, side * 2);  // the picture and its mask
    file.insert(file.end(), {1, 0, 32, 0});
    Put32(file, 0);
    Put32(file, side * side * 4);
    Put32(file, PelsPerMeter);
    Put32(file, PelsPerMeter);
    Put32(file, 0);
    Put32(file, 0);
    for (uint32_t i = 0; i < side * side; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(i / side), 0x5a, 0xff});
    file.insert(file.end(), side * 4, 0);  // the mask: every pixel shown
    return file;
}

// A JP2 file of the library's code stream of a 64 x 48 picture, its header holding a resolution
// box of these grid points per metre (vertical, horizontal) when there are any.
std::vector<uint8_t> Jp2(const std::vector<std::pair<uint16_t, uint16_t>>& PerMetre) {
    const std::vector<uint8_t> header = {0, 0, 0, 48, 0, 0, 0, 64, 0, 3, 7, 7, 0, 0};
    std::vector<std::vector<uint8_t>> boxes = {imaging_test::Box("ihdr", header),
                                               imaging_test::Box("colr", {1, 0, 0, 0, 0, 0, 16})};
    if (!PerMetre.empty()) {
        const auto [v, h] = PerMetre.front();
        boxes.push_back(imaging_test::Box(
            "res ", imaging_test::Box("resc", {uint8_t(v >> 8), uint8_t(v), 0, 1, uint8_t(h >> 8), uint8_t(h), 0, 1, 0, 0})));
    }
    return imaging_test::InJP2(Written("j2k"), boxes);
}

class ScaledResolutionTest : public copytest::CopyFolderTest {};

// Files that state no resolution give a JPEG copy that claims none (JFIF units 0 at 1:1), whatever
// resolution the reader assumed for them; files that state one give it.
TEST_F(ScaledResolutionTest, AJpegCopyOfAFileWithoutResolutionClaimsNone) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Source;
        const char* Jfif;
    } cases[] = {
        {"dng", [] {
             const std::string dng = dngfixture::MakeDNG(64, 48, 1);
             return std::vector<uint8_t>(dng.begin(), dng.end());
         }(), "0 1:1"},
        {"dng", [] {
             const std::string dng = dngfixture::MakeDNG(64, 48, 1, 0, 0, false, false, [](dngfixture::TTiffBuilder& t) {
                 t.Rational(282, 5, {{240, 1}});
                 t.Rational(283, 5, {{240, 1}});
                 t.Short(296, {2});
             });
             return std::vector<uint8_t>(dng.begin(), dng.end());
         }(), "1 240:240"},
        {"jp2", Written("jp2"), "0 1:1"},
        {"jp2", Jp2({}), "0 1:1"},
        {"jp2", Jp2({{11811, 2835}}), "1 72:300"},
        {"j2k", Written("j2k"), "0 1:1"},
        {"ppm", Written("ppm"), "0 1:1"},
        {"pgm", Written("pgm"), "0 1:1"},
        {"dcm", Written("dcm"), "0 1:1"},
        {"emf", imaging_test::TEMFBuilder(64, 48).FilledRect(4, 4, 60, 44, imaging_test::ColorRef(200, 40, 40)).Build(),
         "0 1:1"},
        {"ico", Icon(1, 3780), "0 1:1"},
        {"ico", Icon(1, 2835), "0 1:1"},
        {"ico", Icon(1, 118), "0 1:1"},
        {"cur", Icon(2, 3780), "0 1:1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString source = Path(QStringLiteral("source%1.").arg(++n) + QString::fromLatin1(c.Name));
        SCOPED_TRACE(source.toStdString());
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(c.Source.data()), qint64(c.Source.size()));
        file.close();
        QString copy = Path(QStringLiteral("out/copy%1.jpg").arg(n));
        QDir().mkpath(Path(QStringLiteral("out")));
        ASSERT_EQ(app::WriteScaledCopy(source, {16, 16}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(JfifDensity(copy), c.Jfif);
    }
}

TEST_F(ScaledResolutionTest, AJpegCopyClaimsTheResolutionItsSourceStatesAndNoOther) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* Name;
        const char* Exiftool;  // what exiftool makes of the JPEG the library wrote
        const char* Jfif;      // the copy's JFIF units and densities
        const char* ExifUnit;  // the copy's ResolutionUnit as the source's Exif data had it
    } cases[] = {
        {"Exif unit none, JFIF without units", "-JFIF:ResolutionUnit=0 -JFIF:XResolution=1 -JFIF:YResolution=1 "
                                               "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=1",
         "0 1:1", "IFD0=1"},
        {"Exif unit none, no JFIF header", "-JFIF:all= -IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=1",
         "0 1:1", "IFD0=1"},
        {"JFIF without units, no Exif data", "-Exif:all= -JFIF:ResolutionUnit=0 -JFIF:XResolution=1 -JFIF:YResolution=1",
         "0 1:1", ""},
        {"JFIF without units at 3:2, no Exif data", "-Exif:all= -JFIF:ResolutionUnit=0 -JFIF:XResolution=3 -JFIF:YResolution=2",
         "0 3:2", ""},
        // the JFIF header's aspect ratio wins over the Exif data's resolution, as when loading
        {"JFIF without units at 3:2, Exif in inches", "-JFIF:ResolutionUnit=0 -JFIF:XResolution=3 -JFIF:YResolution=2 "
                                                      "-IFD0:XResolution=240 -IFD0:YResolution=240 -IFD0:ResolutionUnit=2",
         "0 3:2", "IFD0=2"},
        {"JFIF in inches", "-JFIF:ResolutionUnit=1 -JFIF:XResolution=300 -JFIF:YResolution=300", "1 300:300", "IFD0=2"},
        {"JFIF in inches, Exif unit none", "-JFIF:ResolutionUnit=1 -JFIF:XResolution=150 -JFIF:YResolution=120 "
                                          "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=1",
         "1 150:120", "IFD0=1"},
        // the JFIF header says what it said, number for number, beside the Exif data's resolution
        {"JFIF without units, Exif in inches", "-JFIF:ResolutionUnit=0 -JFIF:XResolution=1 -JFIF:YResolution=1 "
                                               "-IFD0:XResolution=240 -IFD0:YResolution=240 -IFD0:ResolutionUnit=2",
         "0 1:1", "IFD0=2"},
        {"JFIF without units at 72:72, no Exif data", "-Exif:all= -JFIF:ResolutionUnit=0 -JFIF:XResolution=72 -JFIF:YResolution=72",
         "0 72:72", ""},
        {"JFIF in centimetres", "-Exif:all= -JFIF:ResolutionUnit=2 -JFIF:XResolution=118 -JFIF:YResolution=59", "2 118:59", ""},
        // a resolution without its unit is in inches; one without Y, or in no known unit, gives way to the JFIF header's
        {"Exif without a unit", "-JFIF:ResolutionUnit=1 -JFIF:XResolution=300 -JFIF:YResolution=300 "
                                "-IFD0:XResolution=300 -IFD0:YResolution=300 -IFD0:ResolutionUnit=",
         "1 300:300", "IFD0=2"},
        {"Exif without YResolution, in an unknown unit", "-JFIF:ResolutionUnit=0 -JFIF:XResolution=1 -JFIF:YResolution=1 "
                                                         "-IFD0:XResolution=72 -IFD0:YResolution= -IFD0:ResolutionUnit=65535",
         "0 1:1", "IFD0=1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QStringLiteral("photo%1.jpg").arg(++n));
        copytest::MakePicture(source, 640, 480, "2020:01:02 03:04:05");
        ASSERT_EQ(std::system(("exiftool -q -q -m -n -overwrite_original " + std::string(c.Exiftool) + " " +
                               Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
        QString copy = Path(QStringLiteral("out/copy%1.jpg").arg(n));
        QDir().mkpath(Path(QStringLiteral("out")));
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(JfifDensity(copy), c.Jfif);
        EXPECT_EQ(Resolutions(copy, "IFD0:ResolutionUnit"), c.ExifUnit);
        // a unit comes with both resolutions
        if (*c.ExifUnit) EXPECT_NE(Resolutions(copy, "IFD0:YResolution"), "");
    }
}

TEST_F(ScaledResolutionTest, ATiffPageWithoutResolutionClaimsNoneInTheCopy) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* Name;
        std::vector<std::optional<int>> Dpi;
        const char* Copy;
        const char* XResolution, *Unit;  // of the copy's pages (a JPEG copy: its Exif data)
        const char* Jfif;                // of a JPEG copy
    } cases[] = {
        {"first page stated, second not", {72, std::nullopt}, "copy.tif", "IFD0=72 IFD1=1", "IFD0=2 IFD1=1", ""},
        {"no page stated", {std::nullopt, std::nullopt}, "copy.tif", "IFD0=1 IFD1=1", "IFD0=1 IFD1=1", ""},
        {"first page not stated, second stated", {std::nullopt, 300}, "copy.tif", "IFD0=1 IFD1=300",
         "IFD0=1 IFD1=2", ""},
        {"one page without resolution to JPEG", {std::nullopt}, "copy.jpg", "IFD0=1", "IFD0=1", "0 1:1"},
        {"one page of 96 dpi to JPEG", {96}, "copy.jpg", "IFD0=96", "IFD0=2", "1 96:96"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder + QStringLiteral("/out"));
        const QString source = folder + QStringLiteral("/pages.tif");
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string tiff = TiffPages(c.Dpi);
        file.write(tiff.data(), qint64(tiff.size()));
        file.close();
        // Something for the metadata step to carry, as most photos have.
        ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -Artist=Me " + Quoted(source) +
                               " >/dev/null 2>&1").c_str()), 0);
        QString copy = folder + QStringLiteral("/out/") + QString::fromLatin1(c.Copy);
        ASSERT_EQ(app::WriteScaledCopy(source, {200, 200}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(Resolutions(copy, "XResolution"), c.XResolution);
        EXPECT_EQ(Resolutions(copy, "YResolution"), c.XResolution);
        EXPECT_EQ(Resolutions(copy, "ResolutionUnit"), c.Unit);
        if (*c.Jfif) EXPECT_EQ(JfifDensity(copy), c.Jfif);
    }
}

// A PNG, BMP, PCX or PSD copy claims what its source states, and nothing where it states nothing; a
// PNG copy of a source without a background colour gets none either.
TEST_F(ScaledResolutionTest, OtherFormatsCopyTheirSourcesClaimOrNone) {
    struct Case {
        const char* Name;
        std::optional<std::pair<int, int>> Dpi;
    } cases[] = {{"not stated", std::nullopt}, {"96 x 72 dpi", std::make_pair(96, 72)}};
    int n = 0;
    for (const char* extension : {"png", "bmp", "pcx", "psd"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(extension) + ", " + c.Name);
            const QString source = Path(QStringLiteral("source%1.").arg(++n) + QString::fromLatin1(extension));
            {
                imaging::TIEBitmap bitmap(64, 48, imaging::TIEPixelFormat::ie24RGB);
                bitmap.Fill(0x336699);
                auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
                if (c.Dpi) {
                    io->Params().SetDpiX(c.Dpi->first);
                    io->Params().SetDpiY(c.Dpi->second);
                } else {
                    io->Params().SetDpiUnstated();
                }
                io->SaveToFile(source.toStdString());
                ASSERT_FALSE(io->GetAborting());
            }
            QString copy = Path(QStringLiteral("out/copy%1.").arg(n) + QString::fromLatin1(extension));
            QDir().mkpath(Path(QStringLiteral("out")));
            ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
            imaging::TIEBitmap bitmap;
            auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
            ASSERT_TRUE(io->LoadFromFile(copy.toStdString()));
            EXPECT_EQ(io->Params().DpiStated(), c.Dpi.has_value());
            if (c.Dpi) {
                EXPECT_EQ(io->Params().DpiX(), c.Dpi->first);
                EXPECT_EQ(io->Params().DpiY(), c.Dpi->second);
            }
            if (std::string(extension) == "png") {
                EXPECT_FALSE(copytest::Contents(copy).contains("bKGD"));
                EXPECT_EQ(copytest::Contents(copy).contains("pHYs"), c.Dpi.has_value());
            }
        }
    }
}

// A PNG's pixel aspect without a unit stays the copy's aspect (JFIF units 0, a TIFF page's unit
// "none"), and a JFIF header states a resolution only as far as its 16-bit densities hold it: in
// dots per centimetre past 65,535 dpi, and none (units 0 at 1:1) past that; a density too small for
// whole dots per inch is no resolution either.
TEST_F(ScaledResolutionTest, ACopyKeepsThePixelAspectAndJfifStatesOnlyWhatItHolds) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const auto png = [](uint32_t X, uint32_t Y) {
        const std::string file = testpng::PngWithChunks(testpng::PngChunk("pHYs", testpng::Be32(X) + testpng::Be32(Y) + '\0'));
        return std::vector<uint8_t>(file.begin(), file.end());
    };
    const auto bmp = [](uint32_t X, uint32_t Y) {
        std::vector<uint8_t> file = Written("bmp");
        for (int i = 0; i < 4; ++i) file[38 + i] = uint8_t(X >> (8 * i)), file[42 + i] = uint8_t(Y >> (8 * i));
        return file;
    };
    const auto tiff = [](int Dpi) {
        const std::string file = TiffPages({Dpi});
        return std::vector<uint8_t>(file.begin(), file.end());
    };
    struct Case {
        const char* Name;
        const char* Extension;
        std::vector<uint8_t> Source;
        const char* Jfif;       // of the JPEG copy
        const char* TiffX, *TiffY, *TiffUnit;  // of the TIFF copy
    } cases[] = {
        {"PNG aspect 1:4", "png", png(1, 4), "0 1:4", "IFD0=1", "IFD0=4", "IFD0=1"},
        {"PNG aspect 1:3", "png", png(1, 3), "0 1:3", "IFD0=1", "IFD0=3", "IFD0=1"},
        {"PNG aspect 2:1", "png", png(2, 1), "0 2:1", "IFD0=2", "IFD0=1", "IFD0=1"},
        {"TIFF of 65,608 dpi", "tif", tiff(65608), "2 25830:25830", "IFD0=65608", "IFD0=65608", "IFD0=2"},
        {"BMP of 30,000,000 and 3 pixels a metre", "bmp", bmp(30000000, 3), "0 1:1", "IFD0=1", "IFD0=1", "IFD0=1"},
        {"BMP of 30,000,000 pixels a metre", "bmp", bmp(30000000, 30000000), "0 1:1", "IFD0=762000", "IFD0=762000",
         "IFD0=2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder + QStringLiteral("/out"));
        const QString source = folder + QStringLiteral("/source.") + QString::fromLatin1(c.Extension);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(c.Source.data()), qint64(c.Source.size()));
        file.close();
        QString jpeg = folder + QStringLiteral("/out/copy.jpg"), tif = folder + QStringLiteral("/out/copy.tif");
        ASSERT_EQ(app::WriteScaledCopy(source, {4, 4}, jpeg), app::TScaledCopyResult::Written);
        ASSERT_EQ(app::WriteScaledCopy(source, {4, 4}, tif), app::TScaledCopyResult::Written);
        EXPECT_EQ(JfifDensity(jpeg), c.Jfif);
        EXPECT_EQ(Resolutions(tif, "XResolution"), c.TiffX);
        EXPECT_EQ(Resolutions(tif, "YResolution"), c.TiffY);
        EXPECT_EQ(Resolutions(tif, "ResolutionUnit"), c.TiffUnit);
    }
}

} // namespace
