/*
 * Exercises a list of file paths that can share a base folder, carry named integer values per
 * entry and report changes. Once a base is set, entries are stored relative to it, while lookups
 * and removals still take full paths. Values are released in two ways: through a process-wide
 * registry when a value is replaced, and through procedures set on one list when an entry goes
 * away. The tests follow the order of calls closely, since counts and records build up from step
 * to step.
 */
#include "Common/filelist.h"

#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {
namespace {

// Reads through GetFile, so with a base path set the result holds the shortened entries, not the
// full paths.
std::vector<QString> Files(const TFileList& list) {
    std::vector<QString> files;
    for (int i = 0; i < list.Count(); ++i) files.push_back(list.GetFile(i));
    return files;
}

TEST(FileListTest, BasePathAndLookups) {
    TFileList list;
    int changes = 0;
    // The sender must be this very list. The counter shows which calls notify: the two Add calls
    // leave it at zero.
    list.OnChange = {nullptr, [&](void* sender) {
                         EXPECT_EQ(sender, &list);
                         ++changes;
                     }};
    list.Add("/a/b/x.jpg");
    list.Add("/a/y.jpg");
    EXPECT_EQ(list.GetPath(1), "/a/y.jpg");  // no base: the entry as stored
    EXPECT_EQ(changes, 0);

    // The folders "/a/b/" and "/a/" share "/a/", so that becomes the base and is cut from both
    // entries, with one notification for the whole operation.
    list.FindBasePath();
    EXPECT_EQ(list.BasePath(), "/a/");
    EXPECT_EQ(Files(list), (std::vector<QString>{"b/x.jpg", "y.jpg"}));
    EXPECT_EQ(list.GetPath(1), "/a/y.jpg");
    EXPECT_EQ(changes, 1);

    // Paths compare exactly: names differing in case are other files.
    EXPECT_EQ(list.IndexOF("/a/y.jpg"), 1);
    // IndexOF wants the full path. The last of these lookups fails even though "y.jpg" is exactly
    // what the list now stores.
    EXPECT_EQ(list.IndexOF("/A/y.jpg"), -1);
    EXPECT_EQ(list.IndexOF("/a/Y.jpg"), -1);
    EXPECT_EQ(list.IndexOF("y.jpg"), -1);
    // Removing a path that is not in the list is silently ignored.
    list.Remove("/a/Y.jpg");
    EXPECT_EQ(list.Count(), 2);
    list.Remove("/a/y.jpg");
    EXPECT_EQ(Files(list), (std::vector<QString>{"b/x.jpg"}));

    // Puts the base back in front of the remaining entries before forgetting it, so no path is
    // lost.
    list.RemoveBasePath();
    EXPECT_EQ(Files(list), (std::vector<QString>{"/a/b/x.jpg"}));
    EXPECT_TRUE(list.BasePath().isEmpty());

    // The text after the last separator is dropped, so "/a/b/anything" yields the base "/a/b/".
    // Since the count was last checked, the removals, RemoveBasePath and this call have together
    // added one notification.
    list.SetBasePath("/a/b/anything");
    EXPECT_EQ(list.BasePath(), "/a/b/");
    EXPECT_EQ(Files(list), (std::vector<QString>{"x.jpg"}));
    EXPECT_EQ(changes, 2);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.BasePath().isEmpty());
}

