/*
 * Exercises TTemplate, which splits a pattern such as "IMG_[Counter:4].[ext]" into literal text
 * and macros. A caller visits the macros, sets each Value, often with the macro's own Get to apply
 * its format, and then joins everything with Value(). The options decide how the joined text is
 * cleaned for use as a file name, and the last test runs many awkward values through that
 * cleaning.
 */
#include "Common/texttemplate.h"

#include "platform/rtl/exception.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace common;

namespace {
const TTemplateOptions kFileName = TTemplateOptionsType::toFileName;
const TTemplateOptions kFolders = TTemplateOptionsType::toFileName | TTemplateOptionsType::toAllowFolders;

// Lists the macros as Source() rebuilds them, always in square brackets and with ":" before the
// format, whichever delimiters the pattern used.
QStringList Macros(const TTemplate& t) {
    QStringList out;
    for (int i = 0; i < t.Count(); ++i) out << t.GetMacro(i).Source();
    return out;
}
} // namespace

TEST(TextTemplate, ParsesMacrosAndFillsThem) {
    // The third argument holds the opening bracket, the closing bracket and the format separator,
    // in that order.
    TTemplate t(QStringLiteral("IMG_[Counter:4].[ext]"), kFileName, QStringLiteral("[]:"));
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.GetMacro(0).Name, QStringLiteral("counter"));  // lower-cased because a format follows
    EXPECT_EQ(t.GetMacro(0).Format, QStringLiteral("4"));
    EXPECT_EQ(t.GetMacro(1).Name, QStringLiteral("ext"));
    EXPECT_TRUE(t.GetMacro(0).IsName(QStringLiteral("COUNTER")));
    // A macro without a value adds nothing, so only the literal parts "IMG_" and "." remain.
    EXPECT_EQ(t.Value(), QStringLiteral("IMG_."));
    for (TMacro& macro : t) {
        if (macro.IsName(QStringLiteral("counter"))) macro.Value = macro.Get(7);
        else macro.Value = macro.Get(QStringLiteral("jpg"));
    }
    EXPECT_EQ(t.Value(), QStringLiteral("IMG_0007.jpg"));
    t.ClearValues();
    EXPECT_EQ(t.Value(), QStringLiteral("IMG_."));
    EXPECT_THROW(t.GetMacro(2), platform::EListError);

    struct Case { const char* pattern; const char* delimiters; QStringList macros; };
    // An unclosed bracket runs to the end of the pattern, and "[]" makes no macro. In "[ A : b : c
    // ]" the first ":" ends the name, and later ones belong to the format. "[[x]" closes at the
    // first "]", so the second "[" becomes part of the name.
    const Case cases[] = {
        {"", "[]:", {}},
        {"no brackets] at all", "[]:", {}},
        {"x[abc", "[]:", {"[abc]"}},
        {"[ Name ][ A : b : c ][][[x]]", "[]:", {"[Name]", "[a:b : c]", "[[x]"}},
        {"{date|yy}-{n}", "{}|", {"[date:yy]", "[n]"}},
    };
    for (const Case& c : cases) {
        TTemplate p(QString::fromUtf8(c.pattern), {}, QString::fromUtf8(c.delimiters));
        EXPECT_EQ(Macros(p), c.macros) << c.pattern;
    }
    TTemplate literal(QStringLiteral("plain] text"), {}, QStringLiteral("[]:"));
    EXPECT_EQ(literal.Value(), QStringLiteral("plain] text"));
}

TEST(TextTemplate, FormatsNumbersAndTexts) {
    struct Case { const char* format; int64_t number; const char* padded; const char* cut; };
    // The same format is a minimum width for numbers and a maximum length for texts: "3" leaves
    // 12345 whole but cuts "abcdef" to "abc". The zeros go after the sign, so -7 at width 4 is
    // "-007". Formats that are not a positive number change nothing.
    for (const Case& c : {Case{"4", 7, "0007", "abcd"}, Case{"3", 12345, "12345", "abc"}, Case{"", 7, "7", "abcdef"},
                          Case{"x", 7, "7", "abcdef"}, Case{"-2", 7, "7", "abcdef"}, Case{"4", -7, "-007", "abcd"},
                          Case{"0", 0, "0", "abcdef"}}) {
        const TMacro m{QStringLiteral("n"), QString::fromUtf8(c.format), {}};
        EXPECT_EQ(m.Get(c.number), QString::fromUtf8(c.padded)) << c.format << " " << c.number;
        EXPECT_EQ(m.Get(QStringLiteral("abcdef")), QString::fromUtf8(c.cut)) << c.format;
    }
    // The width comes from the pattern, so it is capped; without the cap this format would ask for
    // two billion digits.
    const TMacro huge{QStringLiteral("n"), QStringLiteral("2000000000"), {}};
    EXPECT_EQ(huge.Get(1).size(), TTemplate::MaxPadding);
    EXPECT_EQ(TMacro{}.Get(INT64_MIN), QStringLiteral("-9223372036854775808"));
}

