#include "app/viewer/decodeaside.h"

#include "imaging/container/iedecodestop.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

namespace {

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

} // namespace

void StartDecodeAside(std::function<void()> Job, std::function<bool()> Stop) {
    {
        std::lock_guard lock(gRunningLock);
        ++gRunning;
    }
    try {
        std::thread([Job = std::move(Job), Stop = std::move(Stop)]() mutable {
            {
                const imaging::TIEDecodeStopScope stop(std::move(Stop));
                try {
                    Job();
                } catch (...) {
                    // The job reports its own failures; nothing may escape a thread.
                }
                Job = nullptr;  // what it holds (a picture) is freed before the count says it has ended
            }
            OneEnded();
        }).detach();
    } catch (...) {
        OneEnded();  // no thread to be had
        throw;
    }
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
