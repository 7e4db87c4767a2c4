/*
 * Drives XML elements through their interface wrappers and checks the results against the tree
 * underneath. Each test starts from a root holding one wrapped Desktop element and builds what it
 * needs below it. Elements are compared by unwrapping both sides with NodeOf, since wrapper
 * pointers differ even for one element. Steps within a test build on each other, so counts and
 * positions depend on the calls before them.
 */
#include <gtest/gtest.h>

#include "Common/xmlnodewrap.h"
#include "platform/rtl/exception.h"

using namespace common;

namespace {

class NodeWrap : public ::testing::Test {
protected:
    void SetUp() override {
        root.SetName("Root");
        desktop = TXMLNodeWrap::Wrap(root.Add("Desktop"));
    }
    // Declared before desktop, so it is destroyed after it: the wrapper goes before the tree it
    // refers to.
    TxmlNode root;
    IXMLNodePtr desktop;
};

TEST_F(NodeWrap, PathsParentsAndIdentity) {
    EXPECT_EQ(desktop->GetPath(), "Root\\Desktop");
    EXPECT_EQ(TXMLNodeWrap::Wrap(&root)->GetParent(), nullptr);
    EXPECT_EQ(TXMLNodeWrap::NodeOf(desktop->GetParent()), &root);
    desktop->Add("a");
    // Two lookups give two wrappers of one element; the attribute list is one object.
    const IXMLNodePtr first = desktop->GetNode(0);
    const IXMLNodePtr second = desktop->GetNode(0);
    EXPECT_NE(first, second);
    EXPECT_EQ(TXMLNodeWrap::NodeOf(first), TXMLNodeWrap::NodeOf(second));
    EXPECT_EQ(desktop->GetAttr(), desktop->GetAttr());
    EXPECT_EQ(desktop->GetNode(1), nullptr);
    EXPECT_EQ(TXMLNodeWrap::NodeOf(nullptr), nullptr);
    // Lower-case "desktop" finds Desktop: element names match without regard to case.
    EXPECT_EQ(TXMLNodeWrap::NodeOf(TXMLNodeWrap::GetNodeByName(&root, "desktop")), TXMLNodeWrap::NodeOf(desktop));
}

TEST_F(NodeWrap, ValuesOfTheWrappedElement) {
    const struct {
        const char* text;
        bool value;
    } bools[] = {{"TRUE", true}, {"true", true}, {"1", true}, {"yes", false}, {"2", false}, {"", false}};
    for (const auto& b : bools) {
        desktop->SetValues("b", b.text);
        EXPECT_EQ(desktop->GetValueBool("b"), b.value) << b.text;
    }
    desktop->SetValueBool("b", true);
    EXPECT_EQ(desktop->GetValues("b"), "True");
    desktop->SetValueInt("i", 0x7fffffff);
    // The largest signed 32-bit value survives the trip through text, and "I" reads what was
    // stored as "i".
    EXPECT_EQ(desktop->GetValueInt("I"), 0x7fffffff);
    EXPECT_TRUE(desktop->ValueExists("i"));
    EXPECT_FALSE(desktop->ValueExists("j"));

    desktop->SetValue(" token &amp; more ");  // the element was prepared by the values above
    EXPECT_EQ(desktop->GetValue(), " token &amp; more ");
    const IXMLNodePtr fresh = desktop->Add("Fresh");
    // This element has no attributes yet, so its text is still raw: reading trims the outer blanks
    // and decodes the entity. Setting a value on it first would give the unchanged text seen on
    // desktop above.
    fresh->SetValue(" token &amp; more ");
    EXPECT_EQ(fresh->GetValue(), "token & more");

    desktop->SetOrdValue("o", "zero;one;two", 1);
    EXPECT_EQ(desktop->GetValues("o"), "one");
    // The stored word "one" is matched without case at index 1 of a comma list, though it was
    // written from a semicolon list; 9 would be the fallback.
    EXPECT_EQ(desktop->GetOrdValue("o", "Zero,ONE", 9), 1u);
    // 5 lies past the three names, yet it reads back as 5 and not as the default 0.
    desktop->SetEnumValue("e", "a,b,c", 5);
    EXPECT_EQ(desktop->GetEnumValue("e", "a,b,c", 0), 5u);
}

TEST_F(NodeWrap, AttributeList) {
    const IAttributeListPtr attrs = desktop->GetAttr();
    EXPECT_EQ(attrs->Count(), 0);
    EXPECT_EQ(attrs->GetText(), "");
    attrs->SetText("a=1\r\nb=x\"y\nc=");
    EXPECT_EQ(attrs->Count(), 3);
    EXPECT_EQ(attrs->GetText(), "a=\"1\" b=\"x&quot;y\" c=\"\"");
    EXPECT_EQ(attrs->GetItem(1), "b=x\"y");
    EXPECT_EQ(attrs->GetName(2), "c");
    // SetText merges: a is replaced while b and c stay, so the count remains 3.
    attrs->SetText("a=2");
    EXPECT_EQ(attrs->GetValue("A"), "2");
    EXPECT_EQ(attrs->Count(), 3);
    EXPECT_THROW(attrs->GetItem(3), platform::EListError);
    attrs->Clear();
    EXPECT_EQ(attrs->Count(), 0);
}

TEST_F(NodeWrap, NodeListIsLive) {
    desktop->Add("a");
    desktop->Add("B");
    desktop->Add("b");
    const INodeListPtr list = desktop->List("b");
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetNode(1)->GetName(), "b");
    EXPECT_EQ(list->GetNode(2), nullptr);
    const auto e = list->GetEnumerator();
    // An enumerator starts before the first hit, so MoveNext has to come before GetCurrent.
    EXPECT_EQ(e->GetCurrent(), nullptr);
    QStringList seen;
    while (e->MoveNext()) seen << e->GetCurrent()->GetName();
    EXPECT_EQ(seen, (QStringList{"B", "b"}));
    EXPECT_FALSE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent()->GetName(), "b");  // the position stays on the last hit
    // Added after the list was made, yet counted by it: the list follows the element's children
    // and is no snapshot.
    desktop->Add("b");
    EXPECT_EQ(list->Count(), 3);
    e->Reset();
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent()->GetName(), "B");
}

