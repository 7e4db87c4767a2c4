#pragma once
// Small GIF files built byte by byte for the GIF codec tests: a logical screen, an optional global
// table, and frames with their own position, table, graphic control values and indexes. The LZW data
// comes from the library's encoder (its own tests check it against hand-made data).
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/gif/giflzw.h"
#include "imaging/container/iebase.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gif_test {

struct TFrameLayout {
    int32_t Left = 0, Top = 0, Width = 1, Height = 1;
    std::vector<imaging::TRGB> LocalTable;  // as red, green, blue in TRGB's fields; empty: none
    std::vector<uint8_t> Indexes;           // Width x Height
    bool Control = true;                    // write a graphic control extension
    int32_t Disposal = 0;
    int32_t Delay = 0;
    std::optional<uint8_t> Transparent;
    bool Interlaced = false;
    int32_t Bits = 8;  // LZW bits per pixel
    bool DeferClear = false;  // once the code table is full, go on with it instead of clearing it
};

struct TFileLayout {
    int32_t Width = 1, Height = 1;
    std::vector<imaging::TRGB> GlobalTable;  // its size must be a power of two from 2 to 256
    uint8_t Background = 0;
    uint8_t Aspect = 0;                 // the pixel aspect byte
    std::vector<std::string> Comments;  // one comment extension each, after the last frame
    std::optional<uint16_t> Loop;       // a looping block after the global table
    std::vector<TFrameLayout> Frames;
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

// LZW data that clears the code table only at its start: once the table is full, the codes go on
// using it without new entries (as some optimising writers do). Minimum code size byte, sub-blocks
// of 255 bytes and the zero-length block.
inline std::string LZWWithoutClears(const std::vector<uint8_t>& Indexes, int32_t MinCodeSize) {
    const int32_t clear = 1 << MinCodeSize;
    int32_t width = MinCodeSize + 1, next = clear + 2;
    std::map<std::pair<int32_t, int32_t>, int32_t> table;
    std::string bytes;
    uint32_t acc = 0;
    int32_t bits = 0;
    auto put = [&](int32_t code) {
        acc |= static_cast<uint32_t>(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8) bytes.push_back(static_cast<char>(acc & 0xFF));
    };
    put(clear);
    int32_t prefix = -1;
    for (const uint8_t c : Indexes) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        const auto found = table.find({prefix, c});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        // the reader adds its entry one code later: it widens once the entries before this one fill the width
        if (next >= (1 << width) && width < 12) ++width;
        if (next < 4096) table[{prefix, c}] = next++;
        prefix = c;
    }
    if (prefix >= 0) {
        put(prefix);
        if (next >= (1 << width) && width < 12) ++width;
    }
    put(clear + 1);
    if (bits > 0) bytes.push_back(static_cast<char>(acc & 0xFF));
    std::string out(1, static_cast<char>(MinCodeSize));
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - at);
        out.push_back(static_cast<char>(n));
        out += bytes.substr(at, n);
    }
    out.push_back(0);
    return out;
}

inline std::string Build(const TFileLayout& f) {
    std::string s = "GIF89a";
    Word(s, f.Width);
    Word(s, f.Height);
    const bool global = !f.GlobalTable.empty();
    const int32_t gbits = global ? TableBits(f.GlobalTable.size()) : 1;
    s.push_back(static_cast<char>((global ? 0x80 : 0) | (gbits - 1) << 4 | (gbits - 1)));
    s.push_back(static_cast<char>(f.Background));
    s.push_back(static_cast<char>(f.Aspect));
    Table(s, f.GlobalTable);
    if (f.Loop) {
        s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        Word(s, *f.Loop);
        s.push_back(0);
    }
    for (const TFrameLayout& fr : f.Frames) {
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
        if (fr.DeferClear) {
            s += LZWWithoutClears(fr.Indexes, std::max(fr.Bits, 2));
            continue;
        }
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

// An animation written as a scaled copy writes one: the first picture by the GIF writer (whose table
// becomes the global one), each other appended with one TGIFTablesInUse, at 8 bits; Disposal(i), when
// given, is frame i's. False when a write fails.
inline bool WriteAppendedAnimation(platform::TStream& Stream, const std::vector<imaging::TIEBitmap*>& Pictures,
                                   const std::function<imaging::TIEGIFAction(size_t)>& Disposal = nullptr) {
    imaging::TGIFTablesInUse tables;
    for (size_t i = 0; i < Pictures.size(); ++i) {
        imaging::TIOParamsVals params;
        params.BitsPerSample = 8;
        if (Disposal) params.GIF_Action = Disposal(i);
        bool aborting = false;
        imaging::TProgressRec progress;
        progress.Aborting = &aborting;
        if (i == 0)
            imaging::WriteGIFStream(Stream, Pictures[0], params, progress);
        else if (!imaging::AppendGIFImage(Stream, *Pictures[i], params, progress, tables))
            return false;
        if (aborting) return false;
    }
    return true;
}

// Frame Index as a viewer shows it (composed on the screen), made ie24RGB; false when its reading
// fails.
inline bool Composed(imaging::TGIFFrameReader& Frames, int32_t Index, imaging::TIEBitmap& Bitmap) {
    imaging::TIOParamsVals params;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    Frames.Compose(Index, Bitmap, params, progress);
    if (aborting) return false;
    Bitmap.SetPixelFormat(imaging::TIEPixelFormat::ie24RGB);
    return true;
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
