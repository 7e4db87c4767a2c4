#pragma once
// The bound on the markup of an XML document read from a file (an XMP packet), checked on the text
// before a parser builds its tree. A tree costs memory for every node, however little text each
// takes: four bytes make an empty element, two an element's text, so a 64 MB packet could ask for
// 16 million nodes before the reader's own limits see a single one.
#include <cstddef>
#include <string_view>

namespace platform {

// The nodes a document read from a file may make: start tags (a '<' that does not begin a closing
// tag), attributes (an '=') and text between tags that is not all blanks (the parsers make a node of
// such text; of blanks alone they make none). A node costs a scaled copy about 300 bytes (the
// viewer's dictionary of the packet, read twice, and the metadata library's document), so the bound
// holds what a copy spends on the XML to about 90 MB. It lies a little above the metadata library's
// 250,000 items of an XMP model, so that a model at its limit can be read: a packet spends one node on
// a property in attribute form, two or three on one written as an element with its text (an array
// item with its language), while real packets hold a few thousand properties and the largest, with a
// long history, some tens of thousands.
inline constexpr size_t kMaxXMLMarkup = 300'000;

// Whether the text makes at most kMaxXMLMarkup nodes. Counted wherever they stand (in comments,
// CDATA and attribute values too): the count may come out high, and the scan never parses.
bool XMLMarkupWithinBound(std::string_view text);

} // namespace platform
