// The HTTP verbs against the fake service: what goes over the wire, what comes back, and the
// failures.
#include "sharing/cloudbase.h"
#include "sharing/cloudencoding.h"
#include "sharing/httptransport.h"
#include "sharing/oauth1.h"

#include "fakeservice.h"
#include "sharingtestenv.h"
#include "platform/rtl/streams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::TFakeService;

namespace {

class Transport : public testing::Test {
protected:
    Transport() : fake(TFakeService::Shared()) {
        // Requests of an earlier test that the fake finishes late are told apart by their agent.
        client.Agent += QStringLiteral(" test/") +
                        QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
        client.Port = fake.HttpsPort();
        client.HttpPort = fake.HttpPort();
        client.OnUploadProgress = [this](TCloudBase*, const QString& name, int64_t pos, int64_t total) {
            uploads.push_back({name, pos, total});
        };
        client.OnDownloadProgress = [this](TCloudBase*, const QString& name, int64_t pos, int64_t total) {
            downloads.push_back({name, pos, total});
        };
    }

    QString WriteFile(const QString& name, const QByteArray& data) {
        const QString path = settings.Folder() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // The requests of this test the fake received since mark.
    QList<sharingtest::TFakeRequest> Mine(int mark) {
        QList<sharingtest::TFakeRequest> mine;
        for (const auto& r : fake.Since(mark))
            if (r.Header(QStringLiteral("User-Agent")) == client.Agent)
                mine << r;
        return mine;
    }
    sharingtest::TFakeRequest Only(int mark) {
        const QList<sharingtest::TFakeRequest> got = Mine(mark);
        EXPECT_EQ(got.size(), 1);
        return got.isEmpty() ? sharingtest::TFakeRequest() : got.front();
    }

    struct TProgress {
        QString name;
        int64_t pos, total;
    };
    sharingtest::TTestSettings settings;
    TFakeService& fake;
    TCloudBase client;
    std::vector<TProgress> uploads, downloads;
};

QByteArray Pattern(int n) {
    QByteArray data(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        data[i] = char(i % 251);
    return data;
}

} // namespace

TEST_F(Transport, PostKeepsTheReplyOnlyForSuccessAndUnauthorised) {
    struct Case {
        const char* resource;
        int status;
        QByteArray reply;
    } cases[] = {
        {"/echo", 200, "name=value&x=%20"},
        {"/status/201", 201, "status 201 body"},
        {"/status/401", 401, "status 401 body"},
        {"/status/400", 400, ""},
        {"/status/500", 500, ""},
    };
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        TCoreCloudHeaders headers;
        AddHeader(headers, QStringLiteral("X-One"), QStringLiteral("1\r\n"));
        AddHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        QByteArray response = "stale";
        EXPECT_EQ(client.HttpsPost(QStringLiteral("127.0.0.1"), QString::fromLatin1(c.resource), headers,
                                   "name=value&x=%20", response),
                  c.status);
        EXPECT_EQ(response, c.reply) << c.resource;
        const auto r = Only(mark);
        EXPECT_EQ(r.Scheme, QStringLiteral("https"));
        EXPECT_EQ(r.Method, QStringLiteral("POST"));
        EXPECT_EQ(r.Version, QStringLiteral("HTTP/1.0"));
        EXPECT_EQ(r.Body, QByteArray("name=value&x=%20"));
        EXPECT_EQ(r.Header(QStringLiteral("X-One")), QStringLiteral("1"));
        EXPECT_EQ(r.Header(QStringLiteral("User-Agent")), client.Agent);
    }
}

TEST_F(Transport, PlainPostUpdateAndDelete) {
    QByteArray response;
    int mark = fake.Mark();
    EXPECT_EQ(client.HttpPost(QStringLiteral("127.0.0.1"), QStringLiteral("/echo"), {}, "plain", response), 200);
    EXPECT_EQ(response, QByteArray("plain"));
    EXPECT_EQ(Only(mark).Scheme, QStringLiteral("http"));

    mark = fake.Mark();
    EXPECT_EQ(client.HttpsUpdate(QStringLiteral("127.0.0.1"), QStringLiteral("/status/404"), {}, "upd", response), 404);
    EXPECT_EQ(response, QByteArray("status 404 body")) << "an update keeps every reply";
    auto r = Only(mark);
    EXPECT_EQ(r.Method, QStringLiteral("PUT"));
    EXPECT_EQ(r.Body, QByteArray("upd"));

    // A long reply to a delete is read whole; the data is not sent, nor any header text.
    mark = fake.Mark();
    EXPECT_EQ(client.HttpsDelete(QStringLiteral("127.0.0.1"), QStringLiteral("/bytes/100000"), {}, "ignored", response), 200);
    EXPECT_EQ(response, Pattern(100000));
    r = Only(mark);
    EXPECT_EQ(r.Method, QStringLiteral("DELETE"));
    EXPECT_EQ(r.Version, QStringLiteral("HTTP/1.1"));
    EXPECT_TRUE(r.Body.isEmpty());
    EXPECT_EQ(client.HttpsDelete(QStringLiteral("127.0.0.1"), QStringLiteral("/status/204"), {}, {}, response), 204);
    EXPECT_TRUE(response.isEmpty());
}

TEST_F(Transport, GetReturnsEveryReplyAndReportsDownloads) {
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), QStringLiteral("Bearer abc"));
    int mark = fake.Mark();
    EXPECT_EQ(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/status/500")), headers), QByteArray("status 500 body"));
    EXPECT_EQ(Only(mark).Header(QStringLiteral("Authorization")), QStringLiteral("Bearer abc"));
    EXPECT_TRUE(downloads.empty()) << "the plain form reports nothing";

    // To a stream: appended, the total is the Content-Length, the last call has everything.
    platform::TMemoryStream stream;
    stream.WriteBuffer("head", 4);
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/bytes/5000")), stream, 0);
    ASSERT_EQ(stream.GetSize(), 5004);
    ASSERT_GE(downloads.size(), 2u);
    for (size_t i = 0; i < downloads.size(); ++i) {
        EXPECT_EQ(downloads[i].total, 5000);
        EXPECT_LE(downloads[i].pos - (i ? downloads[i - 1].pos : 0), 1025);
    }
    EXPECT_EQ(downloads.back().pos, 5000);
    EXPECT_EQ(downloads[downloads.size() - 2].pos, 5000) << "one more call after the last piece";

    // Without a Content-Length the total is 0; a given size is the total.
    downloads.clear();
    platform::TMemoryStream other;
    client.HttpsGet(fake.HttpUrl(QStringLiteral("/nolength/3000")), other, 0);
    EXPECT_EQ(other.GetSize(), 3000);
    EXPECT_EQ(downloads.back().total, 0);
    downloads.clear();
    const QString file = settings.Folder() + QStringLiteral("/download.bin");
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/bytes/2000")), file, 123);
    EXPECT_EQ(downloads.back().total, 123);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Pattern(2000));
}

