// The desktop's shared thumbnail cache behind LoadThumbnailFromExplorer: the folder and the name a
// file's thumbnail is kept under, its validity (the file's URI and modification time recorded in it),
// the size folder that fits the asked size, and the pictures too narrow to count.
#include "inflatecount.h"
#include "common/pngchunks.h"
#include "tempfolder.h"

#include "imaging/container/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

using namespace imaging;

namespace {

class DesktopThumbnailTest : public StartedLibraryTest {
protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old) fOldCache = old;
        setenv("XDG_CACHE_HOME", (fFolder + "cache").c_str(), 1);
    }
    void TearDown() override {
        if (fOldCache)
            setenv("XDG_CACHE_HOME", fOldCache->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        StartedLibraryTest::TearDown();
    }

    std::string MakeFile(const std::string& Name) {
        std::ofstream(fFolder + Name) << "the file's content does not matter";
        return fFolder + Name;
    }
    static int64_t MTime(const std::string& Path) {
        struct stat st {};
        stat(Path.c_str(), &st);
        return st.st_mtime;
    }
    // A thumbnail as the file managers store it: named after the MD5 of Uri, Uri and MTime recorded.
    void Store(const std::string& Folder, const std::string& Uri, int64_t MTime, int Width, int Height, QRgb Colour) {
        QImage image(Width, Height, QImage::Format_ARGB32);
        image.fill(Colour);
        image.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(Uri));
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(MTime));
        const std::string dir = fFolder + "cache/thumbnails/" + Folder + "/";
        std::filesystem::create_directories(dir);
        const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(Uri), QCryptographicHash::Md5).toHex();
        ASSERT_TRUE(image.save(QString::fromStdString(dir + md5.toStdString() + ".png"), "PNG"));
    }

    std::optional<std::string> fOldCache;
};

TRGB At(TRovodErIO& io, int32_t x, int32_t y) { return io.GetIEBitmap()->GetPixels_ie24RGB(x, y); }

} // namespace

TEST_F(DesktopThumbnailTest, TheThumbnailOfTheAskedSize) {
    const std::string file = MakeFile("photo one;.jpg");
    const std::string uri = "file://" + fFolder + "photo%20one%3B.jpg";
    Store("normal", uri, MTime(file), 128, 96, qRgb(200, 0, 0));
    Store("x-large", uri, MTime(file), 512, 384, qRgb(0, 0, 200));
    struct Case {
        int32_t Width, Height;
        int32_t ExpectedWidth, ExpectedHeight;
        bool Large;
    } cases[] = {
        {100, 100, 100, 75, false},  // the normal one, scaled to fit
        {128, 128, 128, 96, false},
        {200, 200, 200, 150, true},  // no "large": the next folder up
        {600, 600, 512, 384, true},  // never scaled up
        {2000, 100, 133, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        TRovodErIO io;
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        ASSERT_TRUE(io.LoadThumbnailFromExplorer(file, c.Width, c.Height));
        EXPECT_FALSE(io.GetAborting());
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), c.ExpectedWidth);
        EXPECT_EQ(io.GetIEBitmap()->GetHeight(), c.ExpectedHeight);
        EXPECT_EQ(At(io, 5, 5), c.Large ? (TRGB{200, 0, 0}) : (TRGB{0, 0, 200}));
        EXPECT_EQ(io.Params().FileName, file);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(DesktopThumbnailTest, OnlyAValidThumbnailWideEnoughCounts) {
    const std::string file = MakeFile("a.png");
    const std::string uri = "file://" + fFolder + "a.png";
    struct Case {
        const char* What;
        std::string Uri;        // the name it is stored under
        std::string Recorded;   // the URI written into it
        int64_t MTime;
        int Width;
        bool Loads;
    } cases[] = {
        {"valid", uri, uri, MTime(file), 10, true},
        {"8 pixels wide", uri, uri, MTime(file), 8, false},
        {"9 pixels wide", uri, uri, MTime(file), 9, false},
        {"older file time", uri, uri, MTime(file) - 1, 64, false},
        {"another file's", uri, "file://" + fFolder + "b.png", MTime(file), 64, false},
        {"none", "file:///elsewhere/a.png", "file:///elsewhere/a.png", MTime(file), 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(fFolder + "cache");
        QImage image(c.Width, 64, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        image.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(c.Recorded));
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(c.MTime));
        std::filesystem::create_directories(fFolder + "cache/thumbnails/normal");
        const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(c.Uri), QCryptographicHash::Md5).toHex();
        ASSERT_TRUE(image.save(QString::fromStdString(fFolder + "cache/thumbnails/normal/" + md5.toStdString() + ".png")));
        TRovodErIO io;
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        EXPECT_EQ(io.LoadThumbnailFromExplorer(file, 128, 128), c.Loads);
        EXPECT_EQ(io.GetAborting(), !c.Loads);
        EXPECT_EQ(finished, 1);
    }
    TRovodErIO io;
    EXPECT_FALSE(io.LoadThumbnailFromExplorer("", 128, 128));
    EXPECT_TRUE(io.GetAborting());
}

// File names are bytes: a name that is no UTF-8 is recorded with its bytes percent-encoded.
TEST_F(DesktopThumbnailTest, NameThatIsNoUtf8AndMediaTypes) {
    const std::string file = MakeFile("caf\xE9 clip.wmv");
    const std::string uri = "file://" + fFolder + "caf%E9%20clip.wmv";
    Store("large", uri, MTime(file), 256, 144, qRgba(0, 255, 0, 128));
    TRovodErIO io;
    ASSERT_TRUE(io.LoadThumbnailFromExplorer(file, 256, 256));
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 256);
    EXPECT_EQ(io.Params().FileType, ieftWMV);
    ASSERT_TRUE(io.GetIEBitmap()->HasAlphaChannel());
    EXPECT_NEAR(io.GetIEBitmap()->GetAlphaChannel()->GetScanLine(10)[10], 128, 1);
}

