// A scaled copy written in another format than its source's keeps what the copy's format has a
// place for: the Exif data (JPEG, TIFF, PSD, PNG), the XMP packet (all but BMP) and the colour
// profile (all), each read back by exiftool.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "exiftooltags.h"
#include "imaging/giffixture.h"
#include "imaging/io/ieicc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using exiftooltags::Quoted;

constexpr const char* kProfile = "/usr/share/color/icc/ghostscript/default_rgb.icc";

bool HoldsExif(const std::string& Extension) { return Extension != "gif" && Extension != "bmp"; }
bool HoldsXmp(const std::string& Extension) { return Extension != "bmp"; }

// The value of the first tag named Name in any group; empty when there is none.
std::string Tag(const exiftooltags::TTags& Tags, const std::string& Name) {
    for (const auto& [key, value] : Tags)
        if (key.ends_with(":" + Name)) return value;
    return {};
}

class CrossFormatCopyTest : public copytest::CopyFolderTest {};

TEST_F(CrossFormatCopyTest, TheCopyKeepsWhatItsFormatHoldsOfTheSource) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    if (!QFile::exists(QString::fromLatin1(kProfile))) GTEST_SKIP() << kProfile << " not installed";
    const std::string formats[] = {"jpg", "tif", "psd", "png", "gif", "bmp"};
    for (const std::string& from : formats) {
        const QString source = Path(QStringLiteral("source.") + QString::fromStdString(from));
        if (from == "bmp") {
            // exiftool does not write BMP files: the library's writer puts the profile into the header.
            imaging::TIEBitmap bitmap(64, 48, imaging::TIEPixelFormat::ie24RGB);
            bitmap.Fill(0x336699);
            auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
            const QByteArray profile = copytest::Contents(QString::fromLatin1(kProfile));
            io->Params().InputICCProfile()->LoadFromBuffer(profile.constData(), int32_t(profile.size()));
            io->SaveToFile(source.toStdString());
            ASSERT_FALSE(io->GetAborting());
        } else {
            copytest::MakePicture(source, 64, 48);
            std::string tags = std::string("'-ICC_Profile<=") + kProfile + "'";
            if (HoldsXmp(from)) tags += " -XMP-dc:Title=Crossing";
            if (HoldsExif(from)) tags += " -EXIF:Artist=Someone";
            ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original " + tags + " " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0)
                << from;
        }
        const exiftooltags::TTags before = exiftooltags::Exiftool(source);
        ASSERT_FALSE(Tag(before, "ProfileDescription").empty()) << from;
        for (const std::string& to : formats) {
            if (to == from || to == "bmp") continue;
            SCOPED_TRACE(from + " to " + to);
            QString copy = Path(QStringLiteral("out-%1/copy.").arg(QString::fromStdString(from)) + QString::fromStdString(to));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
            const exiftooltags::TTags after = exiftooltags::Exiftool(copy);
            EXPECT_EQ(Tag(after, "ProfileDescription"), Tag(before, "ProfileDescription"));
            if (HoldsXmp(from)) EXPECT_EQ(exiftooltags::Value(after, "XMP-dc:Title"), "Crossing");
            if (HoldsExif(from) && HoldsExif(to)) EXPECT_EQ(Tag(after, "Artist"), "Someone");
            EXPECT_EQ(exiftooltags::Warnings(copy), std::vector<std::string>{});
        }
    }
}

// A JPEG copy of a TIFF or PSD keeps the document's name (in its Exif data) and the Photoshop
// resources besides those other steps write (copyright flag, URL), beside the IPTC data; so does a
// TIFF copy of a JPEG or PSD (tag 34377), and a PSD copy of a JPEG or TIFF (its resource section).
// The digest of the IPTC data stays current for them as the copy stores them (no warning).
TEST_F(CrossFormatCopyTest, ACopyOfADocumentKeepsItsNameAndPhotoshopResources) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const std::pair<const char*, const char*> pairs[] = {{"tif", "jpg"}, {"psd", "jpg"}, {"jpg", "tif"}, {"psd", "tif"},
                                                        {"jpg", "psd"}, {"tif", "psd"}};
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        const QString source = Path(QStringLiteral("document.") + QString::fromLatin1(from));
        QFile::remove(source);
        copytest::MakePicture(source, 64, 48);
        ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original -IFD0:DocumentName=Minutes -Photoshop:CopyrightFlag=True "
                               "-Photoshop:URL=https://example.org/minutes -IPTC:Keywords=meeting -Photoshop:IPTCDigest=new " +
                               Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
        QString copy = Path(QStringLiteral("out-%1/document.%2").arg(QString::fromLatin1(from), QString::fromLatin1(to)));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        const exiftooltags::TTags after = exiftooltags::Exiftool(copy);
        if (std::string(from) == "tif" && std::string(to) == "jpg") EXPECT_EQ(exiftooltags::Value(after, "IFD0:DocumentName"), "Minutes");
        EXPECT_EQ(exiftooltags::Value(after, "Photoshop:CopyrightFlag"), "1");
        EXPECT_EQ(exiftooltags::Value(after, "Photoshop:URL"), "https://example.org/minutes");
        EXPECT_EQ(exiftooltags::Value(after, "IPTC:Keywords"), "meeting");
        EXPECT_EQ(exiftooltags::Warnings(copy), std::vector<std::string>{});
    }
}

