// The Photoshop codec: the corpus's documents against ImageMagick (merged picture and layer frames),
// hostile headers and lengths, PackBits, and the writer's documents read back by the reader and by
// ImageMagick.
#include "imaging/codecs/psd/iepsd.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieicc.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "corpusfiles.h"
#include "magickoracle.h"
#include "rastercodecs.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <unistd.h>

using namespace imaging;
using namespace imaging_test;

namespace {

struct PsdRead {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIEPSDLayers layers;
    bool aborted = false;
    PsdRead(const std::vector<uint8_t>& bytes, bool withLayers, const std::string& select = {}) {
        platform::TMemoryStream s(bytes);
        TestProgress p;
        params.PSD_SelectLayer = select;
        ReadPSDStream(s, &bitmap, params, p.rec, withLayers, withLayers ? &layers : nullptr);
        aborted = p.aborting;
    }
};

std::vector<uint8_t> Written(TIEBitmap& b, const TIEPSDLayers* layers, bool large = false) {
    platform::TMemoryStream s;
    TIOParamsVals params;
    params.PSD_LargeDocumentFormat = large;
    TestProgress p;
    WritePSDStream(s, params, p.rec, b, layers);
    EXPECT_FALSE(p.aborting);
    return s.Data();
}

std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, int seed) {
    auto b = std::make_unique<TIEBitmap>(w, h, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixels(x, y, TRGB{uint8_t(x * 7 + seed), uint8_t(y * 13), uint8_t((x / 4 + y / 3) * 40 + seed)});
    return b;
}

std::string SaveTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Documents made by hand: the merged picture's channels as raw rows and, with LayerIds, one layer at
// (LayerX, LayerY) whose channels (ids in that order) are packed. Samples are hashed, so that the two
// bytes of a 16-bit sample differ.
struct HandDoc {
    int mode = 3, depth = 16, channels = 3;
    int32_t w = 5, h = 4;
    std::vector<int> layerIds;
    int32_t layerX = 0, layerY = 0, layerW = 0, layerH = 0;
};

uint16_t Sample(int seed, int32_t x, int32_t y) {
    return uint16_t((uint32_t(x) * 7919u + uint32_t(y) * 104729u + uint32_t(seed + 20) * 1299709u) * 2654435761u >> 13);
}

void PutBE(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> HandRow(int seed, int32_t w, int32_t y, int depth) {
    std::vector<uint8_t> row;
    for (int32_t x = 0; x < w; ++x) PutBE(row, depth == 16 ? Sample(seed, x, y) : Sample(seed, x, y) >> 8, depth / 8);
    return row;
}

std::vector<uint8_t> HandDocument(const HandDoc& d) {
    std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE(b, d.channels, 2), PutBE(b, d.h, 4), PutBE(b, d.w, 4), PutBE(b, d.depth, 2), PutBE(b, d.mode, 2);
    PutBE(b, 0, 4), PutBE(b, 0, 4);  // colour-mode data, resources
    std::vector<uint8_t> section;
    if (!d.layerIds.empty()) {
        std::vector<uint8_t> info, data;
        PutBE(info, 1, 2);
        PutBE(info, uint32_t(d.layerY), 4), PutBE(info, uint32_t(d.layerX), 4);
        PutBE(info, uint32_t(d.layerY + d.layerH), 4), PutBE(info, uint32_t(d.layerX + d.layerW), 4);
        PutBE(info, d.layerIds.size(), 2);
        for (int id : d.layerIds) {
            std::vector<uint8_t> table, rows;
            for (int32_t y = 0; y < d.layerH; ++y) {
                const std::vector<uint8_t> row = HandRow(100 + id, d.layerW, y, d.depth);
                const std::vector<uint8_t> packed = IEPackBitsRow(row.data(), row.size());
                PutBE(table, packed.size(), 2);
                rows.insert(rows.end(), packed.begin(), packed.end());
            }
            PutBE(info, uint16_t(int16_t(id)), 2), PutBE(info, 2 + table.size() + rows.size(), 4);
            PutBE(data, 1, 2);
            data.insert(data.end(), table.begin(), table.end());
            data.insert(data.end(), rows.begin(), rows.end());
        }
        for (char c : std::string("8BIMnorm")) info.push_back(uint8_t(c));
        info.insert(info.end(), {255, 0, 0, 0});
        PutBE(info, 12, 4), PutBE(info, 0, 4), PutBE(info, 0, 4), PutBE(info, 0, 4);  // no mask, ranges, name
        info.insert(info.end(), data.begin(), data.end());
        PutBE(section, info.size(), 4);
        section.insert(section.end(), info.begin(), info.end());
        PutBE(section, 0, 4);  // global mask
    }
    PutBE(b, section.size(), 4);
    b.insert(b.end(), section.begin(), section.end());
    PutBE(b, 0, 2);  // raw rows
    for (int c = 0; c < d.channels; ++c)
        for (int32_t y = 0; y < d.h; ++y) {
            const std::vector<uint8_t> row = HandRow(c, d.w, y, d.depth);
            b.insert(b.end(), row.begin(), row.end());
        }
    return b;
}

// A document read in its own pixel format, then converted as a load converts it (with a display
// range on the picture when Black differs from White).
std::unique_ptr<TIEBitmap> NativeThenConverted(const std::vector<uint8_t>& doc, double Black = 0, double White = 0) {
    platform::TMemoryStream s(doc);
    TIOParamsVals params;
    params.IsNativePixelFormat = true;
    TestProgress p;
    auto b = std::make_unique<TIEBitmap>();
    ReadPSDStream(s, b.get(), params, p.rec, false, nullptr);
    EXPECT_FALSE(p.aborting);
    b->SetBlackValue(Black), b->SetWhiteValue(White);
    b->ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    return b;
}

bool SameAlpha(TIEBitmap& a, TIEBitmap& b) {
    if (a.HasAlphaChannel() != b.HasAlphaChannel()) return false;
    return !a.HasAlphaChannel() || SamePixels(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

TEST(PsdCorpus, EveryDocumentLoadsOrIsRefusedAndMatchesImageMagick) {
    const auto files = CorpusFiles({".psd", ".psb"});
    if (files.empty()) GTEST_SKIP() << "corpus absent";
    const bool magick = HaveTool("convert");
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> bytes = ReadFileBytes(f);
        PsdRead merged(bytes, false);
        PsdRead layered(bytes, true);  // must not crash either way
        if (merged.aborted || !magick || !MagickReadsCleanly(f)) continue;
        EXPECT_LE(MaxDifference(merged.bitmap, Magick(f, 0)), 1);
        if (layered.aborted) continue;
        if (f.ends_with("/hopper.psd")) {
            EXPECT_FALSE(layered.layers.empty());
        }
        int frame = 1;
        for (auto& l : layered.layers) {
            if (l->IsMask) continue;
            const TRgbImage ref = Magick(f, frame++);
            if (ref.Empty()) break;
            EXPECT_LE(MaxDifference(*l->Bitmap, ref), 1) << l->Name;
        }
    }
}

// The thumbnail resource of a real document decodes as ImageMagick decodes the JPEG exiftool takes out.
TEST(PsdCorpus, TheEmbeddedThumbnailMatchesItsJpeg) {
    const auto files = CorpusFiles({".psd"});
    const auto hopper = std::find_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with("/hopper.psd"); });
    if (hopper == files.end()) GTEST_SKIP() << "corpus absent";
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool or ImageMagick absent";
    PsdRead read(ReadFileBytes(*hopper), false);
    ASSERT_FALSE(read.aborted);
    ASSERT_TRUE(read.params.EXIF_Bitmap);
    const TRgbImage ref = Ppm("exiftool -b -PhotoshopThumbnail '" + *hopper + "' | convert jpg:- -depth 8 ppm:- 2>/dev/null");
    ASSERT_FALSE(ref.Empty());
    EXPECT_EQ(read.params.EXIF_Bitmap->GetWidth(), ref.w);
    EXPECT_EQ(MaxDifference(*read.params.EXIF_Bitmap, ref), 0);
}

TEST(PsdReader, HostileDocumentsAreRefused) {
    std::vector<uint8_t> good = Written(*Pattern(5, 4, 0), nullptr);
    ASSERT_FALSE(PsdRead(good, false).aborted);
    std::vector<std::vector<uint8_t>> cases;
    cases.push_back({});
    cases.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20));  // short header
    auto bad = good;
    bad[0] = 'X';
    cases.push_back(bad);  // signature
    bad = good;
    bad[14] = 0x7F;  // 2 billion rows
    cases.push_back(bad);
    bad = good;
    bad[18] = 0, bad[19] = 0, bad[20] = 0x75, bad[21] = 0x30;  // 30000 columns over a few bytes of data
    cases.push_back(bad);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(PsdRead(cases[i], true).aborted) << i;
    // Every truncation of a layered document loads or is refused, never more.
    TIEPSDLayers layers;
    layers.push_back(std::make_unique<TIELayer>());
    layers[0]->Bitmap = Pattern(3, 2, 9);
    const std::vector<uint8_t> doc = Written(*Pattern(5, 4, 0), &layers);
    for (size_t n = 0; n < doc.size(); n += 3) PsdRead(std::vector<uint8_t>(doc.begin(), doc.begin() + long(n)), true);
}

