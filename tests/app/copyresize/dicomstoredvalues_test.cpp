// A DICOM picture resized in place keeps what its values mean: its stored values (signed stays
// signed), bits stored, rescale, window and pixel padding; a picture whose meaning the copy cannot
// keep is refused and left byte for byte.
#include "app/copyresize/filetasks.h"
#include "app/copyresize/processproperties.h"
#include "copyfixture.h"
#include "dicomcopyfixture.h"
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/dicomfixture.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;
using dicomcopytest::Value;
using dicomcopytest::WriteBytes;
using dicom_test::TDataSet;

constexpr int kWidth = 64, kHeight = 48;

int Word(const imaging::TIEDICOMTags& Tags, uint16_t Group, uint16_t Element) {
    const imaging::TIEDICOMTag* t = Tags.GetTag(Group, Element);
    return t && t->Data.size() >= 2 ? t->Data[0] | t->Data[1] << 8 : -1;
}

// A grey picture of 16-bit words whose stored value at (x, y) is Stored(x, y).
TDataSet Grey16(int BitsStored, bool Signed, const std::function<int(int, int)>& Stored,
                const std::function<void(TDataSet&)>& More) {
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    d.Grey(kWidth, kHeight, 16, BitsStored, Signed ? 1 : 0);
    d.US(0x0102, uint16_t(BitsStored - 1));
    More(d);
    std::vector<int> words;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) words.push_back(Stored(x, y));
    d.Element(0x7FE0, 0x0010, "OW", dicom_test::Words(words));
    return d;
}

// The copy's stored values, read from its pixel data (explicit VR little endian, 16-bit words).
struct TStoredPicture {
    int Width = 0, Height = 0;
    std::vector<int> Values;
    imaging::TIOParamsVals Params;
    int At(int x, int y) const { return Values[size_t(y) * size_t(Width) + size_t(x)]; }
};

void ReadStored(const QString& File, bool Signed, TStoredPicture& p) {
    const QByteArray contents = copytest::Contents(File);
    const TBytes copy(contents.begin(), contents.end());
    platform::TMemoryStream stream(copy);
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    imaging::ReadDICOMStream(stream, p.Params, nullptr, true, progress);
    EXPECT_FALSE(aborting);
    p.Width = p.Params.Width, p.Height = p.Params.Height;
    const TBytes tag = {0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0};
    const auto at = std::find_end(copy.begin(), copy.end(), tag.begin(), tag.end());
    EXPECT_NE(at, copy.end()) << "no native pixel data of words";
    if (at == copy.end()) return;
    const size_t start = size_t(at - copy.begin()) + 12;
    EXPECT_GE(copy.size(), start + size_t(p.Width) * size_t(p.Height) * 2);
    for (size_t i = 0; i < size_t(p.Width) * size_t(p.Height) && start + 2 * i + 1 < copy.size(); ++i) {
        const auto w = uint16_t(copy[start + 2 * i] | copy[start + 2 * i + 1] << 8);
        p.Values.push_back(Signed ? int(int16_t(w)) : int(w));
    }
}

class DicomStoredValuesTest : public copytest::CopyFolderTest {
protected:
    QStringList ResizeInPlace(const QString& File, int Side) {
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({Side, Side});
        options.SetDestination(Path("src"));
        app::TImageProcessTask task({File}, options, app::TFilePlacement::ScaleOrCopy);
        task.SetNotify([](const app::TFileTaskMessage&) {});
        task.Execute();
        return task.Failures();
    }
    QString Put(const TBytes& Data) {
        const QString source = Path("src/picture.dcm");
        EXPECT_TRUE(QDir().mkpath(Path("src")));
        WriteBytes(source, Data);
        return source;
    }
};