// Every download logs its request and, at the basic level, its result (the stream form only at the
// detail level), also a reply that broke off, with what came of it. No line shows the query, the
// fragment, the user and password of the address or a header's token.
TEST_F(Transport, DownloadsLogTheirResult) {
    client.Logging = true;
    client.LogFileName = settings.Folder() + QStringLiteral("/get.log");
    qint64 seen = 0;
    auto joined = [](const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); };
    // The lines written since the last call, without their time stamps.
    auto newLines = [&] {
        QStringList lines;
        QFile f(client.LogFileName);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(seen))
            return joined(lines);
        const QByteArray text = f.readAll();
        seen += text.size();
        for (const QByteArray& line : text.split('\n'))
            if (!line.isEmpty())
                lines << QString::fromUtf8(line.mid(line.indexOf(':') + 1));
        return joined(lines);
    };
    const QString origin = fake.HttpsUrl(QString());
    auto withSecrets = [&](const QString& path) {
        return QStringLiteral("https://me:pa55@127.0.0.1:%1%2?access_token=T0KEN#T0KEN").arg(fake.HttpsPort()).arg(path);
    };
    auto request = [&](const char* path) { return QStringLiteral("HTTPS GET: ") + origin + QLatin1String(path); };
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), QStringLiteral("Bearer T0KEN"));
    const QString file = settings.Folder() + QStringLiteral("/download.bin");

    client.HttpsGet(withSecrets(QStringLiteral("/bytes/2000")), headers, file, 0);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/2000"), QStringLiteral("HTTPS GET RESULT: 2000 bytes")})));
    client.HttpsGet(withSecrets(QStringLiteral("/bytes/1500")), file, 0);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/1500"), QStringLiteral("HTTPS GET RESULT: 1500 bytes")})));
    EXPECT_THROW(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/status/404")), file, 0), EHttpError);
    EXPECT_EQ(newLines(), joined(QStringList({request("/status/404"), QStringLiteral("HTTPS GET RESULT: 15 bytes")})));
    EXPECT_THROW(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/cut/3000")), headers, file, 0), EHttpError);
    EXPECT_EQ(newLines(), joined(QStringList({request("/cut/3000"), QStringLiteral("HTTPS GET RESULT: 3000 bytes")})));
    const QString refused = QStringLiteral("https://127.0.0.1:%1/bytes/10").arg(TFakeService::ClosedPort());
    EXPECT_THROW(client.HttpsGet(refused, file, 0), EHttpError);
    EXPECT_EQ(newLines(), joined(QStringList({QStringLiteral("HTTPS GET: ") + refused}))) << "no reply, no result";

    EXPECT_EQ(client.HttpsGet(withSecrets(QStringLiteral("/bytes/10")), headers).size(), 10);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/10"), QStringLiteral("HTTPS GET RESULT: 10 bytes")})));
    // A token in the fragment alone, as a sign-in's redirect carries it.
    EXPECT_EQ(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/bytes/12#access_token=T0KEN")), headers).size(), 12);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/12"), QStringLiteral("HTTPS GET RESULT: 12 bytes")})));
    platform::TMemoryStream stream;
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/bytes/20")), stream, 0);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/20")})));
    client.LogLevel = TLogLevel::llDetail;
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/bytes/20")), stream, 0);
    EXPECT_EQ(newLines(), joined(QStringList({request("/bytes/20"), QStringLiteral("HTTPS GET RESULT: 20 bytes")})));

    QFile log(client.LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray all = log.readAll();
    for (const char* secret : {"T0KEN", "pa55", "me:"})
        EXPECT_FALSE(all.contains(secret)) << secret;
}

