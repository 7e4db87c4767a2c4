#pragma once
// The one libcurl set-up of the program: its start, owners of its handles, the options every
// transfer gets, the watch that ends a transfer that idles or crawls, the bounded reply buffer and
// error texts without credentials. Picture downloads (urlfetch.h) and the sharing transport build
// on it, so a limit mended here holds for both.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

void InitCurlOnce();

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TCurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The options every transfer gets: no signals, only the given protocols (also after a redirect),
// the peer's certificate and host name verified (against CAFile when one is given), a limit on the
// connection's set-up.
void SetUpTransfer(CURL* Curl, const char* Protocols, const std::string& CAFile, int ConnectSeconds);

// A reply that keeps arriving more slowly than this over a whole window ends, however long each
// pause between its bytes: 1 KiB a second over 30 seconds.
inline constexpr int kRateWindowSeconds = 30;
inline constexpr int64_t kMinBytesPerSecond = 1024;

// When a transfer ends for want of movement. Zero turns a limit off.
struct TTransferLimits {
    // Nothing went out or came in for this long.
    int IdleSeconds = 30;
    // Once the reply's first byte arrived: over the last RateWindowSeconds fewer than
    // MinBytesPerSecond x RateWindowSeconds of it came in (a window in which nothing came in is
    // the idle limit's).
    int RateWindowSeconds = kRateWindowSeconds;
    int64_t MinBytesPerSecond = kMinBytesPerSecond;
};

// The minimum-rate limit of a reply, judged from the reply's bytes so far, sampled about once a
// second: too slow once fewer than MinBytesPerSecond x WindowSeconds came in over the last whole
// window (never before a whole window has passed since the reply's first byte, and never for a
// window in which nothing came in: that is the idle limit's). A count that falls back (a redirect's
// next reply) starts the window again. A window or rate of zero turns the limit off.
class TRateWindow {
public:
    using TClock = std::chrono::steady_clock;
    TRateWindow(int WindowSeconds, int64_t MinBytesPerSecond)
        : FWindowSeconds(WindowSeconds), FMinBytesPerSecond(MinBytesPerSecond) {}
    bool TooSlow(TClock::time_point Now, int64_t Received);

private:
    int FWindowSeconds;
    int64_t FMinBytesPerSecond;
    // The reply's bytes at moments about a second apart, the oldest at or before the window's start.
    std::deque<std::pair<TClock::time_point, int64_t>> FSamples;
};

// Watches one transfer through libcurl's progress reports (about once a second also while nothing
// moves, so the limits are kept to within a second). Bytes handed to the connection's socket count
// once the network takes them: while the socket's send queue drains (a large queue on a slow uplink
// may take minutes after libcurl's last write), the transfer is moving.
class TTransferWatch {
public:
    // Called at every report with the reply's bytes so far and its declared length (0 when
    // unknown); false ends the transfer.
    using TProgress = std::function<bool(int64_t Received, int64_t Total)>;

    explicit TTransferWatch(const TTransferLimits& Limits, TProgress Progress = {});
    // Installs the watch as the handle's progress function; the watch must outlive the transfer.
    void Attach(CURL* Curl);
    // Why the watch ended the transfer (libcurl then reports CURLE_ABORTED_BY_CALLBACK).
    bool Idle() const { return FIdle; }
    bool TooSlow() const { return FTooSlow; }
    bool TimedOut() const { return FIdle || FTooSlow; }
    bool Stopped() const { return FStopped; }
    const TTransferLimits& Limits() const { return FLimits; }
    // "nothing moved for N seconds" or "less than N bytes a second for M seconds".
    std::string TimeoutText() const;

private:
    static int Progress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal, curl_off_t UlNow);
    // libcurl names a transfer's socket only once the transfer is done: the watch notes the
    // sockets it opens and, once connected, keeps the one of the connection's local port.
    static int SocketOpened(void* User, curl_socket_t Socket, curlsocktype Purpose);
    static int Connected(void* User, char* PrimaryIP, char* LocalIP, int PrimaryPort, int LocalPort);
    // The bytes waiting in the send queue of the transfer's socket; -1 when it is not known.
    long Unsent() const;

    using TClock = std::chrono::steady_clock;
    TTransferLimits FLimits;
    TProgress FProgress;
    std::vector<curl_socket_t> FOpened;
    curl_socket_t FSocket = CURL_SOCKET_BAD;
    curl_off_t FMoved = -1;
    long FUnsent = -1;
    TClock::time_point FLastMove;
    TRateWindow FRate;
    bool FIdle = false;
    bool FTooSlow = false;
    bool FStopped = false;
};

// The capacity for a reply buffer holding Have bytes that must take Adding more: the declared
// length when the reply has one that fits Max, else twice what it holds, up to a quarter of Max,
// then Max itself. Never beyond Max, and a reply of the whole limit costs about the limit (a
// buffer doubled near the limit would cost twice that while it is copied).
int64_t ReplyCapacity(int64_t Have, int64_t Adding, int64_t Declared, int64_t Max);

// Appends a piece of the reply to Body (a byte vector or QByteArray); false, Body unchanged, when
// the reply would exceed Max or declares a length beyond it.
template <class TBody>
bool AppendReply(TBody& Body, const char* Data, size_t Size, int64_t Declared, int64_t Max) {
    const int64_t have = int64_t(Body.size());
    if (have + int64_t(Size) > Max || Declared > Max) return false;
    if (int64_t(Body.capacity()) < have + int64_t(Size))
        Body.reserve(decltype(Body.size())(ReplyCapacity(have, int64_t(Size), Declared, Max)));
    if constexpr (requires { Body.append(Data, 1); })
        Body.append(Data, decltype(Body.size())(Size));
    else
        Body.insert(Body.end(), Data, Data + Size);
    return true;
}

// libcurl's text for Code without trailing periods, followed by ": " and the detail of its error
// buffer when that says more. Credentials never show: a user and password written into an address
// ("scheme://user:password@host", "user:password@host") are cut from the detail, and a detail
// that still holds one of Secrets is left out.
std::string CurlErrorText(CURLcode Code, const char* ErrorBuffer, std::initializer_list<std::string_view> Secrets = {});

// The text without trailing periods and blanks.
std::string WithoutTrailingPeriods(std::string Text);

} // namespace platform
