// What a scaled copy carries of its source's metadata blocks: empty JPEG segments stay behind, a
// source of more blocks than a copy carries has its copy refused (and stays as it was), and the
// trailers after a picture are walked through a buffer, a few reads for many small records.
#include "app/copyresize/carriedbudget.h"
#include "app/copyresize/carriedjpegsegments.h"
#include "app/copyresize/carriedjpegtrailers.h"
#include "app/copyresize/carriedpsdblocks.h"
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "metadata/countingstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using app::kMaxCarriedBlocks;

std::string Big16(size_t Value) { return {char(Value >> 8), char(Value)}; }
std::string Big32(size_t Value) { return Big16(Value >> 16) + Big16(Value & 0xFFFF); }

std::string Segment(uint8_t Marker, const std::string& Data) {
    return std::string{char(0xFF), char(Marker)} + Big16(Data.size() + 2) + Data;
}

std::string FotoStationRecord(uint16_t Kind, const std::string& Data) {
    return Data + Big16(Kind) + Big32(Data.size() + 10) + "\xA1\xB2\xC3\xD4";
}

// A 64 x 64 grey PSD document with these resources.
std::string Document(const std::string& Resources) {
    return "8BPS" + Big16(1) + std::string(6, '\0') + Big16(1) + Big32(64) + Big32(64) + Big16(8) + Big16(1) +
           Big32(0) + Big32(Resources.size()) + Resources + Big32(0) + Big16(0) + std::string(64 * 64, '\x80');
}

std::string Repeated(const std::string& Block, int Count) {
    std::string all;
    for (int i = 0; i < Count; ++i) all += Block;
    return all;
}

platform::TMemoryStream StreamOf(const std::string& Bytes) { return platform::TMemoryStream({Bytes.begin(), Bytes.end()}); }

class CarriedBudgetTest : public copytest::CopyFolderTest {
protected:
    // A 64 x 48 JPEG (or PSD, by the name) as the library writes it.
    std::string Picture(const char* Name) {
        copytest::MakePicture(Path(Name), 64, 48);
        return copytest::Contents(Path(Name)).toStdString();
    }
    QString Save(const char* Name, const std::string& Bytes) {
        QFile f(Path(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes.data(), qint64(Bytes.size()));
        return Path(Name);
    }
};

// Empty comment and APPn segments carry nothing and stay behind; the others keep their order.
TEST_F(CarriedBudgetTest, EmptySegmentsStayBehind) {
    const std::string jpeg = Picture("p.jpg");
    platform::TMemoryStream source = StreamOf(jpeg.substr(0, 2) + Segment(0xFE, "") + Segment(0xE5, "") +
                                              Segment(0xFE, "kept") + Segment(0xE5, "") + Segment(0xE5, "vendor") +
                                              jpeg.substr(2));
    std::vector<std::pair<uint8_t, std::string>> carried;
    for (const app::TJpegSegment& s : app::JpegSegmentsForScaledCopy(source).Segments) carried.emplace_back(s.Marker, s.Data);
    EXPECT_EQ(carried, (std::vector<std::pair<uint8_t, std::string>>{{0xFE, "kept"}, {0xE5, "vendor"}}));
}

// A copy carries up to kMaxCarriedBlocks blocks of each kind; a source of one more has its copy
// refused with the reason, and is left as it was.
TEST_F(CarriedBudgetTest, ASourceOfMoreBlocksThanACopyCarriesIsRefused) {
    const std::string jpeg = Picture("p.jpg"), writtenPsd = Picture("w.psd");
    const struct {
        const char* Name;
        const char* File;
        std::function<std::string(int)> Make;                // a source of Count blocks
        std::function<size_t(platform::TStream&)> Carried;  // the blocks its copy carries
    } cases[] = {
        {"comments", "c.jpg", [&](int Count) { return jpeg.substr(0, 2) + Repeated(Segment(0xFE, "c"), Count) + jpeg.substr(2); },
         [](platform::TStream& Source) { return app::JpegSegmentsForScaledCopy(Source).Segments.size(); }},
        {"FotoStation records", "f.jpg", [&](int Count) { return jpeg + Repeated(FotoStationRecord(1, "r"), Count); },
         [](platform::TStream& Source) { return app::JpegTrailersForScaledCopy(Source).size(); }},
        {"Photoshop resources", "r.psd",
         [](int Count) { return Document(Repeated("8BIM" + Big16(3000) + Big16(0) + Big32(2) + "ab", Count)); },
         [&](platform::TStream& Source) {
             platform::TMemoryStream copy = StreamOf(writtenPsd);
             app::CarryPsdBlocks(Source, copy);
             const std::string bytes(copy.Data().begin(), copy.Data().end());
             size_t count = 0;
             for (size_t at = bytes.find("8BIM\x0B\xB8"); at != std::string::npos; at = bytes.find("8BIM\x0B\xB8", at + 1)) ++count;
             return count;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream most = StreamOf(c.Make(kMaxCarriedBlocks));
        EXPECT_EQ(c.Carried(most), size_t(kMaxCarriedBlocks));
        const std::string tooMany = c.Make(kMaxCarriedBlocks + 1);
        platform::TMemoryStream over = StreamOf(tooMany);
        EXPECT_THROW(c.Carried(over), platform::Exception);

        const QString source = Save(c.File, tooMany);
        copytest::ExpectCopyRefused(source, {32, 32}, Path(QString("copy-") + c.File), "metadata blocks");
        EXPECT_EQ(copytest::Contents(source).toStdString(), tooMany);
    }
}

// The bytes of all the blocks a copy carries are bound as well as their number.
TEST(CarriedBudget, TheBlocksBytesAreBoundToo) {
    app::TCarriedBudget budget;
    EXPECT_NO_THROW(budget.Charge(app::kMaxCarriedBytes));
    EXPECT_THROW(budget.Charge(1), platform::Exception);
}

// The trailers are walked from the file's end through a window: thousands of small records (of a
// kind a copy leaves behind) cost a few reads, and the one before them is still found.
TEST_F(CarriedBudgetTest, ManySmallTrailersAreReadInBlocks) {
    metadata::testing::TCountingStream source(
        [&] {
            const std::string bytes = Picture("p.jpg") + FotoStationRecord(1, "iptc") + Repeated(FotoStationRecord(3, ""), 20000);
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        }());
    const std::vector<app::TJpegTrailer> trailers = app::JpegTrailersForScaledCopy(source);
    ASSERT_EQ(trailers.size(), 1u);
    EXPECT_EQ(trailers[0].Bytes, FotoStationRecord(1, "iptc"));
    EXPECT_LT(source.reads, 40);  // 200,000 bytes of records: four windows of 64 KiB, and the picture's walk
}

} // namespace
