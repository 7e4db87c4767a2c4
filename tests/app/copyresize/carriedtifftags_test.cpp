// A TIFF scaled into a TIFF keeps the tags of each page that do not describe how its old pixels
// were stored: the copy's page i has source page i's names, positions, private text and Photoshop
// resources (without their thumbnail), with the values the source had whatever its byte order.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "imaging/corpusfiles.h"
#include "imaging/magickoracle.h"
#include "metadata/tiffparser.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using metadata::TEndianness;
using metadata::TTiffDataType;

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kDouble = 12;

// One entry of a page: its values in host order (or, when Raw, the bytes the file holds, whatever
// the type).
struct TEntry {
    uint16_t ID = 0, Type = 0;
    std::string Value;
    bool Raw = false;
};

int ElementSize(uint16_t Type) { return Type == kShort ? 2 : Type == kLong ? 4 : Type == kRational || Type == kDouble ? 8 : 1; }

std::string HostBytes(const void* Data, size_t Size) { return std::string(static_cast<const char*>(Data), Size); }

TEntry Ascii(uint16_t ID, const std::string& Text) { return {ID, kAscii, Text + '\0'}; }
TEntry Shorts(uint16_t ID, std::vector<uint16_t> Values) { return {ID, kShort, HostBytes(Values.data(), Values.size() * 2)}; }
TEntry Longs(uint16_t ID, std::vector<uint32_t> Values) { return {ID, kLong, HostBytes(Values.data(), Values.size() * 4)}; }
TEntry Doubles(uint16_t ID, std::vector<double> Values) { return {ID, kDouble, HostBytes(Values.data(), Values.size() * 8)}; }
TEntry Rational(uint16_t ID, uint32_t Numerator, uint32_t Denominator) {
    const uint32_t v[2] = {Numerator, Denominator};
    return {ID, kRational, HostBytes(v, 8)};
}

struct TPage {
    int Width = 0, Height = 0, Samples = 3;  // 3: RGB, 4: CMYK
    std::vector<TEntry> Entries;
};

// The entry's value as the file holds it.
std::string FileBytes(const TEntry& E, TEndianness Order) {
    const int size = E.Type == kRational ? 4 : ElementSize(E.Type);
    if (E.Raw || size == 1 || Order == TEndianness::SmallEndian) return E.Value;
    std::string bytes = E.Value;
    for (size_t i = 0; i + size <= bytes.size(); i += size) std::reverse(bytes.begin() + i, bytes.begin() + i + size);
    return bytes;
}

// An uncompressed TIFF of the pages in Order, each with its structure tags and the given entries.
std::string TiffFile(TEndianness Order, const std::vector<TPage>& Pages) {
    const bool big = Order == TEndianness::BigEndian;
    std::string file = big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
    auto put = [&](std::string& to, size_t at, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) to[at + i] = char(v >> (8 * (big ? size - 1 - i : i)));
    };
    file.resize(8);
    put(file, 4, 8, 4);
    for (size_t p = 0; p < Pages.size(); ++p) {
        const TPage& page = Pages[p];
        const uint32_t stripBytes = uint32_t(page.Width * page.Height * page.Samples);
        std::vector<TEntry> entries = page.Entries;
        const uint16_t photometric = page.Samples == 4 ? 5 : 2;
        for (const TEntry& e : {Shorts(256, {uint16_t(page.Width)}), Shorts(257, {uint16_t(page.Height)}),
                                Shorts(258, std::vector<uint16_t>(size_t(page.Samples), 8)), Shorts(259, {1}),
                                Shorts(262, {photometric}), Longs(273, {0}), Shorts(277, {uint16_t(page.Samples)}),
                                Longs(278, {uint32_t(page.Height)}), Longs(279, {stripBytes}), Shorts(284, {1})})
            entries.push_back(e);
        std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.ID < b.ID; });
        const size_t ifd = file.size();
        file.resize(ifd + 2 + 12 * entries.size() + 4);
        put(file, ifd, uint32_t(entries.size()), 2);
        size_t stripField = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TEntry& e = entries[i];
            const size_t at = ifd + 2 + 12 * i;
            const std::string value = FileBytes(e, Order);
            put(file, at, e.ID, 2);
            put(file, at + 2, e.Type, 2);
            put(file, at + 4, uint32_t(value.size() / ElementSize(e.Type)), 4);
            if (e.ID == 273) stripField = at + 8;
            if (value.size() <= 4) {
                file.replace(at + 8, value.size(), value);
            } else {
                if (file.size() & 1) file += '\0';
                put(file, at + 8, uint32_t(file.size()), 4);
                file += value;
            }
        }
        if (file.size() & 1) file += '\0';
        put(file, stripField, uint32_t(file.size()), 4);
        for (uint32_t i = 0; i < stripBytes; ++i) file += char(i * 7 + p * 50);
        if (p + 1 < Pages.size()) {
            if (file.size() & 1) file += '\0';
            put(file, ifd + 2 + 12 * entries.size(), uint32_t(file.size()), 4);
        }
    }
    return file;
}

