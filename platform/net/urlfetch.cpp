#include "platform/net/urlfetch.h"

#include <cctype>
#include <memory>

namespace platform {

namespace {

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

// The user and password written into an address ("scheme://user:password@host..." or
// "user:password@host"), as they stand in it; empty when it has none.
struct TUserInfo {
    std::string User, Password;
};
TUserInfo UserInfoOf(const std::string& Address) {
    const size_t scheme = Address.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = Address.find_first_of("/?#", start);
    const std::string authority = Address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string::npos) return {};
    const std::string info = authority.substr(0, at);
    const size_t colon = info.find(':');
    if (colon == std::string::npos) return {info, {}};
    return {info.substr(0, colon), info.substr(colon + 1)};
}

// What the write callback keeps of one transfer.
struct TTransfer {
    const TUrlFetchOptions* Options = nullptr;
    CURL* Curl = nullptr;
    std::vector<uint8_t> Body;
    bool TooLarge = false;

    static size_t Write(char* Data, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TTransfer*>(User);
        curl_off_t declared = -1;
        curl_easy_getinfo(self->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (!AppendReply(self->Body, Data, Size * Count, int64_t(declared), self->Options->MaxBytes)) {
            self->TooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return Size * Count;
    }
};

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
    transfer.Curl = c;
    TTransferWatch watch(Options.Limits, Options.Progress);

    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    SetUpTransfer(c, "http,https", Options.CAFile, Options.ConnectSeconds);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(Options.MaxRedirects));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Options.MaxBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // compressed replies are welcome
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    watch.Attach(c);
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
    if (watch.TimedOut()) {
        result.Error = CurlErrorText(CURLE_OPERATION_TIMEDOUT, nullptr) + ": " + watch.TimeoutText();
    } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.Error = "the reply exceeds " + std::to_string(Options.MaxBytes) + " bytes";
    } else if (watch.Stopped()) {
        result.Error = "stopped";
    } else if (code != CURLE_OK) {
        const TUserInfo proxy = UserInfoOf(Options.ProxyAddress), address = UserInfoOf(Url);
        result.Error = CurlErrorText(code, errorText,
                                     {Options.ProxyUser, Options.ProxyPassword, proxy.User, proxy.Password,
                                      address.User, address.Password});
    } else if (status < 200 || status > 299) {
        result.Error = "the server answered " + std::to_string(status);
    } else {
        result.Ok = true;
        result.Body = std::move(transfer.Body);
    }
    return result;
}

} // namespace platform