TEST_F(CrossFormatCopyTest, AGreyProfileGoesWithGreyPixels) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString grey = QStringLiteral("/usr/share/color/icc/ghostscript/default_gray.icc");
    if (!QFile::exists(grey)) GTEST_SKIP() << "no grey profile installed";
    const QString source = Path(QStringLiteral("fax.tif"));
    {
        imaging::TIEBitmap bitmap(64, 48, imaging::TIEPixelFormat::ie1g);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) bitmap.SetPixels_ie1g(x, y, ((x / 8 + y / 8) & 1) != 0);
        auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
        io->Params().TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_G4FAX;
        io->SaveToFile(source.toStdString());
        ASSERT_FALSE(io->GetAborting());
    }
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original '-ICC_Profile<=" + grey.toStdString() + "' " + Quoted(source) +
                           " >/dev/null 2>&1").c_str()), 0);
    const std::string description = Tag(exiftooltags::Exiftool(source), "ProfileDescription");
    ASSERT_FALSE(description.empty());
    for (const char* extension : {"jpg", "tif"}) {
        SCOPED_TRACE(extension);
        QString copy = Path(QStringLiteral("out/fax.") + QString::fromLatin1(extension));
        QDir().mkpath(Path(QStringLiteral("out")));
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, copy), app::TScaledCopyResult::Written);
        EXPECT_EQ(Tag(exiftooltags::Exiftool(copy), "ProfileDescription"), description);
        EXPECT_EQ(exiftooltags::Value(exiftooltags::Exiftool(copy), "ICC-header:ColorSpaceData"), "GRAY");
    }
}

// Every page of a TIFF copy of an animation shows a frame in the GIF's colours: each gets the
// profile; the XMP packet goes into the first.
TEST_F(CrossFormatCopyTest, EveryPageOfATiffCopyOfAnAnimationKeepsTheProfile) {
    if (std::system("exiftool -ver >/dev/null 2>&1 && command -v tiffdump >/dev/null") != 0)
        GTEST_SKIP() << "exiftool or tiffdump not installed";
    if (!QFile::exists(QString::fromLatin1(kProfile))) GTEST_SKIP() << kProfile << " not installed";
    gif_test::TFileLayout layout;
    layout.Width = 16, layout.Height = 8;
    layout.GlobalTable = gif_test::Greys(4);
    layout.Loop = 0;
    for (int i = 0; i < 3; ++i) {
        gif_test::TFrameLayout frame;
        frame.Width = 16, frame.Height = 8, frame.Bits = 2, frame.Delay = 10;
        for (int p = 0; p < 16 * 8; ++p) frame.Indexes.push_back(uint8_t((p + i) % 4));
        layout.Frames.push_back(frame);
    }
    const QString source = Path(QStringLiteral("animation.gif"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string gif = gif_test::Build(layout);
        file.write(gif.data(), qint64(gif.size()));
    }
    ASSERT_EQ(std::system(("exiftool -q -q -m -overwrite_original '-ICC_Profile<=" + std::string(kProfile) +
                           "' -XMP-dc:Title=Crossing " + Quoted(source) + " >/dev/null 2>&1").c_str()), 0);
    QString copy = Path(QStringLiteral("out/animation.tif"));
    QDir().mkpath(Path(QStringLiteral("out")));
    ASSERT_EQ(app::WriteScaledCopy(source, {8, 8}, copy), app::TScaledCopyResult::Written);
    const exiftooltags::TTags after = exiftooltags::Exiftool(copy);
    EXPECT_EQ(exiftooltags::Value(after, "XMP-dc:Title"), "Crossing");
    // tiffdump lists each directory and its tags with their numbers: the profile is 34675.
    const std::string dump = imaging_test::CommandOutput("tiffdump " + Quoted(copy) + " 2>/dev/null");
    int pages = 0, profiles = 0;
    for (size_t at = dump.find("Directory "); at != std::string::npos; at = dump.find("Directory ", at + 1)) ++pages;
    for (size_t at = dump.find("(34675) "); at != std::string::npos; at = dump.find("(34675) ", at + 1)) ++profiles;
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(profiles, 3);
    EXPECT_EQ(exiftooltags::Warnings(copy), std::vector<std::string>{});
}

} // namespace
