// What a sign-in accepts from a redirect as a token, verifier, code or state.
#include "sharing/signintokens.h"

#include <gtest/gtest.h>

using namespace sharing;

// Between 1 and 4096 characters pass: 4096 is accepted, 4097 and the empty text are not. Spaces,
// ampersands, percent signs, line breaks and non-ASCII letters are refused, so a token cannot
// bring along another parameter or header line.
TEST(SignInTokens, TokenTextIsShortAndOfTokenCharactersOnly) {
    const struct {
        QString text;
        bool token;
    } cases[] = {
        {QStringLiteral("EAAB.fake-Token_123~+/="), true},
        {QString(4096, QLatin1Char('a')), true},
        {QString(4097, QLatin1Char('a')), false},
        {QString(), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a&b=c"), false},
        {QStringLiteral("a\r\nX-Injected: 1"), false},
        {QStringLiteral("a%0D"), false},
        {QStringLiteral("t\u00F6ken"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTokenText(c.text), c.token) << c.text.left(40).toStdString() << " (" << c.text.size() << ")";
}
