// A scaled copy keeps the colour profile its source's pixels are in: the pixels go into the copy
// unconverted, and without their profile they would be shown in other colours.
#include "app/colourprofiles.h"
#include "app/copyresize/scaledcopy.h"
#include "common/pngchunks.h"
#include "copyfixture.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/ieio.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

uint32_t Le32(const std::string& Data, size_t At) {
    return uint32_t(uint8_t(Data[At])) | uint32_t(uint8_t(Data[At + 1])) << 8 | uint32_t(uint8_t(Data[At + 2])) << 16 |
           uint32_t(uint8_t(Data[At + 3])) << 24;
}

void PutLe32(std::string& Data, size_t At, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Data[At + i] = char(Value >> (8 * i));
}

// An RGB profile of at least Size bytes: the built-in Adobe RGB (1998) profile, padded with zeros
// after its tags and its header's length made to match.
std::string Profile(size_t Size) {
    imaging::TIEICC icc;
    icc.Assign_AdobeRGB1998();
    std::string bytes(reinterpret_cast<const char*>(icc.Raw()), size_t(icc.RawLength()));
    if (bytes.size() < Size) bytes.resize(Size, '\0');
    bytes.replace(0, 4, testpng::Be32(uint32_t(bytes.size())));
    return bytes;
}

// A 24-bit BMP of Width x Height with a version 5 header whose profile lies after the rows.
std::string BmpV5(int Width, int Height, const std::string& Icc) {
    const size_t rowLength = (size_t(Width) * 3 + 3) / 4 * 4;
    std::string rows;
    for (int y = 0; y < Height; ++y) {
        std::string row;
        for (int x = 0; x < Width; ++x) row += {char(x * 7), char(y * 5), char(0x5a)};
        row.resize(rowLength, '\0');
        rows += row;
    }
    std::string file(14 + 124, '\0');
    file[0] = 'B', file[1] = 'M';
    PutLe32(file, 10, 14 + 124);
    PutLe32(file, 14, 124);
    PutLe32(file, 18, uint32_t(Width));
    PutLe32(file, 22, uint32_t(Height));
    file[26] = 1;   // planes
    file[28] = 24;  // bits
    PutLe32(file, 34, uint32_t(rows.size()));
    PutLe32(file, 14 + 56, 0x4D424544);  // 'MBED': the profile is in the file
    PutLe32(file, 14 + 108, 4);          // for pictures
    PutLe32(file, 14 + 112, uint32_t(124 + rows.size()));
    PutLe32(file, 14 + 116, uint32_t(Icc.size()));
    file += rows + Icc;
    PutLe32(file, 2, uint32_t(file.size()));
    return file;
}

// The profile of a JPEG's "ICC_PROFILE" segments, joined in their order, and how many there are.
std::pair<std::string, int> JpegProfile(const std::string& Jpeg) {
    std::map<int, std::string> chunks;
    for (size_t at = 2; at + 4 <= Jpeg.size() && uint8_t(Jpeg[at]) == 0xFF;) {
        const uint8_t code = uint8_t(Jpeg[at + 1]);
        if (code == 0xDA) break;  // the scan: every segment of the header is behind
        const size_t length = size_t(uint8_t(Jpeg[at + 2])) << 8 | uint8_t(Jpeg[at + 3]);
        const std::string payload = Jpeg.substr(at + 4, length - 2);
        if (code == 0xE2 && payload.size() > 14 && payload.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0)
            chunks[uint8_t(payload[12])] = payload.substr(14);
        at += 2 + length;
    }
    std::string profile;
    for (const auto& [number, chunk] : chunks) profile += chunk;
    return {profile, int(chunks.size())};
}

// The profile a BMP's version 5 header places in the file; empty without one.
std::string BmpProfile(const std::string& Bmp) {
    if (Bmp.size() < 14 + 124 || Le32(Bmp, 14) < 124 || Le32(Bmp, 14 + 56) != 0x4D424544) return {};
    return Bmp.substr(14 + Le32(Bmp, 14 + 112), Le32(Bmp, 14 + 116));
}

class ScaledProfileTest : public copytest::CopyFolderTest {};

