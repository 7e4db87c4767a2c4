/*
 * Implements an in-memory XML element tree: text encoding and decoding, an ordered attribute
 * table, and nodes that own their children. A node's parent pointer and its entry in the parent's
 * child list must always agree, so creation, moving and deletion update both together, and
 * deleting a node deletes its whole subtree. Values and attributes may be held as raw source text
 * until the first read, when Prepare decodes them once; the typed readers and writers all go
 * through that step. Lookups return plain pointers into the tree, which stay usable only while the
 * node lives. Copying duplicates nodes, while merging moves them from one tree to the other.
 */
#include "Common/xmlnode.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "Common/wordutils.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"

namespace common {

namespace {

bool IsAscii(const QByteArray& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Folds only A to Z, so the bytes of a multi-byte UTF-8 character pass through unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

const TCharSet kListDelims(",;");

// Reads an integer the way the runtime's lenient conversion does: leading blanks, a sign, decimal
// or hexadecimal after "$", "x", "X" or "0x"; reading stops at the first byte that does not fit and
// keeps the value of the digits before it (so an empty text is 0). Saturates instead of overflowing.
int64_t LenientInt(const QByteArray& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    constexpr int64_t kLimit = int64_t(1) << 40;  // far beyond any character code
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') digit = AsciiLower(c) - 'a' + 10;
        else break;
        // Capping after each digit keeps the next product below 2^45, so a text of any length
        // cannot overflow the 64-bit value.
        value = std::min(value * base + digit, kLimit);
    }
    return negative ? -value : value;
}

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// Attribute value as the node keeps it once prepared: trimmed, then entity-decoded.
QString PrepareAttrValue(const QString& raw) {
    // Trimming comes before decoding so that blanks written as references survive: "&#32;a" has
    // nothing to trim and becomes " a".
    return QString::fromUtf8(XmlDecode(Utf8(TrimBlanks(raw))));
}

// A snapshot of node pointers taken when the list was built: it does not own the nodes, does not
// follow later changes to the tree, and must not be used for nodes deleted since. An index out of
// range gives nullptr rather than an exception.
class TxmlNodeList final : public IxmlNodeList {
public:
    explicit TxmlNodeList(std::vector<TxmlNode*> list) : fList(std::move(list)) {}
    TxmlNode* GetNode(int Index) const override {
        return Index >= 0 && Index < Count() ? fList[static_cast<size_t>(Index)] : nullptr;
    }
    int Count() const override { return static_cast<int>(fList.size()); }
    std::vector<TxmlNode*>::const_iterator begin() const override { return fList.begin(); }
    std::vector<TxmlNode*>::const_iterator end() const override { return fList.end(); }

private:
    std::vector<TxmlNode*> fList;
};

// Collects in document order, a parent before its descendants. The children of a matching node are
// searched as well, so nested matches all appear.
void CollectNamed(const TxmlNode* node, const QByteArray& name, bool recurse, std::vector<TxmlNode*>& out) {
    for (TxmlNode* child : *node) {
        if (child->IsName(name)) out.push_back(child);
        if (recurse) CollectNamed(child, name, true, out);
    }
}

} // namespace

// ---- Texts ----------------------------------------------------------------------------------

namespace {
// The apostrophe needs no entity because AttrText puts attribute values between double quotes.
void AppendEncoded(QByteArray& out, char c) {
    switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
    }
}
} // namespace

QByteArray XmlEncode(const QByteArray& S) {
    QByteArray out;
    out.reserve(S.size());
    for (char c : S) AppendEncoded(out, c);
    return out;
}

// Besides the markup characters, this encodes what a reader would trim or normalize away: control
// characters, and blanks at either end. A blank, "a", a tab and "b" become "&#32;a&#9;b", while
// inner blanks stay as they are. In a text of blanks only, first and last meet at the end and
// every blank is encoded.
QByteArray XmlEncodeAttr(const QByteArray& S) {
    qsizetype first = 0;
    while (first < S.size() && S[first] == ' ') ++first;
    qsizetype last = S.size();
    while (last > first && S[last - 1] == ' ') --last;
    QByteArray out;
    out.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 32 || (c == ' ' && (i < first || i >= last))) out += "&#" + QByteArray::number(c) + ';';
        else AppendEncoded(out, char(c));
    }
    return out;
}