TEST(TextTemplate, FileNamesReplaceForbiddenCharacters) {
    struct Case { const char* pattern; TTemplateOptions options; const char* value; const char* result; };
    // Each forbidden character turns into one "_", so the eight characters of the fifth case give
    // eight underscores. With toAllowFolders, "/" and "\" in the pattern itself stay, while ":" is
    // still replaced. Without options nothing changes.
    const Case cases[] = {
        {"[v]", kFileName, "a/b:c", "a_b_c"},
        {"[v]", {}, "a/b:c", "a/b:c"},
        {"a/b:c[v]", kFolders, "", "a/b_c"},
        {"[v]", kFolders, "a/b:c", "a_b_c"},  // a value never adds a folder level
        {"[v]", kFileName, "\"*<>?|\\\t", "________"},
        {"x\\y/[v]", kFolders, "z", "x\\y/z"},
        {"[v].jpg", kFileName, "Caf\xc3\xa9 \xe2\x98\x95", "Caf\xc3\xa9 \xe2\x98\x95.jpg"},
    };
    for (const Case& c : cases) {
        TTemplate t(QString::fromUtf8(c.pattern), c.options, QStringLiteral("[]:"));
        if (t.Count() > 0) t.GetMacro(0).Value = QString::fromUtf8(c.value);
        EXPECT_EQ(t.Value(), QString::fromUtf8(c.result)) << c.pattern << " / " << c.value;
    }
}

TEST(TextTemplate, FileNamesNeverLeaveTheTargetFolder) {
    // The explicit length 3 keeps the zero character inside the text; without it the string would
    // end at "x".
    const QStringList hostile = {"..", ".", "../../etc/passwd", "/etc/passwd", "a/../../b", "\\..\\..", QString::fromUtf8("x\0y", 3), "\n", ""};
    const char* patterns[] = {"[v]", "[v][w]", "[v]/[w]", "sub/[v]/[w]", "/abs/[v]", "../[v]", "./[v]/./x", "[v].[w]"};
    // Every pattern is combined with both option sets and all pairs of values, since a part such
    // as ".." can also arise from joining "." and "." in "[v][w]".
    for (const char* pattern : patterns) {
        for (const TTemplateOptions options : {kFileName, kFolders}) {
            for (const QString& v : hostile) {
                for (const QString& w : hostile) {
                    TTemplate t(QString::fromUtf8(pattern), options, QStringLiteral("[]:"));
                    for (TMacro& macro : t) macro.Value = macro.Name == QLatin1String("v") ? v : w;
                    const QString name = t.Value();
                    const QString where = QStringLiteral("%1 with %2, %3 -> %4").arg(QString::fromUtf8(pattern), v, w, name);
                    EXPECT_FALSE(name.startsWith(QLatin1Char('/'))) << where.toStdString();
                    for (QChar c : name) EXPECT_GE(c.unicode(), 32) << where.toStdString();
                    for (const QString& part : name.split(QLatin1Char('/'))) {
                        EXPECT_NE(part, QLatin1String(".")) << where.toStdString();
                        EXPECT_NE(part, QLatin1String("..")) << where.toStdString();
                    }
                    if (options == kFileName) {
                        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << where.toStdString();
                    }
                }
            }
        }
    }
    TTemplate parent(QStringLiteral("../[v]/./x"), kFolders, QStringLiteral("[]:"));
    parent.GetMacro(0).Value = QStringLiteral("..");
    // Dots are replaced one for one in parts that consist only of "." or "..", whether they come
    // from the pattern or from a value.
    EXPECT_EQ(parent.Value(), QStringLiteral("__/__/_/x"));
}
