#pragma once
// One running instance per user. The first start listens on a local socket that only this user
// can reach; a later start connects, hands over its first argument and is told to end. The socket
// lives in $XDG_RUNTIME_DIR (when it is a private folder of this user) or else in a folder of its
// own, mode 0700, under the temporary folder.
//
// What travels is one path: at most MaxPayload bytes of UTF-8 without NUL, never read as options.
// The first instance hands it to OnCmdLineReceived on the main thread (an empty list when the later
// start had no argument) after bringing its active window to the front.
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

    enum class TCheck {
        First,      // no other instance runs; this one now listens
        HandedOver, // another instance runs and has been given the argument: end this process
        Failed      // neither listening nor handing over worked (ErrorString says why)
    };

    // Call once, before any folder or settings file is touched. arguments are the program's
    // arguments without the program name; only the first is handed over.
    TCheck Check(const QStringList& arguments);

    std::function<void(const QStringList& cmdLine)> OnCmdLineReceived;

    QString ServerName() const;
    QString ErrorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