// 16-bit documents are narrowed to 8 bits while their rows are decoded: the picture must be what the
// conversion of the 16-bit picture makes, for odd widths, with alpha, with a display range (which
// the conversion maps), and in a picture that held another one of the same size.
TEST(PsdReader, SixteenBitDocumentsComeAsTheirConversion) {
    struct Case {
        const char* name;
        int mode, depth, channels;
        int32_t w;
        bool range, reused;
    };
    for (const Case c : {Case{"RGB, odd width", 3, 16, 3, 7, false, false}, Case{"RGB and alpha", 3, 16, 4, 5, false, false},
                         Case{"grey, odd width", 1, 16, 1, 9, false, false}, Case{"grey and alpha", 1, 16, 2, 3, false, false},
                         Case{"grey, display range", 1, 16, 1, 6, true, false},
                         Case{"RGB short of channels, picture reused", 3, 16, 1, 5, false, true},
                         Case{"8-bit RGB short of channels, picture reused", 3, 8, 2, 5, false, true}}) {
        SCOPED_TRACE(c.name);
        HandDoc d;
        d.mode = c.mode, d.depth = c.depth, d.channels = c.channels, d.w = c.w, d.h = 3;
        const std::vector<uint8_t> doc = HandDocument(d);
        const auto wantOwned = c.range ? NativeThenConverted(doc, 1000, 50000) : NativeThenConverted(doc);
        TIEBitmap& want = *wantOwned;
        TIEBitmap got;
        if (c.reused) {
            got.Allocate(c.w, 3, TIEPixelFormat::ie24RGB);
            got.Fill(0xFFFFFF);
        }
        if (c.range) got.SetBlackValue(1000), got.SetWhiteValue(50000);
        platform::TMemoryStream s(doc);
        TIOParamsVals params;
        TestProgress p;
        ReadPSDStream(s, &got, params, p.rec, false, nullptr);
        ASSERT_FALSE(p.aborting);
        EXPECT_EQ(got.GetPixelFormat(), TIEPixelFormat::ie24RGB);
        EXPECT_TRUE(SamePixels(got, want));
        EXPECT_TRUE(SameAlpha(got, want));
        EXPECT_EQ(got.GetWhiteValue(), want.GetWhiteValue());
    }
}

// Packed rows of a merged picture whose channels are longer than what the reader holds of them at a
// time, and a document cut inside its second channel: the rows before the cut come whole, the rest
// of that channel and the channels after it are zero.
TEST(PsdReader, PackedRowsOfLargeChannelsAndRowsThatEndEarly) {
    const int32_t w = 901, h = 200;
    TIEBitmap picture(w, h, TIEPixelFormat::ie48RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(picture.GetScanLine(y));
        for (int32_t x = 0; x < 3 * w; ++x) row[x] = Sample(x % 3, x / 3, y);
    }
    const std::vector<uint8_t> doc = Written(picture, nullptr);
    TIEBitmap want(&picture);
    want.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    PsdRead whole(doc, false);
    ASSERT_FALSE(whole.aborted);
    EXPECT_TRUE(SamePixels(whole.bitmap, want));

    PsdRead cut(std::vector<uint8_t>(doc.begin(), doc.begin() + long(doc.size() / 2)), false);
    ASSERT_FALSE(cut.aborted);
    ASSERT_EQ(cut.bitmap.GetWidth(), w);
    int32_t wholeGreenRows = 0;
    for (int32_t y = 0; y < h; ++y) {
        bool greenWhole = true, greenZero = true;
        for (int32_t x = 0; x < w; ++x) {
            const TRGB got = cut.bitmap.GetPixels(x, y), was = want.GetPixels(x, y);
            ASSERT_EQ(got.r, was.r) << x << "," << y;
            ASSERT_EQ(got.b, 0) << x << "," << y;
            ASSERT_TRUE(got.g == was.g || got.g == 0) << x << "," << y;
            greenWhole = greenWhole && got.g == was.g;
            greenZero = greenZero && got.g == 0;
        }
        if (greenWhole && wholeGreenRows == y) ++wholeGreenRows;
        else if (y > wholeGreenRows) EXPECT_TRUE(greenZero) << y;
    }
    EXPECT_GT(wholeGreenRows, 0);
    EXPECT_LT(wholeGreenRows, h);
}

