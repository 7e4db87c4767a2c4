#pragma once
// A small DNG written by the tests: a 16-bit RGGB sensor image of a smooth pattern, the camera's
// orientation, and (optionally) an 8-bit RGB preview in the second IFD.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dngfixture {

class TTiffBuilder {
public:
    explicit TTiffBuilder(bool BigEndian = false) : fBig(BigEndian) {}
    // A value of Type (3 SHORT, 4 LONG, 1 BYTE, 2 ASCII, 5 RATIONAL, 10 SRATIONAL) as raw bytes.
    void Add(uint16_t Tag, uint16_t Type, uint32_t Count, std::vector<uint8_t> Bytes) {
        fEntries[Tag] = {Type, Count, std::move(Bytes)};
    }
    void Short(uint16_t Tag, std::vector<uint16_t> v) {
        std::vector<uint8_t> b;
        for (uint16_t x : v) put(b, x, 2);
        Add(Tag, 3, static_cast<uint32_t>(v.size()), b);
    }
    void Long(uint16_t Tag, std::vector<uint32_t> v) {
        std::vector<uint8_t> b;
        for (uint32_t x : v) put(b, x, 4);
        Add(Tag, 4, static_cast<uint32_t>(v.size()), b);
    }
    void Bytes(uint16_t Tag, std::vector<uint8_t> v) { Add(Tag, 1, static_cast<uint32_t>(v.size()), v); }
    void Ascii(uint16_t Tag, const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        Add(Tag, 2, static_cast<uint32_t>(b.size()), b);
    }
    void Rational(uint16_t Tag, uint16_t Type, std::vector<std::pair<int32_t, int32_t>> v) {
        std::vector<uint8_t> b;
        for (auto [n, d] : v)
            for (uint32_t x : {uint32_t(n), uint32_t(d)}) put(b, x, 4);
        Add(Tag, Type, static_cast<uint32_t>(v.size()), b);
    }
    // Appends the IFD (and its out-of-line values) to File; the strip offset (tag 273) is patched to
    // StripAt. Returns the IFD's offset; its next-IFD field is at the returned offset + 2 + 12n.
    uint32_t Write(std::string& File, uint32_t StripAt) {
        Long(273, {StripAt});
        while (File.size() % 2) File += '\0';
        const uint32_t at = static_cast<uint32_t>(File.size());
        const uint32_t n = static_cast<uint32_t>(fEntries.size());
        uint32_t data = at + 2 + 12 * n + 4;
        std::string dir, values;
        put16(dir, static_cast<uint16_t>(n), fBig);
        for (auto& [tag, e] : fEntries) {
            put16(dir, tag, fBig);
            put16(dir, e.Type, fBig);
            put32(dir, e.Count, fBig);
            if (e.Bytes.size() <= 4) {
                std::string v(e.Bytes.begin(), e.Bytes.end());
                v.resize(4, '\0');
                dir += v;
            } else {
                put32(dir, data + static_cast<uint32_t>(values.size()), fBig);
                values.append(e.Bytes.begin(), e.Bytes.end());
                if (values.size() % 2) values += '\0';
            }
        }
        NextField = at + static_cast<uint32_t>(dir.size());
        put32(dir, 0, fBig);
        File += dir + values;
        return at;
    }
    uint32_t NextField = 0;  // where Write put the next-IFD offset
    // In the file's byte order: little-endian unless Big.
    static void put16(std::string& s, uint32_t v, bool Big = false) {
        const char lo = char(v & 0xFF), hi = char((v >> 8) & 0xFF);
        s += Big ? hi : lo;
        s += Big ? lo : hi;
    }
    static void put32(std::string& s, uint32_t v, bool Big = false) {
        put16(s, Big ? v >> 16 : v & 0xFFFF, Big);
        put16(s, Big ? v & 0xFFFF : v >> 16, Big);
    }

private:
    void put(std::vector<uint8_t>& b, uint32_t v, int Size) const {
        for (int i = 0; i < Size; ++i) b.push_back(uint8_t(v >> (8 * (fBig ? Size - 1 - i : i))));
    }
    bool fBig;
    struct TEntry {
        uint16_t Type;
        uint32_t Count;
        std::vector<uint8_t> Bytes;
    };
    std::map<uint16_t, TEntry> fEntries;
};

