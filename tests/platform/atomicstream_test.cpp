#include "platform/rtl/atomicfile.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

using namespace platform;

namespace {
class AtomicStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/atomicstream-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
    size_t Entries() { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {})); }

    std::string dir;
};
} // namespace

TEST_F(AtomicStreamTest, TargetChangesOnlyOnCommit) {
    const std::string name = dir + "/picture.gif";
    Write(name, "old contents");
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    {
        TAtomicFileStream s(name);
        s.WriteBuffer("new", 3);
        s.Seek(0, TSeekOrigin::soBeginning);  // writers patch headers after the data
        s.WriteBuffer("N", 1);
        EXPECT_EQ(Read(name), "old contents");
        s.Commit();
        EXPECT_TRUE(s.Committed());
    }
    EXPECT_EQ(Read(name), "New");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode is kept
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicStreamTest, UncommittedOrFailedWriteLeavesOldFileAndNoTemporary) {
    const std::string name = dir + "/picture.gif";
    Write(name, "old");
    {
        TAtomicFileStream s(name);
        s.WriteBuffer("half", 4);
    }  // the writer gave up: nothing committed
    EXPECT_EQ(Read(name), "old");
    {
        TAtomicFileStream s(name);
        s.Discard();
        EXPECT_THROW(s.Commit(), EWriteError);
    }
    EXPECT_EQ(Read(name), "old");
    EXPECT_EQ(Entries(), 1u);

    // A new file does not exist until committed.
    const std::string fresh = dir + "/fresh.png";
    { TAtomicFileStream s(fresh); }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(Entries(), 1u);

    // A target that cannot be replaced (a non-empty folder) fails on commit and leaves no stray file.
    std::filesystem::create_directories(dir + "/taken/sub");
    TAtomicFileStream s(dir + "/taken");
    s.WriteBuffer("x", 1);
    EXPECT_THROW(s.Commit(), EWriteError);
    EXPECT_EQ(Entries(), 2u);

    EXPECT_THROW(TAtomicFileStream(dir + "/no/such/folder.png"), EFCreateError);
}

// A batch replaces each file atomically like one stream, but only on Commit; one file that cannot be
// written or replaced does not stop the others.
TEST_F(AtomicStreamTest, BatchReplacesItsFilesOnlyOnCommit) {
    std::filesystem::create_directories(dir + "/second");
    const std::vector<std::string> names = {dir + "/a.jpg", dir + "/b.jpg", dir + "/second/c.jpg"};
    for (const std::string& name : names) Write(name, "old " + name);
    ASSERT_EQ(::chmod(names[1].c_str(), 0640), 0);
    const auto writes = [](const std::string& text) {
        return [text](TStream& s) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); };
    };
    {
        TAtomicFileBatch batch;
        for (const std::string& name : names) batch.Add(name, writes("new " + name));
        EXPECT_EQ(batch.Count(), names.size());
        for (const std::string& name : names) EXPECT_EQ(Read(name), "old " + name);
        batch.Commit();
        EXPECT_EQ(batch.Count(), 0u);
        batch.Commit();  // an empty batch changes nothing
    }
    for (const std::string& name : names) EXPECT_EQ(Read(name), "new " + name);
    struct stat st {};
    ASSERT_EQ(::stat(names[1].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(), 3u);  // a.jpg, b.jpg, second/

    // Abandoned batches (discarded, or freed uncommitted) change nothing and leave no temporary file.
    {
        TAtomicFileBatch batch;
        batch.Add(names[0], writes("lost"));
        batch.Discard();
        batch.Commit();
        batch.Add(names[1], writes("lost"));
    }
    EXPECT_EQ(Read(names[0]), "new " + names[0]);
    EXPECT_EQ(Read(names[1]), "new " + names[1]);
    EXPECT_EQ(Entries(), 3u);

    // A writer that fails drops only its own file; a target that cannot be replaced (a non-empty
    // folder) fails the commit after the others are in place.
    std::filesystem::create_directories(dir + "/taken/sub");
    TAtomicFileBatch batch;
    batch.Add(names[0], writes("third"));
    EXPECT_THROW(batch.Add(names[1], [](TStream& s) {
        s.WriteBuffer("half", 4);
        throw EWriteError("disk full");
    }), EWriteError);
    batch.Add(dir + "/taken", writes("x"));
    batch.Add(names[2], writes("third"));
    EXPECT_THROW(batch.Add(dir + "/no/such/folder.jpg", writes("x")), EFCreateError);
    EXPECT_THROW(batch.Commit(), EWriteError);
    EXPECT_EQ(Read(names[0]), "third");
    EXPECT_EQ(Read(names[1]), "new " + names[1]);
    EXPECT_EQ(Read(names[2]), "third");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken/sub"));
    EXPECT_EQ(Entries(), 4u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/second"), {}), 1);
}

// A name at or near the file system's limit (255 bytes) is replaced like any other: the temporary
// file beside it gets a shorter name that still fits, starts like the target's (never ending in
// half a UTF-8 character) and is gone after the commit.
TEST_F(AtomicStreamTest, NamesNearTheLengthLimitAreReplaced) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"250 bytes", std::string(246, 'a') + ".jpg"},
        {"255 bytes", std::string(251, 'b') + ".tif"},
        {"cut inside a character", std::string(247, 'c') + "\xC3\xA9.gif"},  // "é" across the cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        const std::string target = dir + "/" + c.name;
        Write(target, "old");
        {
            TAtomicFileStream s(target);
            s.WriteBuffer("new", 3);
            std::vector<std::string> temporary;
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.path().filename() != c.name) temporary.push_back(entry.path().filename().string());
            ASSERT_EQ(temporary.size(), 1u);
            EXPECT_LE(temporary[0].size(), 255u);
            const std::string prefix = temporary[0].substr(0, temporary[0].size() - 7);
            EXPECT_EQ(c.name.compare(0, prefix.size(), prefix), 0) << temporary[0];
            EXPECT_NE((static_cast<unsigned char>(c.name[prefix.size()]) & 0xC0), 0x80u) << "cut inside a character";
            EXPECT_EQ(Read(target), "old");
            s.Commit();
        }
        EXPECT_EQ(Read(target), "new");
        ReplaceFileAtomically(target, "newer", 0644);
        EXPECT_EQ(Read(target), "newer");
        EXPECT_EQ(Entries(), 1u);
        std::filesystem::remove(target);
    }
}
