// A scaled copy of a camera-raw file laid out as a TIFF under a magic number of its own (Panasonic
// "IIU", Olympus "IIRO"/"IIRS"/"MMOR") keeps the camera's metadata as the copy of a DNG does, while
// a metadata save into such a file is refused and leaves it as it was.
#include "app/copyresize/scaledcopy.h"
#include "app/copyresize/scaledmetadata.h"
#include "copyfixture.h"
#include "imaging/corpusfiles.h"
#include "imaging/dngfixture.h"
#include "metadata/exceptions.h"
#include "metadata/exif_data.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

std::string Quoted(const QString& Path) { return "'" + Path.toStdString() + "'"; }

std::string ExifValue(const QString& File, const char* Tag) {
    const std::string out = imaging_test::CommandOutput("exiftool -q -q -m -s3 -n -" + std::string(Tag) + " " +
                                                        Quoted(File) + " 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// The camera's own JPEG with its whole Exif data, as a Panasonic raw file keeps it in tag 46: the
// raw file's directories hold only some of these facts (not the ISO speed or the firmware).
std::vector<uint8_t> CameraJpeg() {
    imaging::TIEBitmap bitmap(64, 48, imaging::TIEPixelFormat::ie24RGB);
    bitmap.Fill(0x336699);  // one colour
    auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
    imaging::TIOParamsVals& p = io->Params();
    p.EXIF_HasEXIFData = true;
    p.EXIF_Make = "Lumix";
    p.EXIF_Model = "DMC-TEST";
    p.EXIF_Software = "Ver.1.0";
    p.EXIF_DateTimeOriginal = "2021:05:04 10:11:12";
    p.SetEXIF_ExposureTime(0.004);
    p.SetEXIF_FNumber(4);
    p.EXIF_ISOSpeedRatings[0] = 80;
    p.SetEXIF_XResolution(180);
    p.SetEXIF_YResolution(180);
    platform::TMemoryStream jpeg;
    io->SaveToStream(jpeg, imaging::ieftJPEG);
    return jpeg.Data();
}

class RawCopyMetadataTest : public copytest::CopyFolderTest {
protected:
    // A DNG fixture given a camera's Exif data by exiftool, then the magic number of a raw format:
    // the decoder reads its pixels as a DNG's, the metadata library must take the header as a TIFF's.
    QString RawPhoto(const QString& Name, bool BigEndian, const char* Magic, bool WithCameraJpeg) {
        const QString file = Path(Name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return {};
        // A Panasonic file's own tags: the sensor's width (2), where the raw data lies (280) and a
        // flag at 282, which TIFF counts as the horizontal resolution.
        const bool panasonic = Magic[2] == 'U';
        const std::string dng = dngfixture::MakeDNG(640, 480, 1, 0, 0, false, BigEndian, [&](auto& ifd0) {
            if (!panasonic) return;
            ifd0.Short(2, {3724});
            ifd0.Long(280, {12322});
            ifd0.Short(282, {1});
            if (!WithCameraJpeg) return;
            const std::vector<uint8_t> camera = CameraJpeg();
            ifd0.Add(46, 7, uint32_t(camera.size()), camera);
        });
        out.write(dng.data(), qint64(dng.size()));
        out.close();
        if (std::system(("exiftool -q -q -m -overwrite_original -Make=Lumix -Model=DMC-TEST "
                         "'-DateTimeOriginal=2021:05:04 10:11:12' -ExposureTime=0.004 -FNumber=4 " +
                         Quoted(file) + " >/dev/null 2>&1").c_str()) != 0)
            return {};
        if (!out.open(QIODevice::ReadWrite)) return {};
        out.seek(0);
        out.write(Magic, 4);
        return file;
    }
};

TEST_F(RawCopyMetadataTest, ARawWithAMagicNumberOfItsOwnKeepsItsMetadata) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* Name;
        bool BigEndian;
        const char* Magic;
        bool CameraJpeg;  // the camera's JPEG with its whole Exif data in tag 46 (Panasonic)
    } cases[] = {
        {"panasonic.rw2", false, "IIU\0", true},
        {"panasonic-bare.rw2", false, "IIU\0", false},
        {"olympus.orf", false, "IIRO", false},
        {"olympus-rs.orf", false, "IIRS", false},
        {"olympus-big.orf", true, "MMOR", false},
        {"adobe.dng", false, "II*\0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = RawPhoto(QString::fromLatin1(c.Name), c.BigEndian, c.Magic, c.CameraJpeg);
        ASSERT_FALSE(source.isEmpty());
        const QByteArray before = copytest::Contents(source);

        QString copy = Path(QStringLiteral("out/") + QString::fromLatin1(c.Name));
        QDir().mkpath(Path(QStringLiteral("out")));
        ASSERT_EQ(app::WriteScaledCopy(source, {320, 320}, copy), app::TScaledCopyResult::Written);
        EXPECT_TRUE(copy.endsWith(QStringLiteral(".jpg")));
        EXPECT_EQ(copytest::ReadPicture(copy).Width, 320);
        EXPECT_EQ(ExifValue(copy, "Make"), "Lumix");
        EXPECT_EQ(ExifValue(copy, "Model"), "DMC-TEST");
        EXPECT_EQ(ExifValue(copy, "DateTimeOriginal"), "2021:05:04 10:11:12");
        EXPECT_EQ(ExifValue(copy, "ExposureTime"), "0.004");
        EXPECT_EQ(ExifValue(copy, "FNumber"), "4");
        EXPECT_EQ(copytest::Contents(source), before);
        if (c.CameraJpeg) {
            EXPECT_EQ(ExifValue(copy, "ISO"), "80");
            EXPECT_EQ(ExifValue(copy, "Software"), "Ver.1.0");
        }

        metadata::TExifData copied;
        ASSERT_TRUE(copied.LoadFromGraphic(copy.toStdString()));
        const metadata::TExifSection& general = copied.Sections(metadata::TExifSectionKind::esGeneral);
        EXPECT_EQ(general.Find(2), nullptr);
        EXPECT_EQ(general.Find(280), nullptr);
        ASSERT_NE(general.Find(282), nullptr);
        EXPECT_EQ(general.Find(282)->DataType(), metadata::TTiffDataType::tdLongWordFraction);

        // Read as a TIFF, never written as one: a save would give it the TIFF magic number.
        metadata::TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(source.toStdString()));
        EXPECT_EQ(exif.CameraMake(), "Lumix");
        if (c.Magic[2] == '*') continue;
        exif.SetCameraModel("Changed");
        EXPECT_THROW(exif.SaveToGraphic(source.toStdString()), metadata::EUnsupportedGraphicFormat);
        EXPECT_EQ(copytest::Contents(source), before);
    }
}

// The camera's Panasonic raw file of the corpus (its sensor data is a placeholder, so it is not
// decoded): the metadata step gives a JPEG everything the camera's Exif data holds, the maker note's
// tags included.
TEST_F(RawCopyMetadataTest, APanasonicRawGivesItsCopyTheCamerasWholeExifData) {
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool not installed";
    const QString raw = QStringLiteral(GLIMMER_CORPUS_DIR "/metadata-samples/Panasonic.rw2");
    if (!QFile::exists(raw)) GTEST_SKIP() << "the Panasonic raw file of the corpus is not available";
    const QString picture = Path(QStringLiteral("picture.jpg"));
    copytest::MakePicture(picture, 320, 240);
    platform::TFileStream source(raw.toStdString(), platform::TFileMode::fmOpenRead);
    const QByteArray encoded = copytest::Contents(picture);
    platform::TMemoryStream copy(std::vector<uint8_t>(encoded.begin(), encoded.end()));
    app::TScaledPictureFacts facts;
    facts.Width = 320;
    facts.Height = 240;
    app::CarryPhotoMetadata(source, copy, facts);
    const QString copyFile = Path(QStringLiteral("copy.jpg"));
    QFile out(copyFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(copy.Data().data()), qint64(copy.Data().size()));
    out.close();

    // exiftool reads the camera's Exif data of the raw file from the JPEG inside it
    const auto makerNote = [](const QString& File) {
        std::map<std::string, std::string> tags;
        const std::string out = imaging_test::CommandOutput("exiftool -q -q -m -a -G1 -s -n -args -Panasonic:all " +
                                                            Quoted(File) + " 2>/dev/null");
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(start, end - start);
            start = end + 1;
            if (const size_t eq = line.find('='); eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return tags;
    };
    const auto before = makerNote(raw);
    EXPECT_GT(before.size(), 50u);
    EXPECT_EQ(makerNote(copyFile), before);
    for (const char* tag : {"Make", "Model", "DateTimeOriginal", "ModifyDate", "ExposureTime", "FNumber", "ISO",
                            "FocalLength", "Software"})
        EXPECT_EQ(ExifValue(copyFile, tag), ExifValue(raw, tag)) << tag;
}

} // namespace
