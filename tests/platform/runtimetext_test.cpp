// The runtime layer's texts are translated through the installed lookup, and the arguments fill the
// translation's place markers in its own order, as they are: a file name is never read for markers
// and keeps its bytes.
#include "platform/rtl/runtimetext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Reordering(const char* text) {
    if (std::strcmp(text, "Cannot replace \"%1\": %2") == 0) return "%2 -- \"%1\"";
    return text;
}

TEST(RuntimeText, FillsTheTranslationsMarkersWithTheArgumentsAsTheyAre) {
    const struct {
        platform::TRuntimeTextLookup lookup;
        const char* text;
        std::string file, reason, expected;
    } cases[] = {
        {nullptr, "Cannot replace \"%1\": %2", "/p/a.jpg", "Busy", "Cannot replace \"/p/a.jpg\": Busy"},
        {Reordering, "Cannot replace \"%1\": %2", "/p/a.jpg", "Busy", "Busy -- \"/p/a.jpg\""},
        // markers in an argument stay text; a name that is not UTF-8 keeps its bytes
        {Reordering, "Cannot replace \"%1\": %2", "/p/%2 \xff%1.jpg", "Busy", "Busy -- \"/p/%2 \xff%1.jpg\""},
        // a marker without its argument, and a lone % at the end, stay as written
        {nullptr, "%1 of %3 100%", "a", "b", "a of %3 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        platform::SetRuntimeTextLookup(c.lookup);
        EXPECT_EQ(platform::RuntimeText(c.text, {c.file, c.reason}), c.expected);
    }
    platform::SetRuntimeTextLookup(nullptr);
}

} // namespace