// Decodes in a single pass and does not look at its own output again, so "&amp;lt;" gives "&lt;"
// and not "<". "&nbsp;" becomes an ordinary blank.
QByteArray XmlDecode(const QByteArray& S) {
    if (!S.contains('&')) return S;
    static const struct {
        const char* entity;
        char replacement;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
    QByteArray out;
    out.reserve(S.size());
    const qsizetype len = S.size();
    qsizetype i = 0;
    while (i < len) {
        if (S[i] != '&') {
            out += S[i++];
            continue;
        }
        bool done = false;
        for (const auto& named : kNamed) {
            const QByteArrayView entity(named.entity);
            if (QByteArrayView(S).sliced(i).startsWith(entity)) {
                out += named.replacement;
                i += entity.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (i + 1 < len && S[i + 1] == '#') {
            const qsizetype semicolon = S.indexOf(';', i + 2);
            if (semicolon >= 0) {
                // The text between "&#" and ";" keeps its "x", which selects the base: both "65"
                // and "x41" give 65, the letter A.
                const int64_t code = LenientInt(S.mid(i + 2, semicolon - i - 2));
                // The output is UTF-8, where one byte can stand only for codes below 128. A larger
                // code such as "&#233;" falls through and stays in the text as written.
                if (code < 128) {
                    out += static_cast<char>(code & 0xFF);
                    i = semicolon + 1;
                    continue;
                }
            } else {
                // With no ";" left in the text, no named entity can follow either, so the rest is
                // copied in one go.
                out += S.mid(i);  // an unterminated reference stays as written
                break;
            }
        }
        // Any other "&" is copied together with the byte after it.
        out += S[i++];
        if (i < len) out += S[i++];
    }
    return out;
}

// Cuts every byte up to 32 at both ends, so tabs and line breaks go as well as blanks. The
// unsigned cast matters: as signed chars, the bytes of non-ASCII UTF-8 characters would be
// negative and be cut too.
QByteArray TrimBytes(const QByteArray& S) {
    qsizetype first = 0;
    while (first < S.size() && static_cast<unsigned char>(S[first]) <= 32) ++first;
    qsizetype last = S.size();
    while (last > first && static_cast<unsigned char>(S[last - 1]) <= 32) --last;
    return first == 0 && last == S.size() ? S : S.mid(first, last - first);
}

// Pure ASCII names take the cheap byte comparison. As soon as one name holds other characters,
// both are decoded and compared with Unicode case folding, so names differing only in the case of
// an accented letter are still equal.
bool SameName(const QByteArray& A, const QByteArray& B) {
    if (IsAscii(A) && IsAscii(B)) return SameTextAscii(A, B);
    return QString::compare(QString::fromUtf8(A), QString::fromUtf8(B), Qt::CaseInsensitive) == 0;
}

bool SameTextAscii(const QByteArray& A, const QByteArray& B) {
    // ASCII folding never changes the length, so texts of different size cannot match.
    if (A.size() != B.size()) return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (AsciiLower(A[i]) != AsciiLower(B[i])) return false;
    }
    return true;
}

bool SameTextAscii(const QString& A, const QString& B) { return TextEquals(A, B); }

// Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c". A line without "="
// is all name, with an empty value.
TNameValue SplitNameValue(const QString& Line) {
    const qsizetype eq = Line.indexOf(u'=');
    if (eq < 0) return {Utf8(Line), QString()};
    return {Utf8(Line.left(eq)), Line.mid(eq + 1)};
}

QString StripAmpersands(const QString& S) {
    QString out = S;
    out.remove(u'&');
    return out;
}

// ---- Attribute table --------------------------------------------------------------------------

void TStrAttrHash::Add(const QByteArray& AKey, const QString& AValue) { fList.push_back({AKey, AValue}); }

// An existing entry keeps its position and the spelling of its name; only the value changes. A new
// name goes to the end, which preserves the order of first writing.
void TStrAttrHash::Put(const QByteArray& AKey, const QString& AValue) {
    if (TAttrRec* rec = GetAttr(AKey)) rec->Value = AValue;
    else Add(AKey, AValue);
}

// An absent name and an empty value look alike to a caller testing for emptiness; GetAttr tells
// them apart by returning nullptr.
QString TStrAttrHash::Get(const QByteArray& AKey) const {
    const TAttrRec* rec = GetAttr(AKey);
    return rec ? rec->Value : QString();
}

TAttrRec* TStrAttrHash::GetAttr(const QByteArray& AKey) {
    return const_cast<TAttrRec*>(std::as_const(*this).GetAttr(AKey));
}

// A linear search in insertion order, so when Add has stored the same name twice the first entry
// wins. The pointer is valid only until the table gains or loses an entry.
const TAttrRec* TStrAttrHash::GetAttr(const QByteArray& AKey) const {
    for (const TAttrRec& rec : fList) {
        if (SameName(rec.Name, AKey)) return &rec;
    }
    return nullptr;
}

TAttrRec& TStrAttrHash::GetItem(int Index) { return const_cast<TAttrRec&>(std::as_const(*this).GetItem(Index)); }

const TAttrRec& TStrAttrHash::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) throw platform::EListError::IndexOutOfBounds(Index);
    return fList[static_cast<size_t>(Index)];
}

