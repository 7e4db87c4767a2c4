// Pictures named by a web address: downloaded into memory by the platform's transport
// (platform/net/urlfetch.h), then loaded by their content.
#include "imaging/io/ieio.h"

#include "imaging/container/iememstream.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "platform/net/urlfetch.h"

#include <algorithm>
#include <chrono>

namespace imaging {

bool TRovodErIO::LoadFromURL(const std::string& URL) {
    if (StartAsync([this, URL] { LoadFromURL(URL); })) return true;
    if (fIEBitmap == nullptr) return false;
    fAborting = false;
    platform::TUrlFetchOptions options;
    options.ProxyAddress = fProxyAddress;
    options.ProxyUser = fProxyUser;
    options.ProxyPassword = fProxyPassword;
    // The download is the first half of the work. A report is where a cancel or WaitThreads(true)
    // sets Aborting, so one goes out at least every 200 ms, also while nothing arrives or when the
    // reply's length is not known (reported as 0).
    using TClock = std::chrono::steady_clock;
    int32_t reported = -1;
    TClock::time_point reportedAt;
    options.Progress = [&](int64_t Received, int64_t Total) {
        const int32_t per = Total > 0 ? int32_t(std::min(Received, Total) * 50 / Total) : 0;
        const auto now = TClock::now();
        if (per != reported || now - reportedAt >= std::chrono::milliseconds(200)) {
            reported = per;
            reportedAt = now;
            DoProgress(this, per);
        }
        return !fAborting;
    };
    const platform::TUrlFetchResult reply = platform::FetchUrl(URL, options);
    TIEMemStream stream(reply.Body.data(), int64_t(reply.Body.size()));
    const int32_t fileType = reply.Ok ? IEDetectStreamFormat(stream) : ieftUnknown;
    if (fileType == ieftUnknown) {
        fAborting = true;
        DoFinishWork();
        return false;
    }
    stream.Seek(0, platform::TSeekOrigin::soBeginning);
    const bool loaded = LoadFromStreamFormat(stream, fileType) && !fAborting;
    if (!loaded) {
        fAborting = true;
        return false;
    }
    Params().FileName = URL;
    return true;
}

} // namespace imaging