// A Photoshop resource: signature, number, empty name, size and data padded to even.
std::string Resource(uint16_t ID, const std::string& Data) {
    std::string r = "8BIM";
    r += char(ID >> 8);
    r += char(ID);
    r += std::string(2, '\0');
    for (int shift : {24, 16, 8, 0}) r += char(Data.size() >> shift);
    r += Data;
    if (r.size() & 1) r += '\0';
    return r;
}

// A tag of a page of a TIFF file, as the metadata library reads it: type and values in host order.
struct TFound {
    bool Present = false;
    TTiffDataType Type = TTiffDataType::tdByte;
    std::string Value;
};

TFound FindTag(const QString& File, int Page, uint16_t ID) {
    platform::TFileStream stream(File.toStdString(), platform::TFileMode::fmOpenRead);
    metadata::TTiffParserEnumerator pages = metadata::ParseTiff(stream)->GetEnumerator();
    for (int i = 0; i <= Page; ++i)
        if (!pages.MoveNext()) return {};
    metadata::ITiffTagPtr tag;
    if (!pages.Current()->FindTag(ID, tag)) return {};
    platform::TStream& data = tag->Data();
    std::string value(size_t(data.GetSize()), '\0');
    data.SetPosition(0);
    if (!value.empty()) data.ReadBuffer(value.data(), data.GetSize());
    return {true, tag->DataType(), value};
}

class CarriedTiffTagsTest : public copytest::CopyFolderTest {};