// The sensor value at (x, y): a smooth pattern that differs per colour site (the same at every site
// of a grey sensor).
inline uint16_t Sensor(int x, int y, bool Grey = false) {
    const int site = Grey ? 0 : (y % 2) * 2 + (x % 2);
    return static_cast<uint16_t>(2000 + 180 * x + 140 * y + 3000 * site);
}

// Little-endian ("II") unless BigEndian ("MM"). MoreTags adds tags to the first IFD or replaces its own.
inline std::string MakeDNG(int Width, int Height, int Orientation, int PreviewWidth = 0, int PreviewHeight = 0,
                           bool Grey = false, bool BigEndian = false,
                           const std::function<void(TTiffBuilder&)>& MoreTags = {}) {
    std::string file = BigEndian ? "MM" : "II";
    TTiffBuilder::put16(file, 42, BigEndian);
    TTiffBuilder::put32(file, 0);  // patched below
    std::string raw;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) TTiffBuilder::put16(raw, Sensor(x, y, Grey), BigEndian);
    std::string preview;
    for (int y = 0; y < PreviewHeight; ++y)
        for (int x = 0; x < PreviewWidth; ++x) preview += {char(200), char(40 + x), char(y)};
    const uint32_t rawAt = static_cast<uint32_t>(file.size());
    file += raw;
    const uint32_t previewAt = static_cast<uint32_t>(file.size());
    file += preview;

    TTiffBuilder ifd0(BigEndian);
    ifd0.Long(254, {0});
    ifd0.Long(256, {uint32_t(Width)});
    ifd0.Long(257, {uint32_t(Height)});
    ifd0.Short(258, {16});
    ifd0.Short(259, {1});
    ifd0.Short(262, {32803});
    ifd0.Ascii(271, "Glimmer");
    ifd0.Ascii(272, "Test Camera");
    ifd0.Short(274, {uint16_t(Orientation)});
    ifd0.Short(277, {1});
    ifd0.Long(278, {uint32_t(Height)});
    ifd0.Long(279, {uint32_t(raw.size())});
    ifd0.Short(284, {1});
    ifd0.Short(33421, {2, 2});
    ifd0.Bytes(33422, {0, 1, 1, 2});
    ifd0.Bytes(50706, {1, 4, 0, 0});
    ifd0.Bytes(50707, {1, 1, 0, 0});
    ifd0.Ascii(50708, "Glimmer Test Camera");
    ifd0.Long(50717, {65535});
    ifd0.Rational(50721, 10, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    ifd0.Rational(50728, 5, {{1, 1}, {1, 1}, {1, 1}});
    ifd0.Short(50778, {21});
    if (MoreTags) MoreTags(ifd0);
    const uint32_t ifd0At = ifd0.Write(file, rawAt);
    auto offset = [BigEndian](uint32_t At) {
        std::string s;
        TTiffBuilder::put32(s, At, BigEndian);
        return s;
    };
    file.replace(4, 4, offset(ifd0At));
    if (PreviewWidth > 0) {
        TTiffBuilder ifd1(BigEndian);
        ifd1.Long(254, {1});
        ifd1.Long(256, {uint32_t(PreviewWidth)});
        ifd1.Long(257, {uint32_t(PreviewHeight)});
        ifd1.Short(258, {8, 8, 8});
        ifd1.Short(259, {1});
        ifd1.Short(262, {2});
        ifd1.Short(277, {3});
        ifd1.Long(278, {uint32_t(PreviewHeight)});
        ifd1.Long(279, {uint32_t(preview.size())});
        ifd1.Short(284, {1});
        const uint32_t ifd1At = ifd1.Write(file, previewAt);
        file.replace(ifd0.NextField, 4, offset(ifd1At));
    }
    return file;
}

} // namespace dngfixture
