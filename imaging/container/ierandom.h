#pragma once
// A seeded xorshift128 generator: the same seeds always give the same sequence, so an effect that
// adds noise looks the same each time it is applied.
#include <cstdint>
#include <string_view>

namespace imaging {

class TIERandomGenerator {
public:
    TIERandomGenerator(uint32_t Seed1, uint32_t Seed2, uint32_t Seed3, uint32_t Seed4);
    explicit TIERandomGenerator(uint32_t Seed);
    explicit TIERandomGenerator(std::string_view Seed);

    uint32_t NextDWORD();
    // Two successive values: the first in the low 32 bits, the second in the high 32 bits.
    uint64_t NextINT64();

    uint32_t x, y, z, w;
};

} // namespace imaging