TEST_F(CarriedTiffTagsTest, EachPageOfTheCopyKeepsItsSourcePagesTags) {
    const std::string settings = Resource(1005, std::string("\0\x48\0\0\0\1\0\1\0\x48\0\0\0\1\0\1", 16));
    const std::string thumbnail = Resource(1036, std::string(40, 't'));
    const std::string url = Resource(1035, "https://example.org/harbour");
    // IPTC data of 18 bytes: the copy stores them as LONGs, padded
    const std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x78\x00\x07", 12) + "Harbour";
    const std::string digest = Resource(1061, QCryptographicHash::hash(QByteArray::fromStdString(iptc), QCryptographicHash::Md5).toStdString());
    const std::string block = settings + thumbnail + url + digest;
    ASSERT_EQ(block.size() % 4, 0u);
    // A later page's IPTC data (17 bytes, padded in the copy) and the digest of them.
    const std::string pierIPTC = std::string("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x78\x00\x05", 12) + "Piers";
    const std::string pierBlock = settings + Resource(1061, QCryptographicHash::hash(QByteArray::fromStdString(pierIPTC), QCryptographicHash::Md5).toStdString());
    const std::string gdal = "<GDALMetadata>\n  <Item name=\"HARBOUR\">Portree</Item>\n</GDALMetadata>\n";

    for (TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian}) {
        const bool big = order == TEndianness::BigEndian;
        SCOPED_TRACE(big ? "MM" : "II");
        // The big-endian file declares its Photoshop block as LONGs: it is bytes all the same.
        const TEntry photoshop{34377, uint16_t(big ? kLong : kByte), block, true};
        const TPage first{64, 48, 3, {Ascii(269, "harbour.tif"), Ascii(305, "Scanner 1.0"),
                                      Shorts(281, {250, 251, 252}), Rational(286, 3, 2), Shorts(321, {10, 240}),
                                      photoshop, Longs(65000, {8}), Ascii(42112, gdal), {33723, 7, iptc, true}}};
        // Its directory ends in two entries of a type no reader knows: the pages after it are still found.
        const TPage second{40, 30, 3, {Ascii(270, "The pier"), Ascii(305, "Scanner 2.0"),
                                       Ascii(306, "2014:08:26 10:30:00"), Rational(287, 7, 4),
                                       {34377, kByte, pierBlock, true}, {33723, 7, pierIPTC, true},
                                       {65100, 99, "\x11\x22\x33\x44", true}, {65101, 99, "\x55\x66\x77\x08", true}}};
        const TPage cmyk{40, 30, 4, {Shorts(332, {1}), Shorts(281, {255, 255, 255, 255}), Ascii(285, "Proof"),
                                     Ascii(305, "Proofer 1.0")}};
        const QString source = Path(big ? "src/big.tif" : "src/little.tif");
        {
            QDir().mkpath(Path("src"));
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const std::string bytes = TiffFile(order, {first, second, cmyk});
            file.write(bytes.data(), qint64(bytes.size()));
        }
        QString target = Path(big ? "out/big.tif" : "out/little.tif");
        QDir().mkpath(Path("out"));
        ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, target), app::TScaledCopyResult::Written);
        // The resources' digest of the IPTC data, current in the source, is current for the copy's.
        const TFound copyIPTC = FindTag(target, 0, 33723);
        ASSERT_TRUE(copyIPTC.Present);
        ASSERT_NE(copyIPTC.Value, iptc);
        const std::string kept =
            settings + url +
            Resource(1061, QCryptographicHash::hash(QByteArray::fromStdString(copyIPTC.Value), QCryptographicHash::Md5).toStdString());
        // So is a later page's, for the IPTC data its page stores.
        const TFound pierCopyIPTC = FindTag(target, 1, 33723);
        ASSERT_TRUE(pierCopyIPTC.Present);
        EXPECT_EQ(pierCopyIPTC.Value, pierIPTC + std::string(3, '\0'));
        const std::string pierKept =
            settings +
            Resource(1061, QCryptographicHash::hash(QByteArray::fromStdString(pierCopyIPTC.Value), QCryptographicHash::Md5).toStdString());

        const struct {
            int Page;
            uint16_t ID;
            bool Carried;
            TTiffDataType Type;
            std::string Value;  // host order
        } cases[] = {
            {0, 269, true, TTiffDataType::tdAscii, first.Entries[0].Value},                 // ASCII
            {0, 321, true, TTiffDataType::tdWord, first.Entries[4].Value},                  // a pair of SHORTs
            {0, 286, true, TTiffDataType::tdLongWordFraction, first.Entries[3].Value},      // RATIONAL
            {0, 42112, true, TTiffDataType::tdAscii, first.Entries[7].Value},               // private text
            {0, 281, true, TTiffDataType::tdWord, first.Entries[2].Value},  // the copy's samples are stored alike
            {0, 34377, true, TTiffDataType::tdByte, kept},  // without the thumbnail
            {0, 305, true, TTiffDataType::tdAscii, first.Entries[1].Value},
            {0, 65000, false, {}, {}},  // a LONG of unknown meaning may be an offset into the old file
            // the second page's own values, not the first's
            {1, 270, true, TTiffDataType::tdAscii, second.Entries[0].Value},
            {1, 305, true, TTiffDataType::tdAscii, second.Entries[1].Value},
            {1, 306, true, TTiffDataType::tdAscii, second.Entries[2].Value},
            {1, 287, true, TTiffDataType::tdLongWordFraction, second.Entries[3].Value},
            {1, 34377, true, TTiffDataType::tdByte, pierKept},
            {1, 269, false, {}, {}},
            // the CMYK page became RGB: its inks and sample range do not describe the copy's samples
            {2, 285, true, TTiffDataType::tdAscii, cmyk.Entries[2].Value},
            {2, 305, true, TTiffDataType::tdAscii, cmyk.Entries[3].Value},  // beyond the unknown entries
            {2, 332, false, {}, {}},
            {2, 281, false, {}, {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE("page " + std::to_string(c.Page) + " tag " + std::to_string(c.ID));
            const TFound found = FindTag(target, c.Page, c.ID);
            ASSERT_EQ(found.Present, c.Carried);
            if (!c.Carried) continue;
            EXPECT_EQ(found.Type, c.Type);
            EXPECT_EQ(found.Value, c.Value);
        }
    }
}

