// File names that are no UTF-8: the conversion between the system's bytes and the program's text
// keeps every byte, and the shell's copy, move and trash, the clipboard and drags carry such a name
// byte for byte.
#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <random>

#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/utf16.h"
#include "platform/ui/fileclipboard.h"
#include "platform/ui/shellops.h"
#include "platform/rawnames.h"

using namespace platform;

namespace {

std::u16string Decode(std::string_view bytes) {
    const QString text = DecodeFileName(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return std::u16string(Utf16View(text));
}
std::string Encode(std::u16string_view text) {
    return EncodeFileNameStd(QStringView(text.data(), qsizetype(text.size())));
}
// Valid UTF-8 is what survives the replacing conversions unchanged.
bool IsValidUtf8(const std::string& bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes; }

TEST(FileNameCodec, DecodesUtf8AsUsualAndEscapesEveryOtherByte) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"IMG_0001.jpg", u"IMG_0001.jpg"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
        {"a\xFF\xFE.jpg", u"a\xDCFF\xDCFE.jpg"},                // the bytes of the bug report
        {"caf\xE9.jpg", u"caf\xDCE9.jpg"},                      // Latin-1
        {"\xE2\x82", u"\xDCE2\xDC82"},                          // a sequence cut short
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                          // an over-long "/"
        {"\xED\xB3\xBF", u"\xDCED\xDCB3\xDCBF"},                // U+DCFF written as UTF-8: three bytes, no surrogate
        {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\xDCFF"},          // a pair, then an escape
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},      // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Decode(c.bytes), c.text);
        EXPECT_EQ(Encode(c.text), c.bytes);
        EXPECT_EQ(HasEscapedBytes(std::u16string_view(c.text)), !IsValidUtf8(c.bytes));
    }
}

// Every byte string comes back as it was: all of one and two bytes, and many longer ones mixing
// valid sequences, their pieces and stray bytes.
TEST(FileNameCodec, EveryByteStringRoundTrips) {
    for (int a = 1; a < 256; ++a) {
        const std::string one(1, char(a));
        ASSERT_EQ(Encode(Decode(one)), one) << a;
        for (int b = 1; b < 256; ++b) {
            const std::string two{char(a), char(b)};
            ASSERT_EQ(Encode(Decode(two)), two) << a << ' ' << b;
        }
    }
    const std::string pieces[] = {"a", "/", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xFE",
                                  "\xC3", "\xE2\x82", "\x80", "\xED\xA0\x80", "\xED\xB3\xBF", "\xF0\x9F"};
    std::mt19937 random(38);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        for (int n = static_cast<int>(random() % 8); n >= 0; --n) bytes += pieces[random() % std::size(pieces)];
        const std::u16string text = Decode(bytes);
        ASSERT_EQ(Encode(text), bytes);
        ASSERT_EQ(HasEscapedBytes(std::u16string_view(text)), !IsValidUtf8(bytes));
        ASSERT_EQ(text.find(u'\xFFFD'), std::u16string::npos);
    }
}

