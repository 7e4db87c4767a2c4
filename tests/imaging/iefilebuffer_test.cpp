/*
 * Checks that stores backed by a disk file or by memory keep what is written through mapped
 * ranges, copy to each other and to streams, and report writes that fail. The fixture points the
 * temporary path at its own folder, and its helpers map a range, fill or copy it, and unmap it
 * again, which is the step that brings changes back to the store. Tests that lower a process limit
 * or kill the process do so in a child. The remaining tests cover named temporary streams, the
 * physical memory query and a stream over the caller's memory.
 */
#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iefiles.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iesettings.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/rtlerrors.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// The access decides what happens at both ends of a mapping: changes to a read-only range are
// dropped when it is unmapped, while a write-only range is written back whole, so the caller has
// to fill all of it.
constexpr TIEDataAccess kRead{TIEDataAccessItem::iedRead};
constexpr TIEDataAccess kWrite{TIEDataAccessItem::iedWrite};
constexpr TIEDataAccess kReadWrite{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite};

// Temporary stores go to a folder of the test's own, which must stay empty: the stores have no names.
class FileBufferTest : public TempFolderTest {
protected:
    // The base runs first because fFolder belongs to it and is read on the next line.
    void SetUp() override {
        TempFolderTest::SetUp();
        GlobalSettingsInstance()->DefTempPath = fFolder;
    }
    bool FolderEmpty() const { return fs::is_empty(fFolder); }

    // Writes the bytes start, start+1 ... through a mapping.
    static void Fill(TIEFileBuffer& store, int64_t pos, int64_t size, uint8_t start) {
        // The values wrap at 256, so the byte at pos + i holds (start + i) % 256. The expected
        // values in the tests are worked out from this.
        auto* p = static_cast<uint8_t*>(store.Map(pos, size, kWrite));
        std::iota(p, p + size, start);
        store.UnMap(p);
    }
    static std::vector<uint8_t> ReadBack(TIEFileBuffer& store, int64_t pos, int64_t size) {
        auto* p = static_cast<uint8_t*>(store.Map(pos, size, kRead));
        // The bytes are copied out before UnMap, since p must not be used afterwards.
        std::vector<uint8_t> bytes(p, p + size);
        store.UnMap(p);
        return bytes;
    }
};

// Run in a child: every way of growing or writing a store past the limit must be reported.
int WriteBeyondSizeLimit() {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the store can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    TIEFileBuffer small;
    // Each step returns its own nonzero code, so the child's exit status tells which one went
    // wrong.
    if (small.AllocateFile(1 << 20, "IMG", true)) return 1;  // cannot be sized: refused, not faked
    if (!small.AllocateFile(60 << 10, "IMG", true)) return 2;
    try {
        small.ReAllocateFile(1 << 20);
        return 3;
    } catch (const platform::EWriteError&) {
    }
    // The range runs from 60 KiB to 68 KiB and so crosses the 64 KiB limit. Mapping it succeeds;
    // the error has to appear in UnMap, when the bytes are written back.
    void* p = small.Map(60 << 10, 8 << 10, kWrite);
    try {
        small.UnMap(p);
        return 4;
    } catch (const platform::EWriteError&) {
    }
    return 0;
}

} // namespace