// A 16-bit document with one layer whose alpha channel comes after its colours: the component's load
// (the layer read for its transparency alone) and a read of the layers give the narrowed pixels and
// the layer's alpha.
TEST(PsdLayers, SixteenBitLayerAfterItsColourChannels) {
    HandDoc d;
    d.w = 7, d.h = 5;
    d.layerIds = {0, 1, 2, -1};
    d.layerX = 2, d.layerY = 1, d.layerW = 3, d.layerH = 2;
    const std::vector<uint8_t> doc = HandDocument(d);
    HandDoc flat = d;
    flat.layerIds.clear();
    const auto wantOwned = NativeThenConverted(HandDocument(flat));
    TIEBitmap& want = *wantOwned;

    IERegisterPsdCodec();
    TRovodErIO io;
    platform::TMemoryStream s(doc);
    ASSERT_TRUE(io.LoadFromStreamPSD(s));
    TIEBitmap& target = *io.GetIEBitmap();
    EXPECT_EQ(target.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    EXPECT_TRUE(SamePixels(target, want));
    ASSERT_TRUE(target.HasAlphaChannel());
    for (int32_t y = 0; y < d.h; ++y)
        for (int32_t x = 0; x < d.w; ++x) {
            const bool in = x >= 2 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(target.GetAlphaChannel()->GetScanLine(y)[x], in ? Sample(99, x - 2, y - 1) >> 8 : 0) << x << "," << y;
        }
    IEUnregisterCodec(ieftPSD);

    PsdRead layered(doc, true);
    ASSERT_FALSE(layered.aborted);
    ASSERT_EQ(layered.layers.size(), 1u);
    TIEBitmap& layer = *layered.layers[0]->Bitmap;
    EXPECT_EQ(layer.GetPixelFormat(), TIEPixelFormat::ie24RGB);
    ASSERT_EQ(layer.GetWidth(), 3);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const TRGB c = layer.GetPixels(x, y);
            EXPECT_EQ(std::tuple(c.r, c.g, c.b, layer.GetAlphaChannel()->GetScanLine(y)[x]),
                      std::tuple(uint8_t(Sample(100, x, y) >> 8), uint8_t(Sample(101, x, y) >> 8),
                                 uint8_t(Sample(102, x, y) >> 8), uint8_t(Sample(99, x, y) >> 8)));
        }
}

// A stop asked of the thread's reads ends the layer loop at the next layer and the merged picture at
// its next band of 256 rows: the document fails as a damaged one does. Unasked, both read whole.
TEST(PsdReader, AStopAskedEndsTheLayersAndTheMergedRows) {
    TIEPSDLayers layers;
    for (int i = 0; i < 3; ++i) {
        auto l = std::make_unique<TIELayer>();
        l->Name = "layer " + std::to_string(i);
        l->Bitmap = Pattern(6, 5, 30 * i);
        layers.push_back(std::move(l));
    }
    const std::vector<uint8_t> doc = Written(*Pattern(12, 600, 3), &layers);
    for (const bool withLayers : {true, false}) {
        SCOPED_TRACE(withLayers ? "layers" : "merged picture");
        int asks = 0;
        {
            TIEDecodeStopScope stop([&asks] { return ++asks == 2; });
            PsdRead stopped(doc, withLayers);
            EXPECT_TRUE(stopped.aborted);
            EXPECT_EQ(asks, 2);
        }
        asks = 0;
        TIEDecodeStopScope goOn([&asks] { return ++asks < 0; });
        PsdRead whole(doc, withLayers);
        EXPECT_FALSE(whole.aborted);
        EXPECT_EQ(asks, 3);  // each layer, or rows 0, 256 and 512
        if (withLayers) EXPECT_EQ(whole.layers.size(), 3u);
    }
}

TEST(PsdPackBits, RunsLiteralsAndTheNoOperationByte) {
    const std::vector<uint8_t> same(300, 7);
    const std::vector<uint8_t> packed = IEPackBitsRow(same.data(), same.size());
    EXPECT_EQ(packed, (std::vector<uint8_t>{129, 7, 129, 7, uint8_t(257 - 44), 7}));
    std::vector<uint8_t> alternating(300);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = uint8_t(i & 1);
    const std::vector<uint8_t> lit = IEPackBitsRow(alternating.data(), alternating.size());
    EXPECT_EQ(lit[0], 127);
    EXPECT_EQ(lit[129], 127);
    std::vector<uint8_t> back(300);
    IEUnpackBitsRow(lit.data(), lit.size(), back.data(), back.size());
    EXPECT_EQ(back, alternating);
    // 128 is skipped; a run longer than the row stops at its end.
    const std::vector<uint8_t> odd = {128, 1, 5, 0xFD, 9};
    std::vector<uint8_t> out(3, 0xEE);
    IEUnpackBitsRow(odd.data(), odd.size(), out.data(), 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 0xEE, 0xEE}));
}

// Every run length of both kinds, each cut at every place by the row's end: exactly the bytes of
// the runs, nothing written past the row.
TEST(PsdPackBits, EveryRunLengthUnpacksExactly) {
    for (size_t n = 1; n <= 128; ++n) {
        std::vector<uint8_t> packed, want;
        packed.push_back(uint8_t(n - 1));
        for (size_t k = 0; k < n; ++k) {
            packed.push_back(uint8_t(k * 7 + n));
            want.push_back(uint8_t(k * 7 + n));
        }
        packed.push_back(uint8_t(257 - std::max<size_t>(n, 2)));
        packed.push_back(uint8_t(n));
        want.insert(want.end(), std::max<size_t>(n, 2), uint8_t(n));
        for (size_t length = 1; length <= want.size(); length += (length < 20 ? 1 : 13)) {
            std::vector<uint8_t> out(length + 24, 0xEE);
            IEUnpackBitsRow(packed.data(), packed.size(), out.data(), length);
            std::vector<uint8_t> expected(want.begin(), want.begin() + long(length));
            expected.resize(length + 24, 0xEE);
            ASSERT_EQ(out, expected) << "run " << n << ", row " << length;
        }
    }
}