// Text that no name decodes to (stray surrogates) never becomes "/" or a NUL byte.
TEST(FileNameCodec, StraySurrogatesEncodeAsTheReplacementCharacter) {
    EXPECT_EQ(Encode(u"a\xDC2F\xD800" u"b\xDC00"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

// Qt's own encoding loses the bytes (the reason for the pair); the file opens by the pair's.
TEST(FileNameCodec, TheSystemFindsTheFileByTheEncodedName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray name = dir.path().toUtf8() + "/a\xFF\xFE.jpg";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    DIR* folder = ::opendir(dir.path().toUtf8().constData());
    ASSERT_NE(folder, nullptr);
    QString listed;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') listed = dir.path() + u'/' + DecodeFileName(entry->d_name);
    ::closedir(folder);
    EXPECT_NE(QFile::encodeName(listed), name);
    EXPECT_EQ(EncodeFileName(listed), name);
    struct stat st;
    EXPECT_EQ(::stat(EncodeFileName(listed).constData(), &st), 0);
    rawtest::RemoveTree(dir.path().toUtf8());
}

// A file URL carries the name's bytes percent-encoded, as file managers write them; other names
// keep the URL Qt makes.
TEST(FileNameCodec, FileUrlsCarryTheBytes) {
    const QString odd = QStringLiteral("/photos/a") + QChar(0xDCFF) + QChar(0xDCFE) + QStringLiteral(" 1.jpg");
    const QUrl url = FileNameToUrl(odd);
    EXPECT_EQ(url.toEncoded(), "file:///photos/a%FF%FE%201.jpg");
    EXPECT_EQ(FileNameFromUrl(url), odd);
    EXPECT_EQ(FileNameFromUrl(QUrl::fromEncoded("file:///photos/a%FF%FE%201.jpg")), odd);
    for (const QString& plain : {QStringLiteral("/photos/caf\u00E9 #1?%.jpg"), QStringLiteral("/a b/c.png")}) {
        EXPECT_EQ(FileNameToUrl(plain), QUrl::fromLocalFile(plain));
        EXPECT_EQ(FileNameFromUrl(QUrl::fromLocalFile(plain)), plain);
    }
    EXPECT_EQ(FileNameFromUrl(QUrl("https://example.com/a.jpg")), QString());

    // Through the clipboard's and a drag's text form and back.
    std::unique_ptr<QMimeData> data(NewFileListMimeData({odd}));
    EXPECT_TRUE(data->data("text/uri-list").startsWith("file:///photos/a%FF%FE%201.jpg"));
    QMimeData received;
    received.setData("text/uri-list", data->data("text/uri-list"));
    EXPECT_EQ(ReadFileList(received).Files, QStringList{odd});
}

// ---- The shell's operations on such names ------------------------------------------------------

class OddNames : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        base_ = EncodeFileName(root_.path());
        oldData_ = qgetenv("XDG_DATA_HOME");
        hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", base_ + "/data");
    }
    void TearDown() override {
        if (hadData_) qputenv("XDG_DATA_HOME", oldData_);
        else qunsetenv("XDG_DATA_HOME");
        rawtest::RemoveTree(base_);
    }

    // The program's path of a name below the test folder, given as bytes.
    QString Path(const QByteArray& relative) const { return DecodeFileName(base_ + '/' + relative); }
    void Write(const QByteArray& relative, const QByteArray& data) const {
        ASSERT_TRUE(rawtest::Write(base_ + '/' + relative, data)) << relative.constData();
    }
    void MakeFolder(const QByteArray& relative) const { ASSERT_EQ(::mkdir((base_ + '/' + relative).constData(), 0700), 0); }
    QByteArray Read(const QByteArray& relative) const { return rawtest::Read(base_ + '/' + relative); }
    QByteArrayList Names(const QByteArray& relative) const { return rawtest::Names(base_ + '/' + relative); }
    static QByteArray TrashPath(const QByteArray& info) {
        const qsizetype at = info.indexOf("\nPath=");
        return at < 0 ? QByteArray() : info.mid(at + 6, info.indexOf('\n', at + 1) - at - 6);
    }

    QTemporaryDir root_;
    QByteArray base_;
    QByteArray oldData_;
    bool hadData_ = false;
};

TEST_F(OddNames, CopyAndMoveIntoAFolderKeepTheBytes) {
    MakeFolder("src");
    MakeFolder("src/album\xE9");
    Write("src/a\xFF\xFE.jpg", "picture");
    Write("src/album\xE9/in\xFE.jpg", "inside");
    MakeFolder("copies");
    MakeFolder("moved");

    const TShellResult copied = ShellCopy({Path("src/a\xFF\xFE.jpg"), Path("src/album\xE9")}, Path("copies"));
    EXPECT_TRUE(copied.Ok()) << copied.Error.toStdString();
    EXPECT_EQ(Names("copies"), (QByteArrayList{"album\xE9", "a\xFF\xFE.jpg"}));  // by bytes
    EXPECT_EQ(Read("copies/a\xFF\xFE.jpg"), "picture");
    EXPECT_EQ(Read("copies/album\xE9/in\xFE.jpg"), "inside");
    struct stat st;
    ASSERT_EQ(::stat((base_ + "/copies/a\xFF\xFE.jpg").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A second copy asks before replacing, by the same name.
    QStringList asked;
    const TShellResult again = ShellCopy({Path("src/a\xFF\xFE.jpg")}, Path("copies"), [&](const QString&, const QString& target) {
        asked << target;
        return true;
    });
    EXPECT_TRUE(again.Ok()) << again.Error.toStdString();
    EXPECT_EQ(asked, QStringList{Path("copies/a\xFF\xFE.jpg")});

    const TShellResult moved = ShellMove({Path("src/a\xFF\xFE.jpg"), Path("src/album\xE9")}, Path("moved"));
    EXPECT_TRUE(moved.Ok()) << moved.Error.toStdString();
    EXPECT_EQ(Names("src"), QByteArrayList{});
    EXPECT_EQ(Read("moved/album\xE9/in\xFE.jpg"), "inside");
    EXPECT_EQ(Names("copies"), Names("moved"));
}

TEST_F(OddNames, OneFileToANamedTarget) {
    Write("one\xFF.jpg", "1");
    QString error;
    EXPECT_TRUE(ShellCopyFileTo(Path("one\xFF.jpg"), Path("two\xFE.jpg"), error)) << error.toStdString();
    EXPECT_FALSE(ShellCopyFileTo(Path("one\xFF.jpg"), Path("two\xFE.jpg"), error));  // never over a file
    EXPECT_TRUE(ShellMoveFileTo(Path("one\xFF.jpg"), Path("three\xFD.jpg"), error)) << error.toStdString();
    EXPECT_EQ(Names(""), (QByteArrayList{"three\xFD.jpg", "two\xFE.jpg"}));
    EXPECT_EQ(Read("three\xFD.jpg"), "1");
    EXPECT_EQ(Read("two\xFE.jpg"), "1");
}

// The trash keeps the name and records the bytes of where it came from; a second entry of the same
// name gets its own. A link goes as a link, a folder (named as the list names it, with "/") whole.
TEST_F(OddNames, TheTrashKeepsTheNameAndWhereItCameFrom) {
    MakeFolder("pics");
    Write("pics/a\xFF\xFE.jpg", "first");
    TShellResult result = ShellDelete({Path("pics/a\xFF\xFE.jpg")});
    ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
    Write("pics/a\xFF\xFE.jpg", "second");
    ASSERT_EQ(::symlink("a\xFF\xFE.jpg", (base_ + "/pics/link\xFE").constData()), 0);
    MakeFolder("pics/album\xE9");
    Write("pics/album\xE9/in.jpg", "inside");
    const QStringList gone{Path("pics/a\xFF\xFE.jpg"), Path("pics/link\xFE"), Path("pics/album\xE9/")};
    result = ShellDelete(gone + QStringList{Path("pics/never there")});
    EXPECT_EQ(result.Done, gone);
    EXPECT_EQ(result.Failed, QStringList{Path("pics/never there")});
    EXPECT_EQ(Names("pics"), QByteArrayList{});

    EXPECT_EQ(Names("data/Trash/files"), (QByteArrayList{"album\xE9", "a\xFF\xFE (2).jpg", "a\xFF\xFE.jpg", "link\xFE"}));
    EXPECT_EQ(Read("data/Trash/files/a\xFF\xFE.jpg"), "first");
    EXPECT_EQ(Read("data/Trash/files/a\xFF\xFE (2).jpg"), "second");
    EXPECT_EQ(Read("data/Trash/files/album\xE9/in.jpg"), "inside");
    struct stat st;
    ASSERT_EQ(::lstat((base_ + "/data/Trash/files/link\xFE").constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const char* const infos[][3] = {{"a\xFF\xFE.jpg", "a\xFF\xFE.jpg", "a%FF%FE.jpg"},
                                    {"a\xFF\xFE (2).jpg", "a\xFF\xFE.jpg", "a%FF%FE.jpg"},
                                    {"link\xFE", "link\xFE", "link%FE"},
                                    {"album\xE9", "album\xE9", "album%E9"}};
    for (const auto& [trashed, original, encoded] : infos) {
        SCOPED_TRACE(trashed);
        const QByteArray info = Read(QByteArray("data/Trash/info/") + trashed + ".trashinfo");
        EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
        EXPECT_EQ(QByteArray::fromPercentEncoding(TrashPath(info)), base_ + "/pics/" + original);
        EXPECT_TRUE(TrashPath(info).endsWith(QByteArray("/pics/") + encoded)) << info.constData();
        EXPECT_TRUE(info.contains("\nDeletionDate=20")) << info.constData();
    }
}

// On another file system the entry goes to that file system's own trash, and the record names it
// relative to its top. The shared-memory folder is such a file system where it exists; the test
// runs only when the user has no trash there yet, and removes the one it made.
TEST_F(OddNames, AnotherFileSystemHasItsOwnTrash) {
    struct stat shm, dev, home, st;
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/dev", &dev) != 0 || ::stat(base_.constData(), &home) != 0 ||
        shm.st_dev == home.st_dev || shm.st_dev == dev.st_dev)
        GTEST_SKIP() << "no second file system mounted at /dev/shm";
    const QByteArray trash = "/dev/shm/.Trash-" + QByteArray::number(::geteuid());
    if (::lstat(trash.constData(), &st) == 0) GTEST_SKIP() << "a trash exists there already";
    QTemporaryDir other(QStringLiteral("/dev/shm/trash-test-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QByteArray file = EncodeFileName(other.path()) + "/b\xFF.jpg";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const TShellResult result = ShellDelete({DecodeFileName(file)});
    const QByteArray trashed = trash + "/files/b\xFF.jpg", record = trash + "/info/b\xFF.jpg.trashinfo";
    const bool there = ::lstat(trashed.constData(), &st) == 0;
    QByteArray info(4096, '\0');
    const int in = ::open(record.constData(), O_RDONLY);
    info.truncate(in < 0 ? 0 : std::max<ssize_t>(0, ::read(in, info.data(), size_t(info.size()))));
    if (in >= 0) ::close(in);
    // The trash made for the test goes again.
    ::unlink(trashed.constData());
    ::unlink(record.constData());
    for (const char* folder : {"/files", "/info", ""}) ::rmdir((trash + folder).constData());
    rawtest::RemoveTree(EncodeFileName(other.path()));

    EXPECT_TRUE(result.Ok()) << result.Error.toStdString();
    EXPECT_TRUE(there);
    EXPECT_EQ(QByteArray::fromPercentEncoding(TrashPath(info)), file.mid(qsizetype(sizeof "/dev/shm/") - 1)) << info.constData();
}

} // namespace
