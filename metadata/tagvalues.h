#pragma once
// Tag values that carry a missing-or-invalid mark beside the value. A missing value equals only another
// missing value; ordering comparisons hold only between valid values (<= and >= also between two
// missing ones). Converting to the plain type gives the stored value, also when missing; the wider
// integer types follow from it by the language's own widening.
#include "platform/rtl/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace metadata {

class TDateTimeTagValue {
public:
    static constexpr double kMissing = -700000.0;
    static constexpr double kFirstValid = -693593.0;  // 0001-01-01

    constexpr TDateTimeTagValue() = default;  // missing
    constexpr TDateTimeTagValue(platform::TDateTime value) : fValue(value) {}
    static constexpr TDateTimeTagValue CreateMissingOrInvalid() { return {}; }
    // ISO "yyyy-mm-dd" with an optional " hh:nn[:ss]"; anything else gives the missing value.
    static TDateTimeTagValue CreateFromString(std::string_view text);

    constexpr bool MissingOrInvalid() const { return fValue < kFirstValid; }
    constexpr platform::TDateTime Value() const { return fValue; }
    constexpr operator platform::TDateTime() const { return fValue; }

    friend bool operator==(const TDateTimeTagValue& a, const TDateTimeTagValue& b) {
        return a.MissingOrInvalid() ? b.MissingOrInvalid() : a.fValue == b.fValue;
    }
    friend bool operator<(const TDateTimeTagValue& a, const TDateTimeTagValue& b) {
        return !a.MissingOrInvalid() && !b.MissingOrInvalid() && a.fValue < b.fValue;
    }
    friend bool operator>(const TDateTimeTagValue& a, const TDateTimeTagValue& b) { return b < a; }
    friend bool operator<=(const TDateTimeTagValue& a, const TDateTimeTagValue& b) {
        if (a.MissingOrInvalid() || b.MissingOrInvalid()) return a.MissingOrInvalid() && b.MissingOrInvalid();
        return a.fValue <= b.fValue;
    }
    friend bool operator>=(const TDateTimeTagValue& a, const TDateTimeTagValue& b) { return b <= a; }

private:
    platform::TDateTime fValue = kMissing;
};

// The integer records share their comparison rules; Int is the stored type.
template <typename Int, typename Self>
class TIntegerTagValue {
public:
    constexpr TIntegerTagValue() = default;  // 0, missing
    constexpr TIntegerTagValue(Int value) : fValue(value), fMissingOrInvalid(false) {}
    static constexpr Self CreateMissingOrInvalid() { return Self(); }

    constexpr bool MissingOrInvalid() const { return fMissingOrInvalid; }
    constexpr Int Value() const { return fValue; }
    constexpr operator Int() const { return fValue; }

    friend constexpr bool operator==(const Self& a, const Self& b) {
        return a.fValue == b.fValue && a.fMissingOrInvalid == b.fMissingOrInvalid;
    }
    friend constexpr bool operator<(const Self& a, const Self& b) { return a.BothValid(b) && a.fValue < b.fValue; }
    friend constexpr bool operator>(const Self& a, const Self& b) { return b < a; }
    friend constexpr bool operator<=(const Self& a, const Self& b) {
        return (a.fMissingOrInvalid && b.fMissingOrInvalid) || (a.BothValid(b) && a.fValue <= b.fValue);
    }
    friend constexpr bool operator>=(const Self& a, const Self& b) { return b <= a; }

protected:
    constexpr bool BothValid(const TIntegerTagValue& b) const { return !fMissingOrInvalid && !b.fMissingOrInvalid; }
    Int fValue = 0;
    bool fMissingOrInvalid = true;
};

class TLongIntTagValue : public TIntegerTagValue<int32_t, TLongIntTagValue> {
public:
    using TIntegerTagValue::TIntegerTagValue;
    // Decimal signed 32-bit; anything else gives the missing value.
    static TLongIntTagValue CreateFromString(std::string_view text);
    // wraps like the 32-bit negation of the stored type
    constexpr TLongIntTagValue operator-() const {
        return fMissingOrInvalid ? *this : TLongIntTagValue(static_cast<int32_t>(0u - static_cast<uint32_t>(fValue)));
    }
};

class TLongWordTagValue : public TIntegerTagValue<uint32_t, TLongWordTagValue> {
public:
    using TIntegerTagValue::TIntegerTagValue;
    // Decimal in 0..4294967295; anything else gives the missing value.
    static TLongWordTagValue CreateFromString(std::string_view text);
    // Empty when missing, the unsigned decimal otherwise.
    std::string ToString() const;
};

class TWordTagValue : public TIntegerTagValue<uint16_t, TWordTagValue> {
public:
    using TIntegerTagValue::TIntegerTagValue;
    // Decimal in 0..65535; anything else gives the missing value.
    static TWordTagValue CreateFromString(std::string_view text);
    constexpr operator TLongIntTagValue() const {
        return fMissingOrInvalid ? TLongIntTagValue() : TLongIntTagValue(fValue);
    }
    constexpr operator TLongWordTagValue() const {
        return fMissingOrInvalid ? TLongWordTagValue() : TLongWordTagValue(fValue);
    }
};

} // namespace metadata