TEST_F(Transport, UploadFramings) {
    const QByteArray data = Pattern(5000);
    const QString path = WriteFile(QStringLiteral("photo.jpg"), data);
    const QByteArray custom = "Content-Disposition: form-data; name=\"source\"; filename=\"photo.jpg\"\r\n\r\n";
    const QByteArray b = client.Boundary().toLatin1();
    struct Case {
        THTTPCommand command;
        const char* method;
        QByteArray contentType;
        QByteArray body;
    } cases[] = {
        {THTTPCommand::hcPost, "POST", "application/octet-stream", data},
        {THTTPCommand::hcPut, "PUT", "application/octet-stream", data},
        {THTTPCommand::hcPutNoHeader, "PUT", "", data},
        {THTTPCommand::hcPostMultiPart, "POST", "multipart/form-data; boundary=" + b,
         "--" + b + "\r\n" + custom + data + "\r\n--" + b + "--\r\n"},
        {THTTPCommand::hcPutMultiPart, "PUT", "multipart/form-data; boundary=" + b,
         "--" + b + "\r\n" + custom + data + "\r\n--" + b + "--\r\n"},
        {THTTPCommand::hcPostMultiPartRelated, "POST", "multipart/related; boundary=" + b,
         "\r\n" + custom + data + "\r\n--" + b + "--\r\n"},
    };
    for (const Case& c : cases) {
        const int mark = fake.Mark();
        TCoreCloudHeaders headers;
        AddHeader(headers, QStringLiteral("X-Upload"), QStringLiteral("yes"));
        const bool multipart = c.body.size() != data.size();
        const QByteArray reply = client.HttpsPut(fake.HttpsUrl(QStringLiteral("/echo")), settings.Folder(),
                                                 QStringLiteral("photo.jpg"), headers, multipart ? custom : QByteArray(),
                                                 c.command);
        EXPECT_EQ(reply, c.body) << c.method;
        const auto r = Only(mark);
        EXPECT_EQ(r.Method, QString::fromLatin1(c.method));
        EXPECT_EQ(r.Body, c.body);
        EXPECT_EQ(r.Header(QStringLiteral("Content-Length")).toInt(), c.body.size());
        EXPECT_EQ(r.Header(QStringLiteral("Content-Type")).toLatin1(), c.contentType);
        EXPECT_EQ(r.Header(QStringLiteral("X-Upload")).isEmpty(), c.command == THTTPCommand::hcPutNoHeader);
        if (multipart && c.command != THTTPCommand::hcPostMultiPartRelated)
            EXPECT_EQ(c.body.size(), 10 + custom.size() + data.size() + 14);
    }
    EXPECT_EQ(client.LastError(), 0);
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back().name, path);
}

