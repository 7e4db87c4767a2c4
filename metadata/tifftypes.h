#pragma once
// The vocabulary of TIFF structures: field types, directory entries as found in a stream, and the
// two fraction records.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace metadata {

using TTiffTagID = uint16_t;

// The TIFF field types; a stored value outside 1..13 is kept as it is and is not a valid type.
enum class TTiffDataType : uint16_t {
    tdByte = 1, tdAscii = 2, tdWord = 3, tdLongWord = 4, tdLongWordFraction = 5, tdShortInt = 6,
    tdUndefined = 7, tdSmallInt = 8, tdLongInt = 9, tdLongIntFraction = 10, tdSingle = 11, tdDouble = 12,
    tdSubDirectory = 13
};

// Size of one element; 0 for an invalid type.
int TiffElementSize(TTiffDataType type);
inline bool IsValidTiffDataType(TTiffDataType type) { return TiffElementSize(type) != 0; }

// A set of data types held in 16 bits (bit n for type n); types above 15 are never members.
class TTiffDataTypes {
public:
    constexpr TTiffDataTypes() = default;
    constexpr TTiffDataTypes(std::initializer_list<TTiffDataType> types) {
        for (TTiffDataType t : types) Include(t);
    }
    static constexpr TTiffDataTypes All() {
        TTiffDataTypes r;
        r.fBits = 0x3FFE;  // 1..13
        return r;
    }
    constexpr bool Contains(TTiffDataType t) const {
        const auto n = static_cast<uint16_t>(t);
        return n < 16 && (fBits & (1u << n)) != 0;
    }
    constexpr void Include(TTiffDataType t) {
        const auto n = static_cast<uint16_t>(t);
        if (n < 16) fBits = static_cast<uint16_t>(fBits | (1u << n));
    }
    constexpr uint16_t Bits() const { return fBits; }

private:
    uint16_t fBits = 0;
};

// One directory entry as found in the stream. Offsets are relative to the TIFF base position.
struct TTiffTagInfo {
    uint32_t HeaderOffset = 0;
    uint32_t DataOffset = 0;  // HeaderOffset + 8 for a value of at most 4 bytes
    TTiffTagID ID = 0;
    TTiffDataType DataType = TTiffDataType::tdByte;
    int32_t ElementCount = 0;  // -1: the value lay outside the stream

    // A valid type, a count that is not negative, and a value size that fits a signed 32-bit number.
    bool IsWellFormed() const;
    // ElementCount times the element size when well formed, 0 otherwise.
    int64_t DataSize() const;
};

// Numerator and denominator; missing when the denominator is 0.
template <typename Int>
struct TTiffFraction {
    Int Numerator = 0;
    Int Denominator = 0;

    constexpr bool MissingOrInvalid() const { return Denominator == 0; }
    uint64_t PackedValue() const {
        return static_cast<uint32_t>(Numerator) | (static_cast<uint64_t>(static_cast<uint32_t>(Denominator)) << 32);
    }
    // Numerator / denominator, 0 when missing.
    long double Quotient() const {
        return Denominator == 0 ? 0.0L : static_cast<long double>(Numerator) / static_cast<long double>(Denominator);
    }
    friend constexpr bool operator==(const TTiffFraction&, const TTiffFraction&) = default;
};

struct TTiffLongWordFraction : TTiffFraction<uint32_t> {
    constexpr TTiffLongWordFraction() = default;
    constexpr TTiffLongWordFraction(uint32_t numerator, uint32_t denominator) : TTiffFraction{numerator, denominator} {}
    // From a decimal with four places (rounded to ten-thousandths, halves to even), reduced;
    // platform::ERangeError when it does not fit (a negative quotient never does).
    static TTiffLongWordFraction FromQuotient(long double quotient);
    // "n/d" or "n" (over 1), each in 0..4294967295; anything else gives 0/0.
    static TTiffLongWordFraction CreateFromString(std::string_view text);
    // Empty when missing, the numerator alone over 1, otherwise "n/d" (unsigned decimals).
    std::string AsString() const;
};

struct TTiffLongIntFraction : TTiffFraction<int32_t> {
    constexpr TTiffLongIntFraction() = default;
    constexpr TTiffLongIntFraction(int32_t numerator, int32_t denominator) : TTiffFraction{numerator, denominator} {}
    static TTiffLongIntFraction FromQuotient(long double quotient);
    static TTiffLongIntFraction CreateFromString(std::string_view text);
    std::string AsString() const;
};

} // namespace metadata
