/*
 * Exercises the XML text codec and the TxmlNode tree by building small trees in memory and
 * comparing what comes back. Values and attributes go in as text, and typed getters read that text
 * again, so many cases check the stored string as well as the round trip. Node pointers returned
 * by Add or a lookup refer into the tree under test, which makes the order of calls matter
 * wherever a case moves, deletes or merges nodes. Lookup and merge cases start from a shared
 * fixture tree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Common/xmlnode.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

using namespace common;

namespace {

TEST(XmlText, DecodeReferences) {
    const struct {
        QByteArray raw;
        QByteArray decoded;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;&gt;&quot;", "<>\""},
        {"x&nbsp;y", "x y"},
        {"&#65;", "A"},
        {"&#x41;&#X42;&#$43;&#0x44;", "ABCD"},
        {"&#200;", "&#200;"},              // 128 and above stay as written
        {"&AMP;", "&AMP;"},                // entity names are case-sensitive
        {"&#;", QByteArray(1, '\0')},      // an empty number reads as 0
        {"&#65abc;z", "Az"},               // the digits before the first stranger count
        {"&ab", "&ab"},
        {"tail&", "tail&"},                // an "&" at the end stays
        {"&#65", "&#65"},                  // an unterminated reference stays
        {"&#", "&#"},
        {"&&amp;", "&&amp;"},              // "&" is copied with the byte after it
    };
    // Whole byte arrays are compared, so the single zero byte expected for "&#;" is told apart
    // from an empty result.
    for (const auto& c : cases) EXPECT_EQ(XmlDecode(c.raw), c.decoded) << c.raw.constData();
}

// The second check needs decoding to be a single pass: the input's "&amp;" is encoded to
// "&amp;amp;" and must come back as "&amp;", not as "&".
TEST(XmlText, EncodeKeepsApostrophe) {
    EXPECT_EQ(XmlEncode("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;");
    EXPECT_EQ(XmlDecode(XmlEncode("\"&<>&amp;")), "\"&<>&amp;");
}

// SetValue stores text untouched, and the first preparation, by EnsureAttributes or GetValue,
// decodes and trims it. Text set after that is taken as final, so the order of these calls decides
// the result.
TEST(XmlNode, ValuesAreDecodedAndTrimmedOnFirstAccess) {
    TxmlNode root;
    TxmlNode* node = root.Add("Key");
    node->EnsureAttributes();  // prepares the node
    node->SetValue(" \t a &amp; b\r\n");
    EXPECT_EQ(node->GetValue(), " \t a &amp; b\r\n");  // already prepared: stays as given

    TxmlNode* raw = root.Add("Raw");
    raw->SetValue("\r\n  x &lt; y  ");
    // RawValue has to be checked before GetValue, while the text is still undecoded.
    EXPECT_EQ(raw->RawValue(), "\r\n  x &lt; y  ");
    EXPECT_EQ(raw->GetValue(), "x < y");
    EXPECT_EQ(raw->GetValue(), "x < y");  // decoded once only
}

TEST(XmlNode, StructureAndOwnership) {
    TxmlNode root;
    root.SetName("Root");
    TxmlNode* a = root.Add("A");
    TxmlNode* b = root.Add("b");
    TxmlNode* c = root.Add("B");
    // An unnamed Add gives a node that is Valid at once, whereas the named A, still without
    // content, is not.
    EXPECT_TRUE(root.Add()->Valid());
    EXPECT_FALSE(a->Valid());
    EXPECT_EQ(root.Count(), 4);
    // One past the end gives null, but a negative index throws.
    EXPECT_EQ(root.GetNodes(4), nullptr);
    EXPECT_THROW(root.GetNodes(-1), platform::EListError);
    EXPECT_THROW(root.Insert(6), platform::EListError);
    EXPECT_EQ(c->Index(), 2);
    // Names compare without case, so "b" at position 1 counts as an earlier namesake of "B" at
    // position 2.
    EXPECT_EQ(c->Index(true), 1);  // one earlier sibling named like it
    EXPECT_EQ(root.Index(), -1);
    EXPECT_EQ(a->GetNextSibling(), b);
    EXPECT_EQ(a->GetPrevSibling(), nullptr);
    EXPECT_EQ(b->Add("x")->GetPath(), "Root\\b\\x");

    delete b;  // freeing a child directly takes it out of its parent
    EXPECT_EQ(root.Count(), 3);
    EXPECT_EQ(root.GetNodes(1), c);
    root.Delete("nothing");
    // The argument is evaluated first, so "inner" stays under A and accounts for its count of 1.
    root.Delete(a->Add("inner"));  // not a child of root: ignored
    EXPECT_EQ(a->Count(), 1);
    // Reparenting takes the node out of its old parent: root drops from 3 to 2 while A grows from
    // 1 to 2.
    c->SetParent(a);
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(a->Count(), 2);
    EXPECT_THROW(a->SetParent(a->GetNodes(0)), platform::Exception);  // a node below itself
    root.Move(0, 1);
    EXPECT_EQ(root.GetNodes(1), a);
    a->Remove();
    EXPECT_EQ(root.Count(), 1);
}

TEST(XmlNode, TypedValues) {
    TxmlNode node;
    node.SetValueInt("i", -42);
    EXPECT_EQ(node.GetValues("I"), "-42");
    node.SetValues("hex", "$1F");
    EXPECT_EQ(node.GetValueInt("hex"), 31);
    node.SetValues("bad", "12x");
    // One stray character voids the whole number: the result is 0, not 12.
    EXPECT_EQ(node.GetValueInt("bad"), 0);

    // Whole numbers behave as if only their low byte counted: 256 leaves 0 and is false, 257
    // leaves 1 and is true. A fraction such as 0.5 is still true, and words other than "TRUE",
    // like "yes", are false.
    const struct {
        const char* text;
        bool value;
    } bools[] = {{"1", true}, {"256", false}, {"257", true}, {"0", false}, {"TRUE", true},
                 {"yes", false}, {"0.5", true}, {"", false}};
    for (const auto& b : bools) {
        node.SetValues("b", QString::fromUtf8(b.text));
        EXPECT_EQ(node.GetValueBool("b"), b.value) << b.text;
    }
    node.SetValueBool("b", true);
    EXPECT_EQ(node.GetValues("b"), "1");
}

// Names are split at both commas and semicolons, and a name's position is its bit: a is 1, b is 2,
// c is 4, so "[b, c]" reads as 2 + 4 = 6. Unknown names add nothing. "[]" is a real empty set,
// while empty or absent text yields the default.
TEST(XmlNode, SetsAndOrdinals) {
    TxmlNode node;
    const QString names = "a,b;c";
    node.SetValues("s", "[b, c]");
    EXPECT_EQ(node.GetEnumValue("s", names, 99), 6u);
    node.SetValues("s", "{C x}");
    EXPECT_EQ(node.GetEnumValue("s", names, 99), 4u);
    node.SetValues("s", "[]");
    EXPECT_EQ(node.GetEnumValue("s", names, 99), 0u);
    node.SetValues("s", "");
    EXPECT_EQ(node.GetEnumValue("s", names, 99), 99u);
    EXPECT_EQ(node.GetEnumValue("absent", names, 7), 7u);
    node.SetEnumValue("s", names, 5 | (uint64_t(1) << 40));  // bits beyond the names are ignored
    EXPECT_EQ(node.GetValues("s"), "[a,c]");
    node.SetEnumValue("s", names, 0);
    EXPECT_EQ(node.GetValues("s"), "[]");

    // Ordinals use the plain position instead of a bit, and an unknown name returns the default.
    node.SetOrdValue("o", names, 2);
    EXPECT_EQ(node.GetValues("o"), "c");
    EXPECT_EQ(node.GetOrdValue("o", names, -1), 2);
    node.SetValues("o", "B");
    EXPECT_EQ(node.GetOrdValue("o", names, -1), 1);
    node.SetValues("o", "d");
    EXPECT_EQ(node.GetOrdValue("o", names, -1), -1);
}

// Dates are stored as month, day and two-digit year, followed by the time. A zero time or a zero
// date is left out of the text, so the reader must accept either part alone.
TEST(XmlNode, DatesKeepTheirCenturyWithinTheTwoDigitWindow) {
    TxmlNode node;
    const platform::TDateTime when = *platform::TryEncodeDateTime({2026, 3, 15}, {14, 5, 9});
    node.SetValueDate("d", when);
    EXPECT_EQ(node.GetValues("d"), "031526 14:05:09");
    // The tolerance is in days, about 0.09 seconds, so an error of one whole second would still
    // fail.
    EXPECT_NEAR(node.GetValueDate("d"), when, 1e-6);

    const platform::TDateTime old = *platform::TryEncodeDate(1987, 12, 1);
    node.SetValueDate("d", old);
    EXPECT_EQ(node.GetValues("d"), "120187");
    EXPECT_EQ(node.GetValueDate("d"), old);

    const platform::TDateTime time = *platform::TryEncodeTime(23, 59, 58);
    node.SetValueDate("d", time);
    EXPECT_EQ(node.GetValues("d"), "23:59:58");
    EXPECT_NEAR(node.GetValueDate("d"), time, 1e-6);

    node.SetValues("d", "bogus");  // an unreadable date gives today
    EXPECT_EQ(node.GetValueDate("d"), std::floor(platform::Now()));
    // Text that begins like a time but cannot be read gives 0 rather than today.
    node.SetValues("d", "12:xx");
    EXPECT_EQ(node.GetValueDate("d"), 0);
}

// A positive count is treated as the last index, capped by the list: 2 writes items 0 to 2, and 9
// writes all five. Zero or less writes everything. Each call replaces the previous items, or the
// counts would add up across the loop.
TEST(XmlNode, ListsWriteCountPlusOneItems) {
    TxmlNode node;
    const QStringList lines{"l0", "l1", "l2", "l3", "l4"};
    const struct {
        int count;
        int items;
    } cases[] = {{0, 5}, {-3, 5}, {2, 3}, {4, 5}, {9, 5}};
    for (const auto& c : cases) {
        node.WriteList(lines, c.count);
        EXPECT_EQ(node.Count(), c.items) << c.count;
        EXPECT_TRUE(node.GetNodes(0)->IsName("item"));
        EXPECT_TRUE(node.GetNodes(0)->Valid());
    }
    // Items pass through the usual decoding and trimming when read. ReadList appends to what the
    // list holds and keeps empty items.
    node.WriteList({" a &amp; b ", ""}, 0);
    QStringList read{"before"};
    node.ReadList(read);
    EXPECT_EQ(read, (QStringList{"before", "a & b", ""}));
}

TEST(XmlNode, OutDentAndAttrText) {
    TxmlNode node;
    node.EnsureAttributes();  // prepared: the value below stays as given
    // The first text line sets the indent to remove: four spaces go from each line, so the second
    // keeps two of its six. The leading line break is dropped and the last one kept. An unprepared
    // node would have trimmed this indent away on first access.
    node.SetValue("\r\n    first\r\n      second\r\n    third\r\n");
    EXPECT_EQ(node.OutDentValue(), "first\r\n  second\r\nthird\r\n");
    EXPECT_EQ(node.AttrText(), "");
    node.SetValues("a", "x\"y");
    node.SetValues("b", "");
    EXPECT_EQ(node.AttrText(), "a=\"x&quot;y\" b=\"\"");
}

// Builds Root with Desktop (holding Main and browse, with Deep below browse) and Other. The three
// pointers refer into root's tree and are usable only while those nodes exist. Each test gets a
// fresh fixture, so nodes it adds or merges do not reach the next one.
class XmlLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root.SetName("Root");
        TxmlNode* desktop = root.Add("Desktop");
        main = desktop->Add("Main");
        main->SetValues("Name", "&File");
        main->SetValues("Kind", "Form");
        browse = desktop->Add("browse");
        browse->SetValues("Name", "Browse");
        deep = browse->Add("Deep");
        deep->SetValues("Name", "bottom");
        root.Add("Other")->SetValues("Name", "file");
    }
    TxmlNode root;
    TxmlNode* main = nullptr;
    TxmlNode* browse = nullptr;
    TxmlNode* deep = nullptr;
};

TEST_F(XmlLookup, ByNameAndPath) {
    EXPECT_EQ(root.Find(""), &root);
    EXPECT_EQ(root.Find("deep"), nullptr);
    EXPECT_EQ(root.FindNode("deep", fnRecursive), deep);
    // Leading, doubled and trailing backslashes are skipped, and path parts match without case.
    EXPECT_EQ(root.GetNode("\\\\desktop\\\\BROWSE\\", false), browse);
    EXPECT_EQ(root.GetNode("Desktop\\Missing", false), nullptr);
    TxmlNode* made = root.GetNode("Desktop\\New\\Leaf", true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Valid());
    EXPECT_EQ(made->GetPath(), "Root\\Desktop\\New\\Leaf");

    TxmlNode* desktop = root.Find("Desktop");
    // The index is both input and output: the search starts just after it, so -1 covers all
    // children, and a hit stores its position there.
    int index = -1;
    EXPECT_EQ(desktop->FindNode("browse", index), browse);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(desktop->FindNode("browse", index), nullptr);  // searches after position 1
    EXPECT_EQ(root.List("name", true)->Count(), 0);
    EXPECT_EQ(root.List("deep", true)->GetNode(0), deep);
    EXPECT_EQ(root.List("DEEP", false)->Count(), 0);
}

TEST_F(XmlLookup, ByAttributes) {
    // Ampersands are ignored and ASCII case folded when attribute values are matched.
    EXPECT_EQ(root.Find("Desktop")->FindNodeByAttr("main", "name", "FILE"), main);
    EXPECT_EQ(root.Find("Desktop")->FindNodeByAttr("", "Name", "browse"), browse);
    EXPECT_EQ(root.Find("Desktop")->FindNodeByAttr2("", "Name", "&browse"), browse);
    EXPECT_EQ(root.FindNodeByAttrRecursive("", "Name", "BOTTOM"), deep);
    // Each line is a Name=value condition and all must hold, with either line ending. The QString
    // wrapper selects this overload over the flag and index ones.
    EXPECT_EQ(root.Find("Desktop")->FindNode("Main", QString("Name=file\r\nKind=form")), main);
    EXPECT_EQ(root.Find("Desktop")->FindNode("Main", QString("Name=file\nKind=dialog")), nullptr);
    // An absent attribute compares equal to an empty value.
    EXPECT_EQ(root.Find("Desktop")->FindNode("browse", QString("Missing=")), browse);
    EXPECT_EQ(root.GetNodeAttr("Desktop\\Main", "Kind", "FORM"), main);
    EXPECT_EQ(root.GetNodeAttr("Desktop\\", "Name", "Browse"), browse);  // any child for an empty last part
    EXPECT_EQ(root.GetNodeAttr("Nowhere\\Main", "Kind", "Form"), nullptr);
}

TEST_F(XmlLookup, CopyAndMerge) {
    TxmlNode copy;
    copy.Assign(&root);
    EXPECT_EQ(copy.Name(), "Root");
    EXPECT_EQ(copy.GetNode("Desktop\\browse\\Deep", false)->GetValues("Name"), "bottom");
    EXPECT_EQ(root.GetNode("Desktop\\browse\\Deep", false), deep);  // the source is untouched

    // Merge: matched children merge recursively, the others move over.
    TxmlNode other;
    TxmlNode* desk = other.Add("Desktop");
    desk->Add("Extra")->SetValues("Name", "x");
    TxmlNode* sameMain = desk->Add("Main");
    sameMain->SetValues("Name", "File");
    sameMain->Add("Child");
    // Main merges because "File" equals "&File" once the ampersand is ignored, so only Extra is
    // new under Desktop, giving three children with Main and browse.
    root.Merge(&other, "Name");
    // "Desktop" has no attributes on either side, so it matches; Main matches by its Name.
    EXPECT_NE(root.GetNode("Desktop\\Extra", false), nullptr);
    EXPECT_NE(root.GetNode("Desktop\\Main\\Child", false), nullptr);
    EXPECT_EQ(root.Find("Desktop")->Count(), 3);

    // CopyNode finds the child with the same name and "Name" value, or adds one.
    TxmlNode target;
    target.CopyNode(main, true);
    // The second copy must land on the node made by the first. Main gained Child in the merge
    // above, and that child must not be doubled either.
    target.CopyNode(main, true);
    ASSERT_EQ(target.Count(), 1);
    EXPECT_EQ(target.GetNodes(0)->GetValues("Kind"), "Form");
    EXPECT_EQ(target.GetNodes(0)->Count(), 1);
}

// Assign has to carry the node type of children along with their text.
TEST(XmlNode, CopiedCommentsStayComments) {
    TxmlNode source;
    TxmlNode* comment = source.Add();
    comment->SetNodeType(TxmlNodeType::xnComment);
    comment->SetValue("note");
    TxmlNode copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetNodes(0)->NodeType(), TxmlNodeType::xnComment);
}

} // namespace