// Later entries move down by one, so a loop that erases while counting upwards must not advance
// after an erase.
void TStrAttrHash::Erase(int Index) {
    if (Index < 0 || Index >= Count()) throw platform::EListError::IndexOutOfBounds(Index);
    fList.erase(fList.begin() + Index);
}

// ---- Node: structure --------------------------------------------------------------------------

TxmlNode::TxmlNode(TxmlNode* Parent) : fParent(Parent), fValid(Parent == nullptr) {
    // Construction with a parent already links the node as the last child; callers must not add it
    // to the list again.
    if (Parent) Parent->fNodes.push_back(this);
}

TxmlNode::~TxmlNode() {
    // Unlinking keeps the parent's list free of a dangling entry when a child is deleted directly.
    Unlink();
    for (TxmlNode* child : fNodes) {
        // Clearing the parent first makes the child's own Unlink return at once. Otherwise each
        // child would erase itself from fNodes while this loop is walking it.
        child->fParent = nullptr;
        delete child;
    }
}

// Detaches without deleting, so ownership passes to the caller. The erase relies on a node with a
// parent being present in that parent's list.
void TxmlNode::Unlink() {
    if (!fParent) return;
    auto& siblings = fParent->fNodes;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    fParent = nullptr;
}

// A negative index raises, but one past the end gives nullptr; GetNextSibling depends on this for
// the last child.
TxmlNode* TxmlNode::GetNodes(int Index) const {
    if (Index < 0) throw platform::EListError::IndexOutOfBounds(Index);
    return Index < Count() ? fNodes[static_cast<size_t>(Index)] : nullptr;
}

void TxmlNode::Clear() {
    std::vector<TxmlNode*> children;
    // The list is emptied before the children are destroyed, so the node never shows entries that
    // are already deleted. Each child's parent must then be cleared, because Unlink would look for
    // the child in the emptied list.
    children.swap(fNodes);
    for (TxmlNode* child : children) {
        child->fParent = nullptr;
        delete child;
    }
}

TxmlNode* TxmlNode::Add() {
    auto* node = new TxmlNode(this);
    node->fValid = true;
    return node;
}

// Unlike the nameless Add, this leaves fValid false as the constructor set it; WriteList and
// GetNode set it themselves afterwards.
TxmlNode* TxmlNode::Add(const QByteArray& Name) {
    auto* node = new TxmlNode(this);
    node->fName = Name;
    return node;
}

// Takes over ownership of Node, removing it from any former parent. A node that is already a child
// here keeps its position, and an ancestor of this node is refused with an exception.
TxmlNode* TxmlNode::Add(TxmlNode* Node) {
    Node->SetParent(this);
    return Node;
}

TxmlNode* TxmlNode::Insert(int Index) {
    // An index equal to Count is allowed and appends.
    if (Index < 0 || Index > Count()) throw platform::EListError::IndexOutOfBounds(Index);
    // Created without a parent because the constructor would link it at the end; the flag and the
    // parent are then set by hand to match a node built as a child.
    auto* node = new TxmlNode();
    node->fValid = false;
    node->fParent = this;
    fNodes.insert(fNodes.begin() + Index, node);
    return node;
}

void TxmlNode::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw platform::EListError::IndexOutOfBounds(Index);
    // The destructor unlinks the node, so fNodes needs no separate erase here.
    delete fNodes[static_cast<size_t>(Index)];
}

void TxmlNode::Delete(TxmlNode* Node) {
    // A null pointer or a node that is not a direct child is ignored.
    if (Node && Node->fParent == this) delete Node;
}

void TxmlNode::Delete(const QByteArray& Name) { delete Find(Name); }

// Neither this node nor any pointer into its subtree may be used after the call.
void TxmlNode::Remove() { delete this; }

// iTo is the final position, counted after the node has been taken out. With children A, B, C,
// Move(0, 2) leaves B, C and inserts A at 2, giving B, C, A.
void TxmlNode::Move(int iFrom, int iTo) {
    if (iFrom < 0 || iFrom >= Count()) throw platform::EListError::IndexOutOfBounds(iFrom);
    if (iTo < 0 || iTo >= Count()) throw platform::EListError::IndexOutOfBounds(iTo);
    TxmlNode* node = fNodes[static_cast<size_t>(iFrom)];
    fNodes.erase(fNodes.begin() + iFrom);
    fNodes.insert(fNodes.begin() + iTo, node);
}

