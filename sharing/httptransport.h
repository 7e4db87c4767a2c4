#pragma once
// One HTTP request through libcurl over OpenSSL, run to its end on the calling thread. Peers are
// always checked: the certificate chain against the system's authorities (and the settings' extra
// CA file, for tests) and the host name against the certificate. Plain HTTP is refused except to
// this machine. The settings' Timeout is an idle limit: a transfer ends when nothing moved for
// that long, never while data flows. A reply kept in memory is limited to kMaxReplyBytes.
#include "sharing/sharingsettings.h"
#include "platform/rtl/exception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace sharing {

// A request that did not complete: Code is libcurl's result code, Description its text (with the
// detail libcurl gave, e.g. which certificate name did not match), without trailing periods.
class ETransportError : public platform::Exception {
public:
    ETransportError(int Code, const QString& Description);
    int Code() const { return FCode; }
    const QString& Description() const { return FDescription; }

private:
    int FCode;
    QString FDescription;
};

// What is sent after the headers: Prefix, then the file's bytes, then Suffix. Without a file, only
// Prefix (Suffix is ignored).
struct THttpBody {
    QByteArray Prefix;
    QString FileName;
    QByteArray Suffix;
};

// The most a reply kept in memory may hold: far above any reply of the services' interfaces.
// Downloads of photos go to their file as they arrive and have no limit.
constexpr int64_t kMaxReplyBytes = int64_t(64) << 20;

struct THttpRequest {
    QByteArray Method = "GET";
    QString Url;
    QList<QByteArray> Headers;  // "Name: value"
    bool Http10 = false;
    bool HasBody = false;
    THttpBody Body;
    QString Agent;
    // Called on the transfer's thread after each block of 4096 bytes taken from the file (the last,
    // shorter block included) with the file size and the file's bytes sent so far.
    std::function<void(int64_t FileSize, int64_t Sent)> OnFileBlock;
    // Called on the transfer's thread for every piece of at most 1025 bytes of the reply with the
    // bytes received so far and the reply's Content-Length (-1 when it has none).
    std::function<void(int64_t Received, int64_t Length)> OnReplyPiece;
    // When set, asked once with the reply's status before its first byte: true sends the body to
    // OnReplyData as it arrives (without the size limit) instead of keeping it in the reply. A
    // false answer of OnReplyData, or an exception, ends the transfer; the exception is raised
    // again from PerformHttpRequest.
    std::function<bool(int Status)> DivertReply;
    std::function<bool(const char* Data, size_t Size)> OnReplyData;
    // Set from another thread to stop the transfer at its next block.
    const std::atomic<bool>* Abort = nullptr;
};

struct THttpReply {
    int Status = 0;
    QByteArray Body;  // empty when diverted
    int64_t Received = 0;  // the body's bytes, diverted or not
    int64_t ContentLength = -1;
};

// Raises ETransportError when no complete HTTP reply arrived (refused, timed out, certificate not
// accepted, aborted, a reply beyond the limit: CURLE_FILESIZE_EXCEEDED, plain HTTP to another
// machine: CURLE_UNSUPPORTED_PROTOCOL). An HTTP error status is a reply, not a failure.
THttpReply PerformHttpRequest(const THttpRequest& Request, const TConnectionSettings& Settings);

// The transport's text for one of its error codes, without trailing periods or blanks.
QString HttpError(int ErrorCode);

// The header lines of a header text: "Name: value" entries, each but the last ended by CR LF.
QList<QByteArray> HeaderLines(const QString& HeaderText);

} // namespace sharing