// A map's pixel grid follows the copy's pixels, so that every pixel keeps its place on the ground:
// scaled from 64 x 48 to 32 x 24, the pixel scale doubles, raster positions halve, counted from the
// corners (pixel is area) or from the first pixel's centre (pixel is point), and the matrix that maps
// raster to model coordinates takes the same change. A page turned upright on loading lies
// otherwise on the ground: its grid is left behind.
TEST_F(CarriedTiffTagsTest, GeoreferencingFollowsTheCopysPixels) {
    auto geoKeys = [](uint16_t RasterType) { return Shorts(34735, {1, 1, 0, 1, 1025, 0, 1, RasterType}); };
    const std::vector<double> scale = {10, 20, 0}, ties = {0, 0, 0, 500, 900, 0, 2, 2, 0, 520, 860, 0},
                              matrix = {10, 0, 0, 500, 0, -20, 0, 900, 0, 0, 0, 0, 0, 0, 0, 1};
    const struct {
        const char* Name;
        uint16_t RasterType;  // 1: pixel is area, 2: point
        uint16_t Orientation;
        std::vector<double> Scale, Ties, Matrix;  // expected; empty: none
    } cases[] = {
        {"area", 1, 1, {20, 40, 0}, {0, 0, 0, 500, 900, 0, 1, 1, 0, 520, 860, 0}, {20, 0, 0, 500, 0, -40, 0, 900, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"point", 2, 1, {20, 40, 0}, {-0.25, -0.25, 0, 500, 900, 0, 0.75, 0.75, 0, 520, 860, 0},
         {20, 0, 0, 505, 0, -40, 0, 890, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"turned upright", 1, 6, {}, {}, {}},
    };
    auto doublesOf = [](const TFound& Found) {
        std::vector<double> values(Found.Value.size() / 8);
        std::memcpy(values.data(), Found.Value.data(), values.size() * 8);
        return values;
    };
    for (TEndianness order : {TEndianness::SmallEndian, TEndianness::BigEndian}) {
        const bool big = order == TEndianness::BigEndian;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(big ? "MM, " : "II, ") + c.Name);
            const TPage page{64, 48, 3, {Doubles(33550, scale), Doubles(33922, ties), Doubles(34264, matrix),
                                         geoKeys(c.RasterType), Shorts(274, {c.Orientation})}};
            const QString source = Path(QStringLiteral("src/%1-%2.tif").arg(big).arg(c.Orientation));
            {
                QDir().mkpath(Path("src"));
                QFile file(source);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                const std::string bytes = TiffFile(order, {page, page});
                file.write(bytes.data(), qint64(bytes.size()));
            }
            QString target = Path(QStringLiteral("out/%1-%2-%3.tif").arg(big).arg(c.Orientation).arg(c.RasterType));
            QDir().mkpath(Path("out"));
            ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, target), app::TScaledCopyResult::Written);
            for (int p = 0; p < 2; ++p) {
                SCOPED_TRACE("page " + std::to_string(p));
                EXPECT_TRUE(FindTag(target, p, 34735).Present);
                const struct {
                    uint16_t ID;
                    const std::vector<double>& Expected;
                } tags[] = {{33550, c.Scale}, {33922, c.Ties}, {34264, c.Matrix}};
                for (const auto& t : tags) {
                    const TFound found = FindTag(target, p, t.ID);
                    ASSERT_EQ(found.Present, !t.Expected.empty()) << t.ID;
                    if (!found.Present) continue;
                    EXPECT_EQ(found.Type, TTiffDataType::tdDouble);
                    EXPECT_EQ(doublesOf(found), t.Expected) << t.ID;
                }
            }
        }
    }
}

