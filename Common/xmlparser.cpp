/*
 * Reads XML text into a tree of TxmlNode and writes such a tree back as text. The load calls end
 * in LoadFromBytes, which sets fData and fPos and runs Parse; Parse pulls tokens from NextToken,
 * whose helpers all move the shared position fPos forward. Reading is lenient: Parse keeps what it
 * has built and describes the damage it notices in fDamage. For writing, WriteLines goes down the
 * tree and collects lines, which SaveToBytes joins into one text and SaveToStrings appends to a
 * list. The node that a load or save is called on acts as a container: its children are the
 * top-level elements, and its own tag is not written.
 */
#include "Common/xmlparser.h"

#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>

#include "platform/rtl/atomicfile.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace common {

// HeaderLines writes this text and WriteLines recognises it by comparison. After a change, files
// holding the former text would keep that comment next to the new one.
const char kDefaultComment[] = "created by Fernquill XML package";

namespace {

// Blanks inside tags and between attributes.
bool IsBlank(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Bytes that end a tag name.
bool IsNameSeparator(char c) { return IsBlank(c) || c == '/' || c == '>'; }

// Spaces alone count here, so a text with line breaks still reaches Parse as a token, and
// AllWhitespace decides about it there.
bool OnlyBlanks(const QByteArray& s) {
    for (char c : s) {
        if (c != ' ') return false;
    }
    return true;
}

bool AllWhitespace(const QByteArray& s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

std::string NativeName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// Reads the rest of the stream, at most `limit` bytes; `truncated` tells whether more was there.
QByteArray ReadAll(platform::TStream& stream, qsizetype limit, bool& truncated) {
    QByteArray data;
    truncated = false;
    char buffer[65536];
    for (;;) {
        const int64_t n = stream.Read(buffer, sizeof buffer);
        if (n <= 0) break;
        const qsizetype room = limit - data.size();
        // With a limit of 100, 90 bytes held and 20 read, 10 are kept and the rest is reported as
        // truncated. Input of exactly the limit is not truncated, since the next read returns
        // nothing.
        if (n > room) {
            data.append(buffer, room);
            truncated = true;
            break;
        }
        data.append(buffer, static_cast<qsizetype>(n));
    }
    return data;
}

} // namespace

// One step of the input. The default, xtNone with an empty value, means the end of the text; attr
// is set for xtTag alone.
struct TxmlParser::Token {
    TokenType type = TokenType::xtNone;
    QByteArray value;
    std::unique_ptr<TStrAttrHash> attr;
};

// With a Root given, the parser fills the caller's node and does not own it. Otherwise it makes
// its own, which LoadXMLFile takes over through TakeRoot.
TxmlParser::TxmlParser(TxmlNode* Root) {
    if (Root) {
        fRoot = Root;
    } else {
        fOwnedRoot = std::make_unique<TxmlNode>();
        fOwnedRoot->SetName(QByteArrayLiteral("Root"));
        fRoot = fOwnedRoot.get();
    }
}

TxmlParser::~TxmlParser() = default;

void TxmlParser::LoadFromStream(platform::TStream& Stream) {
    bool truncated = false;
    QByteArray data = ReadAll(Stream, kMaxInputSize, truncated);
    LoadFromBytes(data);
    // Must follow LoadFromBytes, which resets both fields. It also replaces what Parse reported,
    // since an element left open may merely come from the cut.
    if (truncated) {
        fTruncated = true;
        fDamage = QStringLiteral("the text is larger than %1 bytes").arg(kMaxInputSize);
    }
}

void TxmlParser::LoadFromFile(const QString& FileName) {
    const std::string name = NativeName(FileName);
    struct stat st;
    // An empty name, a missing file or something that is not a regular file returns before Parse,
    // so the tree stays as it was and is not emptied.
    if (FileName.isEmpty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    platform::TFileStream file(name, platform::TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TxmlParser::LoadFromBytes(const QByteArray& Data) {
    fData = Data;
    fPos = 0;
    fTruncated = false;
    fOpenComment = false;
    fDamage.clear();
    Parse();
    // Parse still needs fData for its final damage checks, so the bytes are released only now. The
    // tokens hold copies of their own.
    fData.clear();
}

void TxmlParser::SaveToFile(const QString& FileName) { fRoot->SaveToFile(FileName); }

void TxmlParser::SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++fPos;
}

// The next raw word: "<", "</", "/>", a lone ">" (left in place) or the text up to the next tag.
QByteArray TxmlParser::ReadWord() {
    if (AtEnd()) return {};
    const char c = Peek();
    if (c == '<') {
        ++fPos;
        if (Peek() == '/' && !AtEnd()) {
            ++fPos;
            return QByteArrayLiteral("</");
        }
        return QByteArrayLiteral("<");
    }
    if (c == '>') return QByteArrayLiteral(">");
    if (c == '/' && Peek(1) == '>') {
        fPos += 2;
        return QByteArrayLiteral("/>");
    }
    const qsizetype start = fPos;
    // The first byte has passed the tests above, so at least one byte is taken and the loop in
    // NextToken moves on.
    while (!AtEnd()) {
        const char b = Peek();
        if (b == '<' || b == '>' || (b == '/' && Peek(1) == '>')) break;
        ++fPos;
    }
    return fData.mid(start, fPos - start);
}

QByteArray TxmlParser::ReadName() {
    QByteArray name;
    while (!AtEnd() && !IsNameSeparator(Peek())) {
        name += fData[fPos++];
        // These names end without a separator: "<!--x" must give "!--" and leave "x" to
        // ReadComment, and "<?xml" gives "?" with "xml" left for ReadAttributes.
        if (name == "?" || name == "!--") break;
        if (name == "!" && Peek() != '-') break;
    }
    return name;
}

QByteArray TxmlParser::ReadValue() {
    const qsizetype start = fPos;
    if (Peek() == '"' && !AtEnd()) {
        ++fPos;
        QByteArray value;
        while (!AtEnd() && Peek() != '"') {
            const char c = fData[fPos++];
            // Each line break byte becomes one blank, so a CR LF pair inside quotes gives two.
            value += (c == '\r' || c == '\n') ? ' ' : c;
        }
        if (!AtEnd()) ++fPos;  // the closing quote
        return value;
    }
    while (!AtEnd()) {
        const char c = Peek();
        // A "/" ends an unquoted value only before ">": in a=x/y> the value is "x/y".
        if (IsBlank(c) || c == '>' || (c == '/' && Peek(1) == '>')) break;
        ++fPos;
    }
    return fData.mid(start, fPos - start);
}

// name=value pairs up to ">" (consumed) or "/>" (left for ReadWord). Words without "=" are dropped.
void TxmlParser::ReadAttributes(TStrAttrHash& Hash) {
    for (;;) {
        SkipBlanks();
        if (AtEnd()) return;
        const char c = Peek();
        if (c == '>') {
            ++fPos;
            return;
        }
        // NextToken then returns this "/>" as an end tag of its own, so a self-closed element
        // reaches Parse as two tokens, one that opens it and one that closes it.
        if (c == '/' && Peek(1) == '>') return;
        const qsizetype start = fPos;
        while (!AtEnd()) {
            const char b = Peek();
            if (IsBlank(b) || b == '>' || b == '=' || (b == '/' && Peek(1) == '>')) break;
            ++fPos;
        }
        const QByteArray name = fData.mid(start, fPos - start);
        SkipBlanks();
        if (AtEnd() || Peek() != '=') continue;
        ++fPos;
        SkipBlanks();
        const QByteArray value = ReadValue();
        // A value with no name before its "=" has been read past by now and is dropped.
        if (!name.isEmpty()) Hash.Add(name, QString::fromUtf8(value));
    }
}

// Everything up to "-->"; the bytes are taken as they come, so a text ending in "-" ("--->") is
// not closed there.
QByteArray TxmlParser::ReadComment() {
    QByteArray text;
    while (!AtEnd()) {
        const char c = fData[fPos++];
        if (c != '-') {
            text += c;
            continue;
        }
        if (Peek() == '-' && !AtEnd()) {
            ++fPos;
            if (Peek() == '>' && !AtEnd()) {
                ++fPos;
                return text;
            }
            // Both dashes are used up here. In "--->" the third dash is therefore followed by ">"
            // and not by another dash, and both stay in the text.
            text += "--";
            continue;
        }
        text += '-';
    }
    // The text ran out before "-->". What was read is still returned as a comment, and Parse
    // reports the damage from this flag.
    fOpenComment = true;
    return text;
}

TxmlParser::Token TxmlParser::NextToken() {
    while (!AtEnd()) {
        const QByteArray word = ReadWord();
        if (word == "<") {
            const QByteArray name = ReadName();
            if (name == "!--") return {TokenType::xtComment, ReadComment(), nullptr};
            if (name == "?" || name == "!" || name.contains('?')) {
                // Declarations give no token. In <?xml version="1.0" encoding="UTF-8"?> the words
                // "xml" and "?" have no "=" and are dropped, and the encoding value is noted in
                // fEncoding.
                TStrAttrHash declaration;
                ReadAttributes(declaration);
                if (const TAttrRec* encoding = declaration.GetAttr(QByteArrayLiteral("encoding")))
                    fEncoding = encoding->Value.toUtf8();
                continue;
            }
            Token token{TokenType::xtTag, name, std::make_unique<TStrAttrHash>()};
            // A "<" followed by a blank has no name. The token goes out with an empty value, which
            // makes Parse stop: in "a < b" the reading ends after the "<".
            if (!name.isEmpty()) ReadAttributes(*token.attr);
            return token;
        }
        if (word == "</") {
            Token token{TokenType::xtEndTag, ReadName(), nullptr};
            while (!AtEnd() && fData[fPos++] != '>') {
            }
            return token;
        }
        if (word == "/>") return {TokenType::xtEndTag, word, nullptr};
        if (word == ">") {
            // ReadWord leaves a lone ">" in place; without this step the loop would meet it for
            // ever.
            ++fPos;
            continue;
        }
        if (OnlyBlanks(word)) continue;
        return {TokenType::xtText, word, nullptr};
    }
    return {};
}

void TxmlParser::Parse() {
    fRoot->Clear();
    TxmlNode* current = fRoot;
    // Counts the levels from fRoot down to current, 0 at fRoot itself. Every change of current
    // below changes it too, or the kMaxDepth test would go wrong.
    int depth = 0;
    bool reachedEnd = false;
    for (;;) {
        Token token = NextToken();
        if (token.type == TokenType::xtNone) {
            reachedEnd = true;
            break;
        }
        // Tested after xtNone, whose value is empty as well. What ends the reading here is a "<"
        // or "</" without a name, or an empty comment.
        if (token.value.isEmpty()) {
            if (token.type == TokenType::xtComment)
                qWarning("XML text: an empty comment ends the reading at byte %lld", static_cast<long long>(fPos));
            break;
        }
        switch (token.type) {
            case TokenType::xtTag: {
                // The limit also bounds the recursion of WriteLines over a tree that was read.
                // Returning at once keeps this damage text from being replaced by the checks at
                // the end.
                if (depth >= kMaxDepth) {
                    fDamage = QStringLiteral("elements are nested deeper than %1").arg(kMaxDepth);
                    return;
                }
                TxmlNode* node = current->Add(token.value);
                // An element without attributes keeps no table from here; WriteLines picks " >" or
                // ">" by whether there is one.
                if (token.attr->Count() > 0) node->fAttr = std::move(token.attr);
                current = node;
                ++depth;
                break;
            }
            case TokenType::xtEndTag:
                // ReadName stops at "/", so a named end tag cannot have this value. At fRoot a
                // stray "/>" is ignored, since current must not climb above it.
                if (token.value == "/>") {
                    if (current != fRoot) {
                        current->SetValid(true);
                        current = current->Parent();
                        --depth;
                    }
                } else {
                    TxmlNode* match = current;
                    int matchDepth = depth;
                    // Finds the nearest open element of that name. For <a><b><c></a> it climbs
                    // from c at depth 3 to a at depth 1; a is marked closed, current becomes fRoot
                    // and depth 0, while b and c are passed without SetValid.
                    while (match != fRoot && !match->IsName(token.value)) {
                        match = match->Parent();
                        --matchDepth;
                    }
                    if (match != fRoot) {
                        match->SetValid(true);
                        current = match->Parent();
                        depth = matchDepth - 1;
                    } else {
                        current = fRoot;
                        depth = 0;
                    }
                }
                break;
            case TokenType::xtComment: {
                TxmlNode* comment = current->Add();
                comment->SetNodeType(TxmlNodeType::xnComment);
                comment->fValue = token.value;
                break;
            }
            case TokenType::xtText:
                // The line breaks and indentation after a child element are the layout the writer
                // puts there, not the element's text: they must not replace a value written before
                // the children (a key with both a text and sub-keys would lose its text).
                if (current->Count() > 0 && AllWhitespace(token.value)) break;
                // A later text replaces an earlier one: <a>x<b/>y</a> leaves "y".
                current->fValue = token.value;
                break;
            case TokenType::xtNone: break;
        }
    }
    // The first condition that holds gives the message. Input that is empty or all whitespace is
    // not reported as damage.
    if (!reachedEnd) fDamage = QStringLiteral("the reading stopped at byte %1 of %2").arg(fPos).arg(fData.size());
    else if (fOpenComment) fDamage = QStringLiteral("a comment runs to the end of the text");
    else if (current != fRoot) fDamage = QStringLiteral("element \"%1\" is not closed").arg(QString::fromUtf8(current->Name()));
    else if (fRoot->Count() == 0 && !AllWhitespace(fData)) fDamage = QStringLiteral("the text holds no element");
}

// The caller owns the result. For a file that cannot be found it is an empty node named "Root",
// not nullptr. The parser's damage text goes away with the parser.
std::unique_ptr<TxmlNode> LoadXMLFile(const QString& FileName) {
    TxmlParser parser;
    parser.LoadFromFile(FileName);
    return parser.TakeRoot();
}

// ---- Writer -----------------------------------------------------------------------------------

void TxmlNode::WriteLines(std::vector<QByteArray>& Lines, int Level, int Indent, unsigned Options) {
    const QByteArray value = GetValue();
    if (value == kDefaultComment) return;  // the default comment read back is not doubled
    const QByteArray indent(qsizetype(Level) * Indent, ' ');
    // SetValid marks an element whose end was read; wxoCloseInvalidTags writes the others as
    // closed too.
    const bool closed = fValid || (Options & wxoCloseInvalidTags);
    const bool hasChildren = !fNodes.empty();
    QByteArray line = indent + '<' + fName;
    if (fAttr) {
        for (int i = 0; i < fAttr->Count(); ++i) {
            const TAttrRec& rec = fAttr->GetItem(i);
            // Without the option an empty attribute is left out, so after saving and loading it is
            // absent rather than empty.
            if (rec.Value.isEmpty() && !(Options & wxoWriteEmptyAttributes)) continue;
            line += ' ' + rec.Name + "=\"" + XmlEncodeAttr(rec.Value.toUtf8()) + '"';
        }
    }
    if (hasChildren) {
        line += fAttr ? " >" : ">";
    } else if (!value.isEmpty()) {
        if (fNodeType == TxmlNodeType::xnComment) {
            // A text ending in "-" would run into the closing "-->" and leave the comment open
            // for the reader, swallowing what follows; a blank keeps it closed. A "--" inside
            // (a read comment's "&gt;" comes back as ">") could close it early: its dashes are
            // kept apart the same way.
            QByteArray text = value;
            while (text.contains("--")) text.replace("--", "- -");
            // Builds the line anew, without name or attributes. The replacing above repeats
            // because one pass can leave a pair: "---" becomes "- --" and then "- - -".
            line = indent + "<!--" + text + (text.endsWith('-') ? " -->" : "-->");
        } else {
            line += '>' + XmlEncode(value) + "</" + fName + '>';
        }
    } else {
        line += closed ? " />" : " >";
    }
    // Such a tag must not reach a file, because Parse stops at a tag without a name.
    if (TrimBytes(line) == "< />") return;  // a nameless node with nothing to write
    // The text goes before the children on the same line; when it is read back, the whitespace
    // rule in Parse keeps the layout after a child from replacing it.
    if (hasChildren && !value.isEmpty()) line += XmlEncode(value);
    // A zero-based index into Lines, header lines included: after two of them the first element
    // gets 2.
    fLineNumber = static_cast<int>(Lines.size());
    Lines.push_back(line);
    for (TxmlNode* child : fNodes) child->WriteLines(Lines, Level + 1, Indent, Options);
    if (hasChildren && closed) Lines.push_back(indent + "</" + fName + '>');
}

namespace {
std::vector<QByteArray> HeaderLines(const QByteArray& encoding, unsigned options) {
    std::vector<QByteArray> lines;
    if (options & wxoWriteXMLHeader) {
        QByteArray header = "<?xml version=\"1.0\"";
        if (!encoding.isEmpty()) header += " encoding=\"" + encoding + '"';
        lines.push_back(header + "?>");
    }
    // Read back, this becomes a comment whose trimmed value equals kDefaultComment, which
    // WriteLines then skips.
    if (options & wxoUseDefComment) lines.push_back(QByteArray("<!-- ") + kDefaultComment + " -->");
    return lines;
}
} // namespace

QByteArray TxmlNode::SaveToBytes(const QByteArray& Encoding, unsigned Options) {
    std::vector<QByteArray> lines = HeaderLines(Encoding, Options);
    fLineNumber = 0;
    // Top-level elements start at level 1 with 2 blanks per level, so they are indented by 2 and
    // their children by 4.
    for (TxmlNode* child : fNodes) child->WriteLines(lines, 1, 2, Options);
    QByteArray text;
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text;
}

void TxmlNode::SaveToStream(platform::TStream& Stream, const QByteArray& Encoding, unsigned Options) {
    const QByteArray text = SaveToBytes(Encoding, Options);
    Stream.WriteBuffer(text.constData(), text.size());
}

void TxmlNode::SaveToFile(const QString& FileName, const QByteArray& Encoding) {
    const std::string name = NativeName(FileName);
    struct stat st;
    // An existing file keeps its permission bits, for example 0644; a new one gets 0600, readable
    // and writable by its owner alone.
    const unsigned mode = ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const QByteArray text = SaveToBytes(Encoding, kFileWriteOptions);
    platform::ReplaceFileAtomically(name, std::string_view(text.constData(), static_cast<size_t>(text.size())), mode);
}

void TxmlNode::SaveToStrings(QStringList& List, int Level, unsigned Options) {
    std::vector<QByteArray> lines = HeaderLines({}, Options);
    fLineNumber = 0;
    // Empty attributes are written here whatever the options say. Line numbers count from the
    // start of this call's lines, not from the start of List.
    for (TxmlNode* child : fNodes) child->WriteLines(lines, Level + 1, 4, Options | wxoWriteEmptyAttributes);
    for (const QByteArray& line : lines) List.append(QString::fromUtf8(line));
}

// The parser works directly on this node, so a successful load replaces its children, while a
// missing file leaves them alone.
void TxmlNode::LoadFromFile(const QString& FileName, const QByteArray& Encoding) {
    (void)Encoding;  // the text's own bytes are kept; no decoding by a named encoding
    TxmlParser parser(this);
    parser.LoadFromFile(FileName);
}

void TxmlNode::AddFile(const QString& FileName, const QByteArray& AttrName) {
    const std::unique_ptr<TxmlNode> root = LoadXMLFile(FileName);
    // The loaded tree is freed on return, so nothing in this node may point into it after Merge.
    Merge(root.get(), AttrName);
}

} // namespace common
