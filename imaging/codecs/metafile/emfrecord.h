#pragma once
// One EMF record's parameters (the bytes after its type and size), read with bounds checks: a value
// that does not fit the record reads as 0, a block that does not fit is nullptr.
#include "imaging/container/iebits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging::emf {

class TRecord {
public:
    TRecord(const uint8_t* Data, size_t Size) : fData(Data), fSize(Size) {}
    bool Has(size_t Pos, size_t Count) const { return Pos <= fSize && Count <= fSize - Pos; }
    int32_t I(size_t Pos) const { return Has(Pos, 4) ? static_cast<int32_t>(IEGetDWord(fData + Pos, true)) : 0; }
    uint32_t U(size_t Pos) const { return static_cast<uint32_t>(I(Pos)); }
    int16_t S(size_t Pos) const { return Has(Pos, 2) ? static_cast<int16_t>(IEGetWord(fData + Pos, true)) : 0; }
    float F(size_t Pos) const {
        const uint32_t u = U(Pos);
        float f;
        std::memcpy(&f, &u, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
    const uint8_t* At(size_t Pos) const { return fData + Pos; }
    size_t Size() const { return fSize; }
    // Count bytes at Offset counted from the start of the record, 8 bytes before the parameters (the
    // way records point into themselves).
    const uint8_t* Block(uint32_t Offset, uint32_t Count) const {
        return Offset >= 8 && Has(Offset - 8, Count) ? fData + (Offset - 8) : nullptr;
    }

private:
    const uint8_t* fData;
    size_t fSize;
};

} // namespace imaging::emf
