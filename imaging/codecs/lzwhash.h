#pragma once
// The string table of the hashed LZW encoders (GIF and TIFF): a string is its prefix code plus one
// byte, kept in 5003 open-addressed slots probed backwards by a secondary step, as the classic
// compress program does. Both formats' encoders produce the same codes from it; only their packing
// of codes into bytes differs.
#include <array>
#include <cstddef>
#include <cstdint>

namespace imaging {

class TLZWHashTable {
public:
    TLZWHashTable() { Clear(); }
    void Clear() { fKeys.fill(-1); }

    // The code of the string Prefix + Byte, or -1 when the table lacks it; Slot receives the slot
    // where it was found or may be added.
    int32_t Find(int32_t Prefix, int32_t Byte, int32_t& Slot) const {
        const int32_t key = (Byte << 12) + Prefix;
        Slot = (Byte << kShift) ^ Prefix;
        if (fKeys[static_cast<std::size_t>(Slot)] == key) return fCodes[static_cast<std::size_t>(Slot)];
        if (fKeys[static_cast<std::size_t>(Slot)] < 0) return -1;
        const int32_t step = Slot == 0 ? 1 : kSize - Slot;
        for (;;) {
            Slot -= step;
            if (Slot < 0) Slot += kSize;
            if (fKeys[static_cast<std::size_t>(Slot)] == key) return fCodes[static_cast<std::size_t>(Slot)];
            if (fKeys[static_cast<std::size_t>(Slot)] < 0) return -1;
        }
    }
    // Adds Prefix + Byte as Code at the Slot Find gave.
    void Add(int32_t Slot, int32_t Prefix, int32_t Byte, int32_t Code) {
        fKeys[static_cast<std::size_t>(Slot)] = (Byte << 12) + Prefix;
        fCodes[static_cast<std::size_t>(Slot)] = static_cast<uint16_t>(Code);
    }

private:
    static constexpr int32_t kSize = 5003;
    static constexpr int32_t kShift = 4;  // 8 minus the doublings of 5003 up to 65536
    std::array<int32_t, kSize> fKeys;
    std::array<uint16_t, kSize> fCodes{};
};

} // namespace imaging
