#pragma once
// Small metafiles built byte by byte: a placeable WMF and an EMF whose frame is a given number of
// pixels at 96 dpi (reference device of exactly 96 dpi, map mode text: logical units are pixels).
#include <array>
#include <bit>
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

// A device-independent bitmap as the EMF bitmap records carry it: the header with its colour
// table, and the bits, both in whole words.
struct TDibWords {
    std::vector<uint32_t> Info, Bits;
};

// A BITMAPINFOHEADER bitmap: Rows are the rows in file order, each padded here to whole words; a
// negative Height is stored top row first.
inline TDibWords MakeDib(int32_t Width, int32_t Height, uint16_t BitCount, std::vector<uint32_t> Palette,
                         const std::vector<std::vector<uint8_t>>& Rows, uint32_t Compression = 0) {
    TDibWords d;
    d.Info = {40, uint32_t(Width), uint32_t(Height), uint32_t(1 | BitCount << 16), Compression, 0, 3780, 3780,
              uint32_t(Palette.size()), 0};
    d.Info.insert(d.Info.end(), Palette.begin(), Palette.end());
    for (const auto& row : Rows) {
        std::vector<uint8_t> padded = row;
        padded.resize((row.size() + 3) / 4 * 4);
        for (size_t i = 0; i < padded.size(); i += 4)
            d.Bits.push_back(padded[i] | padded[i + 1] << 8 | padded[i + 2] << 16 | uint32_t(padded[i + 3]) << 24);
    }
    return d;
}

// A float as the word the records store it in.
inline uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }

class TEMFBuilder {
public:
    // Logical units = pixels of a Width x Height picture.
    TEMFBuilder(int32_t Width, int32_t Height) : fW(Width), fH(Height) {}
    // A solid brush of Colour and the null pen selected, then the rectangle drawn (right and bottom
    // edges excluded, as the system draws it with no pen).
    TEMFBuilder& FilledRect(int32_t L, int32_t T, int32_t R, int32_t B, uint32_t Colour) {
        Brush(Colour).NullPen();
        return Record(43, {uint32_t(L), uint32_t(T), uint32_t(R), uint32_t(B)});  // RECTANGLE
    }
    TEMFBuilder& Record(uint32_t Type, std::initializer_list<uint32_t> Params) {
        return Record(Type, std::vector<uint32_t>(Params));
    }
    TEMFBuilder& Record(uint32_t Type, const std::vector<uint32_t>& Params) {
        fRecords.U32(Type).U32(uint32_t(8 + 4 * Params.size()));
        for (uint32_t p : Params) fRecords.U32(p);
        ++fCount;
        return *this;
    }
    // A created solid brush selected (its handle returned through Handle when asked).
    TEMFBuilder& Brush(uint32_t Colour, uint32_t* Handle = nullptr) {
        const uint32_t handle = fNextHandle++;
        Record(39, {handle, 0, Colour, 0});
        Record(37, {handle});
        if (Handle != nullptr) *Handle = handle;
        return *this;
    }
    TEMFBuilder& NullPen() { return Record(37, {0x80000008u}); }

    // Bitmap records. Fixed: the parameters up to the bitmap's offsets; then the four offset and
    // size words of each bitmap (header, bits) follow where Slots say, and the bitmaps at the end.
    TEMFBuilder& WithBitmaps(uint32_t Type, std::vector<uint32_t> Params, std::initializer_list<size_t> Slots,
                             std::initializer_list<const TDibWords*> Dibs) {
        std::vector<uint32_t> tail;
        auto dib = Dibs.begin();
        for (size_t slot : Slots) {
            const TDibWords* d = *dib++;
            if (d == nullptr) continue;
            const uint32_t at = uint32_t(8 + 4 * (Params.size() + tail.size()));
            Params[slot] = at;
            Params[slot + 1] = uint32_t(4 * d->Info.size());
            Params[slot + 2] = at + uint32_t(4 * d->Info.size());
            Params[slot + 3] = uint32_t(4 * d->Bits.size());
            tail.insert(tail.end(), d->Info.begin(), d->Info.end());
            tail.insert(tail.end(), d->Bits.begin(), d->Bits.end());
        }
        Params.insert(Params.end(), tail.begin(), tail.end());
        return Record(Type, Params);
    }
    // A region data object of rectangles (left, top, right, bottom), as the region records hold it.
    static std::vector<uint32_t> RegionData(std::initializer_list<std::array<int32_t, 4>> Rects) {
        std::vector<uint32_t> d{32, 1, uint32_t(Rects.size()), uint32_t(16 * Rects.size()), 0, 0, 0, 0};
        for (const auto& r : Rects)
            for (int32_t v : r) d.push_back(uint32_t(v));
        return d;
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
