/*
 * Parses text into tag values and never raises for malformed text itself: what does not fit the
 * form or the range of the type becomes the missing value. The number parsers test the range
 * before they narrow, so that a value too large is not wrapped into a valid one.
 */
#include "metadata/tagvalues.h"

#include "platform/rtl/numformat.h"

#include <charconv>

namespace metadata {

namespace {

// Fixed-width digits at `pos`; -1 when they are not all digits.
int Digits(std::string_view text, size_t pos, size_t count) {
    if (pos + count > text.size()) return -1;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

TDateTimeTagValue TDateTimeTagValue::CreateFromString(std::string_view text) {
    // yyyy-mm-dd, optionally followed by " hh:nn" and ":ss"
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return {};
    // The length test above makes these fixed indices valid.
    if (text[4] != '-' || text[7] != '-') return {};
    platform::DateParts date{Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2)};
    platform::TimeParts time;
    if (text.size() > 10) {
        if (text[10] != ' ' || text[13] != ':') return {};
        time.hour = Digits(text, 11, 2);
        time.minute = Digits(text, 14, 2);
        if (text.size() == 19) {
            if (text[16] != ':') return {};
            time.second = Digits(text, 17, 2);
        }
    }
    // A -1 from Digits for any field ends here; whether the numbers form a real date is left to
    // TryEncodeDateTime.
    if (date.year < 0 || date.month < 0 || date.day < 0 || time.hour < 0 || time.minute < 0 || time.second < 0)
        return {};
    const auto value = platform::TryEncodeDateTime(date, time);
    return value ? TDateTimeTagValue(*value) : TDateTimeTagValue();
}

TLongIntTagValue TLongIntTagValue::CreateFromString(std::string_view text) {
    const auto value = platform::ParseInt32(text);
    return value ? TLongIntTagValue(*value) : TLongIntTagValue();
}

TLongWordTagValue TLongWordTagValue::CreateFromString(std::string_view text) {
    const auto value = platform::ParseInt(text);
    // ParseInt32 could not hold the upper half of this range, hence the wider parse.
    if (!value || *value < 0 || *value > 4294967295LL) return {};
    return TLongWordTagValue(static_cast<uint32_t>(*value));
}

std::string TLongWordTagValue::ToString() const {
    // A missing value stores 0 and would otherwise print like a valid zero.
    return fMissingOrInvalid ? std::string() : std::to_string(fValue);
}

TWordTagValue TWordTagValue::CreateFromString(std::string_view text) {
    const auto value = platform::ParseInt32(text);
    // Without the upper bound the cast would turn 65536 into a valid 0.
    if (!value || *value < 0 || *value > 65535) return {};
    return TWordTagValue(static_cast<uint16_t>(*value));
}

} // namespace metadata
