/*
 * Converts Exif and TIFF metadata values to and from text, and answers small questions about tags
 * and thumbnail sizes. The functions are independent and keep no shared mutable state, so they can
 * be called in any order. Two pairs mirror each other: date formatting with date parsing, and
 * comma-text joining with splitting. Failure is reported through a false result or an empty value.
 */
#include "metadata/exif_helpers.h"

#include "platform/rtl/utf16.h"

#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace metadata {

bool ContainsOnlyASCII(std::string_view text) {
    // The loop variable is unsigned because plain char may be signed; bytes of 128 and up would
    // then be negative and pass the test. Empty text returns true.
    for (unsigned char c : text)
        if (c >= 128) return false;
    return true;
}

std::string DateTimeToExifString(TDateTime value) {
    // Zero means no date and becomes 19 blanks, the same width as a formatted date. The parser
    // rejects those blanks because position 4 is not a colon, so they do not come back as zero.
    if (value == 0) return std::string(19, ' ');
    const auto d = platform::DecodeDate(value);
    auto t = platform::DecodeTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second);
    return buf;
}

// Reads fixed columns, so 2024:03:09 07:05:00 takes the year from 0, the month from 5 and the hour
// from 11. The output value is written only after every field parses and the combined date and
// time encodes; on failure the caller's value is unchanged.
bool TryExifStringToDateTime(std::string_view text, TDateTime& value) {
    if (text.size() != 19 || text[4] != ':' || text[7] != ':') return false;
    auto field = [&](size_t pos, size_t len, int& out) {
        const auto v = platform::ParseInt32(text.substr(pos, len));
        if (!v) return false;
        out = *v;
        return true;
    };
    platform::DateParts date;
    platform::TimeParts time;
    if (!field(0, 4, date.year) || !field(5, 2, date.month) || !field(8, 2, date.day) || !field(11, 2, time.hour) ||
        !field(14, 2, time.minute) || !field(17, 2, time.second))
        return false;
    const auto result = platform::TryEncodeDateTime(date, time);
    if (!result) return false;
    value = *result;
    return true;
}

std::string SubSecsToString(TDateTime value) {
    char buf[8];
    // Zero padding keeps the digits valid as a decimal fraction of a second: 7 ms gives 007,
    // whereas a bare 7 would read as seven tenths.
    std::snprintf(buf, sizeof buf, "%.3d", platform::DecodeTime(value).millisecond);
    return buf;
}

std::string ElementToString(TTiffDataType dataType, const uint8_t* element) {
    // The argument only selects the type to read. Copying with memcpy avoids alignment trouble,
    // and the bytes are taken in host order, so element must already be in that order and hold the
    // full width of the type, eight bytes for fractions.
    auto get = [element](auto v) {
        std::memcpy(&v, element, sizeof v);
        return v;
    };
    switch (dataType) {
    case TTiffDataType::tdByte: return std::to_string(element[0]);
    case TTiffDataType::tdAscii: return std::string(1, static_cast<char>(element[0]));
    case TTiffDataType::tdWord: return std::to_string(get(uint16_t{}));
    case TTiffDataType::tdLongWord: return std::to_string(get(uint32_t{}));
    case TTiffDataType::tdLongWordFraction: {
        const auto num = get(uint32_t{});
        uint32_t den;
        std::memcpy(&den, element + 4, 4);
        return TTiffLongWordFraction(num, den).AsString();
    }
    case TTiffDataType::tdLongIntFraction: {
        const auto num = get(int32_t{});
        int32_t den;
        std::memcpy(&den, element + 4, 4);
        return TTiffLongIntFraction(num, den).AsString();
    }
    case TTiffDataType::tdShortInt: return std::to_string(static_cast<int8_t>(element[0]));
    case TTiffDataType::tdSmallInt: return std::to_string(get(int16_t{}));
    // A sub-directory offset reads as the signed number its text form is parsed back into.
    case TTiffDataType::tdLongInt:
    case TTiffDataType::tdSubDirectory: return std::to_string(get(int32_t{}));
    case TTiffDataType::tdSingle: return platform::FloatToStr(get(float{}));
    case TTiffDataType::tdDouble: return platform::FloatToStr(get(double{}));
    default: return {};
    }
}

