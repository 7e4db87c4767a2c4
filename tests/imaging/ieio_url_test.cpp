// Pictures loaded from a web address, against a local server (fakeweb.py): http and https only, also
// through redirects, certificates verified, the reply bounded, idle transfers ended, the proxy and
// its login, and the background mode.
#include "tempfolder.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "platform/net/urlfetch.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <thread>
#include <map>
#include <memory>
#include <sstream>

using namespace imaging;

namespace {

// The server of one test, stopped when its standard input closes.
class TFakeWeb {
public:
    TFakeWeb(const std::string& Root, bool WithTls) {
        QStringList args{QStringLiteral(GLIMMER_TESTDATA_DIR "/../imaging/fakeweb.py"), QStringLiteral("--root"),
                         QString::fromStdString(Root), QStringLiteral("--proxy-log"),
                         QString::fromStdString(Root + "proxy.log")};
        if (WithTls) {
            MakeCertificate(Root);
            args << QStringLiteral("--cert") << QString::fromStdString(Root + "cert.pem") << QStringLiteral("--key")
                 << QString::fromStdString(Root + "key.pem");
        }
        fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fProcess.start(QStringLiteral(GLIMMER_PYTHON3), args);
        const size_t wanted = WithTls ? 2 : 1;
        while (fPorts.size() < wanted) {
            if (!fProcess.canReadLine() && !fProcess.waitForReadyRead(30000)) break;
            while (fProcess.canReadLine()) {
                const QList<QByteArray> words = fProcess.readLine().trimmed().split(' ');
                if (words.size() == 2) fPorts[words[0].toStdString()] = words[1].toInt();
            }
        }
    }
    ~TFakeWeb() {
        fProcess.closeWriteChannel();
        if (!fProcess.waitForFinished(10000)) {
            fProcess.kill();
            fProcess.waitForFinished(10000);
        }
    }
    std::string Http(const std::string& Path) const { return "http://127.0.0.1:" + Port("http") + Path; }
    std::string Https(const std::string& Path) const { return "https://127.0.0.1:" + Port("https") + Path; }
    std::string Port(const std::string& Name) const {
        auto it = fPorts.find(Name);
        return it == fPorts.end() ? "1" : std::to_string(it->second);
    }

private:
    static void MakeCertificate(const std::string& Folder) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), QString::fromStdString(Folder + "key.pem"), QStringLiteral("-out"),
                 QString::fromStdString(Folder + "cert.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1")});
        p.waitForFinished(60000);
    }

    QProcess fProcess;
    std::map<std::string, int> fPorts;
};