TEST(PsdWriter, LayersAndPixelsReadBackHereAndInImageMagick) {
    for (bool large : {false, true}) {
        SCOPED_TRACE(large);
        TIEPSDLayers layers;
        for (int i = 0; i < 2; ++i) {
            auto l = std::make_unique<TIELayer>();
            l->Name = "layer " + std::to_string(i);
            l->PosX = 2 * i, l->PosY = i;
            l->Opacity = i == 0 ? 1 : 0.5;
            l->Visible = i == 0;
            l->Bitmap = Pattern(6 + i, 5, 30 * i);
            layers.push_back(std::move(l));
        }
        auto mask = std::make_unique<TIELayer>();
        mask->IsMask = true;
        mask->Bitmap = std::make_unique<TIEBitmap>(3, 3, TIEPixelFormat::ie8g);
        mask->Bitmap->Fill(200);
        layers.insert(layers.begin() + 1, std::move(mask));
        auto merged = Pattern(12, 7, 3);
        const std::vector<uint8_t> doc = Written(*merged, &layers, large);

        PsdRead mine(doc, true);
        ASSERT_FALSE(mine.aborted);
        ASSERT_EQ(mine.layers.size(), 3u);
        EXPECT_TRUE(SamePixels(*mine.layers[0]->Bitmap, *layers[0]->Bitmap));
        EXPECT_TRUE(mine.layers[1]->IsMask);
        EXPECT_EQ(mine.layers[1]->Bitmap->GetPixels(1, 1).r, 200);
        EXPECT_TRUE(SamePixels(*mine.layers[2]->Bitmap, *layers[2]->Bitmap));
        EXPECT_EQ(mine.layers[2]->Name, "layer 1");
        EXPECT_EQ(mine.layers[2]->PosX, 2);
        EXPECT_FALSE(mine.layers[2]->Visible);
        EXPECT_NEAR(mine.layers[2]->Opacity, 0.5, 0.01);
        PsdRead flat(doc, false);
        EXPECT_TRUE(SamePixels(flat.bitmap, *merged));

        if (!HaveTool("convert")) continue;
        const std::string path = SaveTemp(doc, large ? "glimmer_psd_test.psb" : "glimmer_psd_test.psd");
        EXPECT_EQ(MaxDifference(*merged, Magick(path, 0)), 0);
        EXPECT_EQ(MaxDifference(*layers[0]->Bitmap, Magick(path, 1)), 0);
        EXPECT_EQ(MaxDifference(*layers[2]->Bitmap, Magick(path, 2)), 0);
        std::filesystem::remove(path);
    }
}

TEST(PsdWriter, FormatsReadBack) {
    // 1-bit keeps its bits (10 pixels wide), grey, 16-bit colour and CMYK come back as they went.
    TIEBitmap bits(10, 3, TIEPixelFormat::ie1g);
    bits.Fill(0);
    for (int x = 0; x < 10; x += 3) bits.SetPixels(x, 1, TRGB{255, 255, 255});
    PsdRead r1(Written(bits, nullptr), false);
    ASSERT_FALSE(r1.aborted);
    EXPECT_EQ(r1.bitmap.GetPixelFormat(), TIEPixelFormat::ie1g);
    EXPECT_TRUE(SamePixels(r1.bitmap, bits));
    for (TIEPixelFormat pf : {TIEPixelFormat::ie8g, TIEPixelFormat::ie48RGB, TIEPixelFormat::ieCMYK}) {
        auto b = Pattern(9, 4, 1);
        b->ConvertToPixelFormat(pf);
        PsdRead r(Written(*b, nullptr), false);
        ASSERT_FALSE(r.aborted);
        auto want = Pattern(9, 4, 1);
        want->ConvertToPixelFormat(pf);
        want->ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
        EXPECT_TRUE(SamePixels(r.bitmap, *want)) << int(pf);
    }
}

TEST(PsdWriter, PaletteIndex255StaysOpaqueUnlessTransparent) {
    TIEBitmap pal(4, 1, TIEPixelFormat::ie8p);
    for (int i = 0; i < 256; ++i) pal.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), 0});
    uint8_t* row = pal.GetScanLine(0);
    row[0] = 255, row[1] = 3, row[2] = 255, row[3] = 0;
    PsdRead opaque(Written(pal, nullptr), false);
    ASSERT_FALSE(opaque.aborted);
    EXPECT_FALSE(opaque.bitmap.HasAlphaChannel() && !opaque.bitmap.GetAlphaChannel()->GetFull());
    // With index 3 transparent, the reader gets back alpha 0 exactly there.
    pal.GetAlphaChannel()->GetScanLine(0)[1] = 0;
    pal.GetAlphaChannel()->SetFull(false);
    PsdRead transparent(Written(pal, nullptr), false);
    ASSERT_TRUE(transparent.bitmap.HasAlphaChannel());
    TIEBitmap* a = transparent.bitmap.GetAlphaChannel();
    EXPECT_EQ(a->GetScanLine(0)[0], 255);
    EXPECT_EQ(a->GetScanLine(0)[1], 0);
}

std::vector<uint8_t> WrittenWith(TIEBitmap& b, TIOParamsVals& params, const TIEPSDLayers* layers) {
    platform::TMemoryStream s;
    TestProgress p;
    WritePSDStream(s, params, p.rec, b, layers);
    EXPECT_FALSE(p.aborting);
    return s.Data();
}

TRgbImage RgbOf(TIEBitmap& b) {
    TRgbImage img;
    img.w = b.GetWidth(), img.h = b.GetHeight();
    for (int32_t y = 0; y < img.h; ++y)
        for (int32_t x = 0; x < img.w; ++x) {
            const TRGB c = b.GetPixels(x, y);
            img.rgb.insert(img.rgb.end(), {c.r, c.g, c.b});
        }
    return img;
}

// The merged picture's channels of a document as the writer lays it out (4-byte section lengths,
// packed rows), each as its samples row after row; 16-bit samples high byte first.
std::vector<std::vector<uint8_t>> MergedChannels(const std::vector<uint8_t>& doc) {
    auto at = [&](size_t i, int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | doc.at(i + size_t(k));
        return size_t(v);
    };
    const size_t channels = at(12, 2), h = at(14, 4), rowBytes = at(18, 4) * at(22, 2) / 8;
    size_t pos = 26;
    for (int section = 0; section < 3; ++section) pos += 4 + at(pos, 4);  // mode data, resources, layers
    EXPECT_EQ(at(pos, 2), 1u);
    pos += 2;
    std::vector<size_t> counts(channels * h);
    for (size_t& n : counts) n = at(pos, 2), pos += 2;
    std::vector<std::vector<uint8_t>> out(channels, std::vector<uint8_t>(rowBytes * h));
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_LE(pos + counts[i], doc.size());
        if (pos + counts[i] > doc.size()) return {};
        IEUnpackBitsRow(doc.data() + pos, counts[i], out[i / h].data() + (i % h) * rowBytes, rowBytes);
        pos += counts[i];
    }
    return out;
}

