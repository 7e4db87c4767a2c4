/*
 * Tests TXMLIni, a settings store that keeps keys and values in an XML tree and writes it out with
 * Flush. A caller opens a key by a path, reads or writes values on that current key, and flushes;
 * the tests follow this order and then often open a second store on the same file to see what
 * survived. The first part compares the written bytes with golden files, the middle part covers
 * keys, typed values, lists and bookmarks, and the last part covers the file on disk: permissions,
 * failed or interrupted writes, and damaged or unreadable files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/xmlini.h"
#include "Common/xmlparser.h"
#include "platform/rtl/streams.h"

using namespace common;

namespace {

// Returns an empty array for a file that cannot be opened as well as for an empty one, so a
// missing file shows up as a difference in content.
QByteArray ReadFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& name, const QByteArray& data) {
    QFile f(name);
    // The assertion only leaves this function; the calling test goes on and fails at the end.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Includes the set-id and sticky bits, so a comparison with 0600 also proves that they are unset.
// A file that cannot be examined gives 0.
unsigned ModeOf(const QString& name) {
    struct stat st;
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QString Golden(const char* name) { return QStringLiteral(GLIMMER_TESTDATA_DIR "/xmlini/") + name; }

// Collects the warnings logged while it lives.
class WarningLog {
public:
    // Qt takes a plain function as message handler, so the object is reached through a static
    // pointer. It is set before the handler is installed, because a message could arrive at once.
    // Only one log may exist at a time.
    WarningLog() { sInstance = this, fPrevious = qInstallMessageHandler(&Handler); }
    ~WarningLog() { qInstallMessageHandler(fPrevious), sInstance = nullptr; }
    QString Text() const { return fLines.join(u'\n'); }

private:
    // Takes messages of every type, not just warnings, and passes none on to the previous handler.
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message) { sInstance->fLines << message; }
    static inline WarningLog* sInstance = nullptr;
    QtMessageHandler fPrevious;
    QStringList fLines;
};

// GoogleTest builds a new fixture for each test, so each one starts in its own empty folder, which
// is removed together with the fixture.
class Store : public ::testing::Test {
protected:
    QString Path(const QString& name = "desktop.xml") const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// ---- The file format ----------------------------------------------------------------------

// Builds settings.xml: nesting, every kind of value, the five special characters, a list with an
// empty line, a key's own text, and an empty value that is left out.
void WriteSettings(IXMLIni& ini) {
    ASSERT_TRUE(ini.OpenKey("Desktop\\MainForm", true));
    ini.WriteRect("Rect", {10, 20, 810, 620});
    ini.WriteBool("Maximize", false);
    // Key names ignore case when they are looked up: this adds ShellTree below the existing
    // Desktop. The spelling used at creation is the one that stays.
    ASSERT_TRUE(ini.OpenKey("desktop\\ShellTree", true));
    ini.WriteString("Path", "/home/user/Pictures");
    ASSERT_TRUE(ini.OpenKey("Desktop\\browse", true));
    ini.WriteInteger("ShellTreeWidth", 250);
    ini.WriteInteger("ThumbnailSize", -256);
    ini.WriteOrdValues("SortStyle", "Name;Date;Size", 1);
    // Stored as text and read back as a number in ExpectSettings: "$1F" is hexadecimal for 1 * 16
    // + 15 = 31, and "0x24B" below is 2 * 256 + 4 * 16 + 11 = 587.
    ini.WriteString("SortDirection", "$1F");
    ini.WriteBool("SortGroup", true);
    ini.WriteString("Unused", "");
    ini.WriteList("Recent", "/home/user/a.jpg\r\n\r\n/home/user/b & c.jpg\r\n", 0);
    ASSERT_TRUE(ini.OpenKey("Services\\EMail", true));
    ini.WriteOrdValues("Provider", "Custom,Gmail,Yahoo", 1);
    ini.WriteString("Sender", "\"Ann\" <ann@example.org> & Bob's");
    ini.WriteString("Port", "0x24B");
    ini.WritePoint("Origin", {-5, 7});
    ini.WriteString("Name", "Gr\u00fc\u00dfe \u20ac");
    ASSERT_TRUE(ini.OpenKey("Services\\Facebook", true));
    // Sets the text of the key itself, which is separate from its named values.
    ini.GetKeyNode()->SetValue("tok&en");
}

// Runs on the store that was just filled and on one that was read from the golden file, so it may
// only expect what holds in both.
void ExpectSettings(IXMLIni& ini) {
    ASSERT_TRUE(ini.OpenKey("DESKTOP\\mainform", false));
    EXPECT_EQ(ini.ReadRect("Rect", {}), (TRect{10, 20, 810, 620}));
    EXPECT_TRUE(ini.ReadBool("Maximize", true) == false);
    // Counts the values Rect and Maximize, not the keys below.
    EXPECT_EQ(ini.SectionCount(), 2);
    ASSERT_TRUE(ini.OpenKey("Desktop\\ShellTree", false));
    EXPECT_EQ(ini.ReadString("Path", ""), "/home/user/Pictures");
    ASSERT_TRUE(ini.OpenKey("Desktop\\Browse", false));
    EXPECT_EQ(ini.ReadInteger("ShellTreeWidth", 0), 250);
    EXPECT_EQ(ini.ReadInteger("ThumbnailSize", 0), -256);
    EXPECT_EQ(ini.ReadOrdValue("SortStyle", "Name;Date;Size", -1), 1);
    EXPECT_EQ(ini.ReadInteger("SortDirection", 0), 31);
    EXPECT_TRUE(ini.ReadBool("SortGroup", false));
    // An empty value reads like an absent one and gives the default.
    EXPECT_EQ(ini.ReadString("Unused", "default"), "default");
    // The empty line in the middle survives, while the final line break of the written text does
    // not come back.
    EXPECT_EQ(ini.ReadList("Recent"), "/home/user/a.jpg\r\n\r\n/home/user/b & c.jpg");
    ASSERT_TRUE(ini.OpenKey("Services\\EMail", false));
    // The names may differ in case and in the separator from those used for writing; the index is
    // still found.
    EXPECT_EQ(ini.ReadOrdValue("Provider", "custom;GMAIL;yahoo", -1), 1);
    EXPECT_EQ(ini.ReadString("Sender", ""), "\"Ann\" <ann@example.org> & Bob's");
    EXPECT_EQ(ini.ReadInteger("Port", 0), 587);
    EXPECT_EQ(ini.ReadPoint("Origin", {}), (TPoint{-5, 7}));
    EXPECT_EQ(ini.ReadString("Name", ""), "Gr\u00fc\u00dfe \u20ac");
    ASSERT_TRUE(ini.OpenKey("Services\\Facebook", false));
    EXPECT_EQ(ini.GetKeyNode()->GetValue(), "tok&en");
}

void WriteLists(IXMLIni& ini) {
    ini.WriteList("Folders", "one\ntwo\nthree", 1);  // at the root; Count 1 writes two items
    ASSERT_TRUE(ini.OpenKey("Viewer", true));
    ini.WriteInteger("Slide", 3000);
    ini.WriteList("Files", "x.jpg\ry.jpg\r\nz.jpg", 1);
    // The leading "\" opens the key below Viewer, where a list named Files was just written.
    // ExpectLists checks that the list still reads as before although a key shares its name.
    ASSERT_TRUE(ini.OpenKey("\\Files", true));
    ini.WriteString("Name", "main");
    ASSERT_TRUE(ini.OpenKey("Viewer", true));
    ini.WriteList("Empty", "", 0);
}

void ExpectLists(IXMLIni& ini) {
    // An empty path opens the root.
    ASSERT_TRUE(ini.OpenKey("", false));
    EXPECT_EQ(ini.ReadList("folders"), "one\r\ntwo");
    ASSERT_TRUE(ini.OpenKey("Viewer", false));
    EXPECT_EQ(ini.ReadInteger("Slide", 0), 3000);
    EXPECT_EQ(ini.ReadList("Files"), "x.jpg\r\ny.jpg");
    EXPECT_EQ(ini.ReadList("Empty"), "");
    EXPECT_EQ(ini.ReadList("Missing"), "");
}

TEST_F(Store, WritesTheGoldenFilesByteForByte) {
    const struct {
        const char* golden;
        void (*write)(IXMLIni&);
        void (*expect)(IXMLIni&);
    } cases[] = {{"settings.xml", WriteSettings, ExpectSettings}, {"lists.xml", WriteLists, ExpectLists}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const QString name = Path(c.golden);
        {
            // The first check runs before the flush, on the tree in memory, so a failure there
            // points to reading or writing values and not to the file format.
            TXMLIni ini(name);
            c.write(ini);
            c.expect(ini);
            ASSERT_TRUE(ini.Flush());
        }
        EXPECT_EQ(ReadFile(name).toStdString(), ReadFile(Golden(c.golden)).toStdString());
        // Settings may hold private data, so only the owner gets access to the file.
        EXPECT_EQ(ModeOf(name), 0600u);

        TXMLIni golden(Golden(c.golden));
        // A read-only store refuses to flush, so the golden file keeps its bytes.
        golden.SetReadOnly(true);
        c.expect(golden);
    }
}

TEST_F(Store, RewritesReadFilesInItsOwnLayout) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {{"comments.xml", "comments.xml"},              // comments are kept
                 {"settings.xml", "settings.xml"},
                 {"handedited.xml", "handedited.expected.xml"}};  // LF, tabs, empty values, comments
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // QFile::copy does not replace an existing file, so the result of the previous case has to
        // go first.
        QFile::remove(Path());
        ASSERT_TRUE(QFile::copy(Golden(c.input), Path()));
        TXMLIni ini(Path());
        // Nothing was changed, yet Flush writes the file again; that is what brings a hand-edited
        // file into the store's layout.
        ASSERT_TRUE(ini.Flush());
        EXPECT_EQ(ReadFile(Path()).toStdString(), ReadFile(Golden(c.expected)).toStdString());
    }
}

// ---- Keys and values --------------------------------------------------------------------------

TEST_F(Store, KeyPaths) {
    TXMLIni ini(Path());
    ASSERT_TRUE(ini.OpenKey("Desktop\\Main", true));
    ini.WriteString("a", "1");
    ASSERT_TRUE(ini.OpenKey("\\\\desktop\\\\browse\\", true));  // a leading "\" continues below Main
    EXPECT_EQ(ini.GetKeyNode()->GetPath(), "Root\\Desktop\\Main\\desktop\\browse");
    // Without a leading "\" the path starts at the root, so this is a second browse, directly
    // below Desktop. Repeated and trailing separators in the path above add no keys.
    ASSERT_TRUE(ini.OpenKey("desktop\\browse", true));
    EXPECT_EQ(ini.GetKeyNode()->GetPath(), "Root\\Desktop\\browse");
    EXPECT_EQ(ini.GetRoot()->Count(), 1);

    // A failed open leaves no current key. Reads then throw instead of returning a default, and a
    // relative path has nothing to start from.
    EXPECT_FALSE(ini.OpenKey("Desktop\\Nothing", false));
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    EXPECT_THROW(ini.ReadString("a", ""), IniException);
    EXPECT_THROW(ini.OpenKey("\\Relative", true), IniException);

    // FindKey tells whether the whole path exists, and stops at the last key that does.
    EXPECT_FALSE(ini.FindKey("Desktop\\Main\\Missing"));
    EXPECT_EQ(ini.GetCurrent()->GetPath(), "Root\\Desktop\\Main");  // the deepest key found
    EXPECT_TRUE(ini.FindKey("\\desktop"));
    EXPECT_TRUE(ini.OpenKey("", false));
    // The two calls may return different wrapper objects for one node, so the nodes inside them
    // are compared.
    EXPECT_EQ(TXMLNodeWrap::NodeOf(ini.GetKeyNode()), TXMLNodeWrap::NodeOf(ini.GetRoot()));

    // Index: the second key of a name.
    ASSERT_TRUE(ini.OpenKey("Dup", true));
    ini.WriteString("n", "1");
    ini.GetRoot()->Add("Dup")->SetValues("n", "2");
    // The index counts keys of the same name from 0. The root holds Desktop, Dup and Dup at this
    // point, so the node at 1 is a Dup and index 1 selects the second.
    ASSERT_TRUE(ini.OpenKey("Dup", false, ini.GetRoot()->GetNode(1)->GetName() == "Dup" ? 1 : 0));
    EXPECT_EQ(ini.ReadString("n", ""), "2");
}

TEST_F(Store, ValuesNeedAKeyOtherThanTheRoot) {
    TXMLIni ini(Path());
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand.
    try {
        ini.WriteString("a", "b");
        FAIL() << "a value was stored on the root";
    } catch (const IniException& e) {
        EXPECT_STREQ(e.what(), "Open key before writing");
    }
    EXPECT_THROW(ini.SectionClear(), IniException);
    EXPECT_THROW(ini.SectionDelete(), IniException);
    EXPECT_THROW(ini.WriteOrdValues("o", "a,b", 0), IniException);
    EXPECT_NO_THROW(ini.WriteList("List", "x", 0));  // lists work at the root
    // Reading at the root is allowed and gives the default; only the writes throw.
    EXPECT_EQ(ini.ReadOrdValue("o", "a,b", 5), 5);
    EXPECT_THROW(ini.AddItem("x"), platform::Exception);
    // The failed open leaves no current key, which is not the same as being at the root: now lists
    // throw as well.
    ini.OpenKey("Missing", false);
    EXPECT_THROW(ini.ReadList("List"), IniException);
    EXPECT_EQ(ini.SectionCount(), 0);
}

TEST_F(Store, TypedReadsFallBackToTheDefault) {
    TXMLIni ini(Path());
    ini.OpenKey("K", true);
    // "TRUE" in capitals and "1" are true. Other texts, "yes" included, are false and do not fall
    // back to the default, which is used for an absent value.
    const struct {
        const char* text;
        bool value;
    } bools[] = {{"TRUE", true}, {"1", true}, {"yes", false}, {"0", false}, {"-1", false}};
    for (const auto& b : bools) {
        ini.WriteString("b", b.text);
        // The default is the opposite of the expected result, so the test cannot pass by returning
        // the default.
        EXPECT_EQ(ini.ReadBool("b", !b.value), b.value) << b.text;
    }
    EXPECT_TRUE(ini.ReadBool("absent", true));

    // A leading blank is accepted but a trailing one is not. The last number does not fit into 32
    // bits and gives the default as well, rather than a cut-off value.
    const struct {
        const char* text;
        int value;
    } ints[] = {{"$10", 16}, {"0x10", 16}, {" -7", -7}, {"7 ", 99}, {"x", 99}, {"", 99}, {"99999999999", 99}};
    for (const auto& i : ints) {
        ini.WriteString("i", i.text);
        EXPECT_EQ(ini.ReadInteger("i", 99), i.value) << i.text;
    }

    const TRect def{-1, -2, -3, -4};
    // Each number falls back on its own: "5,6," keeps 5 and 6 and takes -3 and -4 from the
    // default, and the unreadable "a" gives way to -1 while 2, 3 and 4 are used.
    const struct {
        const char* text;
        TRect value;
    } rects[] = {{"{1, 2, 3, 4}", {1, 2, 3, 4}}, {"5,6,", {5, 6, -3, -4}}, {"[a,2,3,4]", {-1, 2, 3, 4}}, {"", def}};
    for (const auto& r : rects) {
        ini.WriteString("r", r.text);
        EXPECT_EQ(ini.ReadRect("r", def), r.value) << r.text;
    }

    const TPoint pdef{8, 9};
    // Points work in the same way, so "[3,]" becomes 3 and the default's 9. Round brackets are not
    // recognised, and for "(1,2)" both numbers come from the default.
    const struct {
        const char* text;
        TPoint value;
    } points[] = {{"[10,20]", {10, 20}}, {"10,20", {10, 20}}, {"(1,2)", pdef}, {"[3,]", {3, 9}}, {"", pdef}};
    for (const auto& p : points) {
        ini.WriteString("p", p.text);
        EXPECT_EQ(ini.ReadPoint("p", pdef), p.value) << p.text;
    }

    ini.WriteString("o", "zebra");
    EXPECT_EQ(ini.ReadOrdValue("o", "ant,bee", 4), 4);
}

TEST_F(Store, ListsWriteCountPlusOneItems) {
    TXMLIni ini(Path());
    ini.OpenKey("K", true);
    // A count of n above 0 is the index of the last item, so 1 writes "a" and "b". 0 and -1 write
    // the whole list, and so does a count beyond its end. All cases use one name, so the second
    // also shows that a shorter list replaces a longer one completely.
    const struct {
        int count;
        const char* text;
    } cases[] = {{0, "a\r\nb\r\nc"}, {1, "a\r\nb"}, {-1, "a\r\nb\r\nc"}, {5, "a\r\nb\r\nc"}};
    for (const auto& c : cases) {
        ini.WriteList("L", "a\nb\nc", c.count);
        EXPECT_EQ(ini.ReadList("L"), c.text) << c.count;
    }
}

TEST_F(Store, EmptyValuesAreLeftOutAndPaddingInTheFileIsTrimmed) {
    {
        TXMLIni ini(Path());
        ini.OpenKey("K", true);
        ini.WriteString("empty", "");
        ini.WriteString("x", "x");
        // In memory the empty value still counts; it is lost only on the way through the file, as
        // the count of 1 after reading shows.
        EXPECT_EQ(ini.SectionCount(), 2);
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni ini(Path());
    ASSERT_TRUE(ini.OpenKey("K", false));
    EXPECT_EQ(ini.ReadString("empty", "default"), "default");
    EXPECT_EQ(ini.SectionCount(), 1);

    // Blanks and line breaks written into the file by hand are read as before: trimmed, folded.
    WriteFile(Path("hand.xml"), "<K padded=\"  x  \" broken=\"a\r\nb\" />");
    TXMLIni hand(Path("hand.xml"));
    ASSERT_TRUE(hand.OpenKey("K", false));
    EXPECT_EQ(hand.ReadString("padded", ""), "x");
    // "\r" and "\n" each become one blank, hence two blanks between a and b.
    EXPECT_EQ(hand.ReadString("broken", ""), "a  b");
}

// Linux file names may hold any of these, and the folder tree stores its path as a value.
TEST_F(Store, EveryValueTheStoreWritesReadsBackUnchanged) {
    // Such texts would be changed by the trimming and folding shown in the previous test if they
    // were written as they are, so the writer has to escape blanks at the ends, line breaks and
    // control characters.
    const QString values[] = {
        QStringLiteral("  x  "),
        QStringLiteral(" "),
        QStringLiteral("/home/a b/line\nbreak/cr\rlf\r\n/"),
        QStringLiteral("\ttab\t inside\t"),
        QStringLiteral("\n leading break"),
        QStringLiteral("trailing break\r\n"),
        QStringLiteral("a=b=c"),
        QStringLiteral("&amp; &nbsp; &#32; & &&"),
        QStringLiteral("<tag attr=\"v\" other='w'>"),
        QStringLiteral("Grüße, 東京, 🌄"),
        QStringLiteral("\x01\x1f\x7f end"),
        QStringLiteral("&"),
    };
    {
        TXMLIni ini(Path());
        ini.OpenKey("Keys\\K", true);
        for (size_t i = 0; i < std::size(values); ++i) ini.WriteString(QStringLiteral("v%1").arg(i), values[i]);
        ASSERT_TRUE(ini.Flush());
    }
    TXMLIni ini(Path());
    ASSERT_TRUE(ini.OpenKey("Keys\\K", false));
    for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(ini.ReadString(QStringLiteral("v%1").arg(i), "<absent>"), values[i]) << i;
    }
    // One line per key stays one line per key.
    EXPECT_EQ(ReadFile(Path()).count('\n'), 5);
}

TEST_F(Store, OpenKeyWithValues) {
    TXMLIni ini(Path());
    // The second argument holds conditions of the form name=value, and only a key that meets them
    // counts as found. Without permission to create, a miss leaves no current key.
    EXPECT_FALSE(ini.OpenKey("Accounts\\Account", "Name=&Ann", false));
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    // Creating tells the caller the key was not there, and the new key is current.
    EXPECT_FALSE(ini.OpenKey("Accounts\\Account", "Name=&Ann", true));
    EXPECT_EQ(ini.GetKeyNode()->GetPath(), "Root\\Accounts\\Account");
    EXPECT_EQ(ini.ReadString("Name", ""), "&Ann");
    EXPECT_TRUE(ini.OpenKey("Accounts\\Account", "Name=&Ann", true));  // found: nothing added
    // The path exists, but no Account has this name, so a second Account is added next to the
    // first. That gives the count of 2 below.
    EXPECT_FALSE(ini.OpenKey("Accounts\\Account", "Name=Bob", true));
    EXPECT_TRUE(ini.OpenKey("Accounts\\Account", "name=ANN", false));  // "&" dropped, ASCII case folded
    EXPECT_EQ(ini.ReadString("Name", ""), "&Ann");
    EXPECT_EQ(ini.GetRoot()->GetNode(0)->Count(), 2);
    // The created value is the first two words split at "=".
    EXPECT_FALSE(ini.OpenKey("Accounts\\Account", "Name=a=b\r\nKind=y", true));
    EXPECT_EQ(ini.ReadString("Name", ""), "a");
    // "Name=a=b" is cut at each "=" into Name, a and b; the first two words are used. The second
    // line of the conditions adds no value to the new key.
    EXPECT_EQ(ini.SectionCount(), 1);
    // Relative to the key current at the call.
    EXPECT_FALSE(ini.OpenKey("\\Sub", "Kind=x", true));
    EXPECT_EQ(ini.GetKeyNode()->GetPath(), "Root\\Accounts\\Account\\Sub");
    EXPECT_TRUE(ini.OpenKey("Accounts\\Account", "Name=a", false));
    EXPECT_TRUE(ini.OpenKey("\\Sub", "Kind=x", true));
    EXPECT_FALSE(ini.OpenKey("Accounts:", "Name=x", true));  // no name to create
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
}

TEST_F(Store, MoveKeySwapsTheNames) {
    TXMLIni ini(Path());
    ini.OpenKey("A\\Old", true);
    ini.WriteString("v", "kept");
    ini.OpenKey("A\\Old\\Child", true);
    ini.OpenKey("B\\New", true);
    ini.WriteString("w", "dropped");
    // The content of A\Old stays below A and takes the name New. The returned key stands at A\Old
    // and holds neither the value w nor any child, and B loses its key. What was stored under the
    // target path is therefore dropped.
    const IXMLNodePtr moved = ini.MoveKey("A\\Old", "B\\New");
    EXPECT_EQ(moved->GetPath(), "Root\\A\\Old");
    EXPECT_EQ(moved->Count(), 0);
    EXPECT_EQ(moved->GetValues("w"), "");
    ASSERT_TRUE(ini.OpenKey("A\\New", false));
    EXPECT_EQ(ini.ReadString("v", ""), "kept");
    EXPECT_TRUE(ini.FindKey("A\\New\\Child"));
    EXPECT_EQ(ini.GetRoot()->GetNode(1)->Count(), 0);  // B is empty now

    EXPECT_THROW(ini.MoveKey("A\\New\\Child", "A"), platform::Exception);  // would free the old key
    EXPECT_THROW(ini.MoveKey("A\\New", "A\\New"), platform::Exception);
    // The refused moves must leave the tree as it was.
    EXPECT_TRUE(ini.FindKey("A\\New\\Child"));
}

TEST_F(Store, BookmarksAndSections) {
    TXMLIni ini(Path());
    ini.OpenKey("Options", true);
    const int32_t mark = ini.GetBookmark();
    ini.OpenKey("\\Nested", true);
    ini.WriteString("x", "1");
    const int32_t nested = ini.GetBookmark();
    // A bookmark restores the current key without a path, so it works after any number of other
    // keys were opened.
    ini.SetBookmark(mark);
    EXPECT_EQ(ini.GetKeyNode()->GetName(), "Options");
    ini.SetBookmark(nested);
    // Deletes the current key itself, so afterwards there is none. SectionClear further down keeps
    // the key and removes its values and the keys below it.
    ini.SectionDelete();
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    ini.SetBookmark(nested);  // its key is gone
    EXPECT_EQ(ini.GetKeyNode(), nullptr);
    ini.SetBookmark(mark);
    EXPECT_EQ(ini.GetKeyNode()->Count(), 0);
    ini.WriteString("a", "1");
    ini.OpenKey("\\Sub", true);
    ini.SetBookmark(mark);
    ini.SectionClear();
    EXPECT_EQ(ini.SectionCount(), 0);
    EXPECT_EQ(ini.GetKeyNode()->Count(), 0);
    EXPECT_TRUE(ini.Check());
}

TEST_F(Store, ViewsStreamsAndForeignTrees) {
    auto first = std::make_shared<TXMLIni>(Path());
    first->OpenKey("Shared", true);
    // A store built on another one shares its tree and starts on the same current key, so the
    // write below lands in Shared without an OpenKey call.
    auto view = std::make_unique<TXMLIni>(IXMLIniPtr(first));
    EXPECT_EQ(view->GetFileName(), Path());
    view->WriteString("v", "from view");
    first.reset();  // the view keeps the tree alive
    EXPECT_EQ(view->ReadString("v", ""), "from view");
    EXPECT_TRUE(view->Flush());
    EXPECT_TRUE(ReadFile(Path()).contains("<Shared v=\"from view\" />"));

    platform::TMemoryStream stream;
    const QByteArray text = "<A x=\"1\"/>";
    stream.Write(text.constData(), text.size());
    // Writing left the position at the end; the store has to start reading from the beginning.
    stream.SetPosition(0);
    TXMLIni onStream(stream);
    ASSERT_TRUE(onStream.OpenKey("a", false));
    EXPECT_EQ(onStream.ReadInteger("x", 0), 1);
    // Rewinds and empties the stream so that afterwards it holds only what Flush wrote.
    stream.SetPosition(0);
    stream.SetSize(0);
    EXPECT_TRUE(onStream.Flush());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stream.Memory()), stream.GetSize()),
              "<?xml version=\"1.0\"?>\r\n<!-- created by Fernquill XML package -->\r\n  <A x=\"1\" />\r\n");

    TxmlNode tree;
    tree.Add("Top");
    // Works directly on a tree that the caller owns. Such a store starts without a current key
    // and, having no target, cannot flush, but the keys it makes appear in the caller's tree.
    TXMLIni onNode(&tree);
    EXPECT_EQ(onNode.GetKeyNode(), nullptr);
    EXPECT_FALSE(onNode.Flush());  // neither file nor stream
    ASSERT_TRUE(onNode.OpenKey("top\\Made", true));
    EXPECT_EQ(tree.GetNode("Top\\Made", false)->Valid(), true);
    // From here on paths without a leading "\" start at Made. GetPath still begins at the top of
    // the tree, whose node has no name, hence the leading "\" in the result.
    onNode.SetRoot(onNode.GetKeyNode());
    EXPECT_TRUE(onNode.OpenKey("Below", true));
    EXPECT_EQ(onNode.GetKeyNode()->GetPath(), "\\Top\\Made\\Below");
    onNode.SetKeyNode(nullptr);
    EXPECT_EQ(onNode.GetCurrent(), nullptr);
}

// ---- The settings file on disk ----------------------------------------------------------------

TEST_F(Store, ReloadDoesNotReadTheFileAgain) {
    TXMLIni ini(Path());
    ini.OpenKey("K", true);
    ini.WriteString("v", "mine");
    ASSERT_TRUE(ini.Flush());
    WriteFile(Path(), "<K v=\"theirs\"/>");
    // The tree in memory wins over the file: the foreign content is overwritten, not read.
    ini.Reload();  // flushes
    ASSERT_TRUE(ini.OpenKey("K", false));
    EXPECT_EQ(ini.ReadString("v", ""), "mine");
    EXPECT_TRUE(ReadFile(Path()).contains("v=\"mine\""));

    ini.SetReadOnly(true);
    // Read-only stops the flush but not the change in memory. That change reaches the old file
    // later, when SetFileName flushes it after read-only has been lifted.
    ini.WriteString("v", "changed");
    EXPECT_FALSE(ini.Flush());
    EXPECT_TRUE(ReadFile(Path()).contains("v=\"mine\""));

    ini.SetReadOnly(false);
    ini.SetFileName(Path("other.xml"));  // flushes the old file, then starts on the new one
    EXPECT_TRUE(ReadFile(Path()).contains("v=\"changed\""));
    EXPECT_FALSE(ini.OpenKey("K", false));
}

TEST_F(Store, FlushCreatesMissingFoldersPrivately) {
    const QString name = dir.filePath("a/b/desktop.xml");
    TXMLIni ini(name);
    ini.OpenKey("K", true);
    ini.WriteString("v", "1");
    ASSERT_TRUE(ini.Flush());
    EXPECT_EQ(ModeOf(dir.filePath("a")), 0700u);
    EXPECT_EQ(ModeOf(dir.filePath("a/b")), 0700u);
    EXPECT_EQ(ModeOf(name), 0600u);
    // The only entry may be the settings file; a leftover temporary file would show here.
    EXPECT_EQ(QDir(dir.filePath("a/b")).entryList(QDir::Files), QStringList{"desktop.xml"});  // no temporary left
}

TEST_F(Store, AFailedWriteIsReportedAndKeepsTheOldFile) {
    {
        TXMLIni ini(Path());
        ini.OpenKey("K", true);
        ini.WriteString("v", "old");
        ASSERT_TRUE(ini.Flush());
    }
    const QByteArray old = ReadFile(Path());

    // A folder that cannot hold the file: the name of a plain file.
    WriteFile(Path("plain"), "x");
    {
        WarningLog log;
        // "plain" is a file, so no folder of that name can be made. Flush has to return false and
        // name the path in a warning, not throw.
        TXMLIni ini(Path("plain/desktop.xml"));
        ini.OpenKey("K", true);
        EXPECT_FALSE(ini.Flush());
        EXPECT_TRUE(log.Text().contains("plain")) << log.Text().toStdString();
    }

    // A full disk, simulated with a file size limit in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default a write beyond the limit kills the process with this signal. Ignoring it
        // makes the write fail with an error instead, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        TXMLIni ini(Path());
        ini.OpenKey("K", true);
        // 4096 characters cannot fit into the limit of 64 bytes, so the write must fail.
        ini.WriteString("v", QString(4096, u'n'));
        // _exit skips destructors and exit handlers. A normal exit could remove the folder that
        // the parent still uses. The code is 0 when Flush reported the failure.
        _exit(ini.Flush() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "Flush reported success on a full disk";
    EXPECT_EQ(ReadFile(Path()), old);
    // The failed writer must also have removed its temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"desktop.xml", "plain"}));

    if (geteuid() != 0) {  // permissions do not stop the superuser
        // Without write permission on the folder no new file can be created next to the old one.
        // The permission is given back afterwards so that the folder can be removed.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
        TXMLIni ini(Path());
        ini.OpenKey("K", true);
        ini.WriteString("v", "new");
        EXPECT_FALSE(ini.Flush());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        EXPECT_EQ(ReadFile(Path()), old);
    }
}

TEST_F(Store, AKilledFlushLeavesTheOldOrTheNewFile) {
    // A large store, so that the write takes a while.
    auto fill = [](IXMLIni& ini, const QString& tag) {
        for (int k = 0; k < 300; ++k) {
            ini.OpenKey(QStringLiteral("Key%1").arg(k), true);
            for (int v = 0; v < 20; ++v) ini.WriteString(QStringLiteral("v%1").arg(v), tag + QString(40, u'x'));
        }
    };
    // Both contents have the same keys and differ in the values, so any mixture or cut of the two
    // differs from both.
    QByteArray versions[2];
    for (int i = 0; i < 2; ++i) {
        TXMLIni ini(Path());
        fill(ini, QString::number(i));
        ASSERT_TRUE(ini.Flush());
        versions[i] = ReadFile(Path());
    }
    // The fixed seed gives the same sequence of delays on every run, though the moment at which
    // the child is hit still depends on the machine.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TXMLIni ini(Path());
            // Alternates between the two contents until the parent kills it, so the child never
            // gets past this loop.
            for (int i = 0;; ++i) {
                fill(ini, QString::number(i % 2));
                ini.Flush();
            }
        }
        // Waits between 1 and 60 ms, to hit the child in different stages of loading, filling and
        // writing.
        usleep(std::uniform_int_distribution<useconds_t>(1000, 60000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const QByteArray now = ReadFile(Path());
        ASSERT_TRUE(now == versions[0] || now == versions[1]) << "round " << round << ": " << now.size() << " bytes";
    }
    // Temporary files of killed writers may stay behind, but never under the settings file's name.
    for (const QString& entry : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_TRUE(entry == "desktop.xml" || entry.startsWith("desktop.xml.")) << entry.toStdString();
}

TEST_F(Store, ADamagedFileIsKeptBeforeItIsReplaced) {
    const QByteArray whole = ReadFile(Golden("settings.xml"));
    const QByteArray damaged[] = {
        whole.left(whole.indexOf("<Facebook>") + 5),  // cut inside a tag
        whole.left(whole.size() / 2),                   // cut inside a value
        QByteArray(512, '\0'),                          // what a crash may leave
        whole.left(whole.indexOf("<Services>")) + "<!---->" + whole.mid(whole.indexOf("<Services>")),
    };
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.left(40).toStdString());
        // Each case needs an empty folder, because a copy left by the last case would give the new
        // one another name and raise the file count.
        for (const QString& entry : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(entry));
        WriteFile(Path(), text);
        // Must exist before the store, as the warning comes while the constructor reads the file.
        WarningLog log;
        TXMLIni ini(Path());
        EXPECT_TRUE(log.Text().contains("damaged")) << log.Text().toStdString();
        ini.OpenKey("Desktop\\New", true);
        ini.WriteString("v", "1");
        ASSERT_TRUE(ini.Flush());
        // The copy holds the damaged bytes unchanged, so nothing that could not be parsed is lost
        // when the flush replaces the file.
        EXPECT_EQ(ReadFile(Path("desktop.xml.damaged")), text);
        EXPECT_TRUE(ReadFile(Path()).contains("<New v=\"1\" />"));
        ASSERT_TRUE(ini.Flush());  // kept once only
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // An earlier copy is never overwritten.
    WriteFile(Path(), "<A><B");
    // The folder still has the copy from the last round of the loop, so the new one gets the
    // suffix "-2".
    TXMLIni again(Path());
    ASSERT_TRUE(again.Flush());
    EXPECT_EQ(ReadFile(Path("desktop.xml.damaged-2")), "<A><B");
    EXPECT_EQ(ReadFile(Path("desktop.xml.damaged")), damaged[3]);

    // What was read before the damage is still there.
    WriteFile(Path(), whole.left(whole.indexOf("<Services>") + 12));
    TXMLIni partial(Path());
    ASSERT_TRUE(partial.OpenKey("Desktop\\browse", false));
    EXPECT_EQ(partial.ReadInteger("ThumbnailSize", 0), -256);
}

TEST_F(Store, OnlyFilesThatAreNotWholeDocumentsAreCopied) {
    const struct {
        QByteArray text;
        // A file counts as whole if it is empty, has proper content, or has the store's header
        // with nothing after it. A declaration alone fits none of these.
        bool copied;
    } cases[] = {
        {"", false},
        {ReadFile(Golden("comments.xml")), false},
        {"<?xml version=\"1.0\"?>\r\n<!-- created by Fernquill XML package -->\r\n", false},  // an empty store
        {"<?xml version=\"1.0\"?>\r\n", true},  // never written by the store: kept to be safe
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QFile::remove(Path());
        // A copy from an earlier case would make the check below true for the wrong reason.
        QFile::remove(Path("desktop.xml.damaged"));
        WriteFile(Path(), c.text);
        TXMLIni ini(Path());
        ASSERT_TRUE(ini.Flush());
        EXPECT_EQ(QFile::exists(Path("desktop.xml.damaged")), c.copied);
    }
}

TEST_F(Store, AnUnreadableFileIsKeptToo) {
    // Run as an ordinary user: the superuser reads every file.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process may no longer change it. Each
        // failing step has its own exit code, which the parent's last check then shows.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const QByteArray secret = "<A v=\"secret\"/>";
        {
            QFile f(Path());
            if (!f.open(QIODevice::WriteOnly)) _exit(11);
            f.write(secret);
        }
        if (::chmod(QFile::encodeName(Path()).constData(), 0) != 0) _exit(12);
        TXMLIni ini(Path());
        if (ini.OpenKey("A", false)) _exit(13);  // nothing could be read
        // Flush must succeed although the old file cannot be read: the file has to end up under
        // the other name without its content passing through this process. Only then is its mode
        // opened up, to compare the bytes.
        if (!ini.Flush()) _exit(14);
        ::chmod(QFile::encodeName(Path("desktop.xml.damaged")).constData(), 0600);
        _exit(ReadFile(Path("desktop.xml.damaged")) == secret ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