TEST(FileListTest, FindBasePathCases) {
    struct Case {
        std::vector<QString> entries;
        QString base;
        std::vector<QString> files;
    };
    // A base ends at a folder boundary: "/a/bc/" and "/a/bd/" share the characters "/a/b", but the
    // base is "/a/". An entry equal to the base becomes empty, and one relative name is enough to
    // leave the list without a base.
    const std::vector<Case> cases = {
        {{"/x/y.jpg"}, "/x/", {"y.jpg"}},
        {{"/a/b/x.jpg", "/a/"}, "/a/", {"b/x.jpg", ""}},
        {{"/a/bc/x.jpg", "/a/bd/y.jpg"}, "/a/", {"bc/x.jpg", "bd/y.jpg"}},
        {{"/a/B/x.jpg", "/a/b/y.jpg"}, "/a/", {"B/x.jpg", "b/y.jpg"}},  // case matters
        {{"x.jpg", "/a/y.jpg"}, "", {"x.jpg", "/a/y.jpg"}},
    };
    for (const Case& c : cases) {
        TFileList list;
        for (const QString& e : c.entries) list.Add(e);
        list.FindBasePath();
        EXPECT_EQ(list.BasePath(), c.base) << c.entries[0].toStdString();
        EXPECT_EQ(Files(list), c.files) << c.entries[0].toStdString();
        list.FindBasePath();  // a base is set (or nothing is common): no change
        EXPECT_EQ(Files(list), c.files);
    }
}

TEST(FileListTest, NamedValuesAndTheirDisposal) {
    // The registry is the process's: what its procedure records must outlive this test.
    static std::vector<std::pair<QString, intptr_t>> disposed;
    disposed.clear();
    RegisterCustomInfoDispose("recno", [](const QString& name, intptr_t data) { disposed.emplace_back(name, data); });
    // This second procedure fails the test if it ever runs, so values named "recno" have to go to
    // the one registered first.
    RegisterCustomInfoDispose("RECNO", [](const QString&, intptr_t) { ADD_FAILURE() << "registered twice"; });

    TFileList list;
    list.Add("/a.jpg");
    list.Add("/b.jpg");
    EXPECT_EQ(list.GetInfo(0, "recno"), 0);  // never stored: none
    list.SetInfo(0, "recno", 5);
    list.SetInfo(0, "recno", 7);
    list.SetInfo(0, "size", 100);
    EXPECT_EQ(list.GetInfo(0, "recno"), 7);
    EXPECT_EQ(list.GetInfo(0, "size"), 100);
    EXPECT_EQ(list.GetInfo(0, "Recno"), 0);  // names match exactly
    // The fresh name took the empty head (its 0 went to the registry), then 5 was replaced.
    EXPECT_EQ(disposed, (std::vector<std::pair<QString, intptr_t>>{{"recno", 0}, {"recno", 5}}));

    // A name without registered procedure is replaced without disposal.
    list.SetInfo(1, "size", 1);
    list.SetInfo(1, "size", 2);
    EXPECT_EQ(list.GetInfo(1, "size"), 2);
    // Still two records: neither storing nor replacing "size" reached the registered procedure.
    EXPECT_EQ(disposed.size(), 2u);

    // The list has entries 0 and 1, so 2 is just past the end and -1 just before the start. Both
    // raise the list error instead of returning a default.
    EXPECT_THROW(list.GetInfo(2, "recno"), platform::EListError);
    EXPECT_THROW(list.SetInfo(-1, "recno", 1), platform::EListError);
    EXPECT_THROW(list.GetFile(2), platform::EListError);
    EXPECT_THROW(SetCustomInfoData(nullptr, "x", 1), platform::Exception);
}

