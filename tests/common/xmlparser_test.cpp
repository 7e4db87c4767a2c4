#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Common/xmlparser.h"
#include "platform/rtl/streams.h"

using namespace common;

namespace {

struct Parsed {
    std::unique_ptr<TxmlNode> root;
    bool damaged;
    QByteArray encoding;
};

Parsed Parse(const QByteArray& text) {
    TxmlParser parser;
    parser.LoadFromBytes(text);
    return {parser.TakeRoot(), parser.Damaged(), parser.Encoding()};
}

// The tree as one line: name(attr=value,...){value}[children] with comments as <!value>.
QByteArray Shape(const TxmlNode* node) {
    QByteArray out;
    for (const TxmlNode* child : *node) {
        if (child->NodeType() == TxmlNodeType::xnComment) {
            out += "<!" + child->GetValue() + "> ";
            continue;
        }
        out += child->Name();
        if (const TStrAttrHash* attrs = child->Attributes()) {
            out += '(';
            for (int i = 0; i < attrs->Count(); ++i)
                out += (i ? "," : "") + attrs->GetItem(i).Name + '=' + attrs->GetItem(i).Value.toUtf8();
            out += ')';
        }
        if (!child->GetValue().isEmpty()) out += '{' + child->GetValue() + '}';
        if (!child->Valid()) out += '~';  // not closed in the text
        if (child->Count()) out += '[' + Shape(child) + ']';
        out += ' ';
    }
    return out.trimmed();
}

TEST(XmlReader, BuildsTheTreeTheRulesGive) {
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {"<a x=\"1\" y=2><b/><c>text</c></a>", "a(x=1,y=2)[b c{text}]"},
        {"<a x=1/>", "a(x=1)"},
        {"<a x=a/b y=\"it's\">", "a(x=a/b,y=it's)~"},
        {"<a x=\"line\r\nbreak\" lone y = \"2\" >", "a(x=line  break,y=2)~"},
        {"<a>  </a>", "a"},                          // blank text is skipped
        {"<a>\r\n</a>", "a"},                        // a line break is raw text, trimmed when read
        {"<a>one<b/>two</a>", "a{two}[b]"},          // the last text wins
        {"<a><b></x><c/>", "a~[b~] c"},              // an end tag matching nothing returns to the root
        {"<a><b></A><c/>", "a[b~] c"},               // an end tag closes the nearest open element of its name
        {"/><a/>", "a"},                             // "/>" at the root keeps the root current
        {"<?xml version=\"1.0\"?><!DOCTYPE x><a/>", "a"},
        {"<a?b c=\"1\"><d/>", "d"},                  // "?" in a name makes a declaration
        {"<a><![CDATA[<b>]]></a>", "a{]]}"},         // CDATA skipped up to its first ">"
        {"<!-- note --><a/>", "<!note> a"},
        {"<!-- a --- b --><a/>", "<!a --- b> a"},
        {"<!--x--->y--><a/>", "<!x--->y> a"},        // text ending in "-": not closed there
        {"<a>&lt;&#65;&amp;</a>", "a{<A&}"},
        {"<a b=\"&quot;&amp;\"/>", "a(b=\"&)"},
        {"<a/><!----><b/>", "a"},                    // an empty comment ends the reading
        {"<a/></><b/>", "a"},                        // so does an end tag without name
        {"<a/>< b/>", "a"},                          // and an empty tag name
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.text);
        EXPECT_EQ(Shape(p.root.get()), QByteArray(c.shape)) << c.text;
    }
}

TEST(XmlReader, AnEmptyCommentIsLogged) {
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { messages << m; });
    const Parsed p = Parse("<a/><!----><b/>");
    qInstallMessageHandler(previous);
    EXPECT_TRUE(p.damaged);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("empty comment")) << messages[0].toStdString();
}

TEST(XmlReader, RecordsTheDeclaredEncoding) {
    EXPECT_EQ(Parse("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>").encoding, "windows-1252");
}

