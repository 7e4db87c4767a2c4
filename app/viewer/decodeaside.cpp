#include "app/viewer/decodeaside.h"

#include "imaging/container/iedecodestop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace app {

namespace {

// How often a waiting caller asks its stop and Leave: a quit is seen within this.
constexpr std::chrono::milliseconds kAskEvery{10};

std::mutex gRunningLock;
std::condition_variable gRunningChanged;
int gRunning = 0;

// Notified under the lock: once the count reaches 0 the program may end, and nothing of ours may be
// touched after that.
void OneEnded() {
    std::lock_guard lock(gRunningLock);
    --gRunning;
    gRunningChanged.notify_all();
}

struct TAside {
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    std::atomic<bool> Stop{false};
};

} // namespace

bool RunDecodeAside(std::function<void()> Job, const std::function<bool()>& Leave) {
    auto aside = std::make_shared<TAside>();
    {
        std::lock_guard lock(gRunningLock);
        ++gRunning;
    }
    try {
        std::thread([aside, Job = std::move(Job)]() mutable {
            {
                const imaging::TIEDecodeStopScope stop([&aside] { return aside->Stop.load(); });
                try {
                    Job();
                } catch (...) {
                    // The job reports its own failures; nothing may escape a thread.
                }
                Job = nullptr;  // what it holds (a picture) is freed before the count says it has ended
            }
            {
                std::lock_guard lock(aside->Lock);
                aside->Done = true;
            }
            aside->Ended.notify_all();
            aside.reset();
            OneEnded();
        }).detach();
    } catch (...) {
        OneEnded();  // no thread to be had
        throw;
    }

    std::unique_lock lock(aside->Lock);
    while (!aside->Ended.wait_for(lock, kAskEvery, [&aside] { return aside->Done; })) {
        const bool leave = Leave && Leave();
        if (leave || imaging::TIEDecodeStopScope::StopAsked()) aside->Stop = true;
        if (leave) return false;
    }
    return true;
}

int DecodesAsideRunning() {
    std::lock_guard lock(gRunningLock);
    return gRunning;
}

void WaitForDecodesAside() {
    std::unique_lock lock(gRunningLock);
    gRunningChanged.wait(lock, [] { return gRunning == 0; });
}

} // namespace app