TEST_F(FileBufferTest, DiskAndMemoryStoresKeepWhatIsWrittenBack) {
    for (const bool useDisk : {true, false}) {
        TIEFileBuffer store;
        EXPECT_FALSE(store.IsAllocated());
        ASSERT_TRUE(store.AllocateFile(3 << 20, "IMG", useDisk));
        EXPECT_TRUE(store.IsAllocated());
        EXPECT_TRUE(FolderEmpty()) << "a store is never visible in the folder";

        Fill(store, 1000, 5000, 7);
        // Byte 1000 holds 7, so the third byte read holds 9.
        EXPECT_EQ(ReadBack(store, 1000, 3)[2], 9);

        // Changing a range mapped for reading only leaves the store as it was.
        auto* p = static_cast<uint8_t*>(store.Map(1000, 10, kRead));
        std::memset(p, 0xEE, 10);
        store.UnMap(p);
        EXPECT_EQ(ReadBack(store, 1000, 1)[0], 7);

        // A write-only range is written whole, whatever was there before.
        p = static_cast<uint8_t*>(store.Map(1000, 4, kWrite));
        std::memset(p, 0x55, 4);
        store.UnMap(p);
        // Byte 999 lies before the filled range and is still zero. Byte 1004 follows the four
        // overwritten ones and keeps its first value, 7 + 4 = 11.
        EXPECT_EQ(ReadBack(store, 999, 6), (std::vector<uint8_t>{0, 0x55, 0x55, 0x55, 0x55, 11}));

        // Ranges still mapped are written back by UnMapAll.
        p = static_cast<uint8_t*>(store.Map(0, 2, kReadWrite));
        p[0] = 42;
        store.UnMapAll();
        EXPECT_EQ(ReadBack(store, 0, 1)[0], 42);

        // Bytes past the end of the store read as zero.
        store.ReAllocateFile(2000);
        // Bytes 2000 and 2001 held data before the store was cut to 2000 bytes, so the zeros show
        // that the old content is gone. Byte 1998 is (998 + 7) % 256 = 237.
        EXPECT_EQ(ReadBack(store, 1998, 4), (std::vector<uint8_t>{uint8_t(998 + 7), uint8_t(999 + 7), 0, 0}));

        int notMapped = 0;
        // A pointer that did not come from Map is an error and is not silently ignored.
        EXPECT_THROW(store.UnMap(&notMapped), platform::EListError);
        store.DeAllocate();
        EXPECT_FALSE(store.IsAllocated());
        EXPECT_TRUE(FolderEmpty());
    }
}

TEST_F(FileBufferTest, StoresGetDifferentNamesOfTheDescriptorsShape) {
    TIEFileBuffer a, b;
    ASSERT_TRUE(a.AllocateFile(10, "IMG", true));
    ASSERT_TRUE(b.AllocateFile(10, "IMG", true));
    EXPECT_NE(a.FileName(), b.FileName());
    // The name is the folder, the descriptor, a hyphen, eight uppercase hexadecimal digits and the
    // extension.
    EXPECT_TRUE(std::regex_match(a.FileName(), std::regex(fFolder + "IMG-[0-9A-F]{8}\\.tmp"))) << a.FileName();
    a.DeAllocate();
    EXPECT_EQ(a.FileName().empty(), false) << "the name is kept";
    EXPECT_FALSE(fs::exists(a.FileName()));
}

TEST_F(FileBufferTest, CopiesBetweenStoresAndToStreams) {
    TIEFileBuffer source, target;
    ASSERT_TRUE(source.AllocateFile(3 << 20, "IMG", true));
    ASSERT_TRUE(target.AllocateFile(3 << 20, "IMG", false));
    Fill(source, 0, 3 << 20, 0);
    // The first 16 bytes become 200 to 215, which makes bytes the copy must leave alone easy to
    // tell from copied ones.
    Fill(target, 0, 16, 200);
    auto* pending = static_cast<uint8_t*>(target.Map(0, 1, kWrite));  // written back before the copy
    *pending = 1;
    // The position applies to both stores: byte 10 of the source goes to byte 10 of the target.
    // The last byte copied is 10 + 2 MiB + 5 - 1 = 2 MiB + 14, and the one after it must still be
    // zero.
    source.CopyTo(target, 10, (2 << 20) + 5);  // more than one 1 MiB chunk
    const auto copied = ReadBack(target, 0, 12);
    EXPECT_EQ(copied[0], 1);
    EXPECT_EQ(copied[9], 209);
    EXPECT_EQ(copied[10], 10);
    EXPECT_EQ(ReadBack(target, (2 << 20) + 14, 2), (std::vector<uint8_t>{static_cast<uint8_t>((2 << 20) + 14), 0}));

    platform::TMemoryStream part, whole;
    // Four bytes remain from this position, so four are copied although 100 are asked for.
    source.CopyTo(part, (3 << 20) - 4, 100);  // no more than the store holds
    EXPECT_EQ(part.GetSize(), 4);
    // A size of 0 also overrides the position, so the 500 has no effect and the full 3 MiB arrive.
    source.CopyTo(whole, 500, 0);  // 0: everything from the first byte
    EXPECT_EQ(whole.GetSize(), 3 << 20);
    EXPECT_EQ(whole.Memory()[0], 0);

    TIEFileBuffer empty;
    empty.CopyTo(part, 0, 10);  // no store: nothing happens
    source.CopyTo(empty, 0, 10);
    EXPECT_EQ(part.GetSize(), 4);
}

