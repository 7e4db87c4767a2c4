#pragma once
// The bound on the markup of an XML document read from a file (an XMP packet), checked on the text
// before a parser builds its tree. A tree costs memory for every element and attribute, however
// little text each takes: four bytes make an empty element, so a 64 MB packet could ask for 16
// million nodes before the reader's own limits see a single one.
#include <cstddef>
#include <string_view>

namespace platform {

// Start tags and attributes (a '<' that does not begin a closing tag, an '=') an XML document read
// from a file may hold. Four times the 250,000 items of the metadata library's XMP model: a real
// packet spends one or two on a property (an array item with its language, a structure and its
// container), so this bound lies beyond what the model takes.
inline constexpr size_t kMaxXMLMarkup = 1'000'000;

// Whether the text holds at most kMaxXMLMarkup of them. Counted wherever they stand (in comments,
// CDATA and text too): the count may come out high, and the scan never parses.
bool XMLMarkupWithinBound(std::string_view text);

} // namespace platform
