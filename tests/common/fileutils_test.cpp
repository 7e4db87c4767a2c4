/*
 * Tests helper functions for paths, files, rectangles, numbers and text, plus a temporary file
 * stream, against a real file system. Each group is mostly a table of inputs and exact results,
 * with the odd rows marking the limits of a rule. Tests that touch the disk work in a scratch
 * folder that is deleted afterwards, and settings of the whole process, such as environment
 * variables and the default locale, are changed through objects that put them back. The order of
 * declaration matters there, because locals are undone in reverse.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <string>

#include "Common/fileutils.h"
#include "Common/tempfilestream.h"
#include "platform/rtl/exception.h"

using namespace common;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// A scratch folder with helpers to make entries in it.
class ScratchDir {
public:
    // The fatal ASSERT macros cannot be used in a constructor, so an unusable folder is only
    // recorded as a failure and the test runs on.
    ScratchDir() { EXPECT_TRUE(fDir.isValid()); }
    // An empty name gives the folder itself with a trailing separator, which several tests use as
    // a working or temporary folder.
    QString Path(const QString& name) const { return fDir.path() + u'/' + name; }
    QString Folder() const { return fDir.path() + u'/'; }
    // A failed ASSERT leaves only this helper, not the test that called it. The data is flushed
    // and the file closed when the local goes out of scope.
    void File(const QString& name, const QByteArray& data = {}) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void Dir(const QString& name) const { ASSERT_TRUE(QDir().mkpath(Path(name))); }
    // The target text is stored as given and never looked up, so dangling and relative links can
    // be made on purpose.
    void Link(const QString& name, const QString& target) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(Path(name)).constData()), 0);
    }

private:
    // Deletes the folder and everything in it when the object is destroyed.
    QTemporaryDir fDir;
};

// Sets an environment variable for the life of the object.
class EnvOverride {
public:
    // Whether the variable existed is remembered apart from its value, because qgetenv returns an
    // empty array both for an unset variable and for an empty one.
    EnvOverride(const char* name, const QByteArray& value) : fName(name), fHad(qEnvironmentVariableIsSet(name)), fOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvOverride() {
        if (fHad)
            qputenv(fName, fOld);
        else
            qunsetenv(fName);
    }

private:
    // Only the pointer is kept, so the text must outlive the object. The tests pass string
    // literals.
    const char* fName;
    bool fHad;
    QByteArray fOld;
};

platform::TDateTime Encode(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return platform::TryEncodeDateTime({y, mo, d}, {h, mi, s, ms}).value();
}

// ---- Paths ----------------------------------------------------------------------------------

TEST(Paths, TrailingSeparatorsAndFolderPart) {
    struct Case {
        QString in, included, excluded, folder;
    };
    // A missing separator is added as "/" if the name already contains one, otherwise as "\". At
    // most one is removed, so "/x//" becomes "/x/". "1:/" loses its separator because a digit is
    // no drive letter. The folder part runs up to and including the last separator of either kind.
    const Case cases[] = {
        {"", "", "", ""},
        {"a", "a:\\", "a", ""},  // a lone drive letter
        {"Z", "Z:\\", "Z", ""},
        {"1", "1\\", "1", ""},
        {"dir", "dir\\", "dir", ""},
        {"/home/x", "/home/x/", "/home/x", "/home/"},
        {"/home/x/", "/home/x/", "/home/x", "/home/x/"},
        {"C:\\x", "C:\\x\\", "C:\\x", "C:\\"},
        {"x\\", "x\\", "x", "x\\"},
        {"/", "/", "/", "/"},  // too short to lose its separator
        {"\\", "\\", "\\", "\\"},
        {"C:\\", "C:\\", "C:\\", "C:\\"},  // drive roots keep theirs
        {"C:/", "C:/", "C:/", "C:/"},
        {"1:/", "1:/", "1:", "1:/"},
        {"//", "//", "/", "//"},
        {"/x//", "/x//", "/x/", "/x//"},
        {"/a/b\\c.jpg", "/a/b\\c.jpg/", "/a/b\\c.jpg", "/a/b\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IncludeTrailingSlash(c.in), c.included) << Str(c.in);
        EXPECT_EQ(ExcludeTrailingSlash(c.in), c.excluded) << Str(c.in);
        EXPECT_EQ(ExtractFilePathAny(c.in), c.folder) << Str(c.in);
    }
}

TEST(Paths, ExtensionLowerCasesAsciiOnly) {
    // The extension is the text after the last dot in the last part of the path, returned without
    // that dot. "a.tar.GZ" gives "gz", and the dot in "/dir.d/file" does not count.
    const std::pair<QString, QString> cases[] = {
        {"/x/Photo.JPG", "jpg"},  {"a.tar.GZ", "gz"}, {"noext", ""},       {"/dir.d/file", ""},
        {"x.", ""},               {".bashrc", "bashrc"}, {"x.ÄB", "Äb"},  {"/dir.d/f.Png", "png"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(GetFileExtLower(name), ext) << Str(name);
}

TEST(Paths, SystemFoldersEndUsable) {
    ScratchDir dir;
    dir.Dir("t");
    {
        // Each override sits in its own block, so the variable is restored before the next case
        // sets it again.
        EnvOverride tmp("TMPDIR", QFile::encodeName(dir.Path("t")));
        EXPECT_EQ(GetTempFolder(), dir.Path("t") + u'/');
    }
    {
        EnvOverride tmp("TMPDIR", QFile::encodeName(dir.Path("gone")));
        EXPECT_EQ(GetTempFolder(), "/tmp/");  // never an empty folder, which would mean the current one
    }
    {
        EnvOverride data("XDG_DATA_HOME", QFile::encodeName(dir.Path("data")));
        EXPECT_EQ(GetAppDataFolder(), dir.Path("data"));  // without separator: callers add it
    }
    const QString exe = GetExeFolder();
    // Fatal on purpose: the next line appends a file name directly, which works only after a
    // separator. That line also depends on the test program being called common_tests.
    ASSERT_TRUE(exe.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(exe + "common_tests").isExecutable()) << Str(exe);
}

TEST(ExecuteFile, ParametersReachTheProgramWithoutAShell) {
    ScratchDir dir;
    // The script writes to a temporary name and then renames it. A rename within one folder is
    // atomic, so args.txt is complete from the moment the loop below can see it.
    dir.File("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.tmp && mv args.tmp args.txt\n");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path("record.sh")).constData(), 0700), 0);

    // Double quotes group words into one parameter. The semicolon and "$(" would be instructions
    // to a shell, but here they must arrive as plain text.
    ASSERT_TRUE(ExecuteFile(dir.Path("record.sh"), "one \"two three\" ;touch pwned $(touch pwned2)", dir.Path("")));
    QFile args(dir.Path("args.txt"));
    // The call does not report when the program has finished, so the result is polled every 10
    // milliseconds for up to a minute.
    for (QDeadlineTimer deadline(60000); !args.exists() && !deadline.hasExpired();) QThread::msleep(10);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << "the program did not run in the working folder";
    // printf repeats its format for each parameter, so every line is one parameter: six in all,
    // with "two three" kept together and its quotes gone.
    EXPECT_EQ(args.readAll(), QByteArray("one\ntwo three\n;touch\npwned\n$(touch\npwned2)\n"));
    EXPECT_FALSE(QFile::exists(dir.Path("pwned")));
    EXPECT_FALSE(QFile::exists(dir.Path("pwned2")));

    EXPECT_FALSE(ExecuteFile(dir.Path("missing"), "x", dir.Path("")));
}

// ---- Files ----------------------------------------------------------------------------------

TEST(Files, UniqueNameSkipsEveryExistingEntry) {
    ScratchDir dir;
    dir.File("a.txt");
    dir.File("a0.txt");
    dir.File("b");
    dir.Dir("c.d");       // folders count as taken
    dir.Link("l.txt", dir.Path("nowhere"));  // so do dangling links
    dir.Dir("e.x");
    dir.File("e.x/f");
    // The counter starts at 0 and goes before the extension: "a.txt" and "a0.txt" are taken, which
    // leaves "a1.txt". A name that is free comes back unchanged. In "e.x/f" the dot belongs to the
    // folder, so the number goes at the end.
    const std::pair<QString, QString> cases[] = {
        {"a.txt", "a1.txt"}, {"b", "b0"}, {"c.d", "c0.d"}, {"l.txt", "l0.txt"},
        {"free.txt", "free.txt"}, {"e.x/f", "e.x/f0"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(GetUniqueFileName(dir.Path(name)), dir.Path(expected)) << Str(name);
}

TEST(Files, NumberedNameFillsTheQuestionMarks) {
    ScratchDir dir;
    // Takes all ten one-digit names, so that the "?" row has to move on to a second digit.
    for (int i = 0; i < 10; ++i) dir.File(QString::number(i));
    dir.File("img000.jpg");
    dir.Dir("d0");
    // The number of question marks sets the minimum width, padded with zeros. "p?q?" has two, so
    // "00" replaces the first and the second disappears. A template without any is returned as it
    // is.
    const std::pair<QString, QString> cases[] = {
        {"img???.jpg", "img001.jpg"},
        {"new???.jpg", "new000.jpg"},
        {"p?q?", "p00q"},          // every "?" adds a digit, the counter stands at the first
        {"50%_?.txt", "50%_0.txt"},  // "%" is an ordinary character
        {"?", "10"},              // a longer number is not cut
        {"d?", "d1"},
        {"plain.txt", "plain.txt"},
    };
    for (const auto& [tmpl, expected] : cases)
        EXPECT_EQ(GetNumberedFileName(dir.Folder() + tmpl), dir.Folder() + expected) << Str(tmpl);
    EXPECT_EQ(GetNumberedFileName(""), "");
}

TEST(Files, SizeOfEntries) {
    ScratchDir dir;
    dir.File("empty");
    dir.File("five", "12345");
    dir.Dir("sub");
    dir.Link("link", dir.Path("five"));
    {
        QFile big(dir.Path("big"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(int64_t{5} << 30));  // sparse: beyond 32 bits without using the disk
    }
    // A missing entry gives -1, which keeps it apart from an empty file with 0. Folders count as
    // 0, links report the size of their target, and a trailing separator makes even an existing
    // entry count as missing.
    const std::pair<QString, int64_t> cases[] = {
        {"missing", -1}, {"empty", 0}, {"five", 5}, {"sub", 0}, {"link", 5},
        {"five/", -1},   {"sub/", -1}, {"big", int64_t{5} << 30},
    };
    for (const auto& [name, size] : cases) EXPECT_EQ(GetFileSize64(dir.Path(name)), size) << Str(name);
    EXPECT_EQ(GetFileSize64(""), -1);
}

TEST(Files, DateIsLocalTimeToTwoSeconds) {
    ScratchDir dir;
    dir.File("f");
    auto setLocalTime = [&](int y, int mo, int d, int h, int mi, int s) {
        std::tm t{};
        t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
        // A negative value lets the C library work out whether daylight saving time applied on
        // that date.
        t.tm_isdst = -1;
        // The modification time gets almost a full extra second, so rounding up would show:
        // 05:06:07.999999999 has to come out as 05:06:06.
        const timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 999999999}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.Path("f")).constData(), times, 0), 0);
    };
    setLocalTime(2021, 3, 4, 5, 6, 7);
    EXPECT_DOUBLE_EQ(GetFileDate(dir.Path("f")), Encode(2021, 3, 4, 5, 6, 6));
    setLocalTime(1980, 1, 1, 0, 0, 0);
    EXPECT_DOUBLE_EQ(GetFileDate(dir.Path("f")), Encode(1980, 1, 1, 0, 0, 0));
    setLocalTime(1979, 12, 31, 23, 59, 59);  // before the two-second form begins
    EXPECT_EQ(GetFileDate(dir.Path("f")), 0);
    // Dates beyond the upper end give 0 too, the same answer as for a missing file, so a caller
    // cannot tell these cases apart.
    setLocalTime(2108, 1, 1, 12, 0, 0);
    EXPECT_EQ(GetFileDate(dir.Path("f")), 0);

    EXPECT_EQ(GetFileDate(dir.Path("missing")), 0);
    EXPECT_EQ(GetFileDate(dir.Folder()), 0);  // a trailing separator names no entry
}

TEST(Files, FileTimeConvertsWithoutTimeZone) {
    struct Case {
        timespec time;
        platform::TDateTime expected;
    };
    // Seconds count from 1970: two days plus 3601 seconds is 3 January, 01:00:01. The value
    // -2209161600 is day zero, 1899-12-30, and 18 hours earlier is 06:00 on day -1, written as
    // -1.25. Times outside the range, or nanoseconds outside 0 to 999999999, give 0.
    const Case cases[] = {
        {{0, 0}, Encode(1970, 1, 1, 0, 0, 0)},
        {{2 * 86400 + 3601, 250999999}, Encode(1970, 1, 3, 1, 0, 1, 250)},  // milliseconds truncated
        {{-2209161600 - 64800, 0}, -1.25},  // 1899-12-29 06:00: the fraction counts forward
        {{-11644473600, 0}, Encode(1601, 1, 1, 0, 0, 0)},
        {{-11644473601, 0}, 0},  // before 1601
        {{253402300799, 0}, Encode(9999, 12, 31, 23, 59, 59)},
        {{253402300800, 0}, 0},  // year 10000
        {{0, 1000000000}, 0},
        {{0, -1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.time), c.expected) << c.time.tv_sec << "." << c.time.tv_nsec;
}

TEST(Files, ExtensionMatching) {
    struct Case {
        QString file;
        QStringList exts;
        bool expected;
    };
    // Case is ignored beyond ASCII as well, so "É" matches "é". An empty entry matches nothing
    // here. With ".png" first, "a.jpg" is compared as ".jpg", and the dotless entry "jpg" misses.
    const Case cases[] = {
        {"x.jpg", {".JPG"}, true},
        {"x.JPG", {"jpg"}, true},
        {"/a/x.ÉPS", {"éps"}, true},
        {"x", {"jpg"}, false},
        {"x", {".jpg"}, false},
        {"x.jpg", {"jpeg"}, false},
        {"x.jpg", {""}, false},
        {"d.jpg/x", {"jpg"}, false},
        {"a.JPEG", {"png", "jpg", "jpeg"}, true},
        {"a.jpg", {".png", ".jpg"}, true},
        {"a.jpg", {".png", "jpg"}, false},  // the first entry decides: compared with the dot
        {"a.jpg", {"png", ".jpg"}, false},  // ... or without it
        {"a.jpg", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileHasExt(c.file, c.exts), c.expected) << Str(c.file) << " " << Str(c.exts.join(u','));
        // One-entry lists are also run through the overload that takes a single string, which must
        // give the same answer.
        if (c.exts.size() == 1) {
            EXPECT_EQ(FileHasExt(c.file, c.exts[0]), c.expected) << Str(c.file);
        }
    }
    EXPECT_TRUE(FileHasExt("a.GIF", {"png", "gif", "emf", "wmf"}));
    // The number is the last index examined: 0 looks at "png" alone, 1 reaches "jpg". The final
    // flag says whether the extension is compared with its dot.
    EXPECT_FALSE(MatchFileExt("a.jpg", {"png", "jpg"}, 0, false));
    EXPECT_TRUE(MatchFileExt("a.jpg", {"png", "jpg"}, 1, false));
    EXPECT_TRUE(MatchFileExt("a.jpg", {"png", "jpg"}, 99, false));  // bounded by the list
    EXPECT_TRUE(MatchFileExt("a.jpg", {"png", ".jpg"}, 1, true));
}

TEST(Files, LinksResolveOneStepRelativeToTheirFolder) {
    ScratchDir dir;
    dir.File("file");
    dir.Link("abs", "/some/where/x.jpg");
    dir.Link("rel", "../t/x.jpg");
    dir.Link("back\\slash", "x.jpg");  // "\" is an ordinary character in a name here
    dir.Link("chain", dir.Path("rel"));
    // The link only stores this text, so the target need not exist. Its length shows that a long
    // target comes back whole.
    const QString longTarget = u'/' + QString(1000, u'a');
    dir.Link("long", longTarget);
    // Only one link is followed: "chain" gives the path of "rel", not what that points to. A
    // relative target is put behind the link's own folder, and its ".." is kept. Anything that is
    // not a link gives an empty string.
    const std::pair<QString, QString> cases[] = {
        {dir.Path("abs"), "/some/where/x.jpg"},
        {dir.Path("rel"), dir.Folder() + "../t/x.jpg"},
        {dir.Path("chain"), dir.Path("rel")},
        {dir.Path("back\\slash"), dir.Path("x.jpg")},
        {dir.Path("long"), longTarget},
        {dir.Path("file"), ""},
        {dir.Path("missing"), ""},
        {"", ""},
    };
    for (const auto& [link, target] : cases) EXPECT_EQ(ResolveShortcut(link), target) << Str(link);
}

// ---- Geometry and numbers -------------------------------------------------------------------

TEST(Geometry, RectSizesAndInflate) {
    EXPECT_EQ(RectWidth({1, 2, 11, 22}), 10);
    EXPECT_EQ(RectHeight({1, 2, 11, 22}), 20);
    // The true difference is 4294967295, which reads as -1 in 32 bits.
    EXPECT_EQ(RectWidth({INT32_MIN, 0, INT32_MAX, 0}), -1);  // wraps, no overflow trap

    TRect r{10, 10, 20, 20};
    // Each amount applies to both sides: 2 moves left from 10 to 8 and right from 20 to 22, while
    // -3 pulls top and bottom inward to 13 and 17.
    EXPECT_TRUE(InflateRectBy(r, 2, -3));
    EXPECT_EQ(r, (TRect{8, 13, 22, 17}));
}

TEST(Geometry, SignAndMulDiv) {
    // Negative zero equals zero and gives 0. NaN is neither zero nor greater than zero, and counts
    // as -1.
    const std::pair<double, int> signs[] = {{2.5, 1}, {0.0, 0}, {-0.0, 0}, {-1e-300, -1}, {NAN, -1}, {INFINITY, 1}};
    for (const auto& [x, s] : signs) EXPECT_EQ(FloatSign(x), s) << x;

    struct Case {
        int64_t a, b, c, expected;
    };
    // The first argument is the divisor: {3, 10, 10} is 10 times 10 divided by 3, which gives 33.
    // A divisor of zero yields 0, and a quotient beyond 64 bits is held at the nearest limit.
    const Case cases[] = {
        {0, 5, 7, 0},
        {3, 10, 10, 33},
        {3, -10, 10, -33},  // truncated toward zero
        {-3, 10, 10, -33},
        {4, INT64_MAX, 2, INT64_MAX / 2},  // the product needs more than 64 bits
        {2, INT64_MAX, 4, INT64_MAX},      // so does the quotient: held at the limit
        {1, INT64_MIN, -1, INT64_MAX},
        {1, INT64_MIN, 2, INT64_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(Geometry, FitRect) {
    struct Case {
        bool fill, enlarge;
        int64_t boxW, boxH, picW, picH;
        TRect expected;
    };
    // Half the picture is subtracted from half the box, each truncated separately. A 300x100
    // picture in a 100x50 box becomes 100x33, so its top is 25 - 16 = 9 and its bottom 42.
    // Centring by (50 - 33) / 2 would give 8 instead. Filling scales until the box is covered, so
    // edges can lie outside it, as in -50 to 150.
    const Case cases[] = {
        {false, false, 100, 100, 50, 20, {25, 40, 75, 60}},   // small pictures stay as they are
        {false, false, 100, 100, 200, 100, {0, 25, 100, 75}},
        {true, false, 100, 100, 200, 100, {-50, 0, 150, 100}},  // covers the box
        {false, true, 100, 100, 50, 20, {0, 30, 100, 70}},
        {true, true, 100, 100, 50, 20, {-75, 0, 175, 100}},
        {false, false, 100, 50, 300, 100, {0, 9, 100, 42}},     // height 33 (truncated)
        {false, false, 100, 100, 10, 1000, {50, 0, 51, 100}},   // width 1 (truncated from 1)
        {false, false, 100, 100, 100000, 1, {0, 50, 100, 51}},  // height 0 becomes 1
        {false, false, 7, 7, 3, 3, {2, 2, 5, 5}},
        {false, false, 101, 51, 101, 51, {0, 0, 101, 51}},
        {false, true, 100, 100, 0, 0, {50, 0, 51, 100}},        // empty picture: no division fault
        {false, false, 0, 0, 10, 10, {0, 0, 1, 1}},             // empty box
    };
    for (const Case& c : cases) {
        const TRect r = CalcFitRect(c.fill, c.enlarge, c.boxW, c.boxH, c.picW, c.picH);
        EXPECT_EQ(r, c.expected) << c.fill << c.enlarge << " box " << c.boxW << "x" << c.boxH << " pic " << c.picW << "x"
                                 << c.picH << " -> " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
}

TEST(StrToRect, ReadsFieldsAndKeepsDefaultsForMissingOrBadOnes) {
    // Four different defaults, so that a result shows which field was kept.
    const TRect def{1, 2, 3, 4};
    struct Case {
        const char16_t* text;
        TRect expected;
    };
    // The first three fields count only when a comma ends them, so "10,20" sets left and leaves
    // top at 2. A bad field does not stop the later ones. Both "$" and "0x" introduce hexadecimal
    // numbers. In the row with five numbers the last field is "40,50", which is no number, so
    // bottom stays 4.
    const Case cases[] = {
        {u"(10,20,30,40)", {10, 20, 30, 40}},
        {u"[10, 20, 30, 40]", {10, 20, 30, 40}},
        {u"{ -5 ,\t6,7 , 8 }", {-5, 6, 7, 8}},
        {u"(10,20,30,40]", {10, 20, 30, 40}},   // any opening and any closing bracket
        {u"10,20,30,40", {10, 20, 30, 40}},     // brackets are optional
        {u"(10,20,30,40", {1, 20, 30, 40}},     // only one bracket: it stays and spoils that field
        {u"10,20,30,40)", {10, 20, 30, 4}},
        {u"", {1, 2, 3, 4}},
        {u"10", {1, 2, 3, 4}},                  // no comma: nothing is read
        {u"10,20", {10, 2, 3, 4}},
        {u"10,20,30", {10, 20, 3, 4}},
        {u"x,20,,40", {1, 20, 3, 40}},
        {u"$10,0x20,30,40", {16, 32, 30, 40}},
        {u"10,20,30,40,50", {10, 20, 30, 4}},   // the rest after the third comma is the bottom field
        {u"12345678901,20,30,40", {1234567890, 20, 30, 40}},  // fields are cut to ten characters
        {u"3000000000,20,30,40", {1, 20, 30, 40}},            // out of range keeps the default
        {u"-2147483648,2147483647,0,0", {-214748364, INT32_MAX, 0, 0}},  // the sign counts as one of the ten
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(StrToRect(text, def), c.expected) << text.toStdString();
    }
}

// ---- Text -----------------------------------------------------------------------------------

class LocaleOverride {
public:
    // The old locale is saved without being mentioned: fOld is default-constructed before this
    // body runs, and a default QLocale is a copy of the current default.
    explicit LocaleOverride(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleOverride() { QLocale::setDefault(fOld); }

private:
    QLocale fOld;
};

TEST(Text, FileSizeToStr) {
    struct Case {
        bool isShort;
        int64_t size;
        QString expected;
    };
    const int64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
    // The short form changes unit at 1024, the long form only at 1024 times that, so 1 MB reads
    // "1,024.00 KB". The unit is chosen before rounding, which is why one byte less than 1 MB
    // still shows as "1,024.00 KB" in the short form. GB is the largest unit, and negative sizes
    // are printed as plain bytes.
    const Case cases[] = {
        {true, 0, "0"},
        {true, 1023, "1,023"},
        {true, KB, "1.00 KB"},
        {true, 1152, "1.13 KB"},  // halves round up
        {true, MB - 1, "1,024.00 KB"},
        {true, MB, "1.00 MB"},
        {true, GB - 1, "1,024.00 MB"},
        {true, GB, "1.00 GB"},
        {true, 5 * TB, "5,120.00 GB"},
        {true, -5, "-5"},
        {false, 1023, "1,023"},
        {false, MB - 1, "1,048,575"},
        {false, MB, "1,024.00 KB"},
        {false, GB, "1,024.00 MB"},
        {false, TB, "1,024.00 GB"},
        {false, INT64_MAX, "8,589,934,592.00 GB"},
    };
    LocaleOverride english(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) EXPECT_EQ(FileSizeToStr(c.isShort, c.size), c.expected) << c.isShort << " " << c.size;

    // The overrides nest: leaving the test undoes them from the last to the first, ending with the
    // locale that was set before.
    LocaleOverride german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FileSizeToStr(true, 1536), "1,50 KB");
    EXPECT_EQ(FileSizeToStr(false, MB - 1), "1.048.575");
    LocaleOverride c(QLocale::c());  // has no grouping of its own: sizes keep their separators
    EXPECT_EQ(FileSizeToStr(false, MB - 1), "1,048,575");
}

TEST(Text, HtmlEscape) {
    struct Case {
        QString in;
        bool keep;
        QString expected;
    };
    // The flag keeps quotes, ampersands and angle brackets as they are and affects nothing else.
    // Letters, digits, spaces and a few signs pass through, the control character 1 is dropped,
    // but a tab becomes a reference. The literal "a\x01" is split from "b" because the hexadecimal
    // escape would otherwise take in the b.
    const Case cases[] = {
        {":", false, "&#58;"},
        {".", false, "&#46;"},
        {"a Z/;=09", false, "a Z/;=09"},
        {"\"&<>", true, "\"&<>"},
        {"\"&<>", false, "&quot;&amp;&lt;&gt;"},
        {QString::fromUtf16(u"a\x01" "b"), false, "ab"},
        {"\t'_{}", true, "&#9;&#39;&#95;&#123;&#125;"},
        {"é€", false, "&#233;&#8364;"},
        {QString::fromUtf8("\xF0\x9F\x98\x80!"), false, "&#128512;&#33;"},  // one reference per character
        {QString(QChar(0xD83D)) + u'a', false, "&#55357;a"},              // a lone half stays as it is
        {QString(QChar(0xDE00)), false, "&#56832;"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.in, c.keep), c.expected) << Str(c.in);
}

// ---- Temporary file stream ------------------------------------------------------------------

TEST(TemporaryFileStream, PrivateNamelessFile) {
    ScratchDir dir;
    EnvOverride tmp("TMPDIR", QFile::encodeName(dir.Path("")));
    {
        // Two streams are open at once, to show that they do not share a file or a position.
        TTemporaryFileStream a, b;
        a.WriteBuffer("hello", 5);
        b.WriteBuffer("xy", 2);
        EXPECT_EQ(a.GetSize(), 5);
        a.SetPosition(1);
        char buffer[4] = {};
        a.ReadBuffer(buffer, 4);
        // The buffer has no terminating zero after four bytes, so the length is passed explicitly.
        EXPECT_EQ(std::string(buffer, 4), "ello");
        EXPECT_EQ(b.GetSize(), 2);
        // Nothing in the temporary folder names the files, so nobody else can open them.
        EXPECT_TRUE(QDir(dir.Path("")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        struct stat st;
        // The file has no name to look up, so its mode is read through the open handle. Only the
        // owner may read and write.
        ASSERT_EQ(::fstat(a.Handle(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Clearing also moves the position back to the start. If it stayed at 5, the next one-byte
        // write would give a size of 6 instead of 1.
        a.Clear();
        EXPECT_EQ(a.GetSize(), 0);
        EXPECT_EQ(a.GetPosition(), 0);
        a.WriteBuffer("z", 1);
        EXPECT_EQ(a.GetSize(), 1);
    }
    // Checked again after both streams are gone: closing them leaves nothing behind.
    EXPECT_TRUE(QDir(dir.Path("")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(TemporaryFileStream, UnusableFolderRaisesCreateError) {
    ScratchDir dir;
    dir.File("gone");  // a file where the folder should be
    // TMPDIR names an entry that exists but is not a folder, and the error below must mention that
    // path, so there is no switch to another folder here.
    EnvOverride tmp("TMPDIR", QFile::encodeName(dir.Path("gone")));
    try {
        TTemporaryFileStream s;
        FAIL() << "no error";
    } catch (const platform::EFCreateError& e) {
        const std::string message = e.what();
        // A result of 0 from rfind limited to position 0 means "starts with". The generated part
        // of the file name is left open.
        EXPECT_EQ(message.rfind("Cannot create file \"" + Str(dir.Path("gone/")), 0), 0u) << message;
        // What follows the closing quote is not compared, only that the name is ended and more
        // text can come after it.
        EXPECT_NE(message.find("\". "), std::string::npos) << message;
    }
}

} // namespace