namespace {

// A zTXt chunk whose text is Size bytes of one letter: about a thousandth of that in the file.
std::string BigZtxtChunk(const std::string& Key, size_t Size) {
    return testpng::PngChunk("zTXt", Key + std::string(2, '\0') + testpng::Deflated(std::string(Size, 'b')));
}

} // namespace

// A cached thumbnail may carry other texts that inflate to far more than its picture (the file
// managers write none such): only the two recorded texts are read, the others are never
// inflated, and the picture loads. Recorded texts beyond a small bound make no valid thumbnail.
TEST_F(DesktopThumbnailTest, OnlyTheRecordedTextsOfACachedThumbnailAreRead) {
    const std::string file = MakeFile("bomb.jpg");
    const std::string uri = "file://" + fFolder + "bomb.jpg";
    Store("normal", uri, MTime(file), 64, 48, qRgb(0, 200, 0));
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(uri), QCryptographicHash::Md5).toHex();
    const std::string cached = fFolder + "cache/thumbnails/normal/" + md5.toStdString() + ".png";
    std::string stored;
    {
        std::ifstream in(cached, std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(stored.size(), 33u);
    const auto plant = [&](const std::string& chunks) {
        std::string bytes = stored;
        bytes.insert(33, chunks);  // after the signature and the header chunk
        std::ofstream(cached, std::ios::binary | std::ios::trunc) << bytes;
    };

    std::string others;
    for (int i = 0; i < 20; ++i) others += BigZtxtChunk("Comment" + std::to_string(i), size_t{1} << 20);
    plant(others);
    {
        TRovodErIO io;
        const uint64_t before = imagingtest::InflatedBytes();
        ASSERT_TRUE(io.LoadThumbnailFromExplorer(file, 128, 128));
        EXPECT_LT(imagingtest::InflatedBytes() - before, uint64_t{1} << 20) << "the other texts were inflated";
        EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 64);
        EXPECT_EQ(At(io, 5, 5), (TRGB{0, 200, 0}));
    }
    // A recorded text planted first counts, and one of megabytes is refused unread.
    plant(BigZtxtChunk("Thumb::URI", size_t{1} << 20));
    {
        TRovodErIO io;
        const uint64_t before = imagingtest::InflatedBytes();
        EXPECT_FALSE(io.LoadThumbnailFromExplorer(file, 128, 128));
        EXPECT_TRUE(io.GetAborting());
        EXPECT_LT(imagingtest::InflatedBytes() - before, uint64_t{1} << 20);
    }
}

// Writers differ in what they percent-encode: a name's letters beyond ASCII may stand in the recorded
// URI as they are, Latin-1 in tEXt and zTXt chunks, UTF-8 in iTXt ones, each compressed or not. A
// recorded URI whose stream is cut short or checked wrong makes no valid thumbnail.
TEST_F(DesktopThumbnailTest, RecordedUriOfEveryTextKindWithANameBeyondAscii) {
    using testpng::PngChunk;
    const std::string file = MakeFile("caf\xC3\xA9 \xC3\xBC.jpg");
    const std::string latin1Uri = "file://" + fFolder + "caf\xE9 \xFC.jpg";
    const std::string utf8Uri = "file://" + fFolder + "caf\xC3\xA9 \xC3\xBC.jpg";
    const std::string storedUnder = "file://" + fFolder + "caf%C3%A9%20%C3%BC.jpg";
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(qRgb(30, 60, 90));
    QByteArray picture;
    {
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
    }
    const std::string key = std::string("Thumb::URI") + '\0';
    const std::string z(1, '\0');
    std::string cut = testpng::Deflated(latin1Uri);
    cut.resize(cut.size() - 4);
    std::string badChecksum = testpng::Deflated(utf8Uri);
    badChecksum.back() = char(badChecksum.back() ^ 0x55);
    struct Case {
        const char* What;
        std::string Chunk;
        bool Loads;
    } cases[] = {
        {"tEXt", PngChunk("tEXt", key + latin1Uri), true},
        {"zTXt", PngChunk("zTXt", key + z + testpng::Deflated(latin1Uri)), true},
        {"iTXt", PngChunk("iTXt", key + z + z + z + z + utf8Uri), true},
        {"iTXt compressed", PngChunk("iTXt", key + "\x01" + z + z + z + testpng::Deflated(utf8Uri)), true},
        {"zTXt cut short", PngChunk("zTXt", key + z + cut), false},
        {"iTXt with a wrong checksum", PngChunk("iTXt", key + "\x01" + z + z + z + badChecksum), false},
    };
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(storedUnder), QCryptographicHash::Md5).toHex();
    std::filesystem::create_directories(fFolder + "cache/thumbnails/normal");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::string bytes = picture.toStdString();
        bytes.insert(33, c.Chunk + PngChunk("tEXt", std::string("Thumb::MTime") + '\0' + std::to_string(MTime(file))));
        std::ofstream(fFolder + "cache/thumbnails/normal/" + md5.toStdString() + ".png", std::ios::binary | std::ios::trunc)
            << bytes;
        TRovodErIO io;
        const bool loaded = io.LoadThumbnailFromExplorer(file, 128, 128);
        EXPECT_EQ(loaded, c.Loads);
        if (loaded) EXPECT_EQ(At(io, 5, 5), (TRGB{90, 60, 30}));
    }
}