// A CT-like picture: signed values of 16 bits, rescale to Hounsfield units, a window, and padding
// outside the scanned area (the left quarter), beside air and soft tissue.
TEST_F(DicomStoredValuesTest, ASignedPictureKeepsItsValuesRescaleWindowAndPadding) {
    const auto stored = [](int x, int) { return x < 16 ? -2000 : x < 40 ? 24 : 1064; };
    const TBytes file = Grey16(16, true, stored, [](TDataSet& d) {
        d.Element(0x0028, 0x0120, "SS", dicom_test::Words({-2000}));
        d.Text(0x0028, 0x1050, "DS", "40").Text(0x0028, 0x1051, "DS", "400");
        d.Text(0x0028, 0x1052, "DS", "-1024").Text(0x0028, 0x1053, "DS", "1");
        d.Text(0x0028, 0x1055, "LO", "SOFT TISSUE");
    }).Bytes;
    const QString source = Put(file);
    const QStringList failures = ResizeInPlace(source, 32);
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    TStoredPicture copy;
    ReadStored(source, true, copy);
    ASSERT_EQ(copy.Width, 32);
    ASSERT_EQ(copy.Height, 24);
    ASSERT_EQ(copy.Values.size(), size_t(32 * 24));
    const imaging::TIEDICOMTags& tags = copy.Params.DICOM_Tags;
    EXPECT_EQ(Word(tags, 0x0028, 0x0103), 1);
    EXPECT_EQ(Word(tags, 0x0028, 0x0101), 16);
    EXPECT_EQ(Word(tags, 0x0028, 0x0102), 15);
    EXPECT_EQ(Word(tags, 0x0028, 0x0120), 0x10000 - 2000);
    EXPECT_EQ(Value(tags, 0x0028, 0x1052), "-1024");
    EXPECT_EQ(Value(tags, 0x0028, 0x1053), "1");
    EXPECT_EQ(Value(tags, 0x0028, 0x1050), "40");
    EXPECT_EQ(Value(tags, 0x0028, 0x1051), "400");
    EXPECT_EQ(Value(tags, 0x0028, 0x1055), "SOFT TISSUE");
    // (x, expected): padding, air right at the padding's edge (no padding mixed in), air, tissue
    const struct {
        int X, Stored;
    } points[] = {{2, -2000}, {7, -2000}, {8, 24}, {14, 24}, {26, 1064}};
    for (const auto& p : points)
        for (int y : {0, 12, 23}) EXPECT_EQ(copy.At(p.X, y), p.Stored) << "at " << p.X << ", " << y;
    for (int x = 0; x < 32; ++x) {
        SCOPED_TRACE(x);
        const int v = copy.At(x, 12);
        EXPECT_TRUE(v == -2000 || (v > -2000 + 1000 && v <= 1064 + 200)) << v;  // padding or a real value
    }
}

// An MR-like picture: unsigned values of 12 bits in 16-bit words, a sharp edge from 0 to the largest
// value that the resampling overshoots.
TEST_F(DicomStoredValuesTest, AnUnsignedPictureOfTwelveBitsStaysInItsRange) {
    const auto stored = [](int x, int) { return x < 32 ? 100 : 4095; };
    const TBytes file = Grey16(12, false, stored, [](TDataSet& d) {
        d.Text(0x0028, 0x1050, "DS", "600").Text(0x0028, 0x1051, "DS", "1200");
    }).Bytes;
    const QString source = Put(file);
    const QStringList failures = ResizeInPlace(source, 32);
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    TStoredPicture copy;
    ReadStored(source, false, copy);
    ASSERT_EQ(copy.Values.size(), size_t(32 * 24));
    const imaging::TIEDICOMTags& tags = copy.Params.DICOM_Tags;
    EXPECT_EQ(Word(tags, 0x0028, 0x0103), 0);
    EXPECT_EQ(Word(tags, 0x0028, 0x0101), 12);
    EXPECT_EQ(Word(tags, 0x0028, 0x0102), 11);
    EXPECT_EQ(Value(tags, 0x0028, 0x1050), "600");
    EXPECT_EQ(Value(tags, 0x0028, 0x1051), "1200");
    EXPECT_EQ(copy.At(4, 10), 100);
    EXPECT_EQ(copy.At(28, 10), 4095);
    EXPECT_LE(*std::max_element(copy.Values.begin(), copy.Values.end()), 4095);
    EXPECT_GE(*std::min_element(copy.Values.begin(), copy.Values.end()), 0);
    // The overshoot beside the edge is held at the largest value, never wrapped into dark ones: each
    // side of the edge stays on its side of the middle.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            if (x < 16) EXPECT_LT(copy.At(x, y), 2048) << "at " << x << ", " << y;
            else EXPECT_GT(copy.At(x, y), 2048) << "at " << x << ", " << y;
        }
}

// Padding of value 0, the darkest value there is, beside dark real values at a bright edge: what the
// resampling takes down to 0 there is real, and stays just above the padding, never the brightest
// value.
TEST_F(DicomStoredValuesTest, PaddingOfTheDarkestValueStaysApartFromDarkValues) {
    const auto stored = [](int x, int) { return x < 16 ? 0 : x < 32 ? 1 : 4095; };
    const TBytes file = Grey16(12, false, stored, [](TDataSet& d) { d.Element(0x0028, 0x0120, "US", dicom_test::Words({0})); }).Bytes;
    const QString source = Put(file);
    const QStringList failures = ResizeInPlace(source, 32);
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    TStoredPicture copy;
    ReadStored(source, false, copy);
    ASSERT_EQ(copy.Values.size(), size_t(32 * 24));
    EXPECT_EQ(Word(copy.Params.DICOM_Tags, 0x0028, 0x0120), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
            const int v = copy.At(x, y);
            if (x < 8) EXPECT_EQ(v, 0);                   // padding
            else if (x < 16) EXPECT_TRUE(v >= 1 && v < 2048) << v;  // dark, but not padding
            else EXPECT_GT(v, 2048);
        }
}

