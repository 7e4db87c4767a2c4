// The atomic replace makes the new contents durable before they take the target's name: the
// temporary file is synced, then renamed. A crash between the two would otherwise leave an empty
// or partial file under the user's name on file systems that reorder metadata and data.
//
// fsync and rename are wrapped at link time: this test binary defines both, records the calls made
// while a test listens, and hands each call on to the C library's own function.
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/atomicstream.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TFileCall {
    std::string op;    // "fsync" or "rename"
    std::string path;  // the synced file, or the renamed one
    std::string to;    // the rename's new name
};

std::atomic<bool> gListening{false};  // other tests' threads may sync files too
std::vector<TFileCall> gCalls;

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

extern "C" int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    if (gListening) gCalls.push_back({"fsync", PathOf(fd), {}});
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    if (gListening) gCalls.push_back({"rename", from, to});
    return next(from, to);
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
