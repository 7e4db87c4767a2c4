// The trash: a name too long for its record beside it is trashed under a shorter one and comes back
// whole, and a move that fails says why and leaves no record.
//
// renameat2 is wrapped at link time: this test binary defines it, and refuses the move of one chosen
// entry with a chosen error, as a write-protected folder or a read-only disk would.
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/shellops.h"

#include "platform/rawnames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

std::string gRefusedSource;  // the entry whose move fails, with gRefusal
int gRefusal = 0;

} // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
    static const auto next =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned int)>(::dlsym(RTLD_NEXT, "renameat2"));
    if (gRefusal != 0 && gRefusedSource == from) {
        errno = gRefusal;
        return -1;
    }
    return next(fromDir, from, toDir, to, flags);
}

namespace {

using namespace platform;

class Trash : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        base_ = EncodeFileName(root_.path());
        oldData_ = qgetenv("XDG_DATA_HOME");
        hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", base_ + "/data");
        ASSERT_EQ(::mkdir((base_ + "/pics").constData(), 0700), 0);
        ASSERT_EQ(::mkdir((base_ + "/data").constData(), 0700), 0);
    }
    void TearDown() override {
        gRefusal = 0;
        if (hadData_) qputenv("XDG_DATA_HOME", oldData_);
        else qunsetenv("XDG_DATA_HOME");
        rawtest::RemoveTree(base_);
    }
    QByteArray TrashFolder() const { return base_ + "/data/Trash"; }
    static QByteArray RecordedPath(const QByteArray& info) {
        const qsizetype at = info.indexOf("\nPath=");
        return at < 0 ? QByteArray() : QByteArray::fromPercentEncoding(info.mid(at + 6, info.indexOf('\n', at + 1) - at - 6));
    }

    QTemporaryDir root_;
    QByteArray base_;
    QByteArray oldData_;
    bool hadData_ = false;
};