void TxmlNode::SetParent(TxmlNode* Value) {
    // Setting the same parent again keeps the node's place among its siblings instead of moving it
    // to the end.
    if (Value == fParent) return;
    // A node moved below itself would leave the tree: refuse rather than lose the subtree.
    for (TxmlNode* p = Value; p; p = p->fParent) {
        if (p == this) throw platform::Exception("Cannot move a node below itself");
    }
    // Reached only after the ancestor check, so a refused move leaves the tree untouched. With a
    // null Value the node ends up detached and the caller must delete it.
    Unlink();
    fParent = Value;
    if (Value) Value->fNodes.push_back(this);
}

int TxmlNode::ChildPosition(const TxmlNode* Child) const {
    const auto it = std::find(fNodes.begin(), fNodes.end(), Child);
    return it == fNodes.end() ? -1 : static_cast<int>(it - fNodes.begin());
}

TxmlNode* TxmlNode::GetNextSibling() const {
    if (!fParent) return nullptr;
    const int i = fParent->ChildPosition(this);
    return fParent->GetNodes(i + 1);
}

TxmlNode* TxmlNode::GetPrevSibling() const {
    if (!fParent) return nullptr;
    const int i = fParent->ChildPosition(this);
    return i > 0 ? fParent->fNodes[static_cast<size_t>(i - 1)] : nullptr;
}

// Gives -1 without a parent. With bSameName only earlier siblings of the same name count: among
// Item, Key, Item the last has index 1, and 2 without the flag.
int TxmlNode::Index(bool bSameName) const {
    if (!fParent) return -1;
    if (!bSameName) return fParent->ChildPosition(this);
    int count = 0;
    for (const TxmlNode* sibling : fParent->fNodes) {
        if (sibling == this) break;
        if (SameTextAscii(sibling->fName, fName)) ++count;
    }
    return count;
}

// The path begins with the topmost node's own name, whereas GetNode looks for the first part below
// the node it is called on. That first name must therefore be dropped before the path is given to
// the root.
QByteArray TxmlNode::GetPath() const {
    QByteArray path = fName;
    for (const TxmlNode* p = fParent; p; p = p->fParent) path = p->fName + '\\' + path;
    return path;
}

std::shared_ptr<IxmlNodeList> TxmlNode::List(const QByteArray& Name, bool bRecurse) const {
    std::vector<TxmlNode*> nodes;
    CollectNamed(this, Name, bRecurse, nodes);
    return std::make_shared<TxmlNodeList>(std::move(nodes));
}

// ---- Node: values -----------------------------------------------------------------------------

void TxmlNode::Prepare() const {
    if (fPrepared) return;
    // The flag ensures the decoding happens once; a second pass would turn a decoded "&lt;" into
    // "<".
    fPrepared = true;
    // Element text is decoded first and trimmed afterwards, the reverse of attribute values, so
    // blanks at its ends are removed even when written as references.
    fValue = TrimBytes(XmlDecode(fValue));
    if (fAttr) {
        for (int i = 0; i < fAttr->Count(); ++i) {
            TAttrRec& rec = fAttr->GetItem(i);
            rec.Value = PrepareAttrValue(rec.Value);
        }
    }
}

QByteArray TxmlNode::GetValue() const {
    Prepare();
    return fValue;
}

void TxmlNode::SetValue(const QByteArray& Value) { fValue = Value; }

QString TxmlNode::GetValues(const QByteArray& Name) const {
    Prepare();
    return fAttr ? fAttr->Get(Name) : QString();
}

void TxmlNode::SetValues(const QByteArray& Name, const QString& Value) {
    // The raw values must be decoded before the new one is stored, or a later Prepare would trim
    // and decode the plain text passed in here.
    Prepare();
    EnsureAttributes().Put(Name, Value);
}

// Needs no Prepare, since decoding changes only values and never names. It is true for an
// attribute that is present but empty.
bool TxmlNode::ValueExists(const QByteArray& Name) const { return fAttr && fAttr->GetAttr(Name); }

const TStrAttrHash* TxmlNode::Attributes() const {
    Prepare();
    return fAttr.get();
}

TStrAttrHash& TxmlNode::EnsureAttributes() {
    Prepare();
    if (!fAttr) fAttr = std::make_unique<TStrAttrHash>();
    return *fAttr;
}

int TxmlNode::GetValueInt(const QByteArray& Name) const {
    // An absent or unreadable value gives 0.
    return platform::StrToIntDef(Utf8(GetValues(Name)).toStdString(), 0);
}

void TxmlNode::SetValueInt(const QByteArray& Name, int Value) { SetValues(Name, QString::number(Value)); }

