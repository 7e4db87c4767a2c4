#include "sharing/httptransport.h"

#include <curl/curl.h>

#include <QFile>

#include <memory>
#include <mutex>

namespace sharing {

namespace {

constexpr qint64 kFileBlock = 4096;
constexpr qint64 kReplyPiece = 1025;

QString WithoutTrailingPeriods(QString text) {
    while (!text.isEmpty() && (text.back().unicode() <= 32 || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Feeds the body to libcurl: the prefix, the file in blocks of 4096 bytes, the suffix.
struct TBodySource {
    const THttpRequest* Request = nullptr;
    QFile File;
    int64_t FileSize = 0;
    int64_t FileSent = 0;
    QByteArray Pending;  // taken from the parts but not yet handed to libcurl
    qsizetype PendingPos = 0;
    enum class Stage { Prefix, File, Suffix, Done } Stage = Stage::Prefix;
    bool ReadFailed = false;

    bool Refill() {
        Pending.clear();
        PendingPos = 0;
        while (Pending.isEmpty() && Stage != Stage::Done) {
            switch (Stage) {
            case Stage::Prefix:
                Pending = Request->Body.Prefix;
                Stage = Request->Body.FileName.isEmpty() ? Stage::Done : Stage::File;
                break;
            case Stage::File: {
                Pending = File.read(kFileBlock);
                if (File.error() != QFileDevice::NoError) {
                    ReadFailed = true;
                    return false;
                }
                FileSent += Pending.size();
                if (Request->OnFileBlock)
                    Request->OnFileBlock(FileSize, FileSent);
                // A file that ends on a whole block ends with one more, empty read (and its report);
                // do it now, as libcurl asks for no more than the declared size.
                if (Pending.size() == kFileBlock && File.atEnd() && FileSent >= FileSize) {
                    if (Request->OnFileBlock)
                        Request->OnFileBlock(FileSize, FileSent);
                    Stage = Stage::Suffix;
                }
                if (Pending.size() < kFileBlock)
                    Stage = Stage::Suffix;
                if (Pending.isEmpty())
                    continue;
                return true;
            }
            case Stage::Suffix:
                Pending = Request->Body.Suffix;
                Stage = Stage::Done;
                break;
            case Stage::Done:
                break;
            }
        }
        return !Pending.isEmpty();
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<TBodySource*>(user);
        if (self->Request->Abort && self->Request->Abort->load())
            return CURL_READFUNC_ABORT;
        if (self->PendingPos >= self->Pending.size() && !self->Refill())
            return self->ReadFailed ? CURL_READFUNC_ABORT : 0;
        const size_t n = std::min<size_t>(size * count, size_t(self->Pending.size() - self->PendingPos));
        memcpy(buffer, self->Pending.constData() + self->PendingPos, n);
        self->PendingPos += qsizetype(n);
        return n;
    }
};

struct TReplySink {
    const THttpRequest* Request = nullptr;
    CURL* Curl = nullptr;
    QByteArray Body;

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<TReplySink*>(user);
        const size_t total = size * count;
        if (self->Request->Abort && self->Request->Abort->load())
            return CURL_WRITEFUNC_ERROR;
        curl_off_t length = -1;
        curl_easy_getinfo(self->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        for (size_t done = 0; done < total;) {
            const size_t piece = std::min<size_t>(kReplyPiece, total - done);
            self->Body.append(data + done, qsizetype(piece));
            done += piece;
            if (self->Request->OnReplyPiece)
                self->Request->OnReplyPiece(self->Body.size(), length);
        }
        return total;
    }
};

int AbortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort && abort->load() ? 1 : 0;
}

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

ETransportError::ETransportError(int Code, const QString& Description)
    : platform::Exception(Description.toStdString()), FCode(Code), FDescription(Description) {}

QString HttpError(int ErrorCode) {
    return WithoutTrailingPeriods(QString::fromUtf8(curl_easy_strerror(CURLcode(ErrorCode))));
}

QList<QByteArray> HeaderLines(const QString& HeaderText) {
    QList<QByteArray> lines;
    for (const QString& line : HeaderText.split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty())
            lines << line.toUtf8();
    return lines;
}

THttpReply PerformHttpRequest(const THttpRequest& Request, const TConnectionSettings& Settings) {
    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw ETransportError(CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
    CURL* c = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};

    const QByteArray url = Request.Url.toUtf8();
    const QByteArray agent = Request.Agent.toUtf8();
    const QByteArray caFile = Settings.CAFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(Settings.ConnectTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(Settings.TimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, Request.Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortCheck);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(Request.Abort));

    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    auto addHeader = [&](const QByteArray& line) {
        curl_slist* next = curl_slist_append(headers.get(), line.constData());
        if (!next)
            throw ETransportError(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        (void)headers.release();
        headers.reset(next);
    };
    for (const QByteArray& line : Request.Headers)
        addHeader(line);
    addHeader("Expect:");  // send bodies at once, without waiting for "100 Continue"

    TBodySource source;
    source.Request = &Request;
    if (Request.HasBody) {
        int64_t total = Request.Body.Prefix.size();
        if (!Request.Body.FileName.isEmpty()) {
            source.File.setFileName(Request.Body.FileName);
            if (!source.File.open(QIODevice::ReadOnly))
                throw ETransportError(CURLE_READ_ERROR, source.File.errorString());
            source.FileSize = source.File.size();
            total += source.FileSize + Request.Body.Suffix.size();
        }
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &TBodySource::Read);
        curl_easy_setopt(c, CURLOPT_READDATA, &source);
        if (Request.Method == "PUT") {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(total));
        } else {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total));
        }
    }
    if (Request.Method != "GET" && Request.Method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Request.Method.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    TReplySink sink;
    sink.Request = &Request;
    sink.Curl = c;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TReplySink::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        QString text = HttpError(int(result));
        const QString detail = WithoutTrailingPeriods(QString::fromUtf8(errorText));
        if (!detail.isEmpty() && detail != text)
            text += QStringLiteral(": ") + detail;
        throw ETransportError(int(result), text);
    }
    THttpReply reply;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    reply.Status = int(status);
    reply.ContentLength = length;
    reply.Body = std::move(sink.Body);
    return reply;
}

} // namespace sharing