// A partly transparent pixel's colour in an RGB picture is stored laid over white, as other readers
// take it (they divide the white back out), and the reader takes it back out; a grey picture's is
// stored as it is, as they take that. Wholly transparent and opaque pixels keep their colours. Blending keeps less of a colour the fainter its pixel: what comes back is
// within the rounding of the blend, a step at 16 bits.
TEST(PsdWriter, PartlyTransparentColoursAreStoredOverWhite) {
    const uint8_t alphas[] = {0, 1, 64, 128, 225, 253, 255};
    const TRGB colours[] = {{255, 0, 0}, {0, 0, 0}, {255, 255, 255}, {17, 130, 201}, {90, 90, 90}};
    const struct {
        const char* name;
        TIEPixelFormat pf;
        bool grey;
        int depth, channels;
        bool overWhite;
    } cases[] = {
        {"RGB", TIEPixelFormat::ie24RGB, false, 8, 4, true},
        {"16-bit RGB", TIEPixelFormat::ie48RGB, false, 16, 4, true},
        {"grey", TIEPixelFormat::ie24RGB, true, 8, 2, false},
    };
    const bool magick = HaveTool("convert");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap want(7, 5, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                const TRGB k = colours[y];
                want.SetPixels(x, y, c.grey ? TRGB{k.g, k.g, k.g} : k);
                want.SetAlpha(x, y, alphas[x]);
            }
        want.GetAlphaChannel()->SetFull(false);
        TIEBitmap b;
        b.Assign(&want);
        b.ConvertToPixelFormat(c.pf);
        TIOParamsVals params;
        params.SamplesPerPixel = c.grey ? 2 : 4;
        const std::vector<uint8_t> doc = WrittenWith(b, params, nullptr);
        ASSERT_EQ(doc[12] << 8 | doc[13], c.channels);
        const std::vector<std::vector<uint8_t>> stored = MergedChannels(doc);
        ASSERT_EQ(stored.size(), size_t(c.channels));
        const int bytes = c.depth / 8;
        const double white = c.depth == 16 ? 65535 : 255;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                const TRGB k = want.GetPixels(x, y);
                const double a = alphas[x] / 255.0;
                for (int ch = 0; ch < c.channels - 1; ++ch) {
                    const uint8_t* p = stored[size_t(ch)].data() + size_t((y * 7 + x) * bytes);
                    const int sample = bytes == 2 ? p[0] << 8 | p[1] : p[0];
                    const double colour = (ch == 0 ? k.r : ch == 1 ? k.g : k.b) / 255.0 * white;
                    const double blend = alphas[x] == 0 || !c.overWhite ? colour : colour * a + white * (1 - a);
                    EXPECT_LE(std::abs(sample - blend), 0.5 + 1e-9) << x << "," << y << " channel " << ch;
                }
                EXPECT_EQ(stored.back()[size_t((y * 7 + x) * bytes)], alphas[x]);
            }

        PsdRead r(doc, false);
        ASSERT_FALSE(r.aborted);
        ASSERT_TRUE(r.bitmap.HasAlphaChannel());
        const TRgbImage theirs = magick ? Magick(SaveTemp(doc, "glimmer_psd_over_white.psd"), 0) : TRgbImage{};
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                const TRGB k = want.GetPixels(x, y), got = r.bitmap.GetPixels(x, y);
                const int a = alphas[x];
                const int tolerance = a == 0 || a == 255 || !c.overWhite ? 0 : c.depth == 16 ? 1 : 1 + 127 / a;
                EXPECT_EQ(r.bitmap.GetAlpha(x, y), alphas[x]);
                for (auto [g, e] : {std::pair(got.r, k.r), std::pair(got.g, k.g), std::pair(got.b, k.b)})
                    EXPECT_LE(std::abs(g - e), tolerance);
                if (theirs.Empty() || alphas[x] == 0) continue;  // ImageMagick's colour where nothing shows is its own
                const uint8_t* t = theirs.rgb.data() + size_t(y * 7 + x) * 3;
                for (auto [g, e] : {std::pair(t[0], k.r), std::pair(t[1], k.g), std::pair(t[2], k.b)})
                    EXPECT_LE(std::abs(g - e), tolerance) << "ImageMagick";
            }
    }
    if (magick) std::filesystem::remove(std::filesystem::temp_directory_path() / "glimmer_psd_over_white.psd");
}

// A 4 x 4 grey document with transparency, its samples as they are (raw rows): 72 bytes.
std::vector<uint8_t> GreyAlphaDocument(const uint8_t (&Grey)[16], const uint8_t (&Alpha)[16]) {
    std::vector<uint8_t> d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 8, 0, 1};
    d.insert(d.end(), 12, 0);  // no colour-mode data, resources or layers
    d.insert(d.end(), {0, 0});
    d.insert(d.end(), Grey, Grey + 16);
    d.insert(d.end(), Alpha, Alpha + 16);
    return d;
}

// A grey document's partly transparent pixels come back as they were when the library writes what
// it read and reads that again, whether it is written with the parameters it was read with or with
// fresh ones, as an RGB document is.
TEST(PsdWriter, WhatWasReadWritesAndReadsBackUnchanged) {
    const uint8_t grey[16] = {0, 1, 2, 77, 128, 200, 254, 255, 13, 140, 99, 250, 3, 66, 180, 31};
    const uint8_t alpha[16] = {1, 2, 3, 7, 64, 100, 128, 191, 200, 254, 255, 0, 33, 5, 17, 240};
    const std::vector<uint8_t> source = GreyAlphaDocument(grey, alpha);
    ASSERT_EQ(source.size(), 72u);
    PsdRead first(source, false);
    ASSERT_FALSE(first.aborted);
    ASSERT_TRUE(first.bitmap.HasAlphaChannel());
    for (bool readParams : {true, false}) {
        SCOPED_TRACE(readParams ? "the read's parameters" : "fresh parameters");
        TIOParamsVals params;
        if (readParams) params.Assign(first.params);
        const std::vector<uint8_t> doc = WrittenWith(first.bitmap, params, nullptr);
        PsdRead again(doc, false);
        ASSERT_FALSE(again.aborted);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const TRGB want = first.bitmap.GetPixels(x, y), got = again.bitmap.GetPixels(x, y);
                EXPECT_EQ(int(got.g), int(want.g)) << x << "," << y << " alpha " << int(alpha[y * 4 + x]);
                EXPECT_EQ(again.bitmap.GetAlpha(x, y), first.bitmap.GetAlpha(x, y));
            }
    }
}

bool HasResource(const std::vector<uint8_t>& doc, int id) {
    const uint8_t tag[6] = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id)};
    return std::search(doc.begin(), doc.end(), tag, tag + 6) != doc.end();
}