class URLTest : public StartedLibraryTest {
protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        // A picture of a known pattern as PNG, and a file that is no picture.
        fPicture.Allocate(40, 30, TIEPixelFormat::ie24RGB);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                fPicture.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 8), 200});
        auto io = TRovodErIO::CreateFromBitmap(&fPicture);
        io->SaveToFilePNG(fFolder + "pic.png");
        ASSERT_FALSE(io->GetAborting());
        std::ofstream(fFolder + "notes.txt") << "no picture here";
    }

    void ExpectPicture(TRovodErIO& io) {
        TIEBitmap& b = *io.GetIEBitmap();
        ASSERT_EQ(b.GetWidth(), 40);
        ASSERT_EQ(b.GetHeight(), 30);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(b.GetPixels_ie24RGB(x, y), fPicture.GetPixels_ie24RGB(x, y));
        EXPECT_EQ(io.Params().FileType, ieftPNG);
    }

    // The lines the server appended to served.log so far.
    std::string ServedLog() {
        std::ifstream in(fFolder + "served.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the server's log holds one of Lines (a minute at most, for a run that has gone
    // wrong).
    bool WaitForServed(std::initializer_list<std::string> Lines) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const std::string log = ServedLog();
            for (const std::string& line : Lines)
                if (log.find(line + "\n") != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string ProxyLog() {
        std::ifstream in(fFolder + "proxy.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TIEBitmap fPicture;
};

} // namespace

TEST_F(URLTest, PictureByAddressFromLoadFromURLAndLoadFromFile) {
    TFakeWeb web(fFolder, false);
    const std::string direct = web.Http("/pic.png");
    const std::string redirected = web.Http("/redirect?to=" + direct);
    for (const std::string& url : {direct, redirected}) {
        for (bool byFile : {false, true}) {
            SCOPED_TRACE(url + (byFile ? " by LoadFromFile" : ""));
            TRovodErIO io;
            int finished = 0;
            io.OnFinishWork = [&](void*) { ++finished; };
            EXPECT_TRUE(byFile ? io.LoadFromFile(url) : io.LoadFromURL(url));
            EXPECT_FALSE(io.GetAborting());
            ExpectPicture(io);
            EXPECT_EQ(io.Params().FileName, url);
            EXPECT_EQ(finished, 1);
        }
    }
}

TEST_F(URLTest, OnlyWebAddressesAndPicturesLoad) {
    TFakeWeb web(fFolder, true);
    const std::string local = "file://" + fFolder + "pic.png";
    const std::string cases[] = {
        web.Http("/status/404"),
        web.Http("/notes.txt"),                                     // no picture
        "ftp://127.0.0.1:" + web.Port("http") + "/pic.png",         // another scheme
        web.Http("/redirect?to=" + local),                          // a redirect to a local file
        web.Http("/redirect?to=ftp://127.0.0.1:" + web.Port("http") + "/pic.png"),
        web.Https("/pic.png"),                                      // a certificate nobody vouches for
        "http://127.0.0.1:1/pic.png",                               // nothing listens
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        for (bool byFile : {false, true}) {
            TRovodErIO io;
            int finished = 0;
            io.OnFinishWork = [&](void*) { ++finished; };
            EXPECT_FALSE(byFile ? io.LoadFromFile(url) : io.LoadFromURL(url));
            EXPECT_TRUE(io.GetAborting());
            EXPECT_EQ(finished, 1);
        }
    }
    // A redirect to another scheme is refused as such, before anything is asked of the server.
    const platform::TUrlFetchResult ftp =
        platform::FetchUrl(web.Http("/redirect?to=ftp://127.0.0.1:" + web.Port("http") + "/pic.png"), {});
    EXPECT_NE(ftp.Error.find("Unsupported protocol"), std::string::npos) << ftp.Error;
    // The same TLS server loads once its certificate is trusted: only the verification refused it.
    platform::TUrlFetchOptions trusted;
    trusted.CAFile = fFolder + "cert.pem";
    const platform::TUrlFetchResult reply = platform::FetchUrl(web.Https("/pic.png"), trusted);
    EXPECT_TRUE(reply.Ok) << reply.Error;
    EXPECT_FALSE(platform::FetchUrl(web.Https("/pic.png"), {}).Ok);
}

TEST_F(URLTest, RepliesAreBoundedAndIdleTransfersEnd) {
    TFakeWeb web(fFolder, false);
    platform::TUrlFetchOptions options;
    options.MaxBytes = 1 << 20;
    options.Limits.IdleSeconds = 1;
    const platform::TUrlFetchResult endless = platform::FetchUrl(web.Http("/endless"), options);
    EXPECT_FALSE(endless.Ok);
    EXPECT_NE(endless.Error.find("exceeds"), std::string::npos) << endless.Error;
    EXPECT_TRUE(endless.Body.empty());
    const platform::TUrlFetchResult stalled = platform::FetchUrl(web.Http("/stall"), options);
    EXPECT_FALSE(stalled.Ok);
    EXPECT_NE(stalled.Error.find(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)), std::string::npos) << stalled.Error;
    EXPECT_NE(stalled.Error.find("nothing moved for 1 seconds"), std::string::npos) << stalled.Error;
    options.MaxBytes = 100;  // below the picture's size, which the reply announces
    const platform::TUrlFetchResult small = platform::FetchUrl(web.Http("/pic.png"), options);
    EXPECT_FALSE(small.Ok);
    EXPECT_NE(small.Error.find("exceeds"), std::string::npos) << small.Error;
}

TEST_F(URLTest, ThroughTheProxyWithItsLogin) {
    TFakeWeb web(fFolder, false);
    TRovodErIO io;
    io.SetProxyAddress("127.0.0.1:" + web.Port("http"));
    io.SetProxyUser("reader");
    io.SetProxyPassword("s3cret:pass");
    // A host that exists only for the proxy.
    EXPECT_TRUE(io.LoadFromURL("http://pictures.invalid/pic.png"));
    ExpectPicture(io);
    EXPECT_EQ(ProxyLog(), "Basic " + QByteArray("reader:s3cret:pass").toBase64().toStdString() + "\n");

    // A proxy that does not answer: the failure's text never holds the password.
    platform::TUrlFetchOptions options;
    options.ProxyAddress = "127.0.0.1:1";
    options.ProxyUser = "reader";
    options.ProxyPassword = "s3cret:pass";
    const platform::TUrlFetchResult reply = platform::FetchUrl("http://pictures.invalid/pic.png", options);
    EXPECT_FALSE(reply.Ok);
    EXPECT_FALSE(reply.Error.empty());
    EXPECT_EQ(reply.Error.find("s3cret"), std::string::npos) << reply.Error;
}

TEST_F(URLTest, BackgroundLoadOnTheCallersBitmap) {
    TFakeWeb web(fFolder, false);
    for (bool byFile : {false, true}) {
        TIEBitmap target;
        auto io = TRovodErIO::CreateFromBitmap(&target);
        io->SetAsyncMode(true);
        const std::string url = web.Http("/pic.png");
        EXPECT_TRUE(byFile ? io->LoadFromFile(url) : io->LoadFromURL(url));
        io->WaitThreads(false);
        EXPECT_FALSE(io->GetAborting());
        ExpectPicture(*io);
        io->SetAsyncMode(false);
        EXPECT_FALSE(io->LoadFromURL(web.Http("/status/500")));
        EXPECT_TRUE(io->GetAborting());
    }
}

// The redirect limit at its edges: a chain of exactly the limit loads, one more fails, and so does
// a loop, each with libcurl's too-many-redirects error.
TEST_F(URLTest, RedirectsStopAtTheLimit) {
    TFakeWeb web(fFolder, false);
    const std::string tooMany = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
    const std::string limit = std::to_string(platform::kMaxUrlRedirects);
    const std::string beyond = std::to_string(platform::kMaxUrlRedirects + 1);
    const platform::TUrlFetchResult exact = platform::FetchUrl(web.Http("/chain/" + limit), {});
    EXPECT_TRUE(exact.Ok) << exact.Error;
    for (const std::string& path : {"/chain/" + beyond, std::string("/loop/a")}) {
        SCOPED_TRACE(path);
        const platform::TUrlFetchResult reply = platform::FetchUrl(web.Http(path), {});
        EXPECT_FALSE(reply.Ok);
        EXPECT_NE(reply.Error.find(tooMany), std::string::npos) << reply.Error;
    }
    // The component follows the same limit.
    TRovodErIO io;
    EXPECT_TRUE(io.LoadFromURL(web.Http("/chain/" + limit)));
    ExpectPicture(io);
    EXPECT_FALSE(io.LoadFromURL(web.Http("/chain/" + beyond)));
    EXPECT_TRUE(io.GetAborting());
}

// The size limit at its edges, with and without Content-Length, and what the kept reply costs: a
// declared length is reserved as it is, and a buffer that grows never outgrows the limit.
TEST_F(URLTest, TheSizeLimitHoldsToTheByte) {
    TFakeWeb web(fFolder, false);
    constexpr int64_t kCap = 100000;
    platform::TUrlFetchOptions options;
    options.MaxBytes = kCap;
    for (const char* length : {"1", "0"}) {
        SCOPED_TRACE(std::string("length=") + length);
        const platform::TUrlFetchResult whole =
            platform::FetchUrl(web.Http("/bytes/" + std::to_string(kCap) + "?length=" + length), options);
        ASSERT_TRUE(whole.Ok) << whole.Error;
        ASSERT_EQ(int64_t(whole.Body.size()), kCap);
        for (int64_t i = 0; i < kCap; i += 997) ASSERT_EQ(whole.Body[size_t(i)], uint8_t(i % 251)) << i;
        EXPECT_LE(int64_t(whole.Body.capacity()), kCap);
        if (length[0] == '1') EXPECT_EQ(int64_t(whole.Body.capacity()), kCap) << "reserved from Content-Length";

        const platform::TUrlFetchResult over =
            platform::FetchUrl(web.Http("/bytes/" + std::to_string(kCap + 1) + "?length=" + length), options);
        EXPECT_FALSE(over.Ok);
        EXPECT_NE(over.Error.find("exceeds"), std::string::npos) << over.Error;
        EXPECT_TRUE(over.Body.empty());
    }
}

// A reply that keeps coming, but more slowly than the minimum rate over a whole window, ends with
// the time-out error even though it never idles; one above the minimum runs longer than the window
// and arrives whole.
TEST_F(URLTest, ACrawlingReplyEnds) {
    TFakeWeb web(fFolder, false);
    platform::TUrlFetchOptions options;
    options.Limits.IdleSeconds = 30;
    options.Limits.RateWindowSeconds = 1;
    options.Limits.MinBytesPerSecond = 1000;
    // 10 bytes every 100 ms (100 bytes a second) for 30 seconds.
    const platform::TUrlFetchResult crawling = platform::FetchUrl(web.Http("/drip/300/10/100"), options);
    EXPECT_FALSE(crawling.Ok);
    EXPECT_NE(crawling.Error.find(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)), std::string::npos) << crawling.Error;
    EXPECT_NE(crawling.Error.find("less than 1000 bytes a second for 1 seconds"), std::string::npos) << crawling.Error;
    // 600 bytes every 100 ms for 2.5 seconds.
    const platform::TUrlFetchResult steady = platform::FetchUrl(web.Http("/drip/25/600/100"), options);
    EXPECT_TRUE(steady.Ok) << steady.Error;
    EXPECT_EQ(steady.Body.size(), 15000u);
    // Without a minimum the crawl is not ended by the rate (the server's own end comes first here).
    options.Limits.MinBytesPerSecond = 0;
    const platform::TUrlFetchResult allowed = platform::FetchUrl(web.Http("/drip/20/10/100"), options);
    EXPECT_TRUE(allowed.Ok) << allowed.Error;
}

// A proxy address holding a user and password that libcurl cannot use: the failure tells why
// without either of them.
TEST_F(URLTest, ProxyCredentialsNeverShowInAnError) {
    TFakeWeb web(fFolder, false);
    for (const char* proxy : {"http://reader:s3cret@[bad", "reader:s3cret@[::1", "socks9://reader:s3cret@host",
                              "http://reader:s3cret@127.0.0.1:99999", "http://reader@[bad"}) {
        SCOPED_TRACE(proxy);
        platform::TUrlFetchOptions options;
        options.ProxyAddress = proxy;
        options.ProxyUser = "other";
        options.ProxyPassword = "pa55word";
        const platform::TUrlFetchResult reply = platform::FetchUrl(web.Http("/pic.png"), options);
        EXPECT_FALSE(reply.Ok);
        EXPECT_FALSE(reply.Error.empty());
        for (const char* secret : {"reader", "s3cret", "pa55word"})
            EXPECT_EQ(reply.Error.find(secret), std::string::npos) << reply.Error;
    }
    // A user and password in the picture's own address do not show either.
    const platform::TUrlFetchResult reply = platform::FetchUrl("http://viewer:hidden@127.0.0.1:1/pic.png", {});
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error.find("hidden"), std::string::npos) << reply.Error;
}