TEST(XmlReader, TellsWhetherTheTextWasAWholeDocument) {
    const struct {
        QByteArray text;
        bool damaged;
    } cases[] = {
        {"", false},
        {" \r\n", false},
        {"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a>\r\n  <b x=\"1\" />\r\n</a>\r\n", false},
        {"<a><b></x><c/>", false},      // forgiven: the reading ends back at the top
        {"<a>\r\n  <b x=\"1", true},    // cut inside a value
        {"<a/>\r\n<b", true},           // cut inside a tag
        {"<a/><!-- cut", true},         // a comment running to the end
        {"<a/><!----><b/>", true},      // reading stopped early
        {"plain text", true},           // nothing that holds an element
        {QByteArray(64, '\0'), true},   // what a crash may leave of a file
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text).damaged, c.damaged) << c.text.constData();
}

TEST(XmlReader, DeepNestingEndsTheReading) {
    QByteArray text;
    for (int i = 0; i < 100000; ++i) text += "<a>";
    const Parsed p = Parse(text);
    EXPECT_TRUE(p.damaged);
    int depth = 0;
    for (const TxmlNode* n = p.root.get(); n->Count(); n = n->GetNodes(0)) ++depth;
    EXPECT_EQ(depth, TxmlParser::kMaxDepth);
}

TEST(XmlReader, ParsesIntoTheCallersRoot) {
    TxmlNode root;
    root.SetName("Mine");
    root.Add("old");
    TxmlParser parser(&root);
    parser.LoadFromBytes("<new/>");
    EXPECT_EQ(Shape(&root), "new");
    EXPECT_EQ(root.Name(), "Mine");
    EXPECT_EQ(parser.TakeRoot(), nullptr);
}

