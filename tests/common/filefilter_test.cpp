/*
 * Checks which names pass two kinds of file filter: one compares the extension with a plain list
 * and asks a handler about the rest, the other turns wildcard masks into a single regular
 * expression. Tables of names and verdicts are run through IsValidFile. The extension filter is
 * reused for its whole table, so the handler's record grows in call order, while the mask table
 * builds a new filter for each row.
 */
#include "Common/filefilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {
namespace {

TEST(FileFilterTest, EmptyListAcceptsEverythingWithoutAsking) {
    TFileFilter filter("");
    int asked = 0;
    filter.OnCustomFilter = [&](const QString&, bool&) { ++asked; };
    for (const char* name : {"/a/b.jpg", "/a/noext", "", "/a.b/c"}) EXPECT_TRUE(filter.IsValidFile(name)) << name;
    EXPECT_EQ(asked, 0);
}

TEST(FileFilterTest, ExtensionsAndTheCustomHandler) {
    TFileFilter filter("jpg;.PNG;;tif");
    std::vector<QString> asked;
    // The handler's answer becomes the verdict. gif is not in the list, yet "/p/keep.gif" passes
    // because accept is set to true, while "/p/e.gif" is refused.
    filter.OnCustomFilter = [&](const QString& name, bool& accept) {
        asked.push_back(name);
        accept = name.endsWith("keep.gif");
    };
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{"/p/a.JPG", true},
                                           {"/p/b.png", true},
                                           {"/p/c.Tif", true},
                                           {"/p/d", false},
                                           {"/p/e.gif", false},
                                           {"/p/keep.gif", true},
                                           {"/p.jpg/f", false},     // the dot belongs to the folder
                                           {"/p/.jpg", true},       // a hidden file named by its extension
                                           {"/p/x.tar.jpg", true}})
        EXPECT_EQ(filter.IsValidFile(c.name), c.valid) << c.name;
    // A listed extension is accepted without a call, so only four of the nine names get here, in
    // the order they were tested.
    EXPECT_EQ(asked, (std::vector<QString>{"/p/d", "/p/e.gif", "/p/keep.gif", "/p.jpg/f"}));

    EXPECT_FALSE(filter.IsValidExt(u"jpg"));  // keys carry their dot
    EXPECT_TRUE(filter.IsValidExt(u".JpG"));
    EXPECT_EQ(filter.Ext(), "jpg;.PNG;;tif");

    // The handler is still attached and refuses this name as well, so the result stays false once
    // the list fails to match.
    filter.SetExt("*.jpg");  // wildcards mean nothing here
    EXPECT_FALSE(filter.IsValidFile("/p/a.jpg"));
}

TEST(RegExFileFilterTest, MasksMatchTheEndOfTheName) {
    struct Case {
        const char* filter;
        const char* exclude;
        const char* name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"*", "", "/x/anything", true},
        {"*.*", "", "/x/noext", true},
        {"  ", "", "/x/noext", true},
        {"jpg", "", "/x/a.JPG", true},
        {"jpg", "", "/x/ajpg", false},
        {"/x/IMG_0001.*", "", "/X/img_0001.MOV", true},
        {"/x/IMG_0001.*", "", "/x/IMG_0001.jpg", true},
        {"/x/IMG_0001.*", "", "/x/IMG_00012.jpg", false},
        {"*.jpg", "*_small.jpg", "/x/a.jpg", true},
        {"*.jpg", "*_small.jpg", "/x/a_small.jpg", false},
        {"*", "*_small.jpg", "/x/a_small.JPG", false},
        {"a?c.txt", "", "xxabc.txt", true},
        {"a?c.txt", "", "abc.txt.old", false},
        {";;png;;gif;", "", "/x/b.GIF", true},
        {";;png;;gif;", "", "/x/b.jpg", false},
        // Characters that mean something in an expression stand for themselves.
        {"a+b.jpg", "", "/x/a+b.jpg", true},
        {"a+b.jpg", "", "/x/aab.jpg", false},
        {"+x.jpg", "", "/x/+x.jpg", true},
        {"(1)[2]{3}^$|.png", "", "/x/(1)[2]{3}^$|.png", true},
        {"a.b.png", "", "/x/aXb.png", false},
        {"\\x.png", "", "/p\\x.png", true},
    };
    for (const Case& c : cases) {
        // Exclusion wins over inclusion: "/x/a_small.jpg" matches "*.jpg" but is refused because
        // "*_small.jpg" matches too.
        TRegExFileFilter filter(c.filter, c.exclude);
        EXPECT_EQ(filter.IsValidFile(c.name), c.valid) << c.filter << " / " << c.exclude << " on " << c.name;
    }
}

TEST(RegExFileFilterTest, ExpressionShape) {
    // A bare "jpg" is read as "*.jpg". Each mask is tied to the end of the name but not to its
    // start, which is why "a?c.txt" accepts "xxabc.txt". The leading flag makes the whole
    // expression ignore case.
    EXPECT_EQ(TRegExFileFilter::MasksToRegEx("jpg;*.png"), "(?i)((.*\\.jpg)$)|((.*\\.png)$)");
    EXPECT_EQ(TRegExFileFilter::MasksToRegEx(";"), "(?i)");
}

TEST(RegExFileFilterTest, LiteralNames) {
    // Here "*", "?" and ";" are ordinary characters, though case is still ignored. Splitting at
    // the semicolon would leave "colon.png" as a name of its own, and the last row would pass.
    const TRegExFileFilter filter = TRegExFileFilter::ForLiteralNames({"a*b?.jpg", "semi;colon.png"});
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{"/x/a*b?.jpg", true},
                                           {"/x/A*B?.JPG", true},
                                           {"/x/aXXbY.jpg", false},
                                           {"/x/semi;colon.png", true},
                                           {"/x/colon.png", false}})
        EXPECT_EQ(filter.IsValidFile(c.name), c.valid) << c.name;
}

} // namespace
} // namespace common