TEST_F(NodeWrap, FindAndCreate) {
    EXPECT_EQ(desktop->FindNode("Main\\Sub", false), nullptr);
    const IXMLNodePtr sub = desktop->FindNode("Main\\Sub", true);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetPath(), "Root\\Desktop\\Main\\Sub");

    const IXMLNodePtr made = desktop->FindNodeByAttr("Item", "Name", "x", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetValues("Name"), "x");
    // "X" matches the stored "x", so the existing Item is returned despite the create flag; the
    // count of 2 below is Main and Item.
    EXPECT_EQ(TXMLNodeWrap::NodeOf(desktop->FindNodeByAttr("Item", "Name", "X", true)), TXMLNodeWrap::NodeOf(made));
    EXPECT_EQ(desktop->Count(), 2);
    EXPECT_EQ(desktop->FindNodeByAttr("Other", "Name", "x", false), nullptr);
    // With the create flag set, a path in place of a single element name throws.
    EXPECT_THROW(desktop->FindNodeByAttr("Main\\Other", "Name", "x", true), platform::Exception);
    EXPECT_EQ(TXMLNodeWrap::NodeOf(TXMLNodeWrap::Wrap(&root)->FindNodeByAttrRecursive("", "name", "X")),
              TXMLNodeWrap::NodeOf(made));
}

TEST_F(NodeWrap, StructureChanges) {
    const IXMLNodePtr a = desktop->Add("a");
    const IXMLNodePtr b = desktop->Add("b");
    const IXMLNodePtr c = desktop->Add("c");
    a->Swap(c);
    EXPECT_EQ(desktop->GetNode(0)->GetName(), "c");
    EXPECT_EQ(desktop->GetNode(2)->GetName(), "a");
    EXPECT_THROW(a->Swap(desktop), platform::Exception);
    // The order is now c, inserted, b, a; the two deletions below leave c and a.
    const IXMLNodePtr inserted = desktop->Insert(1);
    EXPECT_EQ(inserted->GetName(), "");
    desktop->Delete(1);
    desktop->Delete("B");
    EXPECT_EQ(desktop->Count(), 2);
    c->SetParent(a);
    EXPECT_EQ(a->Count(), 1);
    // c was moved under a, so removing a takes both away and leaves desktop empty.
    a->Remove();
    EXPECT_EQ(desktop->Count(), 0);

    const IXMLNodePtr copy = TXMLNodeWrap::Wrap(root.Add("Copy"));
    desktop->Add("x")->SetValues("Name", "n");
    // Assign takes over the name and copies the children, so clearing desktop below leaves the
    // copy's child in place.
    copy->Assign(desktop);
    EXPECT_EQ(copy->GetName(), "Desktop");
    EXPECT_EQ(copy->GetNode(0)->GetValues("Name"), "n");
    desktop->Clear();
    EXPECT_EQ(copy->Count(), 1);
}

} // namespace
