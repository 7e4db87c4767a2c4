#pragma once
// Small GIF files built byte by byte for the GIF codec tests: a logical screen, an optional global
// table, and frames with their own position, table, graphic control values and indexes. The LZW data
// comes from the library's encoder (its own tests check it against hand-made data).
#include "imaging/codecs/gif/giflzw.h"
#include "imaging/container/iebase.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gif_test {

struct TFrameSpec {
    int32_t Left = 0, Top = 0, Width = 1, Height = 1;
    std::vector<imaging::TRGB> LocalTable;  // as red, green, blue in TRGB's fields; empty: none
    std::vector<uint8_t> Indexes;           // Width x Height
    bool Control = true;                    // write a graphic control extension
    int32_t Disposal = 0;
    int32_t Delay = 0;
    std::optional<uint8_t> Transparent;
    bool Interlaced = false;
    int32_t Bits = 8;  // LZW bits per pixel
};

struct TFileSpec {
    int32_t Width = 1, Height = 1;
    std::vector<imaging::TRGB> GlobalTable;  // its size must be a power of two from 2 to 256
    uint8_t Background = 0;
    std::vector<std::string> Comments;  // one comment extension each, after the last frame
    std::optional<uint16_t> Loop;       // a looping block after the global table
    std::vector<TFrameSpec> Frames;
    bool Trailer = true;
};

inline int32_t TableBits(size_t Entries) {
    int32_t bits = 1;
    while ((size_t{1} << bits) < Entries) ++bits;
    return bits;
}

inline void Word(std::string& s, int32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void Table(std::string& s, const std::vector<imaging::TRGB>& t) {
    for (const auto& c : t) s += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
}

inline std::string Build(const TFileSpec& f) {
    std::string s = "GIF89a";
    Word(s, f.Width);
    Word(s, f.Height);
    const bool global = !f.GlobalTable.empty();
    const int32_t gbits = global ? TableBits(f.GlobalTable.size()) : 1;
    s.push_back(static_cast<char>((global ? 0x80 : 0) | (gbits - 1) << 4 | (gbits - 1)));
    s.push_back(static_cast<char>(f.Background));
    s.push_back(0);
    Table(s, f.GlobalTable);
    if (f.Loop) {
        s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        Word(s, *f.Loop);
        s.push_back(0);
    }
    for (const TFrameSpec& fr : f.Frames) {
        if (fr.Control) {
            s += std::string("\x21\xF9\x04", 3);
            s.push_back(static_cast<char>((fr.Transparent ? 1 : 0) | fr.Disposal << 2));
            Word(s, fr.Delay);
            s.push_back(static_cast<char>(fr.Transparent.value_or(0)));
            s.push_back(0);
        }
        s.push_back(0x2C);
        Word(s, fr.Left);
        Word(s, fr.Top);
        Word(s, fr.Width);
        Word(s, fr.Height);
        const bool local = !fr.LocalTable.empty();
        const int32_t lbits = local ? TableBits(fr.LocalTable.size()) : 0;
        s.push_back(static_cast<char>((local ? 0x80 | (lbits - 1) : 0) | (fr.Interlaced ? 0x40 : 0)));
        Table(s, fr.LocalTable);
        platform::TMemoryStream data;
        imaging::GIFLZWCompress(data, fr.Height, fr.Width, fr.Interlaced, fr.Indexes.data(), fr.Bits);
        s.append(reinterpret_cast<const char*>(data.Memory()), static_cast<size_t>(data.GetSize()));
    }
    for (const std::string& c : f.Comments) {
        s += "\x21\xFE";
        s.push_back(static_cast<char>(c.size()));
        s += c;
        s.push_back(0);
    }
    if (f.Trailer) s.push_back(0x3B);
    return s;
}

inline platform::TMemoryStream Stream(const std::string& bytes) {
    return platform::TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A table of N grey levels (entry i = i * 255 / (N - 1)).
inline std::vector<imaging::TRGB> Greys(size_t N) {
    std::vector<imaging::TRGB> t(N);
    for (size_t i = 0; i < N; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / (N - 1));
        t[i] = imaging::TRGB{v, v, v};
    }
    return t;
}

} // namespace gif_test