bool TxmlNode::GetValueBool(const QByteArray& Name) const {
    const std::string text = Utf8(GetValues(Name)).toStdString();
    // An integer is judged by its low byte alone: 256 reads as false and 257 as true.
    if (const auto number = platform::ParseInt(text)) return (*number & 0xFF) != 0;
    // The runtime's Boolean reading: a number is true when not zero, else "True" ignoring case.
    if (const auto number = platform::ParseFloat(text)) return *number != 0;
    return TextEquals(QString::fromStdString(text), QStringLiteral("true"));
}

void TxmlNode::SetValueBool(const QByteArray& Name, bool Value) {
    SetValues(Name, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Reads a set such as "[b,c]" as a bit mask in which bit i stands for the i-th name: with the
// names "a,b,c" that is 2 + 4 = 6. Default applies only to an absent or empty value; words not
// among the names are skipped, so a text without any known word gives 0.
uint64_t TxmlNode::GetEnumValue(const QByteArray& Name, const QString& EnumNames, uint64_t Default) const {
    QString text = GetValues(Name);
    if (text.isEmpty()) return Default;
    if (text.startsWith(u'(') || text.startsWith(u'[') || text.startsWith(u'{')) text.remove(0, 1);
    if (text.endsWith(u')') || text.endsWith(u']') || text.endsWith(u'}')) text.chop(1);
    const QStringList names = SplitWords(EnumNames, kListDelims);
    uint64_t result = 0;
    for (const QString& word : SplitWords(text, TCharSet(" ,;"))) {
        // A 64-bit mask has no room for further names, and a shift by 64 or more would be
        // undefined.
        for (qsizetype i = 0; i < names.size() && i < 64; ++i) {
            if (QString::compare(names[i], word, Qt::CaseInsensitive) == 0) {
                result |= uint64_t(1) << i;
                break;
            }
        }
    }
    return result;
}

// The inverse of GetEnumValue: 6 with "a,b,c" writes "[b,c]". An empty set is written as "[]",
// which is not an empty text and so reads back as 0 instead of the default. Bits without a name
// are dropped.
void TxmlNode::SetEnumValue(const QByteArray& Name, const QString& EnumNames, uint64_t Value) {
    const QStringList names = SplitWords(EnumNames, kListDelims);
    QStringList set;
    for (qsizetype i = 0; i < names.size() && i < 64; ++i) {
        if (Value & (uint64_t(1) << i)) set.append(names[i]);
    }
    SetValues(Name, u'[' + set.join(u',') + u']');
}

// Compares the whole text with each name and returns the position from 0; a text that matches none
// gives Default.
int64_t TxmlNode::GetOrdValue(const QByteArray& Name, const QString& EnumNames, int64_t Default) const {
    const QString text = GetValues(Name);
    const QStringList names = SplitWords(EnumNames, kListDelims);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (QString::compare(names[i], text, Qt::CaseInsensitive) == 0) return i;
    }
    return Default;
}

void TxmlNode::SetOrdValue(const QByteArray& Name, const QString& EnumNames, int64_t Value) {
    // Words are numbered from 1 here while ordinals start at 0, hence the + 1; the upper bound
    // keeps that sum within int. A negative ordinal writes an empty value.
    const QString word = Value >= 0 && Value < INT32_MAX ? ExtractWord(EnumNames, int(Value + 1), kListDelims) : QString();
    SetValues(Name, word);
}

namespace {

QString TwoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Accepts "h:m" and "h:m:s", with seconds 0 when left out. Any other form, or fields that do not
// make a valid time, gives 0, which is midnight.
platform::TDateTime ReadTime(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3) return 0;
    int fields[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto v = platform::ParseInt32(parts[i].trimmed().toStdString());
        if (!v) return 0;
        fields[i] = *v;
    }
    return platform::TryEncodeTime(fields[0], fields[1], fields[2]).value_or(0);
}

platform::TDateTime Today() { return std::floor(platform::Now()); }

// Reads six digits as month, day and year, the order SetValueDate writes. Anything that is not a
// valid date, an empty text included, gives today.
platform::TDateTime ReadDate(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() != 6) return Today();
    int fields[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = platform::ParseInt32(t.mid(i * 2, 2).toStdString());
        // Two characters can also be a sign and a digit, such as "-5", which parses as a number
        // and has to be refused here.
        if (!v || *v < 0) return Today();
        fields[i] = *v;
    }
    // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    const int year = fields[2] < 50 ? 2000 + fields[2] : 1900 + fields[2];
    return platform::TryEncodeDate(year, fields[0], fields[1]).value_or(Today());
}

} // namespace

