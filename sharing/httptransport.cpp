/*
 * Runs one HTTP request through libcurl's easy interface. PerformHttpRequest checks the address,
 * sets the options and blocks in curl_easy_perform, during which libcurl pulls the body from
 * TBodySource and pushes the reply into TReplySink. Both callbacks poll the request's Abort flag
 * and signal failure by their return value; what went wrong is left in the two structs, and the
 * sink's error and size flag are turned into exceptions once the transfer has returned. The
 * structs, the header list and the parsed address live on this call's stack because libcurl holds
 * plain pointers to them.
 */
#include "sharing/httptransport.h"

#include "sharing/curlsession.h"
#include "sharing/localhost.h"

#include <QFile>

#include <exception>
#include <memory>

namespace sharing {

namespace {

constexpr qint64 kFileBlock = 4096;
constexpr qint64 kReplyPiece = 1025;

// Feeds the body to libcurl: the prefix, the file in blocks of 4096 bytes, the suffix.
struct TBodySource {
    const THttpRequest* Request = nullptr;
    QFile File;
    // Size taken when the file is opened; the declared body length is based on it.
    int64_t FileSize = 0;
    int64_t FileSent = 0;
    QByteArray Pending;  // taken from the parts but not yet handed to libcurl
    qsizetype PendingPos = 0;
    // Moves forward only. Without a file it goes from Prefix straight to Done.
    enum class Stage { Prefix, File, Suffix, Done } Stage = Stage::Prefix;
    bool ReadFailed = false;

    // Loads the next non-empty piece into Pending, passing over empty parts. False means the end
    // of the body, or a failed read if ReadFailed is set.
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
                // An empty file gets here after one report of (0, 0). The loop must go on to the
                // suffix, since returning no bytes would end the body early.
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
        // Returning the abort code makes libcurl fail the transfer; returning 0 would pass for a
        // normal end of the body.
        if (self->Request->Abort && self->Request->Abort->load())
            return CURL_READFUNC_ABORT;
        if (self->PendingPos >= self->Pending.size() && !self->Refill())
            return self->ReadFailed ? CURL_READFUNC_ABORT : 0;
        // libcurl's buffer and our piece rarely match in size. What does not fit stays in Pending,
        // and PendingPos marks where the next call goes on.
        const size_t n = std::min<size_t>(size * count, size_t(self->Pending.size() - self->PendingPos));
        memcpy(buffer, self->Pending.constData() + self->PendingPos, n);
        self->PendingPos += qsizetype(n);
        return n;
    }
};

// Receives the reply's body and either keeps it in Body or passes it on. The choice is made at the
// first write, when the status is already known, and holds for the rest of the transfer.
struct TReplySink {
    const THttpRequest* Request = nullptr;
    CURL* Curl = nullptr;
    QByteArray Body;
    int64_t Received = 0;
    enum class Target { Undecided, Memory, Diverted } Target = Target::Undecided;
    bool TooLarge = false;
    std::exception_ptr Error;

