#include "Common/fileenum.h"

#include "common/samplefolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <map>
#include <set>
#include <vector>

namespace common {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::vector<QString> Files(const TFileList& list) {
    std::vector<QString> files;
    for (int i = 0; i < list.Count(); ++i) files.push_back(list.GetFile(i));
    return files;
}

class SampleFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new sample::Folder(sample::Make(::testing::TempDir(), 20000)); }
    static void TearDownTestSuite() {
        sample::Remove(*folder);
        delete folder;
    }
    static sample::Folder* folder;
};
sample::Folder* SampleFolderTest::folder = nullptr;

TEST_F(SampleFolderTest, ListsExactlyTheImagesInFileSystemOrder) {
    const TFileFilter filter(sample::ImageExtensions());
    TFileList list;
    auto enumerator = CreateFileEnum(std::make_shared<TFileListEnum>(list, 0), &filter);
    enumerator->EnumFiles(Q(folder->root));

    std::vector<QString> expected;
    for (const std::string& name : sample::ReaddirOrder(folder->root))
        if (folder->keptFiles.count(name)) expected.push_back(Q(folder->root + name));
    EXPECT_EQ(expected.size(), folder->keptFiles.size());
    EXPECT_EQ(Files(list), expected);
}

TEST_F(SampleFolderTest, RecursionWalksEachFolderOnce) {
    const TFileFilter filter(sample::ImageExtensions());
    TFileList list;
    std::vector<QString> progress;
    auto enumerator = CreateFileEnum(std::make_shared<TFileListEnum>(list, feoRecurse | feoFolders), &filter);
    enumerator->SetOnProgress([&](const QString& f, bool&) { progress.push_back(f); });
    enumerator->EnumFiles(Q(folder->root).chopped(1));  // without its "/": one is added

    // Every file once, whatever the links lead to; folders listed where they were met.
    const std::vector<QString> files = Files(list);
    std::multiset<QString> entries(files.begin(), files.end());
    std::multiset<QString> expected;
    const QString root = QDir(Q(folder->root)).canonicalPath() + u'/';
    for (const std::string& name : folder->keptFiles) expected.insert(Q(folder->root + name));
    for (const std::string& sub : folder->subFolders) expected.insert(Q(folder->root + sub + "/"));
    for (const std::string& file : folder->subFiles) expected.insert(Q(folder->root + file));
    expected.insert(root);                   // "loop" and "sub_00/up" lead here
    expected.insert(root);
    expected.insert(root + "sub_01/");       // "folderlink"
    EXPECT_EQ(entries, expected);
    // The root and the 40 sub-folders were each read once.
    EXPECT_EQ(std::set<QString>(progress.begin(), progress.end()).size(), progress.size());
    EXPECT_EQ(progress.size(), folder->subFolders.size() + 1);
}

// A small folder made per test: a.jpg, b.txt, sub/ (with c.jpg), and links.
class FileEnumTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.root = ::testing::TempDir() + "enum-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.root.data()), nullptr);
        // Canonical, so that links to the sub-folder and the sub-folder itself read alike.
        folder.root = QFile::encodeName(QDir(Q(folder.root)).canonicalPath()).toStdString() + "/";
        root = Q(folder.root);
        sample::Touch(folder.root + "a.jpg");
        sample::Touch(folder.root + "b.txt");
        ::mkdir((folder.root + "sub").c_str(), 0755);
        sample::Touch(folder.root + "sub/c.jpg");
        sample::Link("a.jpg", folder.root + "x");
        sample::Link("b.txt", folder.root + "y.jpg");
        sample::Link("sub", folder.root + "s");
    }
    void TearDown() override { sample::Remove(folder); }

    // Walks with a TEnumListClient, recording "name" for files and "name/" for folders.
    std::multiset<QString> Walk(const TFileFilter* filter, TFileEnumFlags flags, bool recurse = false) {
        std::multiset<QString> seen;
        auto e = CreateFileEnum(std::make_shared<TEnumListClient>([&](IFileEnum& en, const QString& n, bool isFolder) {
                                    seen.insert(n);
                                    EXPECT_EQ(isFolder, n.endsWith(u'/'));
                                    if (isFolder && recurse) en.EnumFiles(n);
                                }),
                                filter);
        e->SetFlags(flags);
        e->EnumFiles(root);
        return seen;
    }

    sample::Folder folder;
    QString root;
};

TEST_F(FileEnumTest, LinksAndFlags) {
    const TFileFilter jpg("jpg");
    // Links stand for their targets: x (to a.jpg) is kept under its own name, y.jpg (to a text
    // file) is not, s is reported as the folder it leads to.
    EXPECT_EQ(Walk(&jpg, feResolveShortcuts),
              (std::multiset<QString>{root + "a.jpg", root + "x", root + "sub/", root + "sub/"}));
    // Without link resolution a link is a file judged by its own name.
    EXPECT_EQ(Walk(&jpg, 0), (std::multiset<QString>{root + "a.jpg", root + "y.jpg", root + "sub/"}));
    // No filter: every file; with recursion the folder behind two names is read once.
    EXPECT_EQ(Walk(nullptr, feResolveShortcuts).size(), 6u);
    EXPECT_EQ(Walk(nullptr, feResolveShortcuts, true).count(root + "sub/c.jpg"), 1u);
}

