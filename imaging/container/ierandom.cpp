/*
 * Steps four seeded words by shifts and xors; each draw changes them, so the order of calls
 * decides the values.
 */
#include "imaging/container/ierandom.h"

namespace imaging {

namespace {
constexpr uint32_t kX = 123456789u, kY = 362436069u, kZ = 521288629u, kW = 88675123u;
}

// At least one seed must be non-zero: an all-zero state yields only zeros.
TIERandomGenerator::TIERandomGenerator(uint32_t Seed1, uint32_t Seed2, uint32_t Seed3, uint32_t Seed4)
    : x(Seed1), y(Seed2), z(Seed3), w(Seed4) {}

TIERandomGenerator::TIERandomGenerator(uint32_t Seed)
    : x(Seed ^ kX), y((Seed << 8) ^ kY), z((Seed << 16) ^ kZ), w((Seed << 24) ^ kW) {}

TIERandomGenerator::TIERandomGenerator(std::string_view Seed) : x(kX), y(kY), z(kZ), w(kW) {
    for (char ch : Seed) {
        // Without the cast a negative char would sign-extend into the upper bits.
        const uint32_t c = static_cast<uint8_t>(ch);
        x ^= c;
        y ^= c << 8;
        z ^= c << 16;
        w ^= c << 24;
    }
}

uint32_t TIERandomGenerator::NextDWORD() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

uint64_t TIERandomGenerator::NextINT64() {
    // Separate statements fix the order of the two draws, which a single expression would leave
    // unspecified.
    const uint64_t low = NextDWORD();
    const uint64_t high = NextDWORD();
    return low | (high << 32);
}

} // namespace imaging
