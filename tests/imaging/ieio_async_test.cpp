// Loads and saves on the component's background threads: placeholder results, the finish report on
// the caller's event loop, the abort flag as outcome, cancellation, and many operations on one
// component without two of them touching its picture at once.
#include "metafilefixture.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ioinit.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace imaging;

namespace {

// Runs this thread's events until the condition holds; the bound only keeps a broken test from hanging.
template <typename Pred>
bool ProcessEventsUntil(Pred done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void Pattern(TIEBitmap& Bitmap, int32_t Width, int32_t Height, uint8_t Seed) {
    ASSERT_TRUE(Bitmap.Allocate(Width, Height, TIEPixelFormat::ie24RGB));
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            Bitmap.SetPixels_ie24RGB(x, y, TRGB{Seed, static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x * 5)});
}

bool SamePixels(TIEBitmap& A, TIEBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
        for (int32_t x = 0; x < A.GetWidth(); ++x) {
            const TRGB a = A.GetPixels_ie24RGB(x, y), b = B.GetPixels_ie24RGB(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
        }
    return true;
}

// A PNG of the pattern, made synchronously.
std::vector<uint8_t> EncodedPattern(uint8_t Seed, int32_t FileType) {
    TIEBitmap picture;
    Pattern(picture, 40, 30, Seed);
    auto io = TRovodErIO::CreateFromBitmap(&picture);
    platform::TMemoryStream s;
    io->SaveToStream(s, FileType);
    EXPECT_FALSE(io->GetAborting());
    std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// A memory stream whose reads wait until the test opens the gate, and that tells when a read began.
class TGatedStream : public platform::TMemoryStream {
public:
    explicit TGatedStream(std::vector<uint8_t> Data) : TMemoryStream(std::move(Data)) {}
    int64_t Read(void* buffer, int64_t count) override {
        std::unique_lock lock(fCS);
        fEntered = true;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fOpen; });
        lock.unlock();
        return TMemoryStream::Read(buffer, count);
    }
    // The bound only keeps a broken test from hanging.
    bool WaitEntered() {
        std::unique_lock lock(fCS);
        return fChanged.wait_for(lock, std::chrono::minutes(1), [this] { return fEntered; });
    }
    void Open() {
        std::lock_guard lock(fCS);
        fOpen = true;
        fChanged.notify_all();
    }

private:
    std::mutex fCS;
    std::condition_variable fChanged;
    bool fEntered = false;
    bool fOpen = false;
};

class TThrowingStream : public platform::TMemoryStream {
public:
    int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
};

class IOAsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop that the finish reports come back on.
        static int argc = 1;
        static char name[] = "ieio_async_test";
        static char* argv[] = {name, nullptr};
        fApp = std::make_unique<QCoreApplication>(argc, argv);
        IEIOInitialize();
    }
    void TearDown() override {
        IEIOFinalize();
        fApp.reset();
    }
    std::unique_ptr<QCoreApplication> fApp;
};

TEST_F(IOAsyncTest, ComponentOwningItsPictureStaysSynchronous) {
    TRovodErIO io;  // its own target
    io.SetAsyncMode(true);
    platform::TMemoryStream s(EncodedPattern(9, ieftPNG));
    EXPECT_TRUE(io.LoadFromStreamPNG(s));
    EXPECT_EQ(io.AsyncRunning(), 0);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 40);
}

