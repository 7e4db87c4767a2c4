#pragma once
// Who opened a folder or the files in it, as the kernel reports it.
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

class TOpenWatch {
public:
    explicit TOpenWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // With the closes the kernel does not fold two opens in a row into one event (it merges an
        // event into the one before it when both are the same), so listings that do not overlap
        // count apart even when they are read late.
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE), 0);
    }
    ~TOpenWatch() { ::close(fd_); }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    // Takes in what happened since the last call.
    void Drain() {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (const char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const bool opened = e->mask & IN_OPEN;
                if (opened && (e->mask & IN_ISDIR) && e->len == 0)
                    ++listings;  // the folder itself was opened to be read
                else if (opened && !(e->mask & IN_ISDIR))
                    fileOpens << QString::fromUtf8(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
    }
    // The listings of the folder so far, taking in what happened.
    int Listings() {
        Drain();
        return listings;
    }
    // Whether the folder was listed or a file in it opened so far.
    bool AnyOpen() {
        Drain();
        return listings > 0 || !fileOpens.isEmpty();
    }

    int listings = 0;
    QStringList fileOpens;

private:
    int fd_;
};