TEST_F(Transport, UploadProgressPerBlock) {
    WriteFile(QStringLiteral("block.bin"), Pattern(8192));
    // No file name: the URL's last segment names the file.
    const QByteArray reply = client.HttpsPut(fake.HttpsUrl(QStringLiteral("/upload/block.bin")), settings.Folder(),
                                             QString(), {}, {}, THTTPCommand::hcPut);
    EXPECT_EQ(reply, QByteArray("ok"));
    ASSERT_EQ(uploads.size(), 3u) << "two full blocks and the empty read";
    EXPECT_EQ(uploads[0].total, 4096);
    EXPECT_EQ(uploads[1].total, 8192);
    EXPECT_EQ(uploads[2].total, 8192);
    EXPECT_EQ(uploads[2].pos, 8192) << "the position argument carries the file size";

    // A missing file sends nothing.
    const int mark = fake.Mark();
    EXPECT_TRUE(client.HttpsPut(fake.HttpsUrl(QStringLiteral("/echo")), settings.Folder(), QStringLiteral("none.bin"), {},
                                {}, THTTPCommand::hcPost)
                    .isEmpty());
    EXPECT_TRUE(Mine(mark).isEmpty());
}

TEST_F(Transport, FailuresNameTheStepAndTheCause) {
    QByteArray response = "stale";
    // Nothing listens.
    const int closed = TFakeService::ClosedPort();
    client.Port = closed;
    try {
        client.HttpsPost(QStringLiteral("127.0.0.1"), QStringLiteral("/x"), {}, "d", response);
        ADD_FAILURE() << "no exception";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("HttpSendRequest Error 7 Description "))) << e.what();
        EXPECT_FALSE(QString::fromUtf8(e.what()).endsWith(QLatin1Char('.')));
    }
    EXPECT_EQ(HttpError(7), QStringLiteral("Couldn't connect to server"));
    EXPECT_TRUE(response.isEmpty());

    // The certificate is for 127.0.0.1, not for "localhost".
    client.Port = fake.HttpsPort();
    try {
        client.HttpsPost(QStringLiteral("localhost"), QStringLiteral("/echo"), {}, "d", response);
        ADD_FAILURE() << "a certificate for another host was accepted";
    } catch (const EHttpError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("HttpSendRequest Error 60 Description"))) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("localhost"))) << e.what();
    }

    // Without the test's CA file the fake's own certificate is not trusted either.
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("CAFile"), QStringLiteral("/nonexistent.pem"));
    EXPECT_THROW(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/status/200"))), EHttpError);
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("CAFile"), TFakeService::Shared().CAFile());
}

