#include "platform/net/curltransfer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace platform {

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetUpTransfer(CURL* Curl, const char* Protocols, const std::string& CAFile, int ConnectSeconds) {
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, Protocols);
    curl_easy_setopt(Curl, CURLOPT_REDIR_PROTOCOLS_STR, Protocols);
    curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CAFile.empty()) curl_easy_setopt(Curl, CURLOPT_CAINFO, CAFile.c_str());
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, long(ConnectSeconds));
}

// ---- TRateWindow, TTransferWatch ---------------------------------------------------------------------

TTransferWatch::TTransferWatch(const TTransferLimits& Limits, TProgress Progress)
    : FLimits(Limits), FProgress(std::move(Progress)), FLastMove(TClock::now()),
      FRate(Limits.RateWindowSeconds, Limits.MinBytesPerSecond) {}

void TTransferWatch::Attach(CURL* Curl) {
    FLastMove = TClock::now();
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &TTransferWatch::Progress);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTFUNCTION, &TTransferWatch::SocketOpened);
    curl_easy_setopt(Curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(Curl, CURLOPT_PREREQFUNCTION, &TTransferWatch::Connected);
    curl_easy_setopt(Curl, CURLOPT_PREREQDATA, this);
}

std::string TTransferWatch::TimeoutText() const {
    if (FTooSlow)
        return "less than " + std::to_string(FLimits.MinBytesPerSecond) + " bytes a second for " +
               std::to_string(FLimits.RateWindowSeconds) + " seconds";
    return "nothing moved for " + std::to_string(FLimits.IdleSeconds) + " seconds";
}

int TTransferWatch::SocketOpened(void* User, curl_socket_t Socket, curlsocktype) {
    static_cast<TTransferWatch*>(User)->FOpened.push_back(Socket);
    return CURL_SOCKOPT_OK;
}

int TTransferWatch::Connected(void* User, char*, char*, int, int LocalPort) {
    auto* self = static_cast<TTransferWatch*>(User);
    self->FSocket = CURL_SOCKET_BAD;
    for (const curl_socket_t fd : self->FOpened) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
        const in_port_t port = address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                                              : reinterpret_cast<const sockaddr_in&>(address).sin_port;
        if (ntohs(port) == LocalPort) self->FSocket = fd;
    }
    self->FOpened.clear();  // the others are closed by now; their numbers may come back
    return CURL_PREREQFUNC_OK;
}

bool TRateWindow::TooSlow(TClock::time_point Now, int64_t Received) {
    if (FWindowSeconds <= 0 || FMinBytesPerSecond <= 0) return false;
    // A redirect starts the count of the next reply from zero.
    if (!FSamples.empty() && Received < FSamples.back().second) FSamples.clear();
    if (Received <= 0) return false;  // the reply has not begun
    const auto window = std::chrono::seconds(FWindowSeconds);
    if (FSamples.empty() || Now - FSamples.back().first >= std::chrono::seconds(1))
        FSamples.emplace_back(Now, Received);
    while (FSamples.size() >= 2 && Now - FSamples[1].first >= window) FSamples.pop_front();
    if (Now - FSamples.front().first < window) return false;  // not a whole window yet
    const int64_t came = Received - FSamples.front().second;
    return came > 0 && came < FMinBytesPerSecond * FWindowSeconds;
}

int TTransferWatch::Progress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t, curl_off_t UlNow) {
    auto* self = static_cast<TTransferWatch*>(User);
    if (self->FProgress && !self->FProgress(int64_t(DlNow), int64_t(DlTotal))) {
        self->FStopped = true;
        return 1;
    }
    const auto now = TClock::now();
    if (self->FRate.TooSlow(now, int64_t(DlNow))) {
        self->FTooSlow = true;
        return 1;
    }
    const curl_off_t moved = DlNow + UlNow;
    const long unsent = self->Unsent();
    if (moved != self->FMoved || unsent != self->FUnsent) {
        self->FMoved = moved;
        self->FUnsent = unsent;
        self->FLastMove = now;
        return 0;
    }
    if (self->FLimits.IdleSeconds > 0 && now - self->FLastMove >= std::chrono::seconds(self->FLimits.IdleSeconds)) {
        self->FIdle = true;
        return 1;
    }
    return 0;
}

long TTransferWatch::Unsent() const {
    int unsent = 0;
    if (FSocket == CURL_SOCKET_BAD || ::ioctl(FSocket, SIOCOUTQ, &unsent) != 0) return -1;
    return unsent;
}

// ---- Replies and error texts ---------------------------------------------------------------------------

int64_t ReplyCapacity(int64_t Have, int64_t Adding, int64_t Declared, int64_t Max) {
    const int64_t need = Have + Adding;
    if (Declared >= need && Declared <= Max) return Declared;
    // Growing copies what the buffer holds, so the old and the new block are both in memory for a
    // moment: twice what it holds. Doubling stops at a quarter of the limit; the next step takes the
    // whole limit while the copy costs at most half of it, and untouched pages cost nothing.
    constexpr int64_t kFirst = 64 << 10;
    const int64_t doubled = std::max({need, Have * 2, kFirst});
    return doubled > Max / 4 ? std::max(need, Max) : doubled;
}

std::string WithoutTrailingPeriods(std::string Text) {
    while (!Text.empty() && (static_cast<unsigned char>(Text.back()) <= 32 || Text.back() == '.')) Text.pop_back();
    return Text;
}

namespace {

// The detail with the user information of every address in it cut out: in each word (up to a blank
// or quote) holding an "@", what lies between the scheme's "://" (or the word's start) and the last
// "@" goes, when the word names a scheme or that part has a ":" (a mail address keeps its name).
std::string WithoutUserInfo(const std::string& Text) {
    auto isBreak = [](char c) { return c == ' ' || c == '\'' || c == '"' || c == '\t' || c == '\n' || c == '\r'; };
    std::string out;
    size_t i = 0;
    while (i < Text.size()) {
        if (isBreak(Text[i])) {
            out += Text[i++];
            continue;
        }
        size_t end = i;
        while (end < Text.size() && !isBreak(Text[end])) ++end;
        std::string word = Text.substr(i, end - i);
        const size_t at = word.rfind('@');
        if (at != std::string::npos) {
            const size_t scheme = word.find("://");
            const size_t start = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
            const std::string info = word.substr(start, at - start);
            if (scheme != std::string::npos || info.find(':') != std::string::npos) word.erase(start, at + 1 - start);
        }
        out += word;
        i = end;
    }
    return out;
}

} // namespace

std::string CurlErrorText(CURLcode Code, const char* ErrorBuffer, std::initializer_list<std::string_view> Secrets) {
    std::string text = WithoutTrailingPeriods(curl_easy_strerror(Code));
    std::string detail = WithoutTrailingPeriods(WithoutUserInfo(ErrorBuffer ? ErrorBuffer : ""));
    for (const std::string_view secret : Secrets)
        if (!secret.empty() && detail.find(secret) != std::string::npos) detail.clear();
    if (!detail.empty() && detail != text) text += ": " + detail;
    return text;
}

} // namespace platform