TEST_F(FileEnumTest, ProgressCancelAbortAndLevels) {
    // Cancelling the first folder gives no callbacks at all; a missing folder is still offered.
    for (const QString& start : {root, root + "missing/"}) {
        int calls = 0, offered = 0;
        auto e = CreateFileEnum(std::make_shared<TEnumListClient>([&](IFileEnum&, const QString&, bool) { ++calls; }), nullptr);
        e->SetOnProgress([&](const QString& f, bool& cancel) {
            EXPECT_EQ(f, start);
            ++offered;
            cancel = true;
        });
        e->EnumFiles(start);
        EXPECT_EQ(offered, 1);
        EXPECT_EQ(calls, 0);
        // A cancelled folder counts as walked.
        e->SetOnProgress(nullptr);
        e->EnumFiles(start);
        EXPECT_EQ(calls, 0);
    }

    // Abort from the first callback: nothing more from that folder.
    int calls = 0;
    auto e = CreateFileEnum(std::make_shared<TEnumListClient>([&](IFileEnum& en, const QString&, bool) {
                                ++calls;
                                en.Abort();
                            }),
                            nullptr);
    e->EnumFiles(root);
    EXPECT_EQ(calls, 1);

    // The level is 0 in the first folder and 1 inside a sub-folder walked from a callback.
    std::map<QString, int> levels;
    auto r = CreateFileEnum(std::make_shared<TEnumListClient>([&](IFileEnum& en, const QString& n, bool isFolder) {
                                levels[n] = en.CurrentRecurseLevel();
                                ASSERT_NE(en.CurrentSearchRec(), nullptr);
                                EXPECT_EQ(en.CurrentSearchRec()->IsFolder, isFolder);
                                if (isFolder) en.EnumFiles(n);
                            }),
                            nullptr);
    r->EnumFiles(root);
    EXPECT_EQ(levels[root + "a.jpg"], 0);
    EXPECT_EQ(levels[root + "sub/c.jpg"], 1);
    EXPECT_EQ(r->CurrentSearchRec(), nullptr);
}

TEST_F(FileEnumTest, FilterItemHandlerAndPathLists) {
    const TFileFilter jpg("jpg");
    TFileList list;
    auto e = CreateFileEnum(std::make_shared<TFileListEnum>(list, 0), &jpg);
    e->SetFlags(0);
    e->SetOnFilterItem([](const QString& path, bool& accept) {
        if (path.endsWith("b.txt")) accept = true;   // the handler overrules the filter
        if (path.endsWith("a.jpg")) accept = false;
    });
    e->EnumFiles(root);
    const std::vector<QString> files = Files(list);
    EXPECT_EQ(std::set<QString>(files.begin(), files.end()), (std::set<QString>{root + "b.txt", root + "y.jpg"}));

    // A path list: a missing file and a rejected one are skipped, a folder is walked.
    QStringList seen;
    auto p = CreateFileEnum(std::make_shared<TFileListClient>(0, seen), &jpg);
    p->EnumFiles(QStringList{root + "missing.jpg", root + "b.txt", root + "sub", root + "a.jpg"});
    EXPECT_EQ(seen, (QStringList{root + "sub/c.jpg", root + "a.jpg"}));

    // A drop hands its local files over the same way.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(root + "a.jpg"), QUrl("https://example.invalid/z.jpg")});
    QStringList dropped;
    EnumDataObjectFiles(drop, [&](IFileEnum&, const QString& n, bool) { dropped << n; }, &jpg);
    EXPECT_EQ(dropped, QStringList{root + "a.jpg"});
}

TEST_F(FileEnumTest, UnreadableFolderIsSkippedSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    ::mkdir((folder.root + "closed").c_str(), 0755);
    sample::Touch(folder.root + "closed/hidden.jpg");
    ::chmod((folder.root + "closed").c_str(), 0);
    const TFileFilter jpg("jpg");
    const QStringList all = ListFolderFiles(root, &jpg, flRecurse);
    ::chmod((folder.root + "closed").c_str(), 0755);
    EXPECT_TRUE(all.contains(root + "a.jpg"));
    EXPECT_TRUE(all.contains(root + "sub/c.jpg"));
    EXPECT_FALSE(all.contains(root + "closed/hidden.jpg"));
}

TEST_F(FileEnumTest, ConvenienceListsAndErrors) {
    const TFileFilter jpg("jpg");
    QStringList all = ListFolderFiles(root, &jpg, flRecurse | flIncludeFolders);
    // sub/ and s (to sub) lead to one folder: its file is listed once.
    EXPECT_EQ(all.count(root + "sub/c.jpg"), 1);
    EXPECT_TRUE(all.contains(root + "a.jpg"));

    // An exception from a client ends the walk and reaches the caller; the enumerator is usable.
    auto e = CreateFileEnum(std::make_shared<TEnumListClient>([](IFileEnum&, const QString&, bool) {
                                throw std::runtime_error("client failed");
                            }),
                            nullptr);
    EXPECT_THROW(e->EnumFiles(root), std::runtime_error);
    EXPECT_EQ(e->CurrentRecurseLevel(), 0);
    EXPECT_EQ(e->CurrentSearchRec(), nullptr);
}

} // namespace
} // namespace common
