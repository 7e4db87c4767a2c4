#include "app/sessionend.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {

// The signal handler may only write a byte; the event loop reads it and closes the windows.
int gSignalPipe[2] = {-1, -1};
std::atomic<bool> gTerminateAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnTerminateSignal(int) {
    gTerminateAsked.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
}

} // namespace

bool TerminateAsked() {
    return gTerminateAsked.load();
}

void CloseWindowsOnTerminate() {
    if (gSignalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char bytes[16];
        while (::read(gSignalPipe[1], bytes, sizeof bytes) > 0) {
        }
        // Closing the last window ends the event loop; a window that refuses keeps it running, and
        // its decodes work again. With every window closed the stop stays: a timer that fires before
        // the loop ends (the viewer's retry) must not start a decode the quit would wait for.
        QTimer::singleShot(0, qApp, [] {
            QApplication::closeAllWindows();
            const auto widgets = QApplication::topLevelWidgets();
            if (std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) { return w->isVisible(); }))
                gTerminateAsked.store(false);
        });
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace app
