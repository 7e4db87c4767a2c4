// The atomic replace makes the new contents durable before they take the target's name: the
// temporary file is synced, then renamed. A crash between the two would otherwise leave an empty
// or partial file under the user's name on file systems that reorder metadata and data.
//
// A move to another file system copies: the copy and its folder are on the disk before the
// source is removed.
//
// fsync, fdatasync, sync_file_range, rename, unlink and rmdir are wrapped at link time: this test binary defines them, records the
// calls made while a test listens (a batch flushes from several threads), and hands each call on to
// the C library's own function, or fails the flush of one chosen file.
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/ui/shellops.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct TFileCall {
    std::string op;    // "fsync" (fdatasync too), "write out", "wait", "rename", "unlink" or "rmdir"
    std::string path;  // the synced, renamed or removed file
    std::string to;    // the rename's new name
    int64_t from = 0, bytes = 0;  // the range written out or waited for
};

std::atomic<bool> gListening{false};  // other tests' threads may sync files too
std::mutex gCallsLock;
std::vector<TFileCall> gCalls;
std::string gFailingSync;  // a temporary file of this target fails its flush with EIO

void Record(TFileCall call) {
    std::lock_guard<std::mutex> lock(gCallsLock);
    gCalls.push_back(std::move(call));
}

bool FailsSync(const std::string& path) {
    return gListening && !gFailingSync.empty() && path.rfind(gFailingSync + ".", 0) == 0;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

} // namespace

