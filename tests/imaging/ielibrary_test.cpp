/*
 * Checks the life of the library and of the settings singleton tied to it. Start-up and shut-down
 * calls are counted as users: the first brings the library up, the last takes it down together
 * with the settings. The tests share that process-wide state, so those that touch the settings
 * destroy the singleton at their end and the next one meets the defaults again.
 */
#include "imaging/container/ielibrary.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iesystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace imaging;

TEST(Library, StartsOnceUnderConcurrentFirstUseAndStopsWithTheLastUser) {
    ASSERT_EQ(IELibraryUsers(), 0);
    // The counters run on for the whole process, so the checks compare against these starting
    // values.
    const int initialisations = detail::LibraryInitialisations();
    const int finalisations = detail::LibraryFinalisations();

    constexpr int kThreads = 8;
    // Threads spin on this flag until it is raised, so that their calls collide as closely as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&go] {
            while (!go.load()) std::this_thread::yield();
            IELibraryStartup();
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(detail::LibraryInitialisations(), initialisations + 1);
    EXPECT_EQ(IELibraryUsers(), kThreads);

    GlobalSettingsInstance()->DefaultDPIX = 123;  // a change that lives as long as the library runs
    threads.clear();
    // Must be lowered before the new threads exist, or they would run through without waiting.
    go = false;
    // Seven of the eight users leave, so the library must stay up and keep the 123 set above.
    for (int i = 0; i < kThreads - 1; ++i)
        threads.emplace_back([&go] {
            while (!go.load()) std::this_thread::yield();
            IELibraryShutdown();
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(IELibraryUsers(), 1);
    EXPECT_EQ(detail::LibraryFinalisations(), finalisations);
    EXPECT_EQ(GlobalSettingsInstance()->DefaultDPIX, 123);

    IELibraryShutdown();
    EXPECT_EQ(IELibraryUsers(), 0);
    EXPECT_EQ(detail::LibraryFinalisations(), finalisations + 1);
    IELibraryShutdown();  // one too many: nothing happens
    EXPECT_EQ(detail::LibraryFinalisations(), finalisations + 1);
    // This call creates a new settings object, which is why it is destroyed again below.
    EXPECT_EQ(GlobalSettingsInstance()->DefaultDPIX, 300) << "the last shut-down destroyed the settings";
    DestroySingletonInstance();
}

TEST(Library, CosineTableRunsFromZeroTo128) {
    const auto& t = IECosineTable();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 128);
    EXPECT_EQ(t[1], 0);     // 64 - 64 cos(pi/255) = 0.0049
    EXPECT_EQ(t[128], 64);  // 64.39
    // Starts at 1 because each entry is compared with the one before it.
    for (size_t i = 1; i < t.size(); ++i) ASSERT_GE(t[i], t[i - 1]) << i;
}

TEST(Settings, DefaultsAndTheSingleton) {
    auto* s = GlobalSettingsInstance();
    EXPECT_EQ(GlobalSettingsInstance(), s);
    EXPECT_EQ(s->DefaultDPIX, 300);
    EXPECT_EQ(s->DefaultDPIY, 300);
    // With red 21 and green 71 this fixes blue at 8.
    EXPECT_EQ(s->RedToGrayCoef + s->GreenToGrayCoef + s->BlueToGrayCoef, 100);
    EXPECT_EQ(s->RedToGrayCoef, 21);
    EXPECT_EQ(s->GreenToGrayCoef, 71);
    EXPECT_EQ(s->DefaultResampleFilter, TResampleFilter::rfFastLinear);
    EXPECT_EQ(s->DefMinFileSize, -1);
    EXPECT_EQ(s->DefaultCoresCount.load(), -1);
    EXPECT_EQ(s->OpSys, TIEOpSys::ieosUnknown);
    EXPECT_TRUE(s->UnicodeOS);
    EXPECT_TRUE(IEIsVistaOrLater());
    EXPECT_EQ(s->MemoShortCuts[static_cast<size_t>(TIEMemoShortCut::iesBACKCOLORSELECT)], scCtrl + 'G');
    EXPECT_EQ(s->MeasureUnits[static_cast<size_t>(TIEUnits::ieuMETERS)], "mt");

    int notified = 0;
    s->OnMsgLanguageChange = [&] { ++notified; };
    s->SetMsgLanguage(TMsgLanguage::msItalian);
    EXPECT_EQ(s->GetMsgLanguage(), TMsgLanguage::msItalian);
    EXPECT_EQ(notified, 1);

    // From here on s dangles. The destruction also drops the callback, which refers to the local
    // counter, before that counter goes out of scope.
    DestroySingletonInstance();
    auto* fresh = GlobalSettingsInstance();
    EXPECT_EQ(fresh->GetMsgLanguage(), TMsgLanguage::msSystem);
    DestroySingletonInstance();
}
