#pragma once
// The program's handlers of SIGTERM, SIGHUP and SIGINT (app::CloseWindowsOnTerminate) for tests that
// raise the signal in the test process. The program installs them once per process; each test sets
// them again with InstallTerminateHandlers and gives the signals back their default action at its end
// with RestoreTerminateDefaults, so that no other test finds them.
#include "app/sessionend.h"

#include <csignal>

namespace apptest {

// False when the handlers could not be had (the raised signal would end the test process).
inline bool InstallTerminateHandlers() {
    // Taken once, while they are surely in place: the first call installs them.
    static const struct sigaction installed = [] {
        app::CloseWindowsOnTerminate();
        struct sigaction action = {};
        ::sigaction(SIGTERM, nullptr, &action);
        return action;
    }();
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &installed, nullptr);
    return installed.sa_handler != SIG_DFL;
}

inline void RestoreTerminateDefaults() {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
}

} // namespace apptest
