#pragma once
// One running instance per user. The first start listens on a local socket that only this user
// can reach; a later start connects, hands over its first argument and is told to end. The socket
// lives in $XDG_RUNTIME_DIR (when it is a private folder of this user) or else in a folder of its
// own, mode 0700, under the temporary folder.
//
// What travels is one path: at most MaxPayload bytes of UTF-8 without NUL, never read as options.
// The first instance answers that it has taken it, then hands it to OnCmdLineReceived on the main
// thread (an empty list when the later start had no argument) after bringing its active window to
// the front.
//
// An instance holds a lock on a file beside the socket (flock, LifeLockName) from its check to the
// end of its process; the system lets go of it however the process ends. Once its event loop has
// ended (aboutToQuit) the instance stops listening: it is ending (still writing its settings,
// waiting for a worker) and will show nothing. A later start that finds an instance alive but gets
// no answer (it is ending, or busy) waits until it answers or is gone, and in the latter case takes
// its place. A start handed over only ends once the running instance has answered.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

class TAppInstances {
public:
    // appID names the socket; instances of different IDs do not see each other.
    explicit TAppInstances(const QString& appID);
    ~TAppInstances();
    TAppInstances(const TAppInstances&) = delete;
    TAppInstances& operator=(const TAppInstances&) = delete;

    static constexpr int MaxPayload = 4096;

    // How long a later start waits for a running instance that does not answer to end: an ending
    // instance may wait up to 30 s for a transfer in progress.
    static constexpr int EndingWait_ms = 60000;

    enum class TCheck {
        First,        // no other instance runs (any more); this one now listens
        HandedOver,   // another instance runs and has taken the argument: end this process
        NotAnswering, // another instance runs, but neither answered nor ended within the wait
        Failed        // neither listening nor handing over worked (ErrorString says why)
    };

    // Call once, before any folder or settings file is touched. arguments are the program's
    // arguments without the program name; only the first is handed over. While it waits for a
    // running instance it runs a local event loop (no window of its own exists yet).
    TCheck Check(const QStringList& arguments, int endingWait_ms = EndingWait_ms);

    // Stops listening: this instance is ending and takes no argument any more. Runs by itself when
    // the application's event loop ends.
    void StopAnswering();

    std::function<void(const QStringList& cmdLine)> OnCmdLineReceived;

    QString ServerName() const;
    // The file a running instance holds locked for its life.
    QString LifeLockName() const;
    QString ErrorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
