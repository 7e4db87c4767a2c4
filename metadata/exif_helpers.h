#pragma once
// Small routines shared by the Exif tags, sections and properties: the Exif date-time text, the
// ASCII test, the text of one element of a TIFF value, which first-directory tags the Exif object
// manages in a TIFF file, the XMP names of the GPS tags, thumbnail fitting and the comma text that
// joins the texts of several elements.
#include "platform/rtl/utf16.h"
#include "metadata/tiffparser.h"
#include "platform/rtl/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace metadata {

using platform::TDateTime;

// True when every byte is below 128 (UTF-8 text with any other character has a byte of 128 or more).
bool ContainsOnlyASCII(std::string_view text);

// "YYYY:MM:DD HH:NN:SS"; a value of exactly 0 gives 19 spaces.
std::string DateTimeToExifString(TDateTime value);
// 19 characters with ":" at the 5th and 8th; the other separators are not tested.
bool TryExifStringToDateTime(std::string_view text, TDateTime& value);
// The milliseconds of the value as three digits.
std::string SubSecsToString(TDateTime value);

// The text of one element of the given type read from host-order bytes (nothing for undefined data).
std::string ElementToString(TTiffDataType dataType, const uint8_t* element);

// The first-directory tags that the Exif object reads from and writes to a TIFF file.
bool IsExifManagedMainTag(TTiffTagID id, TTiffDataType dataType);

bool FindGPSTagXMPName(TTiffTagID id, std::string& name);
std::string GetGPSTagXMPName(TTiffTagID id);  // empty when the tag has none

struct TExifSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TExifSize&, const TExifSize&) = default;
};
// The size with the same aspect ratio that fits the maximum; small sizes are enlarged.
TExifSize ScaleToFit(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight);

// Items joined by ","; an item holding a space, comma or double quote is quoted ("" inside).
std::string JoinCommaText(const std::vector<std::string>& items);
// The reverse: splits at commas outside quotes and unquotes quoted items; blanks outside
// quotes around an item are dropped.
std::vector<std::string> SplitCommaText(std::string_view text);

// UTF-16 little-endian bytes (the Windows string tags) to UTF-8, ending at the first zero code unit.
std::string Utf16BytesToUtf8(const uint8_t* bytes, size_t byteCount, TEndianness order = TEndianness::SmallEndian);
// UTF-8 to UTF-16 code units.
using platform::Utf8ToUtf16;

} // namespace metadata
