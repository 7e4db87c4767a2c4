#pragma once
// What the HTTP transport and the SMTP client share around libcurl: its one-time start, owners of
// its handles, its error texts, and the idle limit both put on a transfer.
#include <curl/curl.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <vector>

namespace sharing {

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

// The text without trailing periods and blanks.
QString WithoutTrailingPeriods(QString Text);

// libcurl's text for Code, followed by ": " and the detail of its error buffer when that says
// more.
QString CurlErrorText(CURLcode Code, const char* ErrorBuffer);

// The idle limit of a transfer: it ends when no byte went out or came in for Limit seconds, however
// long it has been running while data flowed. Bytes handed to the connection's socket count once
// the network takes them: while the socket's send queue drains (a large queue on a slow uplink
// may take minutes after libcurl's last write), the transfer is moving. libcurl reports progress
// about once a second, also while nothing moves, so the limit is kept to within a second. Abort
// (may be null) ends the transfer at the next report too.
class TIdleWatch {
public:
    TIdleWatch(int LimitSeconds, const std::atomic<bool>* Abort = nullptr);
    // Installs the watch as the handle's progress function; the watch must outlive the transfer.
    void Attach(CURL* Curl);
    // True when the watch ended the transfer for being idle (libcurl then reports
    // CURLE_ABORTED_BY_CALLBACK).
    bool TimedOut() const { return FTimedOut; }

private:
    static int Progress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal, curl_off_t UlNow);
    // libcurl names a transfer's socket only once the transfer is done: the watch notes the
    // sockets it opens and, once connected, keeps the one of the connection's local port.
    static int SocketOpened(void* User, curl_socket_t Socket, curlsocktype Purpose);
    static int Connected(void* User, char* PrimaryIP, char* LocalIP, int PrimaryPort, int LocalPort);
    // The bytes waiting in the send queue of the transfer's socket; -1 when it is not known.
    long Unsent() const;

    std::chrono::steady_clock::duration FLimit;
    const std::atomic<bool>* FAbort;
    std::vector<curl_socket_t> FOpened;
    curl_socket_t FSocket = CURL_SOCKET_BAD;
    curl_off_t FMoved = -1;
    long FUnsent = -1;
    std::chrono::steady_clock::time_point FLastMove;
    bool FTimedOut = false;
};

} // namespace sharing
