#include "platform/rtl/xmlmarkup.h"

namespace platform {

namespace {

// The blanks of XML, of which alone a parser makes no text node.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

bool XMLMarkupWithinBound(std::string_view text) {
    size_t markup = 0;
    bool textMayStart = false;  // after a '>', until the next '<' or the first character that is no blank
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool counted = c == '=';
        if (c == '<') {
            counted = i + 1 == text.size() || text[i + 1] != '/';
            textMayStart = false;
        } else if (c == '>') {
            textMayStart = true;
        } else if (textMayStart && !IsBlank(c)) {
            counted = true;
            textMayStart = false;
        }
        if (counted && ++markup > kMaxXMLMarkup) return false;
    }
    return true;
}

} // namespace platform
