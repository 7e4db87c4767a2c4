/*
 * Turns the raw bytes of a TIFF into a filled reader context that decoders can use directly.
 * ReadFileBytes supplies the bytes, and LoadTIFFTestPage picks the byte order, walks the entries
 * of the first directory and stores each known tag in the matching context field. Only then does
 * it move the bytes into a memory stream owned by the page and point the context at it. Tags that
 * are absent leave the context's defaults, apart from the rows per strip, which are adjusted at
 * the end.
 */
#pragma once
// Test scaffolding for the TIFF decoders: the first page of a small classic TIFF file read into a reader
// context by a minimal directory walk of its own (the structure tags only), so that the strip, tile and
// sample decoders can be run on files written by other programs without the reader.
#include "imaging/codecs/tiff/tiffcontext.h"
#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace imaging_test {

// Context holds a plain pointer to Stream, so the page must outlive any decoding done with it.
// Stream is declared first and is therefore destroyed last.
struct TTIFFTestPage {
    std::unique_ptr<platform::TMemoryStream> Stream;
    std::unique_ptr<imaging::TTIFFReaderContext> Context = std::make_unique<imaging::TTIFFReaderContext>();
};

// A file that cannot be opened gives an empty vector, which LoadTIFFTestPage rejects as too short.
inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// False when the bytes are not a classic TIFF whose first directory lies inside them.
inline bool LoadTIFFTestPage(std::vector<uint8_t> Bytes, TTIFFTestPage& Page) {
    using namespace imaging;
    const auto& d = Bytes;
    if (d.size() < 8 || (d[0] != 'I' && d[0] != 'M')) return false;
    const bool big = d[0] == 'M';
    // Reads outside the data give 0 instead of failing, so a truncated directory yields zero tags
    // and values.
    auto u16 = [&](size_t p) -> uint32_t { return p + 2 <= d.size() ? IESwapWordIf(IELoadAt<uint16_t>(&d[p], 0), big) : 0; };
    auto u32 = [&](size_t p) -> uint32_t { return p + 4 <= d.size() ? IESwapDWordIf(IELoadAt<uint32_t>(&d[p], 0), big) : 0; };
    const size_t ifd = u32(4);
    if (ifd + 2 > d.size()) return false;
    TTIFFReaderContext& c = *Page.Context;
    c.LittleEndian = !big;
    std::vector<uint8_t> colormapRaw;
    const uint32_t n = u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t{i};
        const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : 1;
        // Values of at most four bytes sit in the entry itself, larger ones at the offset stored
        // there: two SHORTs (4 bytes) are inline, three (6 bytes) are not.
        const size_t at = size * count <= 4 ? e + 8 : u32(e + 8);
        auto value = [&](uint32_t k) -> int64_t {
            return type == 3 ? u16(at + 2 * k) : type == 4 ? u32(at + 4 * k) : (at + k < d.size() ? d[at + k] : 0);
        };
        std::vector<int64_t> values;
        for (uint32_t k = 0; k < count && k < 100000; ++k) values.push_back(value(k));
        if (values.empty()) continue;
        switch (tag) {
        case 256: c.ImageWidth = static_cast<int32_t>(values[0]); break;
        case 257: c.ImageHeight = static_cast<int32_t>(values[0]); break;
        case 258: c.BitsPerSample = static_cast<int32_t>(values.back()); break;
        case 259: c.Compression = static_cast<uint16_t>(values[0]); break;
        case 262: c.PhotometricInterpretation = static_cast<uint16_t>(values[0]); break;
        case 266: c.FillOrder = values[0] == 2 ? 2 : 1; break;
        case 273: c.StripOffsets = values; break;
        case 277: c.SamplesPerPixel = static_cast<int32_t>(values[0]); break;
        case 278: c.RowsPerStrip = static_cast<int32_t>(values[0]); break;
        case 279: c.StripByteCounts = values; break;
        case 284: c.PlanarConfiguration = static_cast<uint16_t>(values[0]); break;
        case 292: c.T4Options = static_cast<int32_t>(values[0]); break;
        case 317: c.Predictor = static_cast<int32_t>(values[0]); break;
        case 322: c.TileWidth = static_cast<int32_t>(values[0]); break;
        case 323: c.TileLength = static_cast<int32_t>(values[0]); break;
        case 324: c.TileOffsets = values; break;
        case 325: c.TileByteCounts = values; break;
        case 338:
            c.ExtraSamples = static_cast<int32_t>(values[0]);
            c.ExtraSamplesCount = static_cast<int32_t>(std::min<size_t>(values.size(), 10));
            for (int32_t k = 0; k < c.ExtraSamplesCount; ++k) c.ExtraSamplesVal[k] = static_cast<int32_t>(values[k]);
            break;
        case 512: c.JPEGProc = static_cast<int32_t>(values[0]); break;
        case 513: c.JPEGInterchangeFormat = static_cast<int32_t>(values[0]); break;
        case 514: c.JPEGInterchangeFormatLength = static_cast<int32_t>(values[0]); break;
        case 339: c.SampleFormat = static_cast<uint16_t>(values[0]); break;
        case 347:
            // Copied straight from the file bytes, so the cap on values does not shorten the
            // tables; a range past the end is skipped.
            if (at + count <= d.size()) c.JPEGTables.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + count));
            break;
        case 320: {
            // The map holds all reds, then all greens, then all blues, as 16-bit values. With 768
            // values, entries is 256 and colour k comes from k, 256 + k and 512 + k, each cut to
            // its high byte.
            const size_t entries = values.size() / 3;
            c.ColorMap.resize(entries);
            for (size_t k = 0; k < entries; ++k)
                c.ColorMap[k] = TRGB{static_cast<uint8_t>(values[2 * entries + k] >> 8),
                                     static_cast<uint8_t>(values[entries + k] >> 8), static_cast<uint8_t>(values[k] >> 8)};
            break;
        }
        default: break;
        }
    }
    // Waits until the loop is over because it needs the final height. A LONG of 0xFFFFFFFF became
    // -1 in the cast and so means one strip for the whole image.
    if (c.RowsPerStrip <= 0 || c.RowsPerStrip > c.ImageHeight) c.RowsPerStrip = c.ImageHeight;
    // The bytes are given away here, so d and the lambdas reading it must not be used afterwards.
    Page.Stream = std::make_unique<platform::TMemoryStream>(std::move(Bytes));
    c.Stream = Page.Stream.get();
    c.StreamBase = 0;
    return true;
}

} // namespace imaging_test
