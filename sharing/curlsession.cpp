#include "sharing/curlsession.h"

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
}

int TIdleWatch::Progress(void* User, curl_off_t, curl_off_t DlNow, curl_off_t, curl_off_t UlNow) {
    auto* self = static_cast<TIdleWatch*>(User);
    if (self->FAbort && self->FAbort->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = DlNow + UlNow;
    if (moved != self->FMoved) {
        self->FMoved = moved;
        self->FLastMove = now;
        return 0;
    }
    if (self->FLimit > std::chrono::steady_clock::duration::zero() && now - self->FLastMove >= self->FLimit) {
        self->FTimedOut = true;
        return 1;
    }
    return 0;
}

} // namespace sharing