TEST_F(Transport, TimeoutLeavesNothingBehind) {
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("Timeout"), QStringLiteral("1"));
    QByteArray response = "stale";
    try {
        client.HttpsPost(QStringLiteral("127.0.0.1"), QStringLiteral("/sleep"), {}, "d", response);
        ADD_FAILURE() << "no timeout";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("HttpSendRequest Error 28 Description "))) << e.what();
    }
    EXPECT_TRUE(response.isEmpty());

    const QString file = settings.Folder() + QStringLiteral("/partial.bin");
    try {
        client.HttpsGet(fake.HttpsUrl(QStringLiteral("/sleep?token=SECRET")), file, 0);
        ADD_FAILURE() << "no timeout";
    } catch (const EHttpError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open URL https://127.0.0.1:"))) << e.what();
        EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << "the query is not shown";
    }
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QDir(settings.Folder()).entryList(QDir::Files).isEmpty()) << "no temporary file left";

    WriteFile(QStringLiteral("upload.bin"), "data");
    EXPECT_TRUE(client.HttpsPut(fake.HttpsUrl(QStringLiteral("/sleep")), settings.Folder(), QStringLiteral("upload.bin"),
                                {}, {}, THTTPCommand::hcPost)
                    .isEmpty());
    EXPECT_EQ(client.LastError(), 28);
}

TEST_F(Transport, TheTimeoutCountsOnlyWhileNothingMoves) {
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("Timeout"), QStringLiteral("1"));
    // Twelve pieces a quarter of a second apart: three seconds in all, never a second without data.
    EXPECT_EQ(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/drip/12/250"))), QByteArray(1200, 'd'));
    const QString file = settings.Folder() + QStringLiteral("/drip.bin");
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/drip/12/250")), file, 0);
    EXPECT_EQ(QFileInfo(file).size(), 1200);
}

// A reply that keeps coming, but more slowly than the minimum rate over a whole window, ends with
// the time-out error (kept in memory or handed on as it arrives), though the idle limit never
// would; one above the minimum that runs longer than the window arrives whole.
TEST_F(Transport, ACrawlingReplyEnds) {
    TConnectionSettings limits = ConnectionSettings();
    limits.TimeoutSeconds = 30;
    limits.RateWindowSeconds = 1;
    limits.MinBytesPerSecond = 1000;
    for (const bool diverted : {false, true}) {
        SCOPED_TRACE(diverted ? "diverted" : "in memory");
        THttpRequest request;
        request.Url = fake.HttpsUrl(QStringLiteral("/drip/100/250"));  // 400 bytes a second for 25 s
        int64_t handedOn = 0;
        if (diverted) {
            request.DivertReply = [](int) { return true; };
            request.OnReplyData = [&](const char*, size_t Size) {
                handedOn += int64_t(Size);
                return true;
            };
        }
        try {
            PerformHttpRequest(request, limits);
            ADD_FAILURE() << "a crawling reply was taken whole";
        } catch (const ETransportError& e) {
            EXPECT_EQ(e.Code(), 28);
            EXPECT_EQ(e.Description(), HttpError(28) + QStringLiteral(": less than 1000 bytes a second for 1 seconds"));
        }
        EXPECT_LT(handedOn, 10000);
    }
    limits.MinBytesPerSecond = 100;
    THttpRequest request;
    request.Url = fake.HttpsUrl(QStringLiteral("/drip/12/250"));
    EXPECT_EQ(PerformHttpRequest(request, limits).Body, QByteArray(1200, 'd'));
}

// On a slow uplink libcurl hands the last bytes of an upload to the socket long before the network
// has taken them. The fake's connection takes the body only as it reads it (32 KiB every 20 ms):
// a body of 4 MiB waits in the client's send queue for seconds after libcurl's last write, and the
// transfer moves all that time. A peer that reads nothing leaves the queue full and still ends the
// transfer at the idle limit.
TEST_F(Transport, AnUploadDrainingOverASlowLinkIsMoving) {
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("Timeout"), QStringLiteral("1"));
    constexpr int kSize = 4 << 20;
    WriteFile(QStringLiteral("upload.bin"), QByteArray(kSize, 'u'));
    client.Scheme = QStringLiteral("http");
    const auto upload = [&](const QString& Path) {
        return client.HttpsPut(QStringLiteral("http://127.0.0.1:%1%2").arg(fake.SlowPort()).arg(Path), settings.Folder(),
                               QStringLiteral("upload.bin"), {}, {}, THTTPCommand::hcPost);
    };
    EXPECT_EQ(upload(QStringLiteral("/slowread/32768/20")), QByteArray("received ") + QByteArray::number(kSize));
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_TRUE(upload(QStringLiteral("/slowread/0/0")).isEmpty());
    EXPECT_EQ(client.LastError(), 28);
}

