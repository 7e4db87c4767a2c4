/*
 * Translates a message through an installed lookup, if there is one, and then fills in its
 * numbered arguments. Translation comes first, so a translated pattern may reorder them.
 */
#include "platform/rtl/runtimetext.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TRuntimeTextLookup> gLookup{nullptr};
} // namespace

void SetRuntimeTextLookup(TRuntimeTextLookup lookup) { gLookup.store(lookup, std::memory_order_release); }

std::string RuntimeText(const char* text, std::initializer_list<std::string_view> args) {
    const TRuntimeTextLookup lookup = gLookup.load(std::memory_order_acquire);
    const std::string pattern = lookup ? lookup(text) : std::string(text);
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A character below "0" wraps to a huge number and fails the range test. A marker without
        // a matching argument, or a final "%", is copied as it stands.
        const size_t number = i + 1 < pattern.size() ? static_cast<size_t>(pattern[i + 1] - '0') : 0;
        if (pattern[i] == '%' && number >= 1 && number <= 9 && number <= args.size()) {
            out += *(args.begin() + (number - 1));
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace platform
