#pragma once
// Parameters by name: every field of a parameter record that a plug-in or a script may ask for or
// set, reached through a text key ("JPEG_QUALITY", "EXIF_MAKE", ...), values as text.
//
// Keys are matched after dropping control characters (below 32, and 127) and turning the rest into
// upper case. Numbers are written with "." whatever the locale and read with "." or ",". Text that
// does not parse as a number sets the key's own default. Booleans read "1"/"0" and set true for
// "1", "TRUE" or "T" in any case. Colours are "red,green,blue". Dates ("TGA_DATE") are
// "YYYY-MM-DD" in both directions; an unreadable date leaves the field as it was.
//
// Unknown keys read as "INVALID PROPERTY" and setting them does nothing. Two keys need more than the
// record: "COLORMAPITEM<n>" only reaches palette entries 0 .. ColorMapCount-1 (others read as
// "INVALID PROPERTY" and are not set), and "ABORTING" reaches the owner's abort flag, so on a record
// without an owner (or an owner without a flag) it reads "0" and setting it does nothing.
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

class TIOParamsVals;

inline constexpr std::string_view IEInvalidProperty = "INVALID PROPERTY";

std::string IEGetParamByName(TIOParamsVals& Params, std::string_view Key);
void IESetParamByName(TIOParamsVals& Params, std::string_view Key, std::string_view Value);

// Every key, in upper case ("COLORMAPITEM" without its number), with whether it can be set.
struct TIEParamKey {
    std::string Key;
    bool Settable;
};
std::vector<TIEParamKey> IEParamKeys();

} // namespace imaging