// The merged picture's transparency goes in as the channel after the colours, and a grey document
// asked for (one or two samples, as the reader reports grey) is written grey when the pixels are.
TEST(PsdWriter, TransparencyAndGreyAsThePictureAndParametersHaveThem) {
    const struct {
        const char* name;
        TIEPixelFormat pf;
        bool grey;         // every pixel grey
        int alpha;         // -1: no alpha channel; else the alpha of the right half
        int32_t samples;   // SamplesPerPixel asked for
        int channels, mode, depth;
    } cases[] = {
        {"colour, see-through", TIEPixelFormat::ie24RGB, false, 0, 3, 4, 3, 8},
        {"colour, half see-through", TIEPixelFormat::ie24RGB, false, 128, 4, 4, 3, 8},
        {"colour, opaque alpha channel", TIEPixelFormat::ie24RGB, false, 255, 4, 3, 3, 8},
        {"16-bit colour, see-through", TIEPixelFormat::ie48RGB, false, 0, 3, 4, 3, 16},
        {"grey asked, grey pixels", TIEPixelFormat::ie24RGB, true, -1, 1, 1, 1, 8},
        {"grey asked, grey see-through", TIEPixelFormat::ie24RGB, true, 0, 2, 2, 1, 8},
        {"grey asked, colour pixels", TIEPixelFormat::ie24RGB, false, -1, 1, 3, 3, 8},
        {"colour asked, grey pixels", TIEPixelFormat::ie24RGB, true, -1, 3, 3, 3, 8},
        {"grey picture, see-through", TIEPixelFormat::ie8g, true, 0, 3, 2, 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b(12, 6, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 12; ++x) {
                const uint8_t v = uint8_t(x * 20 + y);
                b.SetPixels(x, y, c.grey ? TRGB{v, v, v} : TRGB{v, uint8_t(y * 30), 90});
                if (c.alpha >= 0) b.SetAlpha(x, y, x < 6 ? 255 : uint8_t(c.alpha));
            }
        if (c.alpha >= 0) b.GetAlphaChannel()->SetFull(c.alpha == 255);
        TIEBitmap want;
        want.Assign(&b);
        b.ConvertToPixelFormat(c.pf);
        TIOParamsVals params;
        params.SamplesPerPixel = c.samples;
        const std::vector<uint8_t> doc = WrittenWith(b, params, nullptr);
        ASSERT_GE(doc.size(), 26u);
        EXPECT_EQ(doc[12] << 8 | doc[13], c.channels);
        EXPECT_EQ(doc[22] << 8 | doc[23], c.depth);
        EXPECT_EQ(doc[24] << 8 | doc[25], c.mode);

        PsdRead r(doc, false);
        ASSERT_FALSE(r.aborted);
        // Half see-through colours come back from their blend with white, within a step.
        const bool partly = c.alpha > 0 && c.alpha < 255;
        EXPECT_LE(MaxDifference(r.bitmap, RgbOf(want)), partly ? 1 : 0);
        const bool seeThrough = c.alpha >= 0 && c.alpha < 255;
        ASSERT_EQ(r.bitmap.HasAlphaChannel(), seeThrough);
        if (seeThrough) {
            EXPECT_EQ(r.bitmap.GetAlpha(2, 3), 255);
            EXPECT_EQ(r.bitmap.GetAlpha(9, 3), c.alpha);
        }
        if (!HaveTool("identify")) continue;
        const std::string path = SaveTemp(doc, "glimmer_psd_alpha_test.psd");
        // The merged picture, which a transparent one's single layer follows.
        EXPECT_EQ(CommandOutput("identify -format '%A' '" + path + "[0]' 2>/dev/null"), seeThrough ? "True" : "False");
        std::filesystem::remove(path);
    }
}

TEST(PsdThumbnail, TheSmallPictureTravelsAndServesThumbnailLoads) {
    auto picture = Pattern(40, 30, 1);
    TIOParamsVals params;
    params.EXIF_Bitmap = std::make_unique<TIEBitmap>(8, 6, TIEPixelFormat::ie24RGB);
    params.EXIF_Bitmap->Fill(0x3060C0);
    const std::vector<uint8_t> doc = WrittenWith(*picture, params, nullptr);
    ASSERT_TRUE(HasResource(doc, 1036));

    PsdRead full(doc, false);
    ASSERT_FALSE(full.aborted);
    EXPECT_TRUE(SamePixels(full.bitmap, *picture));
    ASSERT_TRUE(full.params.EXIF_Bitmap);
    ASSERT_EQ(full.params.EXIF_Bitmap->GetWidth(), 8);
    const TRGB c = full.params.EXIF_Bitmap->GetPixels(4, 3);  // JPEG: close, not exact
    EXPECT_NEAR(c.r, 0xC0, 4);
    EXPECT_NEAR(c.g, 0x60, 4);
    EXPECT_NEAR(c.b, 0x30, 4);

    // Asked for a thumbnail, the reader hands over the small picture and skips the document's pixels.
    TRovodErIO io;
    io.Params().SetGetThumbnail(true);
    platform::TMemoryStream s(doc);
    IERegisterPsdCodec();
    ASSERT_TRUE(io.LoadFromStreamPSD(s));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 8);
    EXPECT_EQ(io.Params().OriginalWidth, 40);
    IEUnregisterCodec(ieftPSD);
}