TEST_F(IOAsyncTest, LoadRunsInBackgroundAndFinishesOnCallersLoop) {
    TIEBitmap target;
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    int finishes = 0;
    bool finishedOnCaller = false;
    std::vector<int32_t> progress;
    io->OnFinishWork = [&](void*) {
        ++finishes;
        finishedOnCaller = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    io->OnProgress = [&](void*, int32_t per) { progress.push_back(per); };

    TGatedStream s(EncodedPattern(1, ieftPNG));
    // Returns at once: the read waits behind the gate, so it cannot have run on this thread.
    EXPECT_TRUE(io->LoadFromStreamPNG(s));
    ASSERT_TRUE(s.WaitEntered());
    EXPECT_EQ(io->AsyncRunning(), 1);
    EXPECT_FALSE(io->IsInsideAsyncThreads());
    s.Open();
    ASSERT_TRUE(ProcessEventsUntil([&] { return finishes == 1; }));
    EXPECT_TRUE(finishedOnCaller);
    io->WaitThreads(false);
    EXPECT_EQ(io->AsyncRunning(), 0);
    EXPECT_FALSE(io->GetAborting());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    TIEBitmap expected;
    Pattern(expected, 40, 30, 1);
    EXPECT_TRUE(SamePixels(target, expected));
}

TEST_F(IOAsyncTest, PlaceholderResultsAndOutcomeThroughAbortFlag) {
    const auto dir = std::filesystem::temp_directory_path() / ("ieio_async_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string tiff = (dir / "a.tif").string();
    {
        TIEBitmap picture;
        Pattern(picture, 20, 10, 3);
        auto io = TRovodErIO::CreateFromBitmap(&picture);
        io->SetAsyncMode(true);
        io->SaveToFileTIFF(tiff);  // nothing to return
        io->WaitThreads(false);
        EXPECT_FALSE(io->GetAborting());
    }
    TIEBitmap target;
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    EXPECT_EQ(io->LoadFromFileTIFF(tiff), -1);
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(target.GetWidth(), 20);

    // A metafile import from a file runs in the background too.
    const std::string emf = (dir / "a.emf").string();
    {
        const std::vector<uint8_t> data =
            imaging_test::TEMFBuilder(30, 20).FilledRect(0, 0, 30, 20, imaging_test::ColorRef(9, 8, 7)).Build();
        platform::TFileStream f(emf, platform::TFileMode::fmCreate);
        f.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    EXPECT_TRUE(io->ImportMetafile(emf, -1, -1, false));
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    EXPECT_EQ(target.GetWidth(), 30);
    EXPECT_EQ(io->Params().FileName, emf);

    // A broken file and an exception inside the reader both end as the abort flag, never on the caller.
    platform::TMemoryStream junk(std::vector<uint8_t>(64, 0x5a));
    EXPECT_TRUE(io->LoadFromStreamPNG(junk));
    io->WaitThreads(false);
    EXPECT_TRUE(io->GetAborting());
    EXPECT_EQ(io->AsyncRunning(), 0);

    io->SetAborting(false);
    TThrowingStream throwing;
    EXPECT_TRUE(io->LoadFromStreamBMP(throwing));
    io->WaitThreads(false);
    EXPECT_TRUE(io->GetAborting());
    EXPECT_EQ(io->AsyncRunning(), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(IOAsyncTest, CancelStopsRunningAndQueuedOperations) {
    TIEBitmap target;
    Pattern(target, 7, 7, 0);
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    int finishes = 0;
    io->OnFinishWork = [&](void*) { ++finishes; };

    TGatedStream first(EncodedPattern(2, ieftBMP));
    platform::TMemoryStream second(EncodedPattern(4, ieftPNG));
    EXPECT_TRUE(io->LoadFromStreamBMP(first));
    EXPECT_TRUE(io->LoadFromStreamPNG(second));
    ASSERT_TRUE(first.WaitEntered());
    EXPECT_EQ(io->AsyncRunning(), 2);
    io->CancelThreads();
    first.Open();
    io->WaitThreads(false);
    EXPECT_TRUE(io->GetAborting());
    // The queued load never ran: the picture is not the second one.
    EXPECT_NE(target.GetWidth() == 40 && target.GetPixels_ie24RGB(0, 0).b == 4, true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return finishes >= 1; }));

    // Later operations run again; WaitThreads(true) also sets the flag when nothing runs.
    platform::TMemoryStream third(EncodedPattern(5, ieftPNG));
    EXPECT_TRUE(io->LoadFromStreamPNG(third));
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    io->WaitThreads(true);
    EXPECT_TRUE(io->GetAborting());
}

// A memory stream that counts the reads made from it (on the operation's thread).
class TCountingStream : public platform::TMemoryStream {
public:
    explicit TCountingStream(std::vector<uint8_t> Data) : TMemoryStream(std::move(Data)) {}
    int64_t Read(void* buffer, int64_t count) override {
        ++Reads;
        return TMemoryStream::Read(buffer, count);
    }
    std::atomic<int> Reads{0};
};

// Runs this thread's events for a while: long enough for a paused operation that wrongly went on to show.
void ProcessEventsFor(int Ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Opens the gate a moment after the caller goes on to suspend the component. The delay only makes a
// stop in mid-run likely; what the tests check holds either way.
std::thread OpenSoon(TGatedStream& Stream) {
    return std::thread([&Stream] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Stream.Open();
    });
}

TEST_F(IOAsyncTest, SuspendedOperationsWaitUntilResumed) {
    TIEBitmap target;
    auto io = TRovodErIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    io->SuspendThreads();  // nothing runs: nothing to suspend
    TGatedStream first(EncodedPattern(6, ieftBMP));
    TCountingStream second(EncodedPattern(7, ieftPNG));
    EXPECT_TRUE(io->LoadFromStreamBMP(first));
    EXPECT_TRUE(io->LoadFromStreamPNG(second));
    ASSERT_TRUE(first.WaitEntered());
    // The first load goes on after the suspension was asked for, to its next progress report.
    std::thread opener = OpenSoon(first);
    io->SuspendThreads();
    opener.join();
    if (io->AsyncRunning() > 0) {
        // Stopped (a slow machine may have let both end first): nothing moves until resumed.
        ProcessEventsFor(100);
        EXPECT_EQ(second.Reads, 0);
        EXPECT_EQ(io->AsyncRunning(), 2);
    }
    io->ResumeThreads();
    io->WaitThreads(false);
    EXPECT_FALSE(io->GetAborting());
    TIEBitmap expected;
    Pattern(expected, 40, 30, 7);
    EXPECT_TRUE(SamePixels(target, expected));  // both ran, in order
}

TEST_F(IOAsyncTest, CancelAndDestructionEndASuspension) {
    TIEBitmap target;
    // The streams outlive the component, whose destruction still runs the last load.
    TGatedStream s(EncodedPattern(3, ieftBMP)), t(EncodedPattern(4, ieftBMP));
    {
        auto io = TRovodErIO::CreateFromBitmap(&target);
        io->SetAsyncMode(true);
        EXPECT_TRUE(io->LoadFromStreamBMP(s));
        ASSERT_TRUE(s.WaitEntered());
        std::thread opener = OpenSoon(s);
        io->SuspendThreads();
        opener.join();
        io->WaitThreads(true);  // does not wait for ever: the cancel ends the pause
        EXPECT_TRUE(io->GetAborting());
        EXPECT_EQ(io->AsyncRunning(), 0);
        EXPECT_TRUE(io->LoadFromStreamBMP(t));
        ASSERT_TRUE(t.WaitEntered());
        std::thread opener2 = OpenSoon(t);
        io->SuspendThreads();
        opener2.join();
        // The component's destruction resumes and waits.
    }
    TIEBitmap expected;
    Pattern(expected, 40, 30, 4);
    EXPECT_TRUE(SamePixels(target, expected));
}

// Many loads and saves queued on one component and several components at once; run under ASan.
TEST_F(IOAsyncTest, StressManyOperationsNeverShareAPicture) {
    constexpr int kComponents = 3, kRounds = 30;
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 0; i < 4; ++i) inputs.push_back(EncodedPattern(static_cast<uint8_t>(10 + i), i % 2 ? ieftBMP : ieftPNG));
    std::vector<TIEBitmap> targets(kComponents);
    std::vector<std::unique_ptr<TRovodErIO>> ios;
    std::vector<std::unique_ptr<platform::TMemoryStream>> ins, outs;
    for (auto& t : targets) {
        ios.push_back(TRovodErIO::CreateFromBitmap(&t));
        ios.back()->SetAsyncMode(true);
    }
    for (int round = 0; round < kRounds; ++round) {
        for (int c = 0; c < kComponents; ++c) {
            const int which = (round + c) % 4;
            ins.push_back(std::make_unique<platform::TMemoryStream>(inputs[static_cast<size_t>(which)]));
            outs.push_back(std::make_unique<platform::TMemoryStream>());
            EXPECT_TRUE(ios[static_cast<size_t>(c)]->LoadFromStream(*ins.back()));
            ios[static_cast<size_t>(c)]->SaveToStreamPNG(*outs.back());
        }
    }
    for (auto& io : ios) {
        io->WaitThreads(false);
        EXPECT_FALSE(io->GetAborting());
    }
    // Every save wrote the picture of the load queued just before it.
    for (size_t i = 0; i < outs.size(); ++i) {
        const int round = static_cast<int>(i) / kComponents, c = static_cast<int>(i) % kComponents;
        TRovodErIO check;
        outs[i]->SetPosition(0);
        ASSERT_TRUE(check.LoadFromStreamPNG(*outs[i]));
        TIEBitmap expected;
        Pattern(expected, 40, 30, static_cast<uint8_t>(10 + (round + c) % 4));
        EXPECT_TRUE(SamePixels(*check.GetIEBitmap(), expected)) << i;
    }
    // Destroying components with operations still queued waits for them.
    TIEBitmap last;
    {
        auto io = TRovodErIO::CreateFromBitmap(&last);
        io->SetAsyncMode(true);
        for (int i = 0; i < 10; ++i) {
            ins[static_cast<size_t>(i)]->SetPosition(0);
            io->LoadFromStream(*ins[static_cast<size_t>(i)]);
        }
    }
    EXPECT_EQ(last.GetWidth(), 40);
}

} // namespace
