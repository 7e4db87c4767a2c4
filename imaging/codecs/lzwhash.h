#pragma once
// The string table of the hashed LZW encoders (GIF and TIFF): a string is its prefix code plus one
// byte, kept in open-addressed slots probed backwards by a secondary step, as the classic compress
// program does. Both formats' encoders produce the same codes from it; only their packing of codes
// into bytes differs. The size of the table changes only the speed, never the codes.
//
// Fast where it matters: the table is a little under half full at most (short probe chains), a slot
// holds key and code together (one cache line per probe), and clearing it, which the encoders do
// every few thousand codes, only moves on a generation number instead of wiping every slot.
#include <array>
#include <cstddef>
#include <cstdint>

namespace imaging {

class TLZWHashTable {
public:
    TLZWHashTable() { Wipe(); }
    void Clear() {
        if (++fGeneration == 0) Wipe();
    }

    // The code of the string Prefix + Byte, or -1 when the table lacks it; Slot receives the slot
    // where it was found or may be added.
    int32_t Find(int32_t Prefix, int32_t Byte, int32_t& Slot) const {
        const uint32_t key = static_cast<uint32_t>((Byte << 12) + Prefix);
        Slot = (Byte << kShift) ^ Prefix;
        const TSlot* s = &fSlots[static_cast<std::size_t>(Slot)];
        if (s->Generation != fGeneration) return -1;
        if (s->KeyCode >> 12 == key) return static_cast<int32_t>(s->KeyCode & 0xFFF);
        const int32_t step = Slot == 0 ? 1 : kSize - Slot;
        for (;;) {
            Slot -= step;
            if (Slot < 0) Slot += kSize;
            s = &fSlots[static_cast<std::size_t>(Slot)];
            if (s->Generation != fGeneration) return -1;
            if (s->KeyCode >> 12 == key) return static_cast<int32_t>(s->KeyCode & 0xFFF);
        }
    }
    // Adds Prefix + Byte as Code (below 4096) at the Slot Find gave.
    void Add(int32_t Slot, int32_t Prefix, int32_t Byte, int32_t Code) {
        fSlots[static_cast<std::size_t>(Slot)] = {
            fGeneration, (static_cast<uint32_t>((Byte << 12) + Prefix) << 12) | static_cast<uint32_t>(Code)};
    }

private:
    struct TSlot {
        uint32_t Generation;  // the slot is empty unless this is the table's
        uint32_t KeyCode;     // byte (8 bits), prefix (12), code (12)
    };
    void Wipe() {
        fSlots.fill({0, 0});
        fGeneration = 1;
    }

    static constexpr int32_t kSize = 9001;
    static constexpr int32_t kShift = 5;  // (255 << 5) ^ 4095 stays below kSize
    std::array<TSlot, kSize> fSlots;
    uint32_t fGeneration = 1;
};

} // namespace imaging
