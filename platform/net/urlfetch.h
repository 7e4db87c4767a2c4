#pragma once
// Downloads of one resource into memory over libcurl, for pictures named by an address.
//
// Only http and https are spoken, also after a redirect (never file:, ftp: or another scheme);
// certificates are always verified; the reply stops at MaxBytes, at most MaxRedirects redirects are
// followed, and the transfer ends when it idles or crawls (Limits, curltransfer.h). The proxy's
// user and password are handed to libcurl only and never put in a message.
#include "platform/net/curltransfer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The largest reply kept by default.
inline constexpr int64_t kMaxUrlFetchBytes = int64_t(256) << 20;
// The most redirects followed by default.
inline constexpr int kMaxUrlRedirects = 8;

struct TUrlFetchOptions {
    // "host:port" or a proxy URL (which may hold a user and password); empty: libcurl's default (the proxy variables of the environment).
    std::string ProxyAddress;
    std::string ProxyUser;
    std::string ProxyPassword;
    int64_t MaxBytes = kMaxUrlFetchBytes;
    TTransferLimits Limits;  // idle limit 30 s, minimum rate of the reply
    int ConnectSeconds = 30;
    int MaxRedirects = kMaxUrlRedirects;
    // A file of trusted certificates instead of the system's (tests); verification stays on.
    std::string CAFile;
    // Called as data arrives (Total 0 when unknown); returning false ends the download.
    std::function<bool(int64_t Received, int64_t Total)> Progress;
};

struct TUrlFetchResult {
    bool Ok = false;        // a 2xx reply received in full
    int HttpStatus = 0;     // 0 when no reply came
    std::string Error;      // why it failed (no secret in it)
    std::vector<uint8_t> Body;  // its capacity never beyond MaxBytes
};

TUrlFetchResult FetchUrl(const std::string& Url, const TUrlFetchOptions& Options);

} // namespace platform
