/*
 * Checks a history of SQL statements: parameter values are written into the statement text, a
 * one-line caption is derived from it, and the newest entries come first. The first two steps are
 * static functions, tested alone with tables of input and result. The last test passes statements
 * through Add and reads them back with Items, where both results show up in each entry.
 */
#include "Common/queryhistory.h"

#include "common/qtprinters.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace common;

namespace {
// Parameter lists use the character with code 5 between items.
QString Params(std::initializer_list<const char*> items) {
    QStringList list;
    // Empty items are kept and give separators with nothing between them, which one case below
    // uses.
    for (const char* item : items) list << QString::fromUtf8(item);
    return list.join(QChar(5));
}
} // namespace

TEST(QueryHistory, ExpandsParametersByType) {
    struct Case { const char* sql; QString params; const char* expanded; };
    // An item is a type letter, an underscore, the name, then = and the value. The first = ends
    // the name, so i_a=1=2 gives 1=2. Names match in any case. Items without a name are skipped:
    // replacing a bare colon by the 9 of i_=9 would turn 12:30 into 12930.
    const Case cases[] = {
        {"select * from images where path = :Path", Params({"s_Path=it's"}), "select * from images where path = 'it''s'"},
        {"x = :p", Params({"w_p=null"}), "x = null"},
        {"x = :p", Params({"b_p=null"}), "x = null"},
        {"x = :p", Params({"g_p=\x01\x02"}), "x = null /* blob */"},
        {"x = :size and y = :SIZE", Params({"i_Size=42"}), "x = 42 and y = 42"},
        // plain substitution in the order given: :Id also rewrites the start of :Idx
        {"a = :Idx, b = :Id", Params({"i_Id=1", "i_Idx=2"}), "a = 1x, b = 1"},
        {"a = :Idx, b = :Id", Params({"i_Idx=2", "i_Id=1"}), "a = 2, b = 1"},
        {"a = :a, b = :b", Params({"", "i_a=1=2", "", "i_b="}), "a = 1=2, b = "},
        {"t = '12:30' and x = :x", Params({"i_=9", "s", "i_x=5"}), "t = '12:30' and x = 5"},
        {"no params", QString(), "no params"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQueryHistory::ExpandParams(QString::fromUtf8(c.sql), c.params), QString::fromUtf8(c.expanded)) << c.sql;

    // 36526 counts days from 30 December 1899 and so means 1 January 2000; adding 2415018.5 gives
    // the Julian day 2451544.5.
    const QString date = TQueryHistory::ExpandParams(QStringLiteral("d = :d"), Params({"d_d=36526"}));
    EXPECT_TRUE(date.startsWith(QStringLiteral("d = 2451544.5 /* "))) << date.toStdString();
    EXPECT_TRUE(date.endsWith(QStringLiteral(" */"))) << date.toStdString();
    EXPECT_NE(date.indexOf(QStringLiteral("00")), -1);  // the year in the user's format
    EXPECT_EQ(TQueryHistory::ExpandParams(QStringLiteral("d = :d"), Params({"d_d=soon"})), QStringLiteral("d = soon"));
}

TEST(QueryHistory, CaptionIsTheFirstLineOrTheSelectList) {
    struct Case { const char* sql; const char* caption; };
    // Leading blank lines are skipped and the line is trimmed. A first line of only SELECT or
    // select * is joined with the next one, if there is one, while "select name" stands alone.
    for (const Case& c : {Case{"\n  \n  update t set a = 1  \nwhere b", "update t set a = 1"},
                          Case{"SELECT\r\n  name, size\r\nfrom t", "SELECT name, size"},
                          Case{"select *\n from images", "select * from images"},
                          Case{"select *", "select *"}, Case{"select name\nfrom t", "select name"},
                          Case{" \n\t\n", ""}}) {
        EXPECT_EQ(TQueryHistory::QueryCaption(QString::fromUtf8(c.sql)), QString::fromUtf8(c.caption)) << c.sql;
    }
}

TEST(QueryHistory, KeepsTheMostRecentFirstWithoutRepeats) {
    TQueryHistory history;
    history.Add(QStringLiteral("begin transaction"), QString());
    history.Add(QStringLiteral("select * from images where path = :Path"), Params({"s_Path=it's"}));
    // Differs from the first entry only in case, so it replaces that entry and goes to the front
    // in its new spelling. The blank statement after it is not stored, which leaves two.
    history.Add(QStringLiteral("BEGIN TRANSACTION"), QString());
    history.Add(QStringLiteral("\n   \n"), QString());
    auto items = history.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].SQL, QStringLiteral("BEGIN TRANSACTION"));
    EXPECT_EQ(items[0].Caption, QStringLiteral("BEGIN TRANSACTION"));
    EXPECT_EQ(items[1].SQL, QStringLiteral("select * from images where path = 'it''s'"));
    EXPECT_EQ(items[1].Caption, items[1].SQL);
}
