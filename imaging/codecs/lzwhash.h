#pragma once
// The string table of the hashed LZW encoders (GIF and TIFF): a string is its prefix code plus one
// byte, kept in open-addressed slots. Both formats' encoders produce the same codes from it; only
// their packing of codes into bytes differs. The size of the table and its hashing change only the
// speed, never the codes.
//
// Fast where it matters: an encoder looks up every byte it reads, each lookup waiting on the code
// the one before found, so the step from a string to its slot is one exclusive or (the prefix code
// with a scattered number for the byte): strings ending in the same byte never share a first slot,
// and the table is at most a quarter full, so a lookup rarely probes a second slot, found next door
// (linear probing). A slot holds key and code in 32 bits (0: empty), so the table stays within 64 KiB.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imaging {

class TLZWHashTable {
public:
    TLZWHashTable() { Clear(); }
    // Empties the table (the encoders do every few thousand codes: 64 KiB of zeros).
    void Clear() { std::memset(fSlots.data(), 0, sizeof fSlots); }

    // The code of the string Prefix + Byte, or -1 when the table lacks it; Slot receives the slot
    // where it was found or may be added.
    int32_t Find(int32_t Prefix, int32_t Byte, int32_t& Slot) const {
        const uint32_t key = static_cast<uint32_t>((Byte << 12) + Prefix);
        uint32_t s = static_cast<uint32_t>(Prefix) ^ kScatter[static_cast<std::size_t>(Byte)];
        for (;;) {
            const uint32_t v = fSlots[s];
            if (v == 0) {
                Slot = static_cast<int32_t>(s);
                return -1;
            }
            if (v >> 12 == key) {
                Slot = static_cast<int32_t>(s);
                return static_cast<int32_t>(v & 0xFFF);
            }
            s = (s + 1) & (kSize - 1);
        }
    }
    // Adds Prefix + Byte as Code (from 1 to 4095) at the Slot Find gave.
    void Add(int32_t Slot, int32_t Prefix, int32_t Byte, int32_t Code) {
        fSlots[static_cast<std::size_t>(Slot)] =
            (static_cast<uint32_t>((Byte << 12) + Prefix) << 12) | static_cast<uint32_t>(Code);
    }

private:
    static constexpr int32_t kBits = 14;
    static constexpr uint32_t kSize = 1u << kBits;  // four times the 4096 codes
    // A fixed scattered slot number for each byte (xorshift), spreading the strings that end in
    // different bytes over the whole table.
    static constexpr std::array<uint32_t, 256> kScatter = [] {
        std::array<uint32_t, 256> t{};
        uint32_t x = 2463534242u;
        for (uint32_t& v : t) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = x >> (32 - kBits);
        }
        return t;
    }();
    std::array<uint32_t, kSize> fSlots;  // byte (8 bits), prefix (12), code (12)
};

} // namespace imaging
