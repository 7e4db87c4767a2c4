#pragma once
// UTF-8 <-> UTF-16 for the places where a stream or file format stores UTF-16 text.
#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 bytes each become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace platform
