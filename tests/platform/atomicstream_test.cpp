#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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
