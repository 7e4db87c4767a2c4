#include "platform/net/urlfetch.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

bool IsWebAddress(const std::string& Url) {
    auto startsWith = [&](const char* prefix) {
        const size_t n = std::char_traits<char>::length(prefix);
        if (Url.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (char(std::tolower(static_cast<unsigned char>(Url[i]))) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

// What the write and progress callbacks share during one transfer.
struct TTransfer {
    const TUrlFetchOptions* Options = nullptr;
    std::vector<uint8_t> Body;
    bool TooLarge = false;
    bool Stopped = false;   // the caller's progress asked to stop
    bool TimedOut = false;  // nothing moved for the idle limit
    curl_off_t Moved = -1;
    std::chrono::steady_clock::time_point LastMove = std::chrono::steady_clock::now();

    static size_t Write(char* Data, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TTransfer*>(User);
        const size_t n = Size * Count;
        if (int64_t(self->Body.size() + n) > self->Options->MaxBytes) {
            self->TooLarge = true;
            return 0;  // libcurl ends the transfer with a write error
        }
        self->Body.insert(self->Body.end(), Data, Data + n);
        return n;
    }

    // libcurl calls this about once a second also while nothing moves, which keeps the idle limit.
    static int Progress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t, curl_off_t) {
        auto* self = static_cast<TTransfer*>(User);
        const auto now = std::chrono::steady_clock::now();
        if (DlNow != self->Moved) {
            self->Moved = DlNow;
            self->LastMove = now;
        } else if (self->Options->IdleSeconds > 0 &&
                   now - self->LastMove >= std::chrono::seconds(self->Options->IdleSeconds)) {
            self->TimedOut = true;
            return 1;
        }
        // A reply announced larger than the limit ends before it is received.
        if (DlTotal > self->Options->MaxBytes) {
            self->TooLarge = true;
            return 1;
        }
        if (self->Options->Progress && !self->Options->Progress(int64_t(DlNow), int64_t(DlTotal))) {
            self->Stopped = true;
            return 1;
        }
        return 0;
    }
};

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

TUrlFetchResult FetchUrl(const std::string& Url, const TUrlFetchOptions& Options) {
    TUrlFetchResult result;
    if (!IsWebAddress(Url)) {
        result.Error = "only http and https addresses are loaded";
        return result;
    }
    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.Error = curl_easy_strerror(CURLE_FAILED_INIT);
        return result;
    }
    CURL* c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    TTransfer transfer;
    transfer.Options = &Options;

    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(Options.MaxRedirects));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Options.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Options.CAFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(Options.ConnectSeconds));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Options.MaxBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // compressed replies are welcome
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (!Options.ProxyAddress.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, Options.ProxyAddress.c_str());
        if (!Options.ProxyUser.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, Options.ProxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, Options.ProxyPassword.c_str());
        }
    }

    const CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    result.HttpStatus = int(status);
    if (transfer.TimedOut) {
        result.Error = "nothing arrived for " + std::to_string(Options.IdleSeconds) + " seconds";
    } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.Error = "the reply exceeds " + std::to_string(Options.MaxBytes) + " bytes";
    } else if (transfer.Stopped) {
        result.Error = "stopped";
    } else if (code != CURLE_OK) {
        result.Error = curl_easy_strerror(code);
        if (errorText[0] != 0) result.Error += std::string(": ") + errorText;
    } else if (status < 200 || status > 299) {
        result.Error = "the server answered " + std::to_string(status);
    } else {
        result.Ok = true;
        result.Body = std::move(transfer.Body);
    }
    return result;
}

} // namespace platform