// Colour samples the reader leaves as they are stored (YBR_FULL, uncompressed) would be written as
// red, green and blue, and a palette's indices cannot be resampled: the copy is refused with the
// reason and the source stays byte for byte.
TEST_F(DicomStoredValuesTest, ColoursWhoseMeaningCannotBeKeptAreRefused) {
    const struct {
        const char* Photometric;
        int Samples;
    } cases[] = {{"YBR_FULL", 3}, {"PALETTE COLOR", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Photometric);
        TDataSet d;
        d.Preamble("1.2.840.10008.1.2.1");
        d.US(0x0002, uint16_t(c.Samples)).Text(0x0028, 0x0004, "CS", c.Photometric).US(0x0006, 0);
        d.US(0x0010, kHeight).US(0x0011, kWidth).US(0x0100, 8).US(0x0101, 8).US(0x0102, 7).US(0x0103, 0);
        if (c.Samples == 1) {
            std::vector<int> entries;
            for (int i = 0; i < 256; ++i) entries.push_back(i * 257);
            for (uint16_t e : {0x1201, 0x1202, 0x1203}) d.Element(0x0028, e, "OW", dicom_test::Words(entries));
        }
        TBytes pixels(size_t(kWidth) * kHeight * size_t(c.Samples));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 3 == 0 ? 128 : i % 7);
        d.Element(0x7FE0, 0x0010, "OB", pixels);
        const QString source = Put(d.Bytes);
        ASSERT_TRUE(copytest::ReadPicture(source).Complete);
        const QStringList failures = ResizeInPlace(source, 32);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("picture.dcm"))) << failures[0].toStdString();
        EXPECT_EQ(copytest::Contents(source), QByteArray(reinterpret_cast<const char*>(d.Bytes.data()), qsizetype(d.Bytes.size())));
        EXPECT_EQ(copytest::Names(Path("src")), QStringList{QStringLiteral("picture.dcm")});
    }
}

} // namespace

namespace {

// A mask of one bit a pixel (a segmentation) is copied as one: its bits packed from the lowest of each
// byte, as DICOM packs them, the ones where the scaled mask is set; a shape off the byte bounds shows
// any byte whose bits were taken in the other order.
TEST_F(DicomStoredValuesTest, AOneBitMaskStaysAOneBitMask) {
    const auto inside = [](int x, int y) { return x >= 13 && x < 45 && y >= 12 && y < 36; };
    TDataSet d;
    d.Preamble("1.2.840.10008.1.2.1");
    d.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.66.4");
    d.Grey(kWidth, kHeight, 1, 1);
    d.US(0x0102, 0);
    TBytes bits(size_t(kWidth) * kHeight / 8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (inside(x, y)) bits[size_t(y * kWidth + x) / 8] |= uint8_t(1 << ((y * kWidth + x) % 8));
    d.Element(0x7FE0, 0x0010, "OB", bits);
    const QString source = Put(d.Bytes);
    const QStringList failures = ResizeInPlace(source, 32);
    ASSERT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    const QByteArray contents = copytest::Contents(source);
    const TBytes copy(contents.begin(), contents.end());
    imaging::TIOParamsVals params;
    {
        platform::TMemoryStream stream(copy);
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        imaging::ReadDICOMStream(stream, params, nullptr, true, progress);
        ASSERT_FALSE(aborting);
    }
    ASSERT_EQ(std::pair(params.Width, params.Height), std::pair(32, 24));
    EXPECT_EQ(Word(params.DICOM_Tags, 0x0028, 0x0100), 1);
    EXPECT_EQ(Word(params.DICOM_Tags, 0x0028, 0x0101), 1);
    const TBytes tag = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0};
    const auto at = std::find_end(copy.begin(), copy.end(), tag.begin(), tag.end());
    ASSERT_NE(at, copy.end());
    const size_t start = size_t(at - copy.begin()) + 12;
    ASSERT_GE(copy.size(), start + 32 * 24 / 8);
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            // half a source pixel either side of the shape's scaled edges may go either way
            const bool in = x >= 7 && x < 22 && y >= 6 && y < 18, out = x < 6 || x >= 23 || y < 5 || y >= 19;
            const bool set = (copy[start + size_t(y * 32 + x) / 8] >> ((y * 32 + x) % 8) & 1) != 0;
            if ((in && !set) || (out && set)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