bool IsExifManagedMainTag(TTiffTagID id, TTiffDataType dataType) {
    switch (id) {
    case 270: case 271: case 272: case 274: case 282: case 283: case 296: case 305: case 306: case 315:
    case 318: case 319: case 529: case 531: case 532: case 33432: case 33723: case 34665: case 34853:
    case 50341:
        return true;
    // These tags count only when stored as bytes; with another data type the same id returns
    // false.
    case 18246: case 40091: case 40092: case 40093: case 40094: case 40095: case 59932:
        return dataType == TTiffDataType::tdByte;
    default:
        return false;
    }
}

// Returns false and leaves name untouched for an id absent from the table, such as 1 or 3.
// GetGPSTagXMPName relies on this to return an empty string.
bool FindGPSTagXMPName(TTiffTagID id, std::string& name) {
    struct Entry {
        TTiffTagID id;
        const char* name;
    };
    static constexpr std::array<Entry, 23> kNames{{
        {0, "GPSVersionID"}, {2, "GPSLatitude"}, {4, "GPSLongitude"}, {5, "GPSAltitudeRef"},
        {6, "GPSAltitude"}, {7, "GPSTimeStamp"}, {8, "GPSSatellites"}, {9, "GPSStatus"},
        {10, "GPSMeasureMode"}, {11, "GPSDOP"}, {12, "GPSSpeedRef"}, {13, "GPSSpeed"},
        {14, "GPSTrackRef"}, {15, "GPSTrack"}, {16, "GPSImgDirectionRef"}, {17, "GPSImgDirection"},
        {18, "GPSMapDatum"}, {20, "GPSDestLatitude"}, {22, "GPSDestLongitude"}, {23, "GPSDestBearingRef"},
        {24, "GPSDestBearing"}, {26, "GPSDestDistance"}, {30, "GPSDifferential"},
    }};
    for (const auto& e : kNames)
        if (e.id == id) {
            name = e.name;
            return true;
        }
    return false;
}

std::string GetGPSTagXMPName(TTiffTagID id) {
    std::string name;
    FindGPSTagXMPName(id, name);
    return name;
}

TExifSize ScaleToFit(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    if (width == 0 || height == 0) return {};
    const long double ratio = static_cast<long double>(width) / height;
    long double w, h;
    // Fill the limit on the longer side first, then fall back to the other limit if the result
    // overflows. For 400x300 into 160x100, width 160 gives height 120, which is too tall, so
    // height becomes 100 and width 133. Smaller images are enlarged too.
    if (height < width) {
        w = maxWidth;
        h = maxWidth / ratio;
        if (h > maxHeight) {
            h = maxHeight;
            w = ratio * maxHeight;
        }
    } else {
        h = maxHeight;
        w = ratio * maxHeight;
        if (w > maxWidth) {
            w = maxWidth;
            h = maxWidth / ratio;
        }
    }
    return {platform::RoundHalfEven32(w), platform::RoundHalfEven32(h)};
}

std::string JoinCommaText(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        const auto& item = items[i];
        // Quotes are needed only where splitting would otherwise cut or trim the item. Inner
        // quotes are doubled, so a "b" is written as "a ""b""".
        if (item.find_first_of(" ,\"") == std::string::npos) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && text[i] == ' ') ++i;
        std::string item;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote stands for one literal quote; a single one ends the item,
                    // and anything after it up to the comma is dropped.
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && text[i] != ',') ++i;
        } else {
            while (i < n && text[i] != ',') item += text[i++];
            while (!item.empty() && item.back() == ' ') item.pop_back();
        }
        // Storing the item before testing for the end means a trailing comma yields a final empty
        // item, and empty text yields one empty item.
        items.push_back(std::move(item));
        if (i >= n) break;
        ++i;  // the comma
    }
    return items;
}

std::string Utf16BytesToUtf8(const uint8_t* bytes, size_t byteCount, TEndianness order) {
    std::u16string units;
    units.reserve(byteCount / 2);
    // Testing i + 1 skips an odd last byte. Bytes 41 00 in little-endian order give 0x0041, and
    // the first zero unit ends the text, dropping any padding after it.
    for (size_t i = 0; i + 1 < byteCount; i += 2) {
        const uint8_t a = bytes[i], b = bytes[i + 1];
        const auto unit = static_cast<char16_t>(order == TEndianness::BigEndian ? (a << 8 | b) : (b << 8 | a));
        if (unit == 0) break;
        units += unit;
    }
    return platform::Utf16ToUtf8(units);
}

} // namespace metadata
