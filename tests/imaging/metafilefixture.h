#pragma once
// Small metafiles built byte by byte: a placeable WMF and an EMF whose frame is a given number of
// pixels at 96 dpi (reference device of exactly 96 dpi, map mode text: logical units are pixels).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace imaging_test {

class TBytes {
public:
    TBytes& U16(uint32_t v) { return Put(v, 2); }
    TBytes& U32(uint32_t v) { return Put(v, 4); }
    std::vector<uint8_t> Data;

private:
    TBytes& Put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) Data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

// COLORREF of red, green, blue.
constexpr uint32_t ColorRef(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | uint32_t(b) << 16; }

class TEMFBuilder {
public:
    // Logical units = pixels of a Width x Height picture.
    TEMFBuilder(int32_t Width, int32_t Height) : fW(Width), fH(Height) {}
    // A solid brush of Colour and the null pen selected, then the rectangle drawn (right and bottom
    // edges excluded, as the system draws it with no pen).
    TEMFBuilder& FilledRect(int32_t L, int32_t T, int32_t R, int32_t B, uint32_t Colour) {
        const uint32_t handle = fNextHandle++;
        Record(39, {handle, 0, Colour, 0});           // CREATEBRUSHINDIRECT
        Record(37, {handle});                         // SELECTOBJECT
        Record(37, {0x80000008u});                    // SELECTOBJECT null pen
        Record(43, {uint32_t(L), uint32_t(T), uint32_t(R), uint32_t(B)});  // RECTANGLE
        return *this;
    }
    TEMFBuilder& Record(uint32_t Type, std::initializer_list<uint32_t> Params) {
        fRecords.U32(Type).U32(uint32_t(8 + 4 * Params.size()));
        for (uint32_t p : Params) fRecords.U32(p);
        ++fCount;
        return *this;
    }
    std::vector<uint8_t> Build() const {
        TBytes eof;
        eof.U32(14).U32(20).U32(0).U32(16).U32(20);
        TBytes h;
        const uint32_t total = 108 + uint32_t(fRecords.Data.size() + eof.Data.size());
        // Frame in 0.01 mm: W pixels at 96 dpi = W * 2540 / 96, truncated (rounds back to W).
        const uint32_t fr = uint32_t(int64_t(fW) * 2540 / 96), fb = uint32_t(int64_t(fH) * 2540 / 96);
        h.U32(1).U32(108);
        h.U32(0).U32(0).U32(uint32_t(fW - 1)).U32(uint32_t(fH - 1));  // bounds
        h.U32(0).U32(0).U32(fr).U32(fb);                                // frame
        h.U32(0x464D4520).U32(0x10000).U32(total).U32(fCount + 2);
        h.U16(fNextHandle).U16(0).U32(0).U32(0).U32(0);
        h.U32(960).U32(960).U32(254).U32(254);                          // 96 dpi device
        h.U32(0).U32(0).U32(0).U32(254000).U32(254000);
        std::vector<uint8_t> out = h.Data;
        out.insert(out.end(), fRecords.Data.begin(), fRecords.Data.end());
        out.insert(out.end(), eof.Data.begin(), eof.Data.end());
        return out;
    }

private:
    int32_t fW, fH;
    uint32_t fNextHandle = 1;
    uint32_t fCount = 0;
    TBytes fRecords;
};

class TWMFBuilder {
public:
    // A placeable WMF of Width x Height units at 96 units per inch.
    TWMFBuilder(int16_t Width, int16_t Height) : fW(Width), fH(Height) {
        Record(0x020B, {0, 0});               // SetWindowOrg
        Record(0x020C, {uint16_t(Height), uint16_t(Width)});  // SetWindowExt
    }
    TWMFBuilder& FilledRect(int16_t L, int16_t T, int16_t R, int16_t B, uint32_t Colour) {
        Record(0x02FC, {0, uint16_t(Colour), uint16_t(Colour >> 16), 0});  // CreateBrushIndirect
        Record(0x012D, {uint16_t(fObjects++)});                            // SelectObject
        Record(0x041B, {uint16_t(B), uint16_t(R), uint16_t(T), uint16_t(L)});  // Rectangle
        return *this;
    }
    TWMFBuilder& Record(uint16_t Function, std::initializer_list<uint16_t> Params) {
        fRecords.U32(uint32_t(3 + Params.size())).U16(Function);
        for (uint16_t p : Params) fRecords.U16(p);
        return *this;
    }
    std::vector<uint8_t> Build() const {
        TBytes body = fRecords;
        body.U32(3).U16(0);  // end of file
        TBytes pl;
        pl.U32(0x9AC6CDD7).U16(0).U16(0).U16(0).U16(uint16_t(fW)).U16(uint16_t(fH)).U16(96).U32(0);
        uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2) sum ^= uint16_t(pl.Data[i] | pl.Data[i + 1] << 8);
        pl.U16(sum);
        TBytes h;
        h.U16(1).U16(9).U16(0x300).U32(uint32_t(9 + body.Data.size() / 2)).U16(uint16_t(fObjects)).U32(10).U16(0);
        std::vector<uint8_t> out = pl.Data;
        out.insert(out.end(), h.Data.begin(), h.Data.end());
        out.insert(out.end(), body.Data.begin(), body.Data.end());
        return out;
    }

private:
    int16_t fW, fH;
    int fObjects = 0;
    TBytes fRecords;
};

} // namespace imaging_test
