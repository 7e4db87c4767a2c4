#pragma once
// DICOM files built byte by byte for the tests: the preamble and meta group, elements of any
// representation in the transfer syntax's encoding, and the image pixel description.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dicom_test {

// A DICOM data set under construction: explicit VR unless the transfer syntax is implicit VR,
// little-endian unless it is big-endian.
struct TDataSet {
    std::vector<uint8_t> Bytes;
    bool BigEndian = false;
    bool Implicit = false;

    void U16(uint16_t v, bool big) {
        if (big) Bytes.push_back(static_cast<uint8_t>(v >> 8)), Bytes.push_back(static_cast<uint8_t>(v));
        else Bytes.push_back(static_cast<uint8_t>(v)), Bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v, bool big) {
        if (big) U16(static_cast<uint16_t>(v >> 16), true), U16(static_cast<uint16_t>(v), true);
        else U16(static_cast<uint16_t>(v), false), U16(static_cast<uint16_t>(v >> 16), false);
    }
    TDataSet& Preamble(const std::string& TransferSyntax) {
        Bytes.assign(128, 0);
        Bytes.insert(Bytes.end(), {'D', 'I', 'C', 'M'});
        std::string ts = TransferSyntax;
        if (ts.size() % 2 != 0) ts.push_back('\0');
        Element(0x0002, 0x0010, "UI", std::vector<uint8_t>(ts.begin(), ts.end()));
        BigEndian = TransferSyntax == "1.2.840.10008.1.2.2";
        Implicit = TransferSyntax == "1.2.840.10008.1.2";
        return *this;
    }
    TDataSet& Element(uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& value,
                      uint32_t length = 0xFFFFFFFEu) {
        const bool big = BigEndian && g != 0x0002;
        U16(g, big), U16(e, big);
        const uint32_t len = length != 0xFFFFFFFEu ? length : static_cast<uint32_t>(value.size());
        if (Implicit && g != 0x0002) {
            U32(len, false);
            Bytes.insert(Bytes.end(), value.begin(), value.end());
            return *this;
        }
        Bytes.push_back(static_cast<uint8_t>(vr[0])), Bytes.push_back(static_cast<uint8_t>(vr[1]));
        const std::string v(vr);
        if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT") U16(0, big), U32(len, big);
        else U16(static_cast<uint16_t>(len), big);
        Bytes.insert(Bytes.end(), value.begin(), value.end());
        return *this;
    }
    TDataSet& US(uint16_t e, uint16_t v) {
        std::vector<uint8_t> b = BigEndian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)}
                                           : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
        return Element(0x0028, e, "US", b);
    }
    TDataSet& Text(uint16_t g, uint16_t e, const char* vr, std::string s) {
        if (s.size() % 2 != 0) s.push_back(' ');
        return Element(g, e, vr, std::vector<uint8_t>(s.begin(), s.end()));
    }
    TDataSet& Grey(int w, int h, int allocated, int stored, int pixrep = 0, const char* photo = "MONOCHROME2") {
        US(0x0002, 1).Text(0x0028, 0x0004, "CS", photo).US(0x0010, static_cast<uint16_t>(h));
        US(0x0011, static_cast<uint16_t>(w)).US(0x0100, static_cast<uint16_t>(allocated));
        return US(0x0101, static_cast<uint16_t>(stored)).US(0x0103, static_cast<uint16_t>(pixrep));
    }
};

inline std::vector<uint8_t> Words(const std::vector<int>& v, bool big = false) {
    std::vector<uint8_t> out;
    for (int x : v) {
        const auto u = static_cast<uint16_t>(x);
        if (big) out.push_back(uint8_t(u >> 8)), out.push_back(uint8_t(u));
        else out.push_back(uint8_t(u)), out.push_back(uint8_t(u >> 8));
    }
    return out;
}

// An item (FFFE,E000) holding Data: a fragment of encapsulated pixel data, or its offset table.
inline std::vector<uint8_t> Item(const std::vector<uint8_t>& Data) {
    TDataSet d;
    d.U16(0xFFFE, false), d.U16(0xE000, false), d.U32(static_cast<uint32_t>(Data.size()), false);
    d.Bytes.insert(d.Bytes.end(), Data.begin(), Data.end());
    return d.Bytes;
}

// An RLE frame of one segment holding Packed (the PackBits codes of Width x Height bytes).
inline std::vector<uint8_t> RleFrame(const std::vector<uint8_t>& Packed) {
    std::vector<uint8_t> f(64 + Packed.size() + Packed.size() % 2, 0);
    f[0] = 1;
    f[4] = 64;
    std::copy(Packed.begin(), Packed.end(), f.begin() + 64);
    return f;
}

// The pixel data element of encapsulated Frames, one fragment each (padded to even length), after a
// basic offset table with an entry for each frame (Table), or an empty one.
inline void EncapsulatedFrames(TDataSet& d, const std::vector<std::vector<uint8_t>>& Frames, bool Table) {
    std::vector<uint8_t> offsets, fragments;
    for (std::vector<uint8_t> f : Frames) {
        if (f.size() % 2 != 0) f.push_back(0);
        const auto at = static_cast<uint32_t>(fragments.size());
        for (int i = 0; i < 4; ++i) offsets.push_back(static_cast<uint8_t>(at >> (8 * i)));
        const std::vector<uint8_t> item = Item(f);
        fragments.insert(fragments.end(), item.begin(), item.end());
    }
    std::vector<uint8_t> value = Item(Table ? offsets : std::vector<uint8_t>{});
    value.insert(value.end(), fragments.begin(), fragments.end());
    value.insert(value.end(), {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    d.Element(0x7FE0, 0x0010, "OB", value, 0xFFFFFFFFu);
}

} // namespace dicom_test