namespace {
int Flush(const char* name, int fd) {
    const auto next = Next<int (*)(int)>(name);
    if (!gListening) return next(fd);
    const std::string path = PathOf(fd);
    Record({"fsync", path, {}});
    if (FailsSync(path)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}
} // namespace

extern "C" int fsync(int fd) { return Flush("fsync", fd); }
extern "C" int fdatasync(int fd) { return Flush("fdatasync", fd); }

extern "C" int sync_file_range(int fd, off64_t from, off64_t bytes, unsigned int flags) {
    static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    if (gListening)
        Record({(flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 ? "wait" : "write out", PathOf(fd), {}, from, bytes});
    return next(fd, from, bytes, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    if (gListening) Record({"rename", from, to});
    return next(from, to);
}

extern "C" int unlink(const char* name) noexcept {
    static const auto next = Next<int (*)(const char*)>("unlink");
    if (gListening) Record({"unlink", name, {}});
    return next(name);
}

extern "C" int rmdir(const char* name) noexcept {
    static const auto next = Next<int (*)(const char*)>("rmdir");
    if (gListening) Record({"rmdir", name, {}});
    return next(name);
}

namespace {

class AtomicSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/atomicsync-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = std::filesystem::canonical(tmpl).string();
        gCalls.clear();
    }
    void TearDown() override {
        gListening = false;
        gFailingSync.clear();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(AtomicSyncTest, TemporaryFileIsSyncedBeforeItIsRenamed) {
    const std::string target = dir + "/desktop.xml";
    const struct {
        const char* what;
        void (*replace)(const std::string&);
    } cases[] = {
        {"stream", [](const std::string& name) {
             platform::TAtomicFileStream s(name);
             s.WriteBuffer("new", 3);
             s.Commit();
         }},
        {"whole contents", [](const std::string& name) { platform::ReplaceFileAtomically(name, "new"); }},
        {"batch", [](const std::string& name) {
             platform::TAtomicFileBatch batch;
             batch.Add(name, [](platform::TStream& s) { s.WriteBuffer("new", 3); });
             batch.Commit();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        gListening = true;
        c.replace(target);
        gListening = false;

        size_t renameAt = gCalls.size();
        for (size_t i = 0; i < gCalls.size(); ++i)
            if (gCalls[i].op == "rename" && gCalls[i].to == target) renameAt = i;
        ASSERT_LT(renameAt, gCalls.size()) << "the target was never renamed into place";
        const std::string temporary = gCalls[renameAt].path;
        EXPECT_NE(temporary, target);
        bool synced = false;
        for (size_t i = 0; i < renameAt; ++i) synced = synced || (gCalls[i].op == "fsync" && gCalls[i].path == temporary);
        EXPECT_TRUE(synced) << "the temporary file " << temporary << " was not synced before the rename";
    }
}

} // namespace

// A large file written in parts goes to the disk as it is written, each part waited for before the
// next is sent: the flush of the commit then waits only for the last, and none of the waits covers the
// whole file again (a range of 0 bytes would).
TEST_F(AtomicSyncTest, AFileWrittenOutInPartsIsOnTheDiskPartByPartBeforeItsFlush) {
    const std::string target = dir + "/scan.tif";
    const std::string part(1000, 'x');
    gListening = true;
    {
        platform::TAtomicFileStream s(target);
        for (int i = 1; i <= 3; ++i) {
            s.WriteBuffer(part.data(), int64_t(part.size()));
            s.WriteOut(i * 1000);
        }
        s.WriteOut(3000);  // nothing new: nothing to send
        s.Commit();
    }
    gListening = false;
    std::vector<std::pair<int64_t, int64_t>> sent, waited;
    for (const TFileCall& c : gCalls) {
        if (c.op == "write out") sent.emplace_back(c.from, c.bytes);
        if (c.op == "wait") waited.emplace_back(c.from, c.bytes);
        if (c.op == "fsync") break;
    }
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(sent, (Ranges{{0, 1000}, {1000, 1000}, {2000, 1000}}));
    EXPECT_EQ(waited, (Ranges{{0, 1000}, {1000, 1000}}));
    EXPECT_EQ(std::count_if(gCalls.begin(), gCalls.end(), [](const TFileCall& c) { return c.op == "fsync"; }), 2)
        << "the file and its folder";
    EXPECT_EQ(std::filesystem::file_size(target), 3000u);
}

namespace {
std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

// A batch flushes all of its files before it renames any, and syncs each folder once, after the
// last rename into it. One file that cannot be flushed stops the whole batch before any rename.
TEST_F(AtomicSyncTest, BatchFlushesEveryFileBeforeAnyRenameAndEachFolderAfterItsRenames) {
    std::filesystem::create_directories(dir + "/second");
    std::vector<std::string> targets;
    for (int i = 0; i < 12; ++i) targets.push_back(dir + (i % 3 == 2 ? "/second/" : "/") + std::to_string(i) + ".jpg");
    const auto fill = [&](const std::string& text) {
        platform::TAtomicFileBatch batch;
        for (const std::string& t : targets) batch.Add(t, [&](platform::TStream& s) { s.WriteBuffer(text.data(), 3); });
        batch.Commit();
    };
    fill("old");

    gListening = true;
    fill("new");
    gListening = false;
    size_t firstRename = gCalls.size();
    std::vector<std::string> synced;
    for (size_t i = 0; i < gCalls.size(); ++i) {
        if (gCalls[i].op == "rename") firstRename = std::min(firstRename, i);
        if (gCalls[i].op == "fsync" && i < firstRename) synced.push_back(gCalls[i].path);
    }
    for (const std::string& t : targets) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ReadFile(t), "new");
        auto rename = std::find_if(gCalls.begin(), gCalls.end(), [&](const TFileCall& c) { return c.op == "rename" && c.to == t; });
        ASSERT_NE(rename, gCalls.end());
        EXPECT_NE(std::find(synced.begin(), synced.end(), rename->path), synced.end())
            << rename->path << " was renamed before every file of the batch was flushed";
    }
    for (const std::string& folder : {dir, dir + "/second"}) {
        SCOPED_TRACE(folder);
        std::vector<size_t> folderSyncs;
        size_t lastRename = 0;
        for (size_t i = 0; i < gCalls.size(); ++i) {
            if (gCalls[i].op == "fsync" && gCalls[i].path == folder) folderSyncs.push_back(i);
            if (gCalls[i].op == "rename" && std::filesystem::path(gCalls[i].to).parent_path() == folder) lastRename = i;
        }
        ASSERT_EQ(folderSyncs.size(), 1u) << "the folder is synced once for the whole batch";
        EXPECT_GT(folderSyncs[0], lastRename);
    }

    gFailingSync = targets[5];
    gListening = true;
    EXPECT_THROW(fill("bad"), platform::EWriteError);
    gListening = false;
    for (const std::string& t : targets) EXPECT_EQ(ReadFile(t), "new") << t;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 9);  // 8 files and second/
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/second"), {}), 4);
}

namespace {

// Moving to another file system (the shared-memory folder, where it is one): before a source file
// is removed, its copy was flushed under its temporary name, and the folder it was renamed into
// was synced afterwards, as was the folder the moved folder was made in. A source folder goes
// only after its contents.
TEST_F(AtomicSyncTest, AMoveToAnotherFileSystemFlushesTheCopyAndItsFolderBeforeTheSourceGoes) {
    char tmpl[] = "/dev/shm/atomicsync-test-XXXXXX";
    if (!::mkdtemp(tmpl)) GTEST_SKIP() << "no shared-memory folder";
    const std::string other = std::filesystem::canonical(tmpl).string();
    std::filesystem::create_directories(dir + "/album/sub");
    for (const char* name : {"/one.jpg", "/album/two.jpg", "/album/sub/three.jpg"}) std::ofstream(dir + name) << "picture";

    gListening = true;
    const platform::TShellResult moved =
        platform::ShellMove({QString::fromStdString(dir + "/one.jpg"), QString::fromStdString(dir + "/album")},
                            QString::fromStdString(other));
    QString error;
    std::ofstream(dir + "/four.jpg") << "picture";
    const bool movedOne = platform::ShellMoveFileTo(QString::fromStdString(dir + "/four.jpg"),
                                                    QString::fromStdString(other + "/album/4.jpg"), error);
    gListening = false;
    EXPECT_TRUE(moved.Ok()) << moved.Error.toStdString();
    EXPECT_TRUE(movedOne) << error.toStdString();

    const auto find = [&](const std::string& op, const std::string& path, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (gCalls[i].op == op && gCalls[i].path == path) return i;
        return gCalls.size();
    };
    const struct {
        const char* source;
        const char* folder;  // of the copy
    } files[] = {{"/one.jpg", ""}, {"/album/two.jpg", "/album"}, {"/album/sub/three.jpg", "/album/sub"},
                 {"/four.jpg", "/album"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.source);
        EXPECT_FALSE(std::filesystem::exists(dir + f.source));
        const size_t removed = find("unlink", dir + f.source, 0, gCalls.size());
        ASSERT_LT(removed, gCalls.size());
        const std::string folder = other + f.folder;
        size_t flushed = gCalls.size();
        for (size_t i = 0; i < removed; ++i)
            if (gCalls[i].op == "fsync" && gCalls[i].path.rfind(folder + "/.copy-", 0) == 0) flushed = i;
        ASSERT_LT(flushed, removed) << "the copy was not flushed before the source was removed";
        EXPECT_LT(find("fsync", folder, flushed + 1, removed), removed)
            << "its folder was not synced between the copy's flush and the removal";
    }
    // The folders made at the destination are recorded in their parents before anything is removed.
    size_t firstRemoval = gCalls.size();
    for (size_t i = 0; i < gCalls.size(); ++i)
        if (gCalls[i].op == "unlink" && gCalls[i].path.rfind(dir + "/album", 0) == 0) firstRemoval = std::min(firstRemoval, i);
    const size_t oneRemoved = find("unlink", dir + "/one.jpg", 0, gCalls.size());
    EXPECT_LT(find("fsync", other, oneRemoved, firstRemoval), firstRemoval);
    const size_t folderRemoved = find("rmdir", dir + "/album", 0, gCalls.size());
    EXPECT_LT(find("unlink", dir + "/album/two.jpg", 0, gCalls.size()), folderRemoved);
    std::filesystem::remove_all(other);
}

} // namespace