TEST(PsdLayers, OneLayerGivesItsTransparencyToThePicture) {
    auto picture = Pattern(100, 100, 2);
    TIEPSDLayers one;
    one.push_back(std::make_unique<TIELayer>());
    one[0]->PosX = 10, one[0]->PosY = 20;
    one[0]->Bitmap = Pattern(30, 40, 3);
    TIEBitmap* alpha = one[0]->Bitmap->GetAlphaChannel();
    alpha->GetScanLine(5)[7] = 128;  // layer pixel (7, 5): picture pixel (17, 25)
    alpha->SetFull(false);
    TIEPSDLayers two;
    for (int i = 0; i < 2; ++i) {
        two.push_back(std::make_unique<TIELayer>());
        two[size_t(i)]->Bitmap = Pattern(30, 40, 4 + i);
    }
    const std::vector<uint8_t> oneDoc = Written(*picture, &one), twoDoc = Written(*picture, &two);

    // Without LoadLayers a list still receives the layer of a one-layer document, and only that one.
    TIOParamsVals params;
    for (const auto& [doc, expected] : {std::pair{&oneDoc, size_t(1)}, std::pair{&twoDoc, size_t(0)}}) {
        platform::TMemoryStream s(*doc);
        TIEBitmap merged;
        TIEPSDLayers layers;
        TestProgress p;
        ReadPSDStream(s, &merged, params, p.rec, false, &layers);
        EXPECT_FALSE(p.aborting);
        EXPECT_EQ(layers.size(), expected);
        EXPECT_TRUE(SamePixels(merged, *picture));

        // Taking the transparency alone: the same picture and the same layer place, size and alpha,
        // the colours not decoded.
        s.SetPosition(0);
        TIEBitmap merged2;
        TIEPSDLayers sized;
        ReadPSDStream(s, &merged2, params, p.rec, false, &sized, true);
        EXPECT_FALSE(p.aborting);
        EXPECT_TRUE(SamePixels(merged2, *picture));
        ASSERT_EQ(sized.size(), expected);
        if (expected == 0) continue;
        const TIELayer &full = *layers[0], &lean = *sized[0];
        EXPECT_EQ(lean.Bitmap->GetPixelFormat(), TIEPixelFormat::ie1g);
        EXPECT_EQ(std::tuple(lean.PosX, lean.PosY, lean.Bitmap->GetWidth(), lean.Bitmap->GetHeight()),
                  std::tuple(full.PosX, full.PosY, full.Bitmap->GetWidth(), full.Bitmap->GetHeight()));
        ASSERT_TRUE(lean.Bitmap->HasAlphaChannel() && full.Bitmap->HasAlphaChannel());
        EXPECT_TRUE(SamePixels(*lean.Bitmap->GetAlphaChannel(), *full.Bitmap->GetAlphaChannel()));
    }

    IERegisterPsdCodec();
    TRovodErIO io;
    platform::TMemoryStream s(oneDoc);
    ASSERT_TRUE(io.LoadFromStreamPSD(s));
    TIEBitmap& target = *io.GetIEBitmap();
    EXPECT_TRUE(SamePixels(target, *picture));
    ASSERT_TRUE(target.HasAlphaChannel());
    TIEBitmap* a = target.GetAlphaChannel();
    struct Case {
        int32_t x, y;
        uint8_t alpha;
    };
    for (const Case c : {Case{9, 20, 0}, Case{10, 20, 255}, Case{39, 59, 255}, Case{40, 59, 0}, Case{10, 60, 0},
                         Case{10, 19, 0}, Case{17, 25, 128}, Case{0, 0, 0}, Case{99, 99, 0}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(a->GetScanLine(c.y)[c.x], c.alpha);
    }

    // A thumbnail load takes no layer transparency; a document of several layers gives its merged
    // picture, also when layers are asked for (no view here takes them).
    io.Params().SetGetThumbnail(true);
    s.SetPosition(0);
    ASSERT_TRUE(io.LoadFromStreamPSD(s));
    EXPECT_FALSE(target.HasAlphaChannel() && !target.GetAlphaChannel()->GetFull());
    io.Params().SetGetThumbnail(false);
    io.Params().PSD_LoadLayers = true;
    platform::TMemoryStream t(twoDoc);
    target.Fill(0);
    ASSERT_TRUE(io.LoadFromStreamPSD(t));
    EXPECT_TRUE(SamePixels(target, *picture));
    IEUnregisterCodec(ieftPSD);
}

// A layer that only lends its transparency to the picture is read where it lies inside the document
// only: its channel lengths alone would allow gigapixels around a document of one pixel. Wherever
// it lies, the picture's alpha is what the whole layer gives, from a layer bitmap no larger than
// the document (one pixel, outside too, for a layer wholly outside).
TEST(PsdLayers, ALayerLendingItsTransparencyIsReadInsideTheDocumentOnly) {
    struct Case {
        const char* name;
        int32_t x, y, w, h;
    };
    const Case cases[] = {
        {"inside", 1, 1, 2, 2},
        {"over the top left corner", -2, -1, 4, 3},
        {"over the bottom right corner", 3, 2, 5, 4},
        {"around the document", -3, -2, 11, 9},
        {"beyond the right edge", 6, 0, 3, 2},
        {"above", 0, -5, 3, 2},
    };
    for (const int depth : {8, 16})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (depth == 16 ? ", 16-bit" : ", 8-bit"));
            HandDoc d;
            d.mode = 3, d.depth = depth, d.channels = 3, d.w = 5, d.h = 4;
            d.layerIds = {0, 1, 2, -1};
            d.layerX = c.x, d.layerY = c.y, d.layerW = c.w, d.layerH = c.h;
            const std::vector<uint8_t> doc = HandDocument(d);
            TIEPSDLayers whole, lent;
            for (const bool transparencyOnly : {false, true}) {
                platform::TMemoryStream s(doc);
                TIOParamsVals params;
                TIEBitmap merged;
                TestProgress p;
                ReadPSDStream(s, &merged, params, p.rec, false, transparencyOnly ? &lent : &whole, transparencyOnly);
                ASSERT_FALSE(p.aborting);
            }
            ASSERT_EQ(whole.size(), 1u);
            ASSERT_EQ(lent.size(), 1u);
            EXPECT_LE(lent[0]->Bitmap->GetWidth(), d.w);
            EXPECT_LE(lent[0]->Bitmap->GetHeight(), d.h);
            TIEBitmap fromWhole(d.w, d.h, TIEPixelFormat::ie24RGB), fromLent(d.w, d.h, TIEPixelFormat::ie24RGB);
            IEPSDLayerAlphaToBitmap(*whole[0], fromWhole);
            IEPSDLayerAlphaToBitmap(*lent[0], fromLent);
            EXPECT_TRUE(SamePixels(*fromWhole.GetAlphaChannel(), *fromLent.GetAlphaChannel()));
            EXPECT_EQ(fromWhole.GetAlphaChannel()->GetFull(), fromLent.GetAlphaChannel()->GetFull());
        }
}

TEST(PsdColour, TheEmbeddedProfileConvertsLayersAndPictureAlike) {
    auto picture = Pattern(16, 8, 6);
    TIOParamsVals params;
    params.InputICCProfile()->Assign_AdobeRGB1998();
    TIEPSDLayers layers;
    layers.push_back(std::make_unique<TIELayer>());
    layers[0]->Bitmap = std::make_unique<TIEBitmap>(picture.get());
    const std::vector<uint8_t> doc = WrittenWith(*picture, params, &layers);
    ASSERT_TRUE(HasResource(doc, 1039));

    // What the profile makes of the pixels.
    TIEBitmap expected(picture.get());
    TIEICC adobe, srgb;
    adobe.Assign_AdobeRGB1998();
    srgb.Assign_sRGBProfile();
    ASSERT_TRUE(adobe.ConvertBitmap(&expected, TIEPixelFormat::ie24RGB, &srgb));
    ASSERT_FALSE(SamePixels(expected, *picture));

    struct Settings {
        bool cms;
        bool native;
    };
    auto* settings = GlobalSettingsInstance();
    const bool keep = settings->EnableCMS;
    for (const Settings c : {Settings{true, false}, Settings{false, false}, Settings{true, true}}) {
        SCOPED_TRACE(std::to_string(c.cms) + std::to_string(c.native));
        settings->EnableCMS = c.cms;
        TIOParamsVals read;
        read.IsNativePixelFormat = c.native;
        TIEBitmap merged;
        TIEPSDLayers back;
        platform::TMemoryStream s(doc);
        TestProgress p;
        ReadPSDStream(s, &merged, read, p.rec, false, &back);
        ASSERT_FALSE(p.aborting);
        ASSERT_EQ(back.size(), 1u);
        const bool converted = c.cms && !c.native;
        EXPECT_TRUE(SamePixels(merged, converted ? expected : *picture));
        EXPECT_TRUE(SamePixels(*back[0]->Bitmap, converted ? expected : *picture));
        EXPECT_EQ(read.InputICCProfile()->IsApplied(), converted);
        EXPECT_EQ(merged.ColorProfile().RawLength() > 0, c.native);
        // Pixels already converted are saved without the profile that no longer describes them.
        EXPECT_EQ(HasResource(WrittenWith(merged, read, nullptr), 1039), !converted);
    }
    settings->EnableCMS = keep;
}