TEST(XmlWriter, WritesTheFileLayout) {
    TxmlNode root;
    root.SetName("Root");
    TxmlNode* desktop = root.Add("Desktop");
    desktop->SetValid(true);
    TxmlNode* main = desktop->Add("Main");
    main->SetValues("Rect", "[1,2,3,4]");
    main->SetValues("Empty", "");
    main->SetValues("Text", " <\"&'> ");
    TxmlNode* open = desktop->Add("Open");  // not marked closed
    open->Add("Leaf")->SetValid(true);
    TxmlNode* list = desktop->Add("List");
    list->SetValid(true);
    list->WriteList({"a&b", ""}, 0);
    TxmlNode* comment = root.Add();
    comment->SetNodeType(TxmlNodeType::xnComment);
    comment->SetValue(" hand-written - ");
    root.Add();  // a nameless node with nothing to write
    TxmlNode* withValue = root.Add("Parent");
    withValue->SetValue("own");
    withValue->Add("Child")->SetValid(true);

    const QByteArray expected =
        "<?xml version=\"1.0\"?>\r\n"
        "<!-- created by Fernquill XML package -->\r\n"
        "  <Desktop>\r\n"
        "    <Main Rect=\"[1,2,3,4]\" Text=\"&#32;&lt;&quot;&amp;'&gt;&#32;\" />\r\n"
        "    <Open>\r\n"
        "      <Leaf />\r\n"
        "    </Open>\r\n"
        "    <List>\r\n"
        "      <Item>a&amp;b</Item>\r\n"
        "      <Item />\r\n"
        "    </List>\r\n"
        "  </Desktop>\r\n"
        "  <!--hand-written - -->\r\n"
        "  <Parent>own\r\n"
        "    <Child />\r\n"
        "  </Parent>\r\n";
    EXPECT_EQ(root.SaveToBytes({}, kFileWriteOptions), expected);
    EXPECT_EQ(main->LineNumber(), 3);

    // Without closing unclosed elements an open key keeps " >" and gets no end line.
    const QByteArray loose = root.SaveToBytes("utf-8", wxoWriteXMLHeader);
    EXPECT_TRUE(loose.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n  <Desktop>"));
    EXPECT_TRUE(loose.contains("    <Open>\r\n      <Leaf />\r\n    <List>"));

    QStringList strings;
    root.SaveToStrings(strings, 0, 0);
    // Every attribute, and open keys not closed unless asked to.
    EXPECT_EQ(strings[1].toStdString(), "        <Main Rect=\"[1,2,3,4]\" Empty=\"\" Text=\"&#32;&lt;&quot;&amp;'&gt;&#32;\" >");
}

TEST(XmlWriter, ReadingBackKeepsNamesTextsAndValues) {
    TxmlNode root;
    TxmlNode* key = root.Add("K\u00e9y");
    key->SetValues("v", "  padded  ");
    key->SetValues("q", "a\"b&c<d>e'f");
    key->SetValues("e", "");
    key->SetValues("u", "\u00fcber \u20ac");
    TxmlNode* text = key->Add("T");
    text->SetValue("x &amp; y");  // raw: decoded when prepared
    TxmlNode* comment = root.Add();
    comment->SetNodeType(TxmlNodeType::xnComment);
    comment->SetValue("c -");
    root.Add("After")->SetValid(true);

    const QByteArray text1 = root.SaveToBytes({}, kFileWriteOptions);
    const Parsed p = Parse(text1);
    EXPECT_FALSE(p.damaged);
    EXPECT_EQ(Shape(p.root.get()),
              QByteArray("<!created by Fernquill XML package> K\u00e9y(v=  padded  ,q=a\"b&c<d>e'f,u=\u00fcber \u20ac)[T{x & y}] <!c -> After"));
    EXPECT_FALSE(p.root->Find("K\u00e9y")->ValueExists("e"));
    // Writing what was read, and reading and writing that again, gives the same text: the values
    // keep their blanks, and the default comment is not doubled.
    const QByteArray text2 = p.root->SaveToBytes({}, kFileWriteOptions);
    EXPECT_EQ(text2.count("created by"), 1);
    EXPECT_EQ(Parse(text2).root->SaveToBytes({}, kFileWriteOptions).toStdString(), text2.toStdString());
}

TEST(XmlFiles, LoadSaveAndAdd) {
    QTemporaryDir dir;
    const QString name = dir.filePath("x.xml");
    TxmlNode root;
    root.Add("keep");
    root.LoadFromFile(dir.filePath("missing.xml"));
    EXPECT_EQ(root.Count(), 1);  // a missing file changes nothing

    root.GetNode("A\\B", true)->SetValues("Name", "b");
    root.SaveToFile(name);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(QFile::encodeName(name).constData(), 0640);
    root.SaveToFile(name);  // an existing file keeps its mode
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const std::unique_ptr<TxmlNode> loaded = LoadXMLFile(name);
    EXPECT_EQ(loaded->Name(), "Root");
    EXPECT_EQ(Shape(loaded.get()).toStdString(), "<!created by Fernquill XML package> keep A[B(Name=b)]");

    TxmlNode target;
    target.GetNode("A\\C", true);
    target.AddFile(name, "Name");
    EXPECT_EQ(Shape(&target).toStdString(), "A[C B(Name=b)] <!created by Fernquill XML package> keep");

    platform::TMemoryStream stream;
    target.SaveToStream(stream, {}, 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stream.Memory()), stream.GetSize()).toStdString(),
              "  <A>\r\n    <C />\r\n    <B Name=\"b\" />\r\n  </A>\r\n  <keep />\r\n");
}

} // namespace

// A comment whose text holds "--" (here "&gt;" read back as ">") is written so that it cannot end
// early: the written file reads back whole, with every element.
TEST(XmlWriter, ACommentWithDashesStaysOneComment) {
    for (const QByteArray& input : {QByteArray("<a/><!-- x --&gt; y --><b/>"), QByteArray("<a/><!----&gt;--><b/>")}) {
        SCOPED_TRACE(input.toStdString());
        TxmlParser parser;
        parser.LoadFromBytes(input);
        const std::unique_ptr<TxmlNode> root = parser.TakeRoot();
        const QByteArray written = root->SaveToBytes({}, kFileWriteOptions);
        TxmlParser again;
        again.LoadFromBytes(written);
        EXPECT_FALSE(again.Damaged()) << again.DamageReason().toStdString() << "\n" << written.toStdString();
        const std::unique_ptr<TxmlNode> back = again.TakeRoot();
        QByteArrayList elements;
        for (TxmlNode* child : *back)
            if (child->NodeType() != TxmlNodeType::xnComment) elements << child->Name();
        EXPECT_EQ(elements, (QByteArrayList{"a", "b"}));
    }
}
