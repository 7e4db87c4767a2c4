/*
 * Builds the shared settings object on first request and returns the same pointer until it is
 * destroyed. Its constructor fills in the system, session and processor values. An atomic pointer
 * serves readers without locking; a mutex orders creation and destruction.
 */
#include "imaging/container/iesettings.h"

#include "imaging/container/iesystem.h"

#include <memory>
#include <mutex>

namespace imaging {

namespace {

bool ProcessorHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

std::mutex gSettingsLock;
std::atomic<TIERovodErGlobalSettings*> gSettings{nullptr};

} // namespace

TIERovodErGlobalSettings::TIERovodErGlobalSettings() {
    // The Windows versions cannot occur here: the library always runs on an "unknown", current system.
    OpSys = TIEOpSys::ieosUnknown;
    // Compares by enum order, so OpSys must be set first.
    UnicodeOS = OpSys > TIEOpSys::ieosWinME;
    IsRemoteSession = IEIsRemoteSession();
    MMX = ProcessorHasMMX();
}

// The callback runs even when V equals the current language.
void TIERovodErGlobalSettings::SetMsgLanguage(TMsgLanguage V) {
    fMsgLanguage = V;
    if (OnMsgLanguageChange) OnMsgLanguageChange();
}

TIERovodErGlobalSettings* GlobalSettingsInstance() {
    if (auto* settings = gSettings.load(std::memory_order_acquire)) return settings;
    std::lock_guard lock(gSettingsLock);
    // Another thread may have created the object while this one waited for the lock; without this
    // second look, two would be built.
    auto* settings = gSettings.load(std::memory_order_relaxed);
    if (settings == nullptr) {
        settings = new TIERovodErGlobalSettings();
        gSettings.store(settings, std::memory_order_release);
    }
    return settings;
}

void DestroySingletonInstance() {
    std::lock_guard lock(gSettingsLock);
    // Pointers handed out earlier dangle after this; the next request builds a new object.
    delete gSettings.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace imaging