// Horizontal and vertical resolution travel apart, through the codec and through a load by name.
class PsdLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { IELibraryStartup(); }
    static void TearDownTestSuite() { IELibraryShutdown(); }
};

TEST_F(PsdLibrary, BothResolutionsReadBack) {
    auto picture = Pattern(6, 4, 2);
    TIOParamsVals params;
    params.SetDpiX(72);
    params.SetDpiY(150);
    const std::vector<uint8_t> doc = WrittenWith(*picture, params, nullptr);
    PsdRead r(doc, false);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.DpiX(), 72);
    EXPECT_EQ(r.params.DpiY(), 150);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("glimmer-psd-dpi-" + std::to_string(::getpid()) + ".psd")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(doc.data()), std::streamsize(doc.size()));
    TRovodErIO io;
    EXPECT_TRUE(io.LoadFromFile(path));
    EXPECT_EQ(io.Params().DpiX(), 72);
    EXPECT_EQ(io.Params().DpiY(), 150);
    std::filesystem::remove(path);
}

// The I/O component's Photoshop and HD Photo members over the codec rows, as the library start-up
// registers them.
class PsdHdpMembers : public ::testing::Test {
protected:
    void SetUp() override {
        IERegisterPsdCodec();
        IERegisterHDPhotoCodec();
    }
    void TearDown() override {
        IEUnregisterCodec(ieftPSD);
        IEUnregisterCodec(ieftHDP);
    }
};

TEST_F(PsdHdpMembers, LoadAndSaveThroughTheComponent) {
    auto picture = Pattern(20, 9, 5);
    TRovodErIO io;
    io.GetIEBitmap()->Assign(picture.get());
    const std::string psb = (std::filesystem::temp_directory_path() / "glimmer_members_test.PSB").string();
    io.SaveToFilePSD(psb);
    ASSERT_FALSE(io.GetAborting());
    const std::vector<uint8_t> bytes = ReadFileBytes(psb);
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(bytes[5], 2);  // the large-document form, chosen by the name
    TRovodErIO back;
    ASSERT_TRUE(back.LoadFromFilePSD(psb));
    EXPECT_TRUE(SamePixels(*back.GetIEBitmap(), *picture));
    EXPECT_EQ(back.Params().FileType, ieftPSD);
    std::filesystem::remove(psb);

    platform::TMemoryStream jxr;
    io.Params().HDP_Lossless = true;
    io.SaveToStreamHDP(jxr);
    ASSERT_FALSE(io.GetAborting());
    jxr.SetPosition(0);
    TRovodErIO hdp;
    ASSERT_TRUE(hdp.LoadFromStreamHDP(jxr));
    EXPECT_TRUE(SamePixels(*hdp.GetIEBitmap(), *picture));

    // Bytes that are neither: both members fail.
    platform::TMemoryStream junk(std::vector<uint8_t>(100, 7));
    TRovodErIO bad;
    EXPECT_FALSE(bad.LoadFromStreamPSD(junk));
    junk.SetPosition(0);
    EXPECT_FALSE(bad.LoadFromStreamHDP(junk));
}

// Saves hand the picture over in its own pixel format: Photoshop takes every one, HD Photo every one
// its encoder codes and the others as 24-bit colour.
TEST_F(PsdHdpMembers, SavesKeepThePicturesOwnFormat) {
    struct Case {
        int32_t type;
        TIEPixelFormat saved, read;
    };
    for (const Case c : {Case{ieftPSD, TIEPixelFormat::ie16g, TIEPixelFormat::ie16g},
                         Case{ieftPSD, TIEPixelFormat::ieCMYK, TIEPixelFormat::ieCMYK},
                         Case{ieftHDP, TIEPixelFormat::ie16g, TIEPixelFormat::ie16g},
                         Case{ieftHDP, TIEPixelFormat::ie8p, TIEPixelFormat::ie24RGB}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(int(c.saved)));
        TRovodErIO io;
        io.GetIEBitmap()->Assign(Pattern(12, 7, 3).get());
        io.GetIEBitmap()->ConvertToPixelFormat(c.saved);
        io.Params().HDP_Lossless = true;
        TIEBitmap original(io.GetIEBitmap());
        platform::TMemoryStream s;
        io.SaveToStream(s, c.type);
        ASSERT_FALSE(io.GetAborting());
        s.SetPosition(0);
        TRovodErIO back;
        back.SetNativePixelFormat(true);
        ASSERT_TRUE(c.type == ieftPSD ? back.LoadFromStreamPSD(s) : back.LoadFromStreamHDP(s));
        EXPECT_EQ(back.GetIEBitmap()->GetPixelFormat(), c.read);
        if (c.read == c.saved) EXPECT_TRUE(SamePixels(*back.GetIEBitmap(), original));
    }
}

// In the background the members run on their own thread and report when they are done.
TEST_F(PsdHdpMembers, MembersRunInTheBackground) {
    int argc = 0;
    std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(argc, nullptr);
    auto picture = Pattern(20, 9, 5);
    platform::TMemoryStream s;
    TIEBitmap source(picture.get()), target;
    auto writer = TRovodErIO::CreateFromBitmap(&source);
    writer->SetAsyncMode(true);
    writer->SaveToStreamPSD(s);
    writer->WaitThreads(false);
    ASSERT_FALSE(writer->GetAborting());
    s.SetPosition(0);
    auto reader = TRovodErIO::CreateFromBitmap(&target);
    reader->SetAsyncMode(true);
    EXPECT_TRUE(reader->LoadFromStreamPSD(s));
    reader->WaitThreads(false);
    EXPECT_FALSE(reader->GetAborting());
    EXPECT_TRUE(SamePixels(target, *picture));
}

} // namespace