// The text may hold a date, a time, or both around the first blank; without a blank, a colon marks
// it as a time. Since a date is a whole number of days and a time a fraction of one, "022924
// 18:00:00" is 29 February 2024 plus 0.75. An absent value reads as today.
platform::TDateTime TxmlNode::GetValueDate(const QByteArray& Name) const {
    const QString text = GetValues(Name);
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) return text.contains(u':') ? ReadTime(text) : ReadDate(text);
    return ReadDate(text.left(blank)) + ReadTime(text.mid(blank + 1));
}

void TxmlNode::SetValueDate(const QByteArray& Name, platform::TDateTime Value) {
    const double whole = std::trunc(Value);
    const auto date = platform::DecodeDate(Value);
    const auto time = platform::DecodeTime(Value);
    // The doubled remainder keeps the two digits non-negative even for a negative year. Because
    // the century is not stored, only years from 1950 to 2049 read back unchanged.
    const QString datePart = TwoDigits(date.month) + TwoDigits(date.day) + TwoDigits(((date.year % 100) + 100) % 100);
    const QString timePart = TwoDigits(time.hour) + u':' + TwoDigits(time.minute) + u':' + TwoDigits(time.second);
    // A value whose day part is 0 is written as a time only, and one without a fraction as a date
    // only, matching the forms GetValueDate tells apart.
    if (whole == 0) SetValues(Name, timePart);
    else if (Value == whole) SetValues(Name, datePart);
    else SetValues(Name, datePart + u' ' + timePart);
}

void TxmlNode::WriteList(const QStringList& Strings, int Count) {
    Clear();
    // A positive Count is the last index written, not the number of items: Count 2 with five
    // strings writes 0, 1 and 2, three items. An empty list gives -1, so nothing is written.
    const qsizetype last = Count <= 0 ? Strings.size() - 1 : std::min<qsizetype>(Count, Strings.size() - 1);
    for (qsizetype i = 0; i <= last; ++i) {
        TxmlNode* item = Add(QByteArrayLiteral("Item"));
        item->fValid = true;
        item->fValue = Utf8(Strings[i]);
    }
}

void TxmlNode::ReadList(QStringList& Strings) const {
    // Appends to what Strings already holds, and takes every child whatever its name.
    for (const TxmlNode* child : fNodes) Strings.append(QString::fromUtf8(child->GetValue()));
}

// The indent is measured on the first line only, and that many characters are cut from each line,
// so deeper lines keep their extra depth: indents of 2 and 4 become 0 and 2. Every line, the last
// included, ends with CR LF.
QByteArray TxmlNode::OutDentValue() const {
    QByteArray value = GetValue();
    qsizetype first = 0, last = value.size();
    while (first < last && (value[first] == '\r' || value[first] == '\n')) ++first;
    while (last > first && (value[last - 1] == '\r' || value[last - 1] == '\n')) --last;
    const QStringList lines = SplitLines(QString::fromUtf8(value.mid(first, last - first)));
    if (lines.isEmpty()) return {};
    qsizetype indent = 0;
    while (indent < lines[0].size() && lines[0][indent] == u' ') ++indent;
    QByteArray out;
    for (const QString& line : lines) out += Utf8(line.mid(indent)) + "\r\n";
    return out;
}

QByteArray TxmlNode::AttrText() const {
    Prepare();
    if (!fAttr) return {};
    QByteArray out;
    for (int i = 0; i < fAttr->Count(); ++i) {
        const TAttrRec& rec = fAttr->GetItem(i);
        if (i > 0) out += ' ';
        // Values are held decoded, so they are encoded again here; names are written exactly as
        // stored.
        out += rec.Name + "=\"" + XmlEncodeAttr(Utf8(rec.Value)) + '"';
    }
    return out;
}

// ---- Node: lookups ----------------------------------------------------------------------------

TxmlNode* TxmlNode::OpenNode(const QByteArray& NodeName) {
    TxmlNode* node = Find(NodeName);
    return node ? node : Add(NodeName);
}

// An empty name gives the node itself. Direct children are all tested before any subtree is
// entered, so a match at this level wins over a deeper one that comes earlier in the document.
TxmlNode* TxmlNode::FindNode(const QByteArray& NodeName, TFindNodeOptions Options) const {
    if (NodeName.isEmpty()) return const_cast<TxmlNode*>(this);
    for (TxmlNode* child : fNodes) {
        if (child->IsName(NodeName)) return child;
    }
    if (Options & fnRecursive) {
        for (const TxmlNode* child : fNodes) {
            if (TxmlNode* hit = child->FindNode(NodeName, Options)) return hit;
        }
    }
    return nullptr;
}