    bool Divert() {
        if (!Request->DivertReply)
            return false;
        long status = 0;
        curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &status);
        return Request->DivertReply(int(status));
    }

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<TReplySink*>(user);
        const size_t total = size * count;
        if (self->Request->Abort && self->Request->Abort->load())
            return CURL_WRITEFUNC_ERROR;
        // The callers' functions may throw, but an exception must not unwind through libcurl's C
        // frames. It is stored here and raised again after curl_easy_perform.
        try {
            if (self->Target == Target::Undecided)
                self->Target = self->Divert() ? Target::Diverted : Target::Memory;
            // Stays -1 when the server declares no length, as with a chunked reply.
            curl_off_t length = -1;
            curl_easy_getinfo(self->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // A write of 3000 bytes is handled as pieces of 1025, 1025 and 950, each followed by
            // its own progress report.
            for (size_t done = 0; done < total;) {
                const size_t piece = std::min<size_t>(kReplyPiece, total - done);
                if (self->Target == Target::Diverted) {
                    if (!self->Request->OnReplyData(data + done, piece))
                        return CURL_WRITEFUNC_ERROR;
                } else if (!platform::AppendReply(self->Body, data + done, piece, int64_t(length), kMaxReplyBytes)) {
                    // A declared length beyond the limit is refused before its first byte is kept.
                    self->TooLarge = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                done += piece;
                self->Received += int64_t(piece);
                if (self->Request->OnReplyPiece)
                    self->Request->OnReplyPiece(self->Received, length);
            }
        } catch (...) {
            self->Error = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        // libcurl takes any count other than the one it offered as a write error, so success must
        // report the full size.
        return total;
    }
};

// Parses Url as libcurl will use it; raises when it is not an http or https address, or when it
// would go unencrypted to another machine.
std::unique_ptr<CURLU, TCurlUrlDeleter> CheckedUrl(const QString& Url) {
    // The parsed handle itself is returned and given to libcurl, so the address that was checked
    // is the one that is used; a second parse could read an odd address differently.
    std::unique_ptr<CURLU, TCurlUrlDeleter> url(curl_url());
    if (!url)
        throw ETransportError(CURLE_OUT_OF_MEMORY, HttpError(CURLE_OUT_OF_MEMORY));
    const QByteArray text = Url.toUtf8();
    if (curl_url_set(url.get(), CURLUPART_URL, text.constData(), 0) != CURLUE_OK)
        throw ETransportError(CURLE_URL_MALFORMAT, HttpError(CURLE_URL_MALFORMAT));
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
    // libcurl allocates both strings, so they are copied before being freed. A part that could not
    // be read stays null and becomes empty text, which matches neither scheme.
    const QString schemeText = QString::fromUtf8(scheme ? scheme : "").toLower();
    const QString hostText = QString::fromUtf8(host ? host : "");
    curl_free(scheme);
    curl_free(host);
    if (schemeText == QLatin1String("https"))
        return url;
    if (schemeText == QLatin1String("http") && IsLocalHost(hostText))
        return url;
    throw ETransportError(CURLE_UNSUPPORTED_PROTOCOL,
                          HttpError(CURLE_UNSUPPORTED_PROTOCOL) +
                              QStringLiteral(": %1 is reached only over an encrypted connection").arg(hostText));
}

} // namespace

ETransportError::ETransportError(int Code, const QString& Description)
    : platform::Exception(Description.toStdString()), FCode(Code), FDescription(Description) {}

QString HttpError(int ErrorCode) { return CurlErrorText(CURLcode(ErrorCode), nullptr); }

QList<QByteArray> HeaderLines(const QString& HeaderText) {
    QList<QByteArray> lines;
    // "A: 1\r\nB: 2" gives two lines. Blank pieces are dropped, so a trailing CR LF adds no empty
    // header.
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
    // libcurl writes its detailed message here during the transfer, so the buffer must outlive
    // curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {};

    const std::unique_ptr<CURLU, TCurlUrlDeleter> url = CheckedUrl(Request.Url);
    const QByteArray agent = Request.Agent.toUtf8();
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    SetUpTransfer(c, "http,https", Settings);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    // This check also runs while no body bytes move, for instance while connecting, when neither
    // Read nor Write would notice Abort.
    TTransferWatch watch(TransferLimits(Settings), [abort = Request.Abort](int64_t, int64_t) {
        return !(abort && abort->load());
    });
    watch.Attach(c);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, Request.Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);

    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    auto addHeader = [&](const QByteArray& line) {
        // A line break inside a value would start a header of its own.
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            throw ETransportError(CURLE_BAD_FUNCTION_ARGUMENT,
                                  HttpError(CURLE_BAD_FUNCTION_ARGUMENT) + QStringLiteral(": a header holds a line break"));
        curl_slist* next = curl_slist_append(headers.get(), line.constData());
        if (!next)
            throw ETransportError(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        (void)headers.release();
        // After the first line, append returns the same head pointer. Had the old pointer not been
        // released first, reset would free the list it is about to keep.
        headers.reset(next);
    };
    for (const QByteArray& line : Request.Headers)
        addHeader(line);
    addHeader("Expect:");  // send bodies at once, without waiting for "100 Continue"

    TBodySource source;
    source.Request = &Request;
    if (Request.HasBody) {
        // Must equal what TBodySource delivers, because libcurl announces it as the body's length.
        // Prefix 200, file 5000 and suffix 50 give 5250; without a file the suffix is neither
        // counted nor sent.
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
            // With no post fields set, libcurl takes a POST body from the read callback, just as
            // it does for an upload.
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total));
        }
    }
    // Replaces just the method word in the request line, as DELETE needs; how the body is handled
    // still follows from the options above.
    if (Request.Method != "GET" && Request.Method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Request.Method.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    TReplySink sink;
    sink.Request = &Request;
    sink.Curl = c;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TReplySink::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode result = curl_easy_perform(c);
    // The order goes from the specific cause to the general one. Each of these cases also makes
    // libcurl return an error, such as a plain write error, which would hide the real reason if
    // result were tested first.
    if (sink.Error)
        std::rethrow_exception(sink.Error);
    if (watch.TimedOut())
        throw ETransportError(CURLE_OPERATION_TIMEDOUT, TimeoutErrorText(watch));
    if (sink.TooLarge)
        throw ETransportError(CURLE_FILESIZE_EXCEEDED,
                              HttpError(CURLE_FILESIZE_EXCEEDED) +
                                  QStringLiteral(": the reply exceeds %1 MiB").arg(kMaxReplyBytes >> 20));
    if (result != CURLE_OK)
        throw ETransportError(int(result), CurlErrorText(result, errorText));
    THttpReply reply;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    reply.Status = int(status);
    // -1 when the reply declared no length; Received holds the count that actually arrived.
    reply.ContentLength = length;
    reply.Body = std::move(sink.Body);
    reply.Received = sink.Received;
    return reply;
}

} // namespace sharing