TEST_F(Transport, RepliesKeptInMemoryAreLimitedDownloadsToAFileAreNot) {
    const QString size = QString::number(kMaxReplyBytes + 1);
    for (const QString& path : {QStringLiteral("/zeros/") + size, QStringLiteral("/zeros/") + size + QStringLiteral("?length=1")}) {
        try {
            client.HttpsGet(fake.HttpsUrl(path));
            ADD_FAILURE() << "taken whole: " << path.toStdString();
        } catch (const EHttpError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(HttpError(63))) << e.what();
        }
    }
    QByteArray response;
    try {
        client.HttpsUpdate(QStringLiteral("127.0.0.1"), QStringLiteral("/zeros/") + size, {}, "x", response);
        ADD_FAILURE() << "taken whole";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("HttpSendRequest Error 63 "))) << e.what();
    }
    const QString file = settings.Folder() + QStringLiteral("/large.bin");
    client.HttpsGet(fake.HttpsUrl(QStringLiteral("/zeros/") + size), file, 0);
    EXPECT_EQ(QFileInfo(file).size(), kMaxReplyBytes + 1);
}

TEST_F(Transport, AReplyOfExactlyTheLimitIsKept) {
    const QString size = QString::number(kMaxReplyBytes);
    for (const QString& path : {QStringLiteral("/zeros/") + size, QStringLiteral("/zeros/") + size + QStringLiteral("?length=1")})
        EXPECT_EQ(client.HttpsGet(fake.HttpsUrl(path)).size(), kMaxReplyBytes) << path.toStdString();
    QByteArray response;
    EXPECT_EQ(client.HttpsUpdate(QStringLiteral("127.0.0.1"), QStringLiteral("/zeros/") + size, {}, "x", response), 200);
    EXPECT_EQ(response.size(), kMaxReplyBytes);
}

TEST_F(Transport, PlainHttpGoesOnlyToThisMachine) {
    settings.Set(QStringLiteral("Services\\Connection"), QStringLiteral("ConnectTimeout"), QStringLiteral("2"));
    QByteArray response;
    for (const char* host : {"192.0.2.1", "mail.example.test", "127.0.0.1.example.test"}) {
        try {
            client.HttpPost(QString::fromLatin1(host), QStringLiteral("/echo"), {}, "secret", response);
            ADD_FAILURE() << "sent in the clear to " << host;
        } catch (const EHttpError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("HttpSendRequest Error 1 "))) << e.what();
        }
    }
    const int mark = fake.Mark();
    EXPECT_EQ(client.HttpPost(QStringLiteral("localhost"), QStringLiteral("/echo"), {}, "local", response), 200);
    EXPECT_EQ(client.HttpsGet(fake.HttpUrl(QStringLiteral("/status/200"))), QByteArray("status 200 body"));
    EXPECT_EQ(Mine(mark).size(), 2);
    // A service's endpoint set to plain HTTP elsewhere: nothing is sent.
    client.Scheme = QStringLiteral("http");
    client.Port = 80;
    EXPECT_THROW(client.HttpsPost(QStringLiteral("192.0.2.1"), QStringLiteral("/echo"), {}, "token=x", response), EHttpError);
    WriteFile(QStringLiteral("photo.jpg"), "photo");
    EXPECT_TRUE(client.HttpsPut(QStringLiteral("http://192.0.2.1/upload"), settings.Folder(), QStringLiteral("photo.jpg"), {},
                                {}, THTTPCommand::hcPost)
                    .isEmpty());
    EXPECT_EQ(client.LastError(), 1);
}

TEST_F(Transport, AHeaderValueCannotStartAnotherHeader) {
    const int mark = fake.Mark();
    for (const char* value : {"Bearer abc\nX-Injected: 1", "Bearer abc\rX-Injected: 1"}) {
        TCoreCloudHeaders headers;
        AddHeader(headers, QStringLiteral("Authorization"), QString::fromLatin1(value));
        EXPECT_THROW(client.HttpsGet(fake.HttpsUrl(QStringLiteral("/status/200")), headers), EHttpError) << value;
    }
    EXPECT_TRUE(Mine(mark).isEmpty());
}