// A cancelled background download ends at once: the server sees the client leave before it has
// sent the whole picture (which takes it seconds), with and without Content-Length.
TEST_F(URLTest, ACancelEndsASlowDownload) {
    TFakeWeb web(fFolder, false);
    for (const char* length : {"1", "0"}) {
        SCOPED_TRACE(std::string("length=") + length);
        std::remove((fFolder + "served.log").c_str());
        TIEBitmap target;
        auto io = TRovodErIO::CreateFromBitmap(&target);
        io->SetAsyncMode(true);
        EXPECT_TRUE(io->LoadFromURL(web.Http(std::string("/slow/pic.png?piece=16&ms=50&length=") + length)));
        ASSERT_TRUE(WaitForServed({"pic.png started"}));
        io->WaitThreads(true);
        EXPECT_TRUE(io->GetAborting());
        ASSERT_TRUE(WaitForServed({"pic.png left", "pic.png whole"})) << ServedLog();
        EXPECT_NE(ServedLog().find("pic.png left"), std::string::npos) << ServedLog();
    }
}

// A reply kept in memory costs about its limit at most. Each time the buffer grows, the old block
// and the copy of what it held are in memory together: that moment costs twice what the buffer held.
// Pieces of an uneven size, so the buffer is seldom full to a power of two when it grows.
TEST(ReplyBuffer, GrowingToTheLimitCostsAboutTheLimit) {
    constexpr int64_t kMax = 1 << 20;
    constexpr size_t kPiece = 1000;
    const std::vector<char> piece(kPiece, 'r');
    for (const int64_t declared : {int64_t(-1), kMax}) {
        SCOPED_TRACE(declared);
        std::vector<uint8_t> body;
        int64_t peak = 0;
        int grown = 0;
        size_t capacity = 0;
        while (int64_t(body.size() + kPiece) <= kMax) {
            const int64_t held = int64_t(body.size());
            ASSERT_TRUE(platform::AppendReply(body, piece.data(), kPiece, declared, kMax));
            if (body.capacity() != capacity) {
                peak = std::max(peak, 2 * held);
                capacity = body.capacity();
                ++grown;
            }
            peak = std::max(peak, int64_t(body.size()));
            ASSERT_LE(int64_t(body.capacity()), kMax);
        }
        EXPECT_LE(peak, kMax + int64_t(kPiece));
        if (declared == kMax) EXPECT_EQ(grown, 1) << "one block of the declared length";
        EXPECT_FALSE(platform::AppendReply(body, piece.data(), kPiece, declared, kMax)) << "past the limit";
    }
}