QByteArray Repeated(const char* unit, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// Names up to 255 bytes (the usual limit), of one-, two- and three-byte characters, of bytes that are
// no UTF-8, with and without an extension, a folder among them; each trashed twice, and two long
// names alike in their first 240 bytes. Every record's name is within the limit, each trashed name is
// unique, keeps its extension and its characters whole; a file manager that puts each entry back
// where its record says finds the real name and the contents.
TEST_F(Trash, NamesTooLongForTheirRecordAreShortenedAndComeBackWhole) {
    const QByteArray names[] = {
        Repeated("a", 241) + ".jpg",       // 245: its record's name is 255 bytes, the name stays
        Repeated("b", 244) + ".jpg",       // 248
        Repeated("c", 251) + ".jpg",       // 255
        Repeated("\xC3\xA4", 122) + ".jpeg",  // 249, "ä"
        Repeated("\xE2\x82\xAC", 82) + ".png",  // 250, "€"
        Repeated("\xFF", 246) + ".jpg",    // no UTF-8
        Repeated("d", 250),                // no extension
        Repeated("b", 243) + "x.jpg",      // alike in the bytes that a shortened name keeps
    };
    const QByteArray folder = Repeated("e", 250);  // a folder, with a photo in it
    std::multiset<std::pair<QByteArray, QByteArray>> trashed;  // original path, contents
    for (int round = 0; round < 2; ++round) {
        QStringList paths;
        for (const QByteArray& name : names) {
            const QByteArray path = base_ + "/pics/" + name;
            const QByteArray contents = name.right(12) + " " + QByteArray::number(round);
            ASSERT_TRUE(rawtest::Write(path, contents)) << name.size();
            paths << DecodeFileName(path);
            trashed.emplace(path, contents);
        }
        ASSERT_EQ(::mkdir((base_ + "/pics/" + folder).constData(), 0700), 0);
        ASSERT_TRUE(rawtest::Write(base_ + "/pics/" + folder + "/in.jpg", "inside"));
        paths << DecodeFileName(base_ + "/pics/" + folder + '/');
        trashed.emplace(base_ + "/pics/" + folder, "<folder>");
        const TShellResult result = ShellDelete(paths);
        ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
        ASSERT_EQ(rawtest::Names(base_ + "/pics"), QByteArrayList{});
    }

    const QByteArrayList records = rawtest::Names(TrashFolder() + "/info");
    ASSERT_EQ(records.size(), qsizetype(trashed.size()));
    EXPECT_EQ(rawtest::Names(TrashFolder() + "/files").size(), records.size());
    EXPECT_TRUE(rawtest::Names(TrashFolder() + "/files").contains(names[0])) << "a name that fits stays as it is";
    std::multiset<std::pair<QByteArray, QByteArray>> restored;
    for (const QByteArray& record : records) {
        SCOPED_TRACE(record.constData());
        ASSERT_LE(record.size(), 255);
        ASSERT_TRUE(record.endsWith(".trashinfo"));
        const QByteArray name = record.chopped(10);
        const QByteArray original = RecordedPath(rawtest::Read(TrashFolder() + "/info/" + record));
        const QByteArray originalName = original.mid(original.lastIndexOf('/') + 1);
        const qsizetype dot = originalName.lastIndexOf('.');
        if (dot > 0) EXPECT_TRUE(name.endsWith(originalName.mid(dot))) << "the extension stays";
        EXPECT_EQ(HasEscapedBytes(Utf16View(DecodeFileName(name))), HasEscapedBytes(Utf16View(DecodeFileName(originalName))))
            << "no character is cut in two";
        // Put back as a file manager does, by the record.
        ASSERT_EQ(::rename((TrashFolder() + "/files/" + name).constData(), original.constData()), 0);
        struct stat st;
        ASSERT_EQ(::lstat(original.constData(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(rawtest::Read(original + "/in.jpg"), "inside");
            restored.emplace(original, "<folder>");
            rawtest::RemoveTree(original);
        } else {
            restored.emplace(original, rawtest::Read(original));
            ::unlink(original.constData());
        }
    }
    EXPECT_EQ(restored, trashed);
}

// A move the system refuses, or a trash that cannot be had, leaves the entry where it was, no record
// behind, and a reason the user can act on.
TEST_F(Trash, AFailureSaysWhyAndLeavesNoRecord) {
    struct TCase {
        const char* what;
        int refusal;         // of the move; 0: the trash is blocked instead
        QString expected;    // in the reason
    } cases[] = {
        {"write-protected folder", EACCES, QStringLiteral("Its folder is write-protected: ask the folder's owner")},
        {"folder of another user", EPERM, QStringLiteral("Its folder is write-protected: ask the folder's owner")},
        {"read-only disk", EROFS, QStringLiteral("The disk it is on is read-only")},
        {"other", EBUSY, QStringLiteral("Could not be moved to the trash (%1)").arg(QString::fromStdString(SystemErrorMessage(EBUSY)))},
        {"a file where the trash should be", 0, QStringLiteral("No trash could be made or used at \"%1\"").arg(DecodeFileName(base_ + "/data/Trash"))},
    };
    const QByteArray name = Repeated("p", 244) + ".jpg";
    const QByteArray path = base_ + "/pics/" + name;
    ASSERT_TRUE(rawtest::Write(path, "photo"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        rawtest::RemoveTree(TrashFolder());
        if (c.refusal == 0) ASSERT_TRUE(rawtest::Write(TrashFolder(), "not a folder"));
        gRefusedSource = path.toStdString();
        gRefusal = c.refusal;
        const TShellResult result = ShellDelete({DecodeFileName(path)});
        gRefusal = 0;
        EXPECT_EQ(result.Failed, QStringList{DecodeFileName(path)});
        EXPECT_TRUE(result.Error.startsWith(DecodeFileName(path) + QStringLiteral(": ") + c.expected)) << result.Error.toStdString();
        EXPECT_EQ(result.Errors, QStringList{result.Error});
        EXPECT_EQ(rawtest::Read(path), "photo");
        EXPECT_EQ(rawtest::Names(TrashFolder() + "/info"), QByteArrayList{});
        EXPECT_EQ(rawtest::Names(TrashFolder() + "/files"), QByteArrayList{});
    }
}

} // namespace
