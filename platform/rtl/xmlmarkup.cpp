#include "platform/rtl/xmlmarkup.h"

namespace platform {

bool XMLMarkupWithinBound(std::string_view text) {
    size_t markup = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool counted = c == '=' || (c == '<' && (i + 1 == text.size() || text[i + 1] != '/'));
        if (counted && ++markup > kMaxXMLMarkup) return false;
    }
    return true;
}

} // namespace platform
