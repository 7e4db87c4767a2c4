#pragma once
// UTF-8 to Latin-1 (ISO 8859-1), the way back of Latin1ToUtf8 for formats that fix that charset.
#include <string>
#include <string_view>

namespace platform {

// Characters above U+00FF become `fallback`; invalid UTF-8 sequences are taken byte by byte, as if
// they were Latin-1 already.
std::string Utf8ToLatin1(std::string_view text, char fallback = '?');

} // namespace platform
