#include <gtest/gtest.h>

#include "Common/fileutils.h"

using namespace common;

namespace {

TEST(StrToRect, ReadsFieldsAndKeepsDefaultsForMissingOrBadOnes) {
    const TRect def{1, 2, 3, 4};
    struct Case {
        const char16_t* text;
        TRect expected;
    };
    const Case cases[] = {
        {u"(10,20,30,40)", {10, 20, 30, 40}},
        {u"[10, 20, 30, 40]", {10, 20, 30, 40}},
        {u"{ -5 ,\t6,7 , 8 }", {-5, 6, 7, 8}},
        {u"(10,20,30,40]", {10, 20, 30, 40}},   // any opening and any closing bracket
        {u"10,20,30,40", {10, 20, 30, 40}},     // brackets are optional
        {u"(10,20,30,40", {1, 20, 30, 40}},     // only one bracket: it stays and spoils that field
        {u"10,20,30,40)", {10, 20, 30, 4}},
        {u"", {1, 2, 3, 4}},
        {u"10", {1, 2, 3, 4}},                  // no comma: nothing is read
        {u"10,20", {10, 2, 3, 4}},
        {u"10,20,30", {10, 20, 3, 4}},
        {u"x,20,,40", {1, 20, 3, 40}},
        {u"$10,0x20,30,40", {16, 32, 30, 40}},
        {u"10,20,30,40,50", {10, 20, 30, 4}},   // the rest after the third comma is the bottom field
        {u"12345678901,20,30,40", {1234567890, 20, 30, 40}},  // fields are cut to ten characters
        {u"3000000000,20,30,40", {1, 20, 30, 40}},            // out of range keeps the default
        {u"-2147483648,2147483647,0,0", {-214748364, INT32_MAX, 0, 0}},  // the sign counts as one of the ten
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(StrToRect(text, def), c.expected) << text.toStdString();
    }
}

} // namespace
