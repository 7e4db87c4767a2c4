#include "sharing/curlsession.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <mutex>

namespace sharing {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString WithoutTrailingPeriods(QString Text) {
    while (!Text.isEmpty() && (Text.back().unicode() <= 32 || Text.back() == QLatin1Char('.')))
        Text.chop(1);
    return Text;
}

QString CurlErrorText(CURLcode Code, const char* ErrorBuffer) {
    QString text = WithoutTrailingPeriods(QString::fromUtf8(curl_easy_strerror(Code)));
    const QString detail = WithoutTrailingPeriods(QString::fromUtf8(ErrorBuffer ? ErrorBuffer : ""));
    if (!detail.isEmpty() && detail != text)
        text += QStringLiteral(": ") + detail;
    return text;
}

TIdleWatch::TIdleWatch(int LimitSeconds, const std::atomic<bool>* Abort)
    : FLimit(std::chrono::seconds(LimitSeconds)), FAbort(Abort), FLastMove(std::chrono::steady_clock::now()) {}

void TIdleWatch::Attach(CURL* Curl) {
    FLastMove = std::chrono::steady_clock::now();
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &TIdleWatch::Progress);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTFUNCTION, &TIdleWatch::SocketOpened);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(Curl, CURLOPT_PREREQFUNCTION, &TIdleWatch::Connected);
    curl_easy_setopt(Curl, CURLOPT_PREREQDATA, this);
}

int TIdleWatch::SocketOpened(void* User, curl_socket_t Socket, curlsocktype) {
    static_cast<TIdleWatch*>(User)->FOpened.push_back(Socket);
    return CURL_SOCKOPT_OK;
}

int TIdleWatch::Connected(void* User, char*, char*, int, int LocalPort) {
    auto* self = static_cast<TIdleWatch*>(User);
    self->FSocket = CURL_SOCKET_BAD;
    for (const curl_socket_t fd : self->FOpened) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            continue;
        const in_port_t port = address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                                              : reinterpret_cast<const sockaddr_in&>(address).sin_port;
        if (ntohs(port) == LocalPort)
            self->FSocket = fd;
    }
    self->FOpened.clear();  // the others are closed by now; their numbers may come back
    return CURL_PREREQFUNC_OK;
}

int TIdleWatch::Progress(void* User, curl_off_t, curl_off_t DlNow, curl_off_t, curl_off_t UlNow) {
    auto* self = static_cast<TIdleWatch*>(User);
    if (self->FAbort && self->FAbort->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = DlNow + UlNow;
    const long unsent = self->Unsent();
    if (moved != self->FMoved || unsent != self->FUnsent) {
        self->FMoved = moved;
        self->FUnsent = unsent;
        self->FLastMove = now;
        return 0;
    }
    if (self->FLimit > std::chrono::steady_clock::duration::zero() && now - self->FLastMove >= self->FLimit) {
        self->FTimedOut = true;
        return 1;
    }
    return 0;
}

long TIdleWatch::Unsent() const {
    int unsent = 0;
    if (FSocket == CURL_SOCKET_BAD || ::ioctl(FSocket, SIOCOUTQ, &unsent) != 0)
        return -1;
    return unsent;
}

} // namespace sharing