// Continues after position Index, so starting at -1 and passing the same variable again walks
// through all matches. Index is left unchanged when nothing more is found.
TxmlNode* TxmlNode::FindNode(const QByteArray& NodeName, int& Index) const {
    for (int i = std::max(Index + 1, 0); i < Count(); ++i) {
        if (fNodes[static_cast<size_t>(i)]->IsName(NodeName)) {
            Index = i;
            return fNodes[static_cast<size_t>(i)];
        }
    }
    return nullptr;
}

// Every non-empty line must match, so a list without any matches every node. An absent attribute
// reads as empty, which means that "name=" also accepts a node lacking it.
bool TxmlNode::MatchAttrList(const QStringList& Lines) const {
    for (const QString& line : Lines) {
        if (line.isEmpty()) continue;
        const TNameValue want = SplitNameValue(line);
        if (!SameTextAscii(StripAmpersands(GetValues(want.Name)), StripAmpersands(want.Value))) return false;
    }
    return true;
}

TxmlNode* TxmlNode::FindNode(const QByteArray& NodeName, const QString& Attr) const {
    const QStringList lines = SplitLines(Attr);
    for (TxmlNode* child : fNodes) {
        if (SameTextAscii(child->fName, NodeName) && child->MatchAttrList(lines)) return child;
    }
    return nullptr;
}

namespace {
QByteArray StripAmpersands(const QByteArray& s) {
    QByteArray out = s;
    out.replace("&", "");
    return out;
}

// With a name given, only that attribute is compared. Otherwise both tables must have equal counts
// and equal values under each name, in any order.
bool SameAttrs(const TxmlNode* a, const TxmlNode* b, const QByteArray& attrName) {
    const TStrAttrHash* ta = a->Attributes();
    const TStrAttrHash* tb = b->Attributes();
    if (ta == tb) return true;  // the same table, or neither has one
    if (!attrName.isEmpty()) {
        // The qualification is needed: within this unnamed namespace the byte-array overload above
        // hides the QString one.
        return SameTextAscii(common::StripAmpersands(a->GetValues(attrName)),
                             common::StripAmpersands(b->GetValues(attrName)));
    }
    if (!ta || !tb || ta->Count() != tb->Count()) return false;
    for (int i = 0; i < ta->Count(); ++i) {
        const TAttrRec& rec = ta->GetItem(i);
        const TAttrRec* other = tb->GetAttr(rec.Name);
        if (!other || !SameTextAscii(common::StripAmpersands(rec.Value), common::StripAmpersands(other->Value)))
            return false;
    }
    return true;
}
} // namespace

// Finds the direct child that corresponds to Node, which must not be null. Names are compared
// without "&", so "&File" corresponds to "File".
TxmlNode* TxmlNode::FindNode(const TxmlNode* Node, const QByteArray& AttrName) const {
    const QByteArray name = StripAmpersands(Node->fName);
    for (TxmlNode* child : fNodes) {
        if (SameTextAscii(StripAmpersands(child->fName), name) && SameAttrs(Node, child, AttrName)) return child;
    }
    return nullptr;
}

TxmlNode* TxmlNode::GetNode(const QByteArray& NodePath, bool bCreate) {
    TxmlNode* node = this;
    for (const QByteArray& part : NodePath.split('\\')) {
        // Leading, trailing and repeated separators produce empty parts, which are skipped; an
        // empty path therefore gives this node itself.
        if (part.isEmpty()) continue;
        TxmlNode* child = node->Find(part);
        if (!child) {
            if (!bCreate) return nullptr;
            child = node->Add(part);
            child->fValid = true;
        }
        node = child;
    }
    return node;
}

TxmlNode* TxmlNode::GetNodeAttr(const QByteArray& NodePath, const QByteArray& Attr, const QString& Value) const {
    QList<QByteArray> parts = NodePath.split('\\');
    // Splitting yields at least one part even for an empty path, so there is always one to take.
    // When the path ends with a separator this part is empty, and a child of any name qualifies.
    const QByteArray last = parts.takeLast();
    const TxmlNode* node = this;
    for (const QByteArray& part : parts) {
        if (part.isEmpty()) continue;
        // One node is followed per part and no other branch is tried if the attribute is not found
        // below it.
        node = node->Find(part);
        if (!node) return nullptr;
    }
    for (TxmlNode* child : node->fNodes) {
        if (!last.isEmpty() && !child->IsName(last)) continue;
        if (SameTextAscii(child->GetValues(Attr), Value)) return child;
    }
    return nullptr;
}

