#pragma once
// Eight-bit text: files the system writes itself are UTF-8; text from foreign files keeps its bytes
// and is shown through ForeignTextToUtf8 (valid UTF-8 as it is, otherwise Windows-1252).
#include <string>
#include <string_view>

namespace platform {

bool IsValidUtf8(std::string_view text);

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined map to U+0081 etc.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252; characters the code page cannot hold become `fallback`.
// Invalid UTF-8 sequences are taken byte by byte as if they were Windows-1252 already.
std::string Utf8ToCp1252(std::string_view text, char fallback = '?');
// Utf8ToCp1252 would need no fallback for the text.
bool Utf8FitsCp1252(std::string_view text);

// Foreign 8-bit text for display: valid UTF-8 is kept, anything else is read as Windows-1252.
std::string ForeignTextToUtf8(std::string_view text);

// Latin-1 (ISO 8859-1) bytes to UTF-8, for formats that fix that charset.
std::string Latin1ToUtf8(std::string_view text);

} // namespace platform