TEST_F(FileBufferTest, WritesThatDoNotReachTheDiskAreReported) {
    TIEFileBuffer store;
    ASSERT_TRUE(store.AllocateFile(100, "IMG", true));
    // This Linux device can be opened, but every write to it fails for lack of space, so the error
    // comes from the target stream and not from the store.
    platform::TFileStream full("/dev/full", platform::TFileMode::fmOpenWrite);
    EXPECT_THROW(store.CopyTo(full, 0, 0), platform::EWriteError);

    // A file-size limit stands in for a full disk (in a child process: the limit is process-wide).
    EXPECT_EXIT(_exit(WriteBeyondSizeLimit()), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileBufferTest, NothingRemainsAfterTheProcessIsKilled) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TIEFileBuffer store;
        // A failed allocation leaves through _exit, which skips the cleanup the child inherited
        // from the test process. The parent then sees a normal exit and WIFSIGNALED fails.
        if (!store.AllocateFile(1 << 20, "IMG", true)) _exit(1);
        void* p = store.Map(0, 1 << 20, kWrite);
        std::memset(p, 1, 1 << 20);
        store.UnMap(p);
        // SIGKILL cannot be caught, so no destructor runs. An empty folder therefore proves that
        // the file had no name while it was in use.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(FolderEmpty());
}

TEST_F(FileBufferTest, NamedTemporaryFilesAreNeverOpenedWhenSomethingIsThere) {
    const std::string planted = fFolder + "planted", target = fFolder + "target", link = fFolder + "link";
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next step.
    std::ofstream(planted) << "keep";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The link matters as much as the plain file: following it would open target, whose content is
    // checked afterwards.
    for (const std::string& name : {planted, link}) {
        try {
            TIETemporaryFileStream stream(name);
            FAIL() << "opened " << name;
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to create " + name);
        }
    }
    std::string text;
    std::ifstream(target) >> text;
    EXPECT_EQ(text, "keep");

    const std::string fresh = fFolder + "fresh";
    TIETemporaryFileStream stream(fresh);
    EXPECT_FALSE(fs::exists(fresh)) << "the name is removed at once";
    // An open file stays usable after its name is removed, so writing and asking for the size
    // still work.
    stream.WriteBuffer("abc", 3);
    EXPECT_EQ(stream.GetSize(), 3);
}

TEST(PhysicalMemory, TotalIsAtLeastWhatIsAvailable) {
    // The argument chooses between the total (false) and the available amount (true).
    const int64_t total = IEGetPhysicalMemory(false), available = IEGetPhysicalMemory(true);
    EXPECT_GT(available, 0);
    EXPECT_GE(total, available);
}

TEST(MemStream, ReadsTheCallersMemoryAndIgnoresWrites) {
    uint8_t memory[6] = {1, 2, 3, 4, 5, 6};
    TIEMemStream stream(memory, sizeof memory);
    uint8_t buffer[10] = {};
    // Write takes nothing and reports 0 without an error, while WriteBuffer at the end of this
    // test turns the short count into an exception.
    EXPECT_EQ(stream.Write(buffer, 10), 0);
    stream.SetSize(100);
    EXPECT_EQ(stream.GetSize(), 6);
    EXPECT_EQ(memory[0], 1);
    EXPECT_EQ(stream.Seek(2, platform::TSeekOrigin::soBeginning), 2);
    // From position 2 only four of the six bytes are left, so a request for ten returns four, and
    // the next one returns 0.
    EXPECT_EQ(stream.Read(buffer, 10), 4);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(stream.Read(buffer, 10), 0);
    EXPECT_EQ(stream.Seek(-1, platform::TSeekOrigin::soEnd), 5);
    // From position 5 this would lead to -5, before the start, and the refusal is reported as -1.
    EXPECT_EQ(stream.Seek(-10, platform::TSeekOrigin::soCurrent), -1);
    EXPECT_THROW(stream.WriteBuffer(buffer, 1), platform::EWriteError);
}