// Looks at direct children only. An empty NodeName accepts any name, "&" is ignored in the values,
// and an empty Value also matches a child without the attribute.
TxmlNode* TxmlNode::FindNodeByAttr(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const {
    const QString want = StripAmpersands(Value);
    for (TxmlNode* child : fNodes) {
        if (!NodeName.isEmpty() && !SameTextAscii(child->fName, NodeName)) continue;
        if (SameTextAscii(StripAmpersands(child->GetValues(Attr)), want)) return child;
    }
    return nullptr;
}

TxmlNode* TxmlNode::FindNodeByAttr2(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const {
    // The line is split again at its first "=", so Value may contain that character but Attr may
    // not.
    const QStringList lines{QString::fromUtf8(Attr) + u'=' + Value};
    for (TxmlNode* child : fNodes) {
        if (!NodeName.isEmpty() && !SameTextAscii(child->fName, NodeName)) continue;
        if (child->MatchAttrList(lines)) return child;
    }
    return nullptr;
}

// Tests all direct children first, then each child's subtree in order.
TxmlNode* TxmlNode::FindNodeByAttrRecursive(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const {
    if (TxmlNode* hit = FindNodeByAttr2(NodeName, Attr, Value)) return hit;
    for (const TxmlNode* child : fNodes) {
        if (TxmlNode* hit = child->FindNodeByAttrRecursive(NodeName, Attr, Value)) return hit;
    }
    return nullptr;
}

// ---- Node: copying ----------------------------------------------------------------------------

void TxmlNode::CopyChildren(const TxmlNode* From) {
    for (const TxmlNode* source : From->fNodes) {
        // The constructor links the copy as the last child, which keeps the source order.
        auto* copy = new TxmlNode(this);
        // The kind and closed state travel too: a comment copied as a nameless element would be
        // written in a form that ends the reading of the file.
        copy->fNodeType = source->fNodeType;
        copy->fValid = source->fValid;
        copy->fName = source->fName;
        // The flag must travel with the texts: raw text marked as prepared would never be decoded,
        // and decoded text marked as raw would be decoded twice.
        copy->fPrepared = source->fPrepared;
        if (source->fAttr) copy->fAttr = std::make_unique<TStrAttrHash>(*source->fAttr);
        copy->fValue = source->fValue;
        copy->CopyChildren(source);
    }
}

void TxmlNode::Assign(const TxmlNode* Node) {
    if (Node == this) return;
    // The old children are deleted before anything is read from Node, so Node must not lie below
    // this node. The node's own place under its parent does not change.
    Clear();
    fName = Node->fName;
    fValue = Node->fValue;
    fPrepared = Node->fPrepared;
    fNodeType = Node->fNodeType;
    if (Node->fAttr) fAttr = std::make_unique<TStrAttrHash>(*Node->fAttr);
    CopyChildren(Node);
}

// With AddNode, Node itself is copied below this node; without it, only its children are. A child
// with the same element name and the same "Name" value is overwritten and its children are
// combined recursively, while other existing children stay.
void TxmlNode::CopyNode(const TxmlNode* Node, bool AddNode) {
    if (!AddNode) {
        // A snapshot: copying a node into its own subtree must not walk what it adds.
        const std::vector<TxmlNode*> children = Node->fNodes;
        for (const TxmlNode* child : children) CopyNode(child, true);
        return;
    }
    TxmlNode* target = FindNodeByAttr(Node->fName, QByteArrayLiteral("Name"), Node->GetValues(QByteArrayLiteral("Name")));
    if (!target) target = Add(Node->fName);
    target->fNodeType = Node->fNodeType;
    target->fPrepared = Node->fPrepared;
    if (Node->fAttr) target->fAttr = std::make_unique<TStrAttrHash>(*Node->fAttr);
    target->fValue = Node->fValue;
    // Target and Node are the same when Node is already a child here, and there is nothing left to
    // copy.
    if (target != Node) target->CopyNode(Node, false);
}

// Moves nodes instead of copying them: a child without a counterpart here changes parent, while a
// matched one stays in Node and only its children are merged. The counterpart keeps its own value
// and attributes. With an empty AttrName, nodes correspond only when all their attributes agree.
void TxmlNode::Merge(TxmlNode* Node, const QByteArray& AttrName) {
    // Moving a child removes it from Node's list, so the loop needs its own copy of that list.
    const std::vector<TxmlNode*> children = Node->fNodes;
    for (TxmlNode* child : children) {
        if (TxmlNode* counterpart = FindNode(child, AttrName)) {
            if (counterpart != child) counterpart->Merge(child, AttrName);
        } else {
            child->SetParent(this);
        }
    }
}

bool TxmlNode::Check() const {
    for (const TxmlNode* child : fNodes) child->Check();
    return true;
}

} // namespace common
