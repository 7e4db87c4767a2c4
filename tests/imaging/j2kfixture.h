#pragma once
// JPEG 2000 code streams built byte by byte for the codec's tests and the DICOM reader's: markers
// only, to try the reader's checks of the tile grid without the library's encoder.
#include <cstdint>
#include <vector>

namespace imaging_test {

// SIZ with a W x H image in TW x TH tiles and Comps components of 8 bits, COD (one layer, no
// wavelet levels) and QCD; then one tile-part without data, as in a cut file, or with EveryTile one
// tile-part of empty packets per tile: a complete image the library decodes.
inline std::vector<uint8_t> TileGridStream(uint32_t W, uint32_t H, uint32_t TW, uint32_t TH, uint16_t Comps = 1,
                                           bool EveryTile = false) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u16(0xFF4F), u16(0xFF51), u16(38 + 3u * Comps), u16(0);
    for (uint32_t v : {W, H, 0u, 0u, TW, TH, 0u, 0u}) u32(v);
    u16(Comps);
    for (uint16_t c = 0; c < Comps; ++c) b.insert(b.end(), {7, 1, 1});
    u16(0xFF52), u16(12), b.insert(b.end(), {0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
    u16(0xFF5C), u16(4), b.insert(b.end(), {0x40, 0x40});
    const uint32_t tiles = EveryTile ? ((W + TW - 1) / TW) * ((H + TH - 1) / TH) : 1;
    for (uint32_t t = 0; t < tiles; ++t) {
        const uint32_t packets = EveryTile ? Comps : 0;  // one per component, a zero byte when empty
        u16(0xFF90), u16(10), u16(t), u32(14 + packets), b.insert(b.end(), {0, 1});
        u16(0xFF93), b.insert(b.end(), packets, 0);
    }
    u16(0xFFD9);
    return b;
}

// A code stream of tiles without coded data: SIZ, COD (Levels wavelet levels, reversible or not,
// the colour transform when Transform, precincts of Precincts at every resolution when not 0: PPx in
// the low nibble, PPy in the high one), QCD, and a tile-part for each tile holding DataBytes bytes of
// value Byte (a byte whose first bit is 0 is an empty packet). OnePixelPrecincts: precincts of 1 x 1
// at every resolution (PPx = PPy = 0) in place of Precincts. Layers quality layers; Progressions
// entries of a POC segment in the main header when not 0, each over every layer, resolution and
// component, in the five progression orders in turn.
struct TEmptyTiles {
    uint32_t Width = 2048, Height = 2048, TileWidth = 2048, TileHeight = 2048;
    uint16_t Components = 1;
    uint8_t Precision = 8;
    bool Signed = false;
    uint8_t Levels = 5;
    bool Irreversible = false, Transform = false;
    uint8_t Precincts = 0;
    uint32_t DataBytes = 0;
    uint8_t Byte = 0;
    uint16_t Layers = 1;
    uint8_t Progressions = 0;
    bool OnePixelPrecincts = false;
};
inline std::vector<uint8_t> EmptyTilesStream(const TEmptyTiles& t) {
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
    u16(0xFF4F), u16(0xFF51), u16(38 + 3u * t.Components), u16(0);
    for (uint32_t v : {t.Width, t.Height, 0u, 0u, t.TileWidth, t.TileHeight, 0u, 0u}) u32(v);
    u16(t.Components);
    for (uint16_t c = 0; c < t.Components; ++c)
        b.insert(b.end(), {uint8_t((t.Precision - 1) | (t.Signed ? 0x80 : 0)), 1, 1});
    const uint32_t precincts = t.Precincts != 0 || t.OnePixelPrecincts ? t.Levels + 1u : 0u;
    u16(0xFF52), u16(12 + precincts);
    b.insert(b.end(), {uint8_t(precincts != 0 ? 1 : 0), 0, uint8_t(t.Layers >> 8), uint8_t(t.Layers),
                       uint8_t(t.Transform ? 1 : 0), t.Levels, 4, 4, 0, uint8_t(t.Irreversible ? 0 : 1)});
    b.insert(b.end(), precincts, t.OnePixelPrecincts ? uint8_t{0} : t.Precincts);
    const uint32_t bands = 3u * t.Levels + 1;
    u16(0xFF5C);
    if (t.Irreversible) {  // scalar expounded: an exponent and mantissa a band
        u16(3 + 2 * bands), b.push_back(0x42);
        for (uint32_t i = 0; i < bands; ++i) u16(0x4000 | (i == 0 ? 0 : 0x0800));
    } else {  // no quantization: an exponent a band
        u16(3 + bands), b.push_back(0x40);
        b.insert(b.end(), bands, 0x48);
    }
    if (t.Progressions != 0) {  // RSpoc, CSpoc, LYEpoc, REpoc, CEpoc, Ppoc of each (components below 257)
        u16(0xFF5F), u16(2 + 7u * t.Progressions);
        for (uint8_t i = 0; i < t.Progressions; ++i) {
            b.insert(b.end(), {0, 0}), u16(t.Layers);
            b.insert(b.end(), {uint8_t(t.Levels + 1), uint8_t(t.Components), uint8_t(i % 5)});
        }
    }
    const uint32_t tiles = ((t.Width + t.TileWidth - 1) / t.TileWidth) * ((t.Height + t.TileHeight - 1) / t.TileHeight);
    for (uint32_t i = 0; i < tiles; ++i) {
        u16(0xFF90), u16(10), u16(i), u32(14 + t.DataBytes), b.insert(b.end(), {0, 1});
        u16(0xFF93), b.insert(b.end(), t.DataBytes, t.Byte);
    }
    u16(0xFFD9);
    return b;
}

// A 32 x 32 grey picture of 16 tiles of 65,535 layers of 1 x 1 precincts under a POC of 31
// progressions (577 bytes): the library goes through its packets for seconds of processor, which no
// header prices, and the reader refuses it for what its decode costs.
inline std::vector<uint8_t> CostlyPacketsStream() {
    return EmptyTilesStream({.Width = 32, .Height = 32, .TileWidth = 8, .TileHeight = 8, .Levels = 0, .DataBytes = 4,
                             .Byte = 1, .Layers = 65535, .Progressions = 31, .OnePixelPrecincts = true});
}

// A box: its length, its four-letter type and Contents.
inline std::vector<uint8_t> Box(const char (&Type)[5], const std::vector<uint8_t>& Contents) {
    const auto n = static_cast<uint32_t>(Contents.size() + 8);
    std::vector<uint8_t> b = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    b.insert(b.end(), Type, Type + 4);
    b.insert(b.end(), Contents.begin(), Contents.end());
    return b;
}

// The JP2 header boxes of a W x H image of one 8-bit component in sRGB drawn through a palette of
// Columns columns of 8 bits and Entries entries, every column mapped by the component map; Padding
// zero bytes end the palette box.
inline std::vector<std::vector<uint8_t>> PaletteBoxes(uint32_t W, uint32_t H, uint8_t Columns, uint16_t Entries,
                                                      size_t Padding = 0) {
    const std::vector<uint8_t> ihdr = {uint8_t(H >> 24), uint8_t(H >> 16), uint8_t(H >> 8), uint8_t(H),
                                       uint8_t(W >> 24), uint8_t(W >> 16), uint8_t(W >> 8), uint8_t(W),
                                       0, 1, 7, 7, 0, 0};
    std::vector<uint8_t> pclr = {uint8_t(Entries >> 8), uint8_t(Entries), Columns};
    pclr.insert(pclr.end(), Columns, 7);
    for (uint32_t e = 0; e < Entries; ++e)
        for (uint32_t c = 0; c < Columns; ++c) pclr.push_back(uint8_t(e * 37 + c * 11));
    pclr.resize(pclr.size() + Padding, 0);
    std::vector<uint8_t> cmap;
    for (uint32_t c = 0; c < Columns; ++c) cmap.insert(cmap.end(), {0, 0, 1, uint8_t(c)});
    return {Box("ihdr", ihdr), Box("colr", {1, 0, 0, 0, 0, 0, 16}), Box("pclr", pclr), Box("cmap", cmap)};
}

// The code stream inside a JP2 file: signature, file type, a JP2 header box holding HeaderBoxes
// when there are any, and the code stream box, whose length counts the first BoxBytes bytes of the
// code stream when that is not 0 (the rest follows beyond the box).
inline std::vector<uint8_t> InJP2(const std::vector<uint8_t>& CodeStream,
                                  const std::vector<std::vector<uint8_t>>& HeaderBoxes = {}, size_t BoxBytes = 0) {
    std::vector<uint8_t> b = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,
                              0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
    if (!HeaderBoxes.empty()) {
        std::vector<uint8_t> header;
        for (const std::vector<uint8_t>& box : HeaderBoxes) header.insert(header.end(), box.begin(), box.end());
        const std::vector<uint8_t> jp2h = Box("jp2h", header);
        b.insert(b.end(), jp2h.begin(), jp2h.end());
    }
    const auto n = static_cast<uint32_t>((BoxBytes != 0 ? BoxBytes : CodeStream.size()) + 8);
    b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 'j', 'p', '2', 'c'});
    b.insert(b.end(), CodeStream.begin(), CodeStream.end());
    return b;
}

} // namespace imaging_test