TEST_F(Transport, ProgressHandlerExceptionsEndTheCallNotTheLoop) {
    WriteFile(QStringLiteral("big.bin"), Pattern(64 * 1024));
    client.OnUploadProgress = [](TCloudBase*, const QString&, int64_t, int64_t) {
        throw platform::Exception("handler failed");
    };
    EXPECT_THROW(client.HttpsPut(fake.HttpsUrl(QStringLiteral("/echo")), settings.Folder(), QStringLiteral("big.bin"), {},
                                 {}, THTTPCommand::hcPost),
                 platform::Exception);
}

TEST_F(Transport, SignedRequestsCheckOut) {
    // Signature in the header, parameters in a form body; checked by the fake on its own.
    client.App.Key = QStringLiteral("dpf43f3p2l4k3l03");
    client.App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
    client.Token_Access = QString::fromLatin1(sharingtest::kAccessToken);
    client.Token_Access_Secret = QString::fromLatin1(sharingtest::kAccessSecret);
    const QString url = fake.HttpsUrl(QStringLiteral("/oauth/token"));
    QString ts, nonce;
    client.AddOAuthRequestParams(client.App.Key, client.Token_Access, ts, nonce);
    client.SetRequestParam(QStringLiteral("status"), QStringLiteral("Hello ~ world & all: ü"));
    client.SetRequestParam(QStringLiteral("photoset_id"), QStringLiteral("2"));
    client.SetRequestParam(QStringLiteral("photo_id"), QStringLiteral("1"));
    const QString base = RequestSignatureBase(QStringLiteral("POST"), url, client.RequestParams());
    const QString sig = GetSignature(base, client.App.Secret, client.Token_Access_Secret);
    TCoreCloudHeaders headers;
    AddHeader(headers, QStringLiteral("Authorization"), GetOAuthHeader(client.App.Key, client.Token_Access, ts, nonce, sig));
    AddHeader(headers, QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    client.RemoveOAuthRequestParams();
    const QByteArray body = BuildParamString(client.RequestParams(), QStringLiteral("&"), false, false).toLatin1();
    int mark = fake.Mark();
    QByteArray response;
    EXPECT_EQ(client.HttpsPost(QStringLiteral("127.0.0.1"), QStringLiteral("/oauth/token"), headers, body, response), 200);
    auto r = Only(mark);
    EXPECT_TRUE(r.OAuth);
    EXPECT_TRUE(r.OAuthValid) << r.OAuthBase.toStdString() << "\n" << base.toStdString();
    QString token, secret;
    EXPECT_TRUE(ParseTokens(response, token, secret));
    EXPECT_EQ(token, QStringLiteral("at"));

    // Signature in the query, with a verifier (which sorts before the version).
    client.OAuth_Verifier = QStringLiteral("v3r1f13r~x");
    client.AddOAuthRequestParams(client.App.Key, client.Token_Access);
    const QString queryBase = client.GetOAuthSigBase(url, client.App.Key, QStringLiteral("GET"));
    client.SetRequestParam(QStringLiteral("oauth_signature"),
                           URLEncodeRFC3986(GetSignature(queryBase, client.App.Secret, client.Token_Access_Secret)));
    mark = fake.Mark();
    EXPECT_EQ(client.HttpsGet(client.SignURL(url)), QByteArray("oauth_token=at&oauth_token_secret=ats&user_id=7"));
    r = Only(mark);
    EXPECT_TRUE(r.OAuthValid) << r.OAuthBase.toStdString();

    // A wrong secret is refused by the fake.
    client.AddOAuthRequestParams(client.App.Key, client.Token_Access);
    client.SetRequestParam(QStringLiteral("oauth_signature"),
                           URLEncodeRFC3986(GetSignature(client.GetOAuthSigBase(url, {}, QStringLiteral("GET")),
                                                         QStringLiteral("wrong"), client.Token_Access_Secret)));
    EXPECT_EQ(client.HttpsGet(client.SignURL(url)), QByteArray("bad signature"));
}