TEST_F(ScaledProfileTest, TheCopyKeepsTheProfileItsPixelsAreIn) {
    // Longer than one JPEG segment holds (65,519 bytes after the chunk header).
    const std::string shortProfile = Profile(0), longProfile = Profile(150000);
    ASSERT_LT(shortProfile.size(), 65000u);
    struct Case {
        const char* Name;
        std::string Source;  // the file's contents
        const char* Extension;
        const std::string* Icc;
        const char* Copy;
    } cases[] = {
        {"PNG to JPEG", testpng::PngWithChunks(testpng::PngChunk("iCCP", std::string("Adobe RGB\0\0", 11) +
                                                                             testpng::Deflated(shortProfile))),
         "png", &shortProfile, "copy.jpg"},
        {"PNG with a long profile to JPEG",
         testpng::PngWithChunks(testpng::PngChunk("iCCP", std::string("Adobe RGB\0\0", 11) + testpng::Deflated(longProfile))),
         "png", &longProfile, "copy.jpg"},
        {"BMP to JPEG", BmpV5(16, 12, shortProfile), "bmp", &shortProfile, "copy.jpg"},
        {"BMP with a long profile to JPEG", BmpV5(16, 12, longProfile), "bmp", &longProfile, "copy.jpg"},
        {"BMP to BMP", BmpV5(16, 12, shortProfile), "bmp", &shortProfile, "copy.bmp"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = Path(QStringLiteral("case%1").arg(++n));
        QDir().mkpath(folder + QStringLiteral("/out"));
        const QString source = folder + QStringLiteral("/source.") + QString::fromLatin1(c.Extension);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Source.data(), qint64(c.Source.size()));
        file.close();
        QString copy = folder + QStringLiteral("/out/") + QString::fromLatin1(c.Copy);
        ASSERT_EQ(app::WriteScaledCopy(source, {4, 4}, copy), app::TScaledCopyResult::Written);
        const QByteArray written = copytest::Contents(copy);
        const std::string bytes(written.constData(), size_t(written.size()));
        if (copy.endsWith(QStringLiteral(".jpg"))) {
            const auto [profile, segments] = JpegProfile(bytes);
            EXPECT_EQ(profile.size(), c.Icc->size());
            EXPECT_TRUE(profile == *c.Icc) << "the source's profile, byte for byte";
            EXPECT_EQ(segments, int((c.Icc->size() + 31999) / 32000));
        } else {
            const std::string profile = BmpProfile(bytes);
            EXPECT_EQ(profile.size(), c.Icc->size());
            EXPECT_TRUE(profile == *c.Icc) << "the source's profile, byte for byte";
        }
    }
}

// A photo whose profile is of CMYK or grey samples keeps its colours in a scaled copy: a copy that
// holds such samples (a CMYK JPEG; grey JPEG, PNG and TIFF) keeps them and the profile goes with
// them; a copy of a CMYK photo in another format is taken to sRGB through the profile. Shown through
// its profile onto sRGB, as a colour-managed reader shows it, the copy is the source shown the same
// way.
TEST_F(ScaledProfileTest, CmykAndGreyPhotosKeepTheirProfiles) {
    if (!imaging_test::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<uint8_t> cmyk = apptest::DarkPressProfile(), grey = apptest::LinearGreyProfile();
    const QString srgb = Path(QStringLiteral("srgb.icc"));
    ASSERT_TRUE(apptest::WriteSrgbProfile(srgb));
    const struct {
        const char* name;
        bool grey;  // else CMYK
        const char* copy;
        bool kept;  // the source's samples and profile; else sRGB colour
    } cases[] = {
        {"press.jpg", false, "press.jpg", true}, {"scan.jpg", true, "scan.jpg", true},
        {"scan.jpg", true, "scan.png", true},    {"scan.jpg", true, "scan.tif", true},
        {"press.jpg", false, "press.png", false}, {"press.jpg", false, "press.tif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = Path(QString::fromLatin1(c.name));
        ASSERT_TRUE(apptest::WriteProfiledPhoto(source, c.grey, c.grey ? grey : cmyk));

        QDir().mkpath(Path(QStringLiteral("out")));
        QString copy = Path(QStringLiteral("out/") + QString::number(&c - cases) + QString::fromLatin1(c.copy));
        ASSERT_EQ(app::WriteScaledCopy(source, {200, 200}, copy), app::TScaledCopyResult::Written);
        imaging::TIEBitmap back;
        auto reader = imaging::TRovodErIO::CreateFromBitmap(&back);
        reader->ParamsFromFile(copy.toStdString());
        imaging::TIOParamsVals& r = reader->Params();
        ASSERT_EQ(std::pair(r.Width, r.Height), std::pair(200, 150));
        EXPECT_EQ(r.SamplesPerPixel, c.kept ? (c.grey ? 1 : 4) : 3);
        const bool profiled = r.HasInputICCProfile() && r.InputICCProfile()->IsValid();
        if (c.kept)
            EXPECT_TRUE(profiled && r.InputICCProfile()->InputColorSpace() == (c.grey ? "GRAY" : "CMYK"))
                << "the copy holds its profile";
        else
            EXPECT_FALSE(profiled && r.InputICCProfile()->InputColorSpace() != "RGB ") << "a profile of other samples";
        const imaging_test::TRgbImage meant = apptest::ShownInSrgb(source, srgb, 200, 150);
        ASSERT_FALSE(meant.Empty());
        // The CMYK copy's ink is made again from the pixels the reader made of the source's: 0.032
        // off (as far as a copy through an RGB profile goes); 0.12 to 0.21 without the profile.
        EXPECT_LT(apptest::Rmse(apptest::ShownInSrgb(copy, srgb, 200, 150), meant), c.grey ? 0.01 : 0.04);
    }
}

} // namespace
