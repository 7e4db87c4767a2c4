/*
 * Feeds whole command lines to TCmdParser with a list of known keys and compares the name=value
 * strings it cuts and its count in UnknowParams. Execute must run before either result is read.
 * The second test covers the one error expected here, an unknown key with no earlier value to
 * join.
 */
#include "Common/cmdparser.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

using namespace common;

TEST(CmdParser, CutsKeysValuesAndArguments) {
    // A leading dash marks a switch without a value; the other keys take the next word.
    const QStringList keys = {"q", "size", "-r", "-v", "OptionFile", "list", "n"};
    struct Case { const char* cmd; QStringList params; int unknown; };
    const Case cases[] = {
        {"/usr/bin/prog \"/home/me/My Pictures\" -q 90 -r", {"%1=/home/me/My Pictures", "q=90", "-r="}, 1},
        {"prog -q90", {"q=90"}, 0},
        {"prog -Q \"high quality\" -R", {"Q=high quality", "-R="}, 0},
        {"prog -q 90 -x", {"q=90-x"}, 0},              // no such key: the rest of the previous value
        {"prog --size 10 -n -5", {"size=10", "n=-5"}, 0}, // a negative number
        {"prog -q -r", {"q=-r"}, 0},                    // a value key takes the next word, dash included
        {"prog a b -q 1 c", {"%1=a", "%2=b", "q=1", "%3=c"}, 2},
        {"prog \"\" x y", {"%2=x", "%3=y"}, 3},                   // an empty quoted argument counts but is not kept
        {"prog -r \"/tmp/two words\"", {"-r=", "%1=/tmp/two words"}, 0},
        {"prog -r -q90 -r -zz", {"-r=", "q=90", "-r=-zz"}, 0}, // a switch leaves the next dash alone
        {"prog -v:off", {"-v:off="}, 0},
        {"prog -list l.txt a", {"list=l.txt", "%2=a"}, 2}, // a list counts as an argument
        {"prog /home/me/my-pics", {"%1=/home/me/my-pics"}, 1},
        {"prog -q \"unterminated", {"q=unterminated"}, 0},
        {"", {}, -1},
        {"   ", {}, -1},
    };
    for (const Case& c : cases) {
        QStringList withSwitches = keys;
        // The off form of a switch is matched as a key of its own, so it has to be in the list
        // too.
        withSwitches << "-v:off";
        TCmdParser parser(QString::fromUtf8(c.cmd), withSwitches);
        parser.Execute();
        EXPECT_EQ(parser.Params(), c.params) << c.cmd;
        EXPECT_EQ(parser.UnknowParams, c.unknown) << c.cmd;
    }
}

TEST(CmdParser, UnknownKeyBeforeAnyValueIsAnError) {
    struct Case { const char* cmd; const char* error; };
    // Having q2 in the list does not make Qx a key. A lone dash passes, and so does -zz after an
    // argument.
    for (const Case& c : {Case{"prog -zap", "Unknown param zap"}, Case{"prog -Qx -q2 1", "Unknown param Qx"},
                          Case{"prog -", nullptr}, Case{"prog a -zz", nullptr}}) {
        TCmdParser parser(QString::fromUtf8(c.cmd), {"q2", "-r"});
        if (!c.error) {
            EXPECT_NO_THROW(parser.Execute()) << c.cmd;
            continue;
        }
        try {
            parser.Execute();
            // Unlike ADD_FAILURE, this leaves the test at the first command that fails to throw.
            FAIL() << c.cmd;
        } catch (const EInvalidParam& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
