#include "Common/appendix.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

namespace common {
namespace {

TEST(AppendixTest, LinksFollowTheLifeOfAQObject) {
    TAppendixCollection collection;
    auto* panel = new QObject;
    QObject frame;
    TLinkAppendix* appendix = collection.Appendix(panel);
    EXPECT_EQ(collection.Appendix(panel), appendix);  // one per object
    appendix->SetObjects("layout", &frame);
    EXPECT_EQ(collection.Appendix(panel)->GetObjects("layout"), &frame);
    EXPECT_EQ(appendix->GetObjects("missing"), nullptr);
    appendix->SetValues("number", 5);
    EXPECT_EQ(appendix->GetObjects("number"), nullptr);  // not an object
    EXPECT_EQ(collection.Count(), 1);
    delete panel;
    EXPECT_EQ(collection.Count(), 0);

    // Objects that are not QObjects are removed by their owners; removing twice is harmless.
    int plain = 0;
    collection.Appendix(&plain)->Add(QVariant(7));
    EXPECT_EQ(collection.Appendix(&plain)->Value().toInt(), 7);
    collection.Remove(&plain);
    collection.Remove(&plain);
    EXPECT_EQ(collection.Count(), 0);

    // Clear asks the collection to remove the appendix; Remove by appendix works the same way.
    QObject a, b;
    collection.Appendix(&a)->Clear();
    EXPECT_EQ(collection.Count(), 0);
    TLinkAppendix* ofB = collection.Appendix(&b);
    collection.Remove(static_cast<const TAppendix*>(ofB));
    EXPECT_EQ(collection.Count(), 0);
}

TEST(AppendixTest, NamesOfOneValueAreExactAndOfSeveralIgnoreCase) {
    TAppendix appendix;
    appendix.Add("layout", QVariant("first"));
    EXPECT_FALSE(appendix.GetValues("Layout").isValid());
    EXPECT_EQ(appendix.GetValues("layout").toString(), "first");
    EXPECT_FALSE(appendix.Value().isValid());  // the only value is not named "value"

    appendix.Add("other", QVariant(2));
    EXPECT_EQ(appendix.GetValues("Layout").toString(), "first");
    EXPECT_EQ(appendix.GetValues("OTHER").toInt(), 2);
    appendix.Add("LAYOUT", QVariant("second"));  // the same value now
    EXPECT_EQ(appendix.GetValues("layout").toString(), "second");

    TAppendix single;
    single.Add("Name", QVariant(1));
    single.Add("name", QVariant(2));  // differs in case only: becomes the list, finds "Name"
    EXPECT_EQ(single.GetValues("NAME").toInt(), 2);

    TAppendix values;
    QObject obj;
    values.SetObj(&obj);
    EXPECT_EQ(values.Obj(), &obj);
    EXPECT_EQ(VariantObject(QVariant(3)), nullptr);
}

TEST(AppendixTest, AutoFreeObjectsGoWithTheirValue) {
    QPointer<QObject> owned = new QObject, kept = new QObject, replaced = new QObject, stays = new QObject;
    {
        TAppendix appendix;
        appendix.Add("owned", owned.data(), true);
        appendix.Add("kept", kept.data(), false);
        appendix.Add("slot", replaced.data(), true);
        appendix.Add("slot", replaced.data(), true);  // the same object again: still alive
        EXPECT_FALSE(replaced.isNull());
        appendix.Add("slot", stays.data(), false);    // replaced by another: the owned one goes
        EXPECT_TRUE(replaced.isNull());
    }
    EXPECT_TRUE(owned.isNull());
    EXPECT_FALSE(kept.isNull());
    EXPECT_FALSE(stays.isNull());
    delete kept.data();
    delete stays.data();

    // One value, auto-free, freed by Clear of a free-standing appendix.
    QPointer<QObject> single = new QObject;
    TAppendix appendix;
    appendix.Add(single.data(), true);
    EXPECT_EQ(appendix.Obj(), single.data());
    appendix.Clear();
    EXPECT_TRUE(single.isNull());
    EXPECT_FALSE(appendix.Value().isValid());
}

TEST(AppendixTest, TheProcessCollection) {
    QObject panel;
    TLinkAppendix* appendix = GetLinkAppendix(&panel);
    EXPECT_EQ(GetAppendix(&panel), appendix);
    appendix->SetObjects("layout", &panel);
    const int before = AppendixCollection().Count();
    AppendixCollection().Remove(&panel);
    EXPECT_EQ(AppendixCollection().Count(), before - 1);
}

} // namespace
} // namespace common