// A BigTIFF source's pages keep their tags as a classic one's do: its copy (a classic TIFF) has
// each page's description, colour primaries and white point, names and the software that made it.
TEST_F(CarriedTiffTagsTest, ABigTiffSourcesPagesKeepTheirTags) {
    if (!imaging_test::HaveTool("tiffcp")) GTEST_SKIP() << "no tiffcp";
    auto rationals = [](uint16_t ID, std::vector<uint32_t> Values) { return TEntry{ID, kRational, HostBytes(Values.data(), Values.size() * 4)}; };
    const TPage first{64, 48, 3, {Ascii(270, "The harbour at dawn"), Ascii(305, "Scanner 1.0"), Ascii(285, "Harbour"),
                                  rationals(318, {5, 16, 21, 64}), rationals(319, {5, 8, 11, 32, 9, 32, 5, 8, 9, 64, 1, 16})}};
    const TPage second{40, 30, 3, {Ascii(270, "The pier"), Ascii(285, "Pier")}};
    QDir().mkpath(Path("src"));
    const QString classic = Path("src/classic.tif"), source = Path("src/big.tif");
    {
        QFile file(classic);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = TiffFile(TEndianness::SmallEndian, {first, second});
        file.write(bytes.data(), qint64(bytes.size()));
    }
    ASSERT_EQ(imaging_test::CommandOutput("tiffcp -8 '" + classic.toStdString() + "' '" + source.toStdString() + "' 2>&1"), "");
    ASSERT_EQ(copytest::Contents(source).mid(2, 2), QByteArray("\x2B\x00", 2));  // BigTIFF
    QString target = Path("out/big.tif");
    QDir().mkpath(Path("out"));
    ASSERT_EQ(app::WriteScaledCopy(source, {32, 32}, target), app::TScaledCopyResult::Written);
    // Fractions as numbers: the BigTIFF writer may have stored them in other terms.
    auto numbers = [](const TFound& Found) {
        std::vector<double> values;
        for (size_t i = 0; i + 8 <= Found.Value.size(); i += 8) {
            uint32_t pair[2];
            std::memcpy(pair, Found.Value.data() + i, 8);
            values.push_back(double(pair[0]) / pair[1]);
        }
        return values;
    };
    const struct {
        int Page;
        uint16_t ID;
        std::string Text;             // ASCII
        std::vector<double> Numbers;  // RATIONAL
    } cases[] = {
        {0, 270, "The harbour at dawn", {}},
        {0, 305, "Scanner 1.0", {}},
        {0, 285, "Harbour", {}},
        {0, 318, {}, {5 / 16.0, 21 / 64.0}},
        {0, 319, {}, {5 / 8.0, 11 / 32.0, 9 / 32.0, 5 / 8.0, 9 / 64.0, 1 / 16.0}},
        {1, 270, "The pier", {}},
        {1, 285, "Pier", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.Page) + " tag " + std::to_string(c.ID));
        const TFound found = FindTag(target, c.Page, c.ID);
        ASSERT_TRUE(found.Present);
        if (c.Numbers.empty())
            EXPECT_EQ(found.Value, c.Text + '\0');
        else
            EXPECT_EQ(numbers(found), c.Numbers);
    }
}

} // namespace
