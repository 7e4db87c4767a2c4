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

#include <fstream>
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
    options.IdleSeconds = 1;
    const platform::TUrlFetchResult endless = platform::FetchUrl(web.Http("/endless"), options);
    EXPECT_FALSE(endless.Ok);
    EXPECT_NE(endless.Error.find("exceeds"), std::string::npos) << endless.Error;
    EXPECT_TRUE(endless.Body.empty());
    const platform::TUrlFetchResult stalled = platform::FetchUrl(web.Http("/stall"), options);
    EXPECT_FALSE(stalled.Ok);
    EXPECT_NE(stalled.Error.find("nothing arrived"), std::string::npos) << stalled.Error;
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
