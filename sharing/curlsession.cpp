/*
 * Fits the platform's libcurl helpers to the sharing code: connection settings go in as limits and
 * options, and error texts come out as QString.
 */
#include "sharing/curlsession.h"

namespace sharing {

platform::TTransferLimits TransferLimits(const TConnectionSettings& Settings) {
    platform::TTransferLimits limits;
    limits.IdleSeconds = Settings.TimeoutSeconds;
    limits.RateWindowSeconds = Settings.RateWindowSeconds;
    limits.MinBytesPerSecond = Settings.MinBytesPerSecond;
    return limits;
}

void SetUpTransfer(CURL* Curl, const char* Protocols, const TConnectionSettings& Settings) {
    platform::SetUpTransfer(Curl, Protocols, Settings.CAFile.toLocal8Bit().toStdString(), Settings.ConnectTimeoutSeconds);
}

QString CurlErrorText(CURLcode Code, const char* ErrorBuffer) {
    return QString::fromStdString(platform::CurlErrorText(Code, ErrorBuffer));
}

QString TimeoutErrorText(const TTransferWatch& Watch) {
    // The watch ended this transfer, so no error buffer is passed: libcurl's general timeout text
    // comes first, then the watch's reason.
    return CurlErrorText(CURLE_OPERATION_TIMEDOUT, nullptr) + QStringLiteral(": ") +
           QString::fromStdString(Watch.TimeoutText());
}

} // namespace sharing