TEST(FileListTest, DestroyProceduresRunForEntriesThatHoldAValue) {
    std::vector<intptr_t> destroyed;
    TFileList list;
    // The procedure writes to a local vector by reference. That vector is declared before the list
    // and therefore outlives it.
    list.SetOnDestroyCustomInfo("obj", [&](intptr_t data) { destroyed.push_back(data); });
    for (const char* f : {"/a", "/b", "/c", "/d/"}) list.Add(f);
    list.SetInfo(0, "obj", 11);
    list.SetInfo(2, "obj", 33);
    list.SetInfo(3, "obj", 44);
    list.SetInfo(1, "other", 22);

    // "/d/" counts as a folder because of its trailing separator, and its 44 is handed over as it
    // leaves. "/b" holds a value only under another name, so the later Clear passes on 33 alone.
    list.RemoveFolders();
    EXPECT_EQ(destroyed, (std::vector<intptr_t>{44}));
    list.Remove("/a");
    EXPECT_EQ(destroyed, (std::vector<intptr_t>{44, 11}));
    list.Clear();
    EXPECT_EQ(destroyed, (std::vector<intptr_t>{44, 11, 33}));

    // Replacing or dropping a procedure.
    EXPECT_TRUE(static_cast<bool>(list.GetOnDestroyCustomInfo("obj")));
    list.SetOnDestroyCustomInfo("obj", nullptr);
    EXPECT_FALSE(static_cast<bool>(list.GetOnDestroyCustomInfo("obj")));
    list.Add("/e");
    list.SetInfo(0, "obj", 55);
    list.Clear();  // no procedure any more: nothing called, nothing fails
    EXPECT_EQ(destroyed.size(), 3u);
}

TEST(FileListTest, AssignMoveAndExtensions) {
    TFileList source;
    source.Add("/p/a.png");
    source.Add("/p/b");
    source.SetBasePath("/p/");
    source.SetInfo(0, "v", 1);

    std::vector<intptr_t> destroyed;
    TFileList list;
    list.SetOnDestroyCustomInfo("v", [&](intptr_t data) { destroyed.push_back(data); });
    list.Add("/old");
    list.SetInfo(0, "v", 9);
    int changes = 0;
    list.OnChange = {nullptr, [&](void*) { ++changes; }};
    // The list's old value 9 is released first, then the names and the base path are taken from
    // the source. The whole replacement counts as one change.
    list.Assign(source);
    EXPECT_EQ(destroyed, (std::vector<intptr_t>{9}));
    EXPECT_EQ(Files(list), (std::vector<QString>{"a.png", "b"}));
    EXPECT_EQ(list.BasePath(), "/p/");
    EXPECT_EQ(list.GetInfo(0, "v"), 0);  // names only
    EXPECT_EQ(changes, 1);

    struct Ext {
        const char* list;
        bool exists;
    };
    // The entries are now "a.png" and "b". ".PNG" matches the first whatever its case or dot,
    // while the empty parts of "" and ";" do not match "b", which has no extension.
    for (const Ext& e : std::vector<Ext>{{"jpg;.PNG", true}, {"gif", false}, {"", false}, {";", false}})
        EXPECT_EQ(list.ExtensionExists(e.list), e.exists) << e.list;

    struct Move {
        int from, to;
        std::vector<QString> files;
    };
    // The target is the index the entry has afterwards: moving 0 to 2 gives b, c, a, d. Equal
    // indexes, or one outside 0 to 3, leave the order as it was.
    for (const Move& m : std::vector<Move>{{2, 2, {"a", "b", "c", "d"}},
                                           {-1, 0, {"a", "b", "c", "d"}},
                                           {0, 4, {"a", "b", "c", "d"}},
                                           {0, 2, {"b", "c", "a", "d"}},
                                           {3, 1, {"a", "d", "b", "c"}}}) {
        TFileList l;
        for (const char* f : {"a", "b", "c", "d"}) l.Add(f);
        // SetInfo raises an error for a bad index, so the row that moves from -1 tags entry 0
        // instead.
        l.SetInfo(m.from >= 0 && m.from < 4 ? m.from : 0, "tag", 1);
        l.Move(m.from, m.to);
        EXPECT_EQ(Files(l), m.files) << m.from << "->" << m.to;
    }
    // The values travel with their entry.
    TFileList l;
    for (const char* f : {"a", "b", "c"}) l.Add(f);
    l.SetInfo(0, "tag", 42);
    l.Move(0, 2);
    EXPECT_EQ(l.GetInfo(2, "tag"), 42);
    EXPECT_EQ(l.GetInfo(0, "tag"), 0);
}

} // namespace
} // namespace common
