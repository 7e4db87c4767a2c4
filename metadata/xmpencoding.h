#pragma once
// The encodings an XMP packet may be stored in: UTF-8, or UTF-16 or UTF-32 in either byte order.
// A byte-order mark tells them apart, or else the first character (the packet's '<' or a blank),
// which in the wider encodings has zero bytes beside it. The library reads and writes packets as
// UTF-8.
#include <string>
#include <string_view>

namespace metadata {

enum class TXMPEncoding { Utf8, Utf16BigEndian, Utf16LittleEndian, Utf32BigEndian, Utf32LittleEndian };

// The encoding of a packet's text from its first bytes; UTF-8 unless they show another.
TXMPEncoding XMPEncodingOf(std::string_view Bytes);

// The packet's text as UTF-8: UTF-8 text as it is, other text decoded without its byte-order mark (a
// code unit that stands for no character becomes U+FFFD, and an incomplete last one is dropped).
std::string XMPTextAsUtf8(std::string_view Bytes);

} // namespace metadata
