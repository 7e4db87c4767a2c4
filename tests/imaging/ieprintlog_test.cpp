// The print log: nothing without a file, a named file started empty and holding one whole line per
// call (also from several threads at once), failures raised, and the component's property on the
// same process-wide log.
#include "imaging/io/ieio.h"
#include "imaging/io/ieprintlog.h"
#include "platform/rtl/rtlerrors.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

class PrintLogFileTest : public TempFolderTest {
protected:
    void TearDown() override {
        // The log's name is shared by the whole process, so it is cleared after each test;
        // otherwise lines written by the next test would still go to this test's file.
        IESetPrintLogFile("");
        TempFolderTest::TearDown();
    }
    // Opens the file afresh on each call, so it sees what has been written so far. A file that
    // does not exist gives an empty list, not an error.
    std::vector<std::string> Lines(const std::string& name) {
        std::ifstream in(fFolder + name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The length is compared first because size() is unsigned: a string shorter than the tail
    // would make the subtraction wrap round.
    static bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(PrintLogFileTest, ANamedLogStartsEmptyAndTakesOneLinePerCall) {
    IEPrintLog("nobody reads this");  // no file named: nothing anywhere
    // The temporary stream closes at the end of this statement, so the old line is in the file
    // before the log is given its name.
    std::ofstream(fFolder + "p.log") << "an older run\n";
    TRovodErIO io;
    io.SetPrintLogFile(fFolder + "p.log");
    EXPECT_EQ(IEPrintLogFile(), fFolder + "p.log");
    IEPrintLog("first");
    IEPrintLog("second");
    const std::vector<std::string> lines = Lines("p.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0], " : first"));
    EXPECT_TRUE(EndsWith(lines[1], " : second"));

    // Another name takes the following lines; no name stops the log.
    TRovodErIO other;
    // Set through one component and read through the other: neither keeps a name of its own.
    other.SetPrintLogFile(fFolder + "q.log");
    EXPECT_EQ(io.GetPrintLogFile(), fFolder + "q.log");
    IEPrintLog("third");
    io.SetPrintLogFile("");
    IEPrintLog("fourth");
    EXPECT_EQ(Lines("p.log").size(), 2u);
    ASSERT_EQ(Lines("q.log").size(), 1u);
    EXPECT_TRUE(EndsWith(Lines("q.log")[0], " : third"));
}

TEST_F(PrintLogFileTest, LinesFromSeveralThreadsStayWhole) {
    IESetPrintLogFile(fFolder + "threads.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) IEPrintLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();
    const std::vector<std::string> lines = Lines("threads.log");
    // 4 threads of 100 lines each; a lost or split line changes the count.
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) {
        const size_t at = line.find(" : thread ");
        ASSERT_NE(at, std::string::npos) << line;
        // Each text holds no " : " itself, so a second one after the 3 characters of the first
        // means that two calls ended up on one line.
        EXPECT_EQ(line.find(" : ", at + 3), std::string::npos) << line;
    }
}

TEST_F(PrintLogFileTest, AFileThatCannotBeMadeRaisesAndLeavesTheLogOff) {
    EXPECT_THROW(IESetPrintLogFile(fFolder + "missing/folder/p.log"), platform::EInOutError);
    EXPECT_EQ(IEPrintLogFile(), "");
    EXPECT_NO_THROW(IEPrintLog("nowhere"));
}

} // namespace
