#pragma once
// The library's small XML document model: a tree of elements and comments with ordered attribute
// tables, lookups by name, path and attribute, typed attribute values, copying and merging of
// subtrees, and the entity coding of texts. xmlparser.h reads such trees from text and writes them
// back; the settings store (xmlini.h) keeps "desktop.xml" in one.
//
// Element names and texts are UTF-8 bytes (QByteArray); attribute values are QString.
//
// Values are kept as read and decoded lazily: the first access through a node decodes the entities
// of its text and attribute values and trims them ("prepares" the node), so untouched parts of a
// large file are never decoded.
//
// Ownership: a node owns its children and its attribute table. Deleting a node frees its subtree
// and unlinks it from its parent. Pointers to nodes (in node lists, wrappers, the settings store's
// current key) never own and must not be used after the node is freed.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/datetime.h"

namespace platform {
class TStream;
}

namespace common {

enum class TxmlNodeType { xnText = 0, xnComment = 1 };

enum TFindNodeOption : unsigned { fnRecursive = 1u << 0 };
using TFindNodeOptions = unsigned;

struct TAttrRec {
    QByteArray Name;
    QString Value;
};
using PAttrRec = TAttrRec*;

// Ordered attribute table searched linearly. Names compare ignoring case (full Unicode case
// folding); the first match wins. Insertion order is the order in which attributes are written.
class TStrAttrHash {
public:
    void Add(const QByteArray& AKey, const QString& AValue);  // appends, even when the name exists
    void Put(const QByteArray& AKey, const QString& AValue);  // replaces the first match or appends
    QString Get(const QByteArray& AKey) const;                 // empty when absent
    TAttrRec* GetAttr(const QByteArray& AKey);                 // nullptr when absent
    const TAttrRec* GetAttr(const QByteArray& AKey) const;
    // Raises platform::EListError outside 0..Count()-1.
    TAttrRec& GetItem(int Index);
    const TAttrRec& GetItem(int Index) const;
    int Count() const { return static_cast<int>(fList.size()); }
    void Assign(const TStrAttrHash& Hash) { fList = Hash.fList; }
    void Clear() { fList.clear(); }  // keeps the capacity
    void Erase(int Index);

private:
    std::vector<TAttrRec> fList;
};

class TxmlNode;

// A snapshot list of nodes (not owned).
class IxmlNodeList {
public:
    virtual ~IxmlNodeList() = default;
    virtual TxmlNode* GetNode(int Index) const = 0;  // nullptr outside 0..Count()-1
    virtual int Count() const = 0;
    virtual std::vector<TxmlNode*>::const_iterator begin() const = 0;
    virtual std::vector<TxmlNode*>::const_iterator end() const = 0;
};

// Encoding of element texts and attribute values in the file. XmlEncode writes the double quote,
// "&", "<" and ">" as entities. XmlDecode reads "&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;" (a
// blank; names are case-sensitive) and numeric references below 128 ("&#65;", "&#x41;", "&#$41;");
// anything else, an incomplete reference at the end included, stays as written.
QByteArray XmlEncode(const QByteArray& S);
// XmlEncode for an attribute value that must read back unchanged: the reader folds line breaks
// into blanks and trims values, so control characters and blanks at either end are written as
// numeric references ("&#10;", "&#32;"), which XmlDecode turns back after the trimming.
QByteArray XmlEncodeAttr(const QByteArray& S);
QByteArray XmlDecode(const QByteArray& S);
// Removes leading and trailing bytes up to and including the blank (control characters count).
QByteArray TrimBytes(const QByteArray& S);

// Name comparisons of the tree: ignoring case with Unicode folding (names are UTF-8), and ASCII only.
bool SameName(const QByteArray& A, const QByteArray& B);
bool SameTextAscii(const QByteArray& A, const QByteArray& B);
bool SameTextAscii(const QString& A, const QString& B);
QString StripAmpersands(const QString& S);

// One line of a name=value list: the name before the first "=" and the text after it (no "=":
// the whole line is the name and the text is empty).
struct TNameValue {
    QByteArray Name;
    QString Value;
};
TNameValue SplitNameValue(const QString& Line);

class TxmlNode {
public:
    explicit TxmlNode(TxmlNode* Parent = nullptr);
    ~TxmlNode();
    TxmlNode(const TxmlNode&) = delete;
    TxmlNode& operator=(const TxmlNode&) = delete;

    // ---- Structure ----
    TxmlNodeType NodeType() const { return fNodeType; }
    void SetNodeType(TxmlNodeType Value) { fNodeType = Value; }
    const QByteArray& Name() const { return fName; }
    void SetName(const QByteArray& Value) { fName = Value; }
    TxmlNode* Parent() const { return fParent; }
    bool Valid() const { return fValid; }  // closed in the text read, or created closed
    void SetValid(bool Value) { fValid = Value; }
    int LineNumber() const { return fLineNumber; }  // line of the node in the last written text
    void SetLineNumber(int Value) { fLineNumber = Value; }

    int Count() const { return static_cast<int>(fNodes.size()); }
    // nullptr at or above Count(); a negative Index raises platform::EListError.
    TxmlNode* GetNodes(int Index) const;
    std::vector<TxmlNode*>::const_iterator begin() const { return fNodes.begin(); }
    std::vector<TxmlNode*>::const_iterator end() const { return fNodes.end(); }

    void Clear();                          // frees all children; name, value and attributes stay
    TxmlNode* Add();                       // new unnamed child, created closed
    TxmlNode* Add(const QByteArray& Name); // new named child, not marked closed
    TxmlNode* AddNode(const QByteArray& Name) { return Add(Name); }
    TxmlNode* Add(TxmlNode* Node);         // moves Node under this node and returns it
    TxmlNode* Insert(int Index);           // new unnamed child at Index (0..Count(), else EListError)
    void Delete(int Index);                // frees the child at Index (must be below Count())
    void Delete(TxmlNode* Node);           // frees Node when it is a child; ignored otherwise
    void Delete(const QByteArray& Name);   // frees the first child of that name, if any
    void Remove();                         // unlinks this node from its parent and frees it
    void Move(int iFrom, int iTo);         // moves a child within the list
    void SetParent(TxmlNode* Value);       // appended to the new parent's children

    // ---- Values (each prepares the node first) ----
    QByteArray GetValue() const;
    // Stores the text as given; it is decoded and trimmed when the node is first prepared (at once
    // when it already was).
    void SetValue(const QByteArray& Value);
    QByteArray RawValue() const { return fValue; }
    QString GetValues(const QByteArray& Name) const;
    void SetValues(const QByteArray& Name, const QString& Value);
    bool ValueExists(const QByteArray& Name) const;
    const TStrAttrHash* Attributes() const;  // nullptr when the node has no table
    TStrAttrHash& EnsureAttributes();        // creates the table when missing
    void DropAttributes() { fAttr.reset(); }

    int GetValueInt(const QByteArray& Name) const;  // decimal, or hexadecimal after "$"/"0x"; 0 when unreadable
    void SetValueInt(const QByteArray& Name, int Value);
    bool GetValueBool(const QByteArray& Name) const;  // an integer with a non-zero low byte, else a Boolean text
    void SetValueBool(const QByteArray& Name, bool Value);  // "1" / "0"
    // Sets as bracketed name lists ("[a,c]"); EnumNames separated by "," or ";".
    uint64_t GetEnumValue(const QByteArray& Name, const QString& EnumNames, uint64_t Default) const;
    void SetEnumValue(const QByteArray& Name, const QString& EnumNames, uint64_t Value);
    // Ordinals as one name of EnumNames; Default when the text is not in the list.
    int64_t GetOrdValue(const QByteArray& Name, const QString& EnumNames, int64_t Default) const;
    void SetOrdValue(const QByteArray& Name, const QString& EnumNames, int64_t Value);
    // Dates as "mmddyy hh:nn:ss", "mmddyy" (no time part) or "hh:nn:ss" (no date part). Two-digit
    // years read back as 2000-2049 (00-49) and 1950-1999 (50-99); an unreadable date gives today.
    platform::TDateTime GetValueDate(const QByteArray& Name) const;
    void SetValueDate(const QByteArray& Name, platform::TDateTime Value);

    // Children "Item", one per line; a positive Count writes lines 0 to Count (Count + 1 items).
    void WriteList(const QStringList& Strings, int Count);
    void ReadList(QStringList& Strings) const;  // appends every child's value
    // The value without its common indentation (that of the first line), lines ended by CR LF.
    QByteArray OutDentValue() const;
    // All attributes as name="encoded value", separated by blanks; empty without table.
    QByteArray AttrText() const;

    // ---- Lookups ----
    bool IsName(const QByteArray& Name) const { return SameName(fName, Name); }
    TxmlNode* Find(const QByteArray& NodeName) const { return FindNode(NodeName, TFindNodeOptions{0}); }
    TxmlNode* OpenNode(const QByteArray& NodeName);  // creates the child when absent
    // The first child of that name (itself for an empty name); with fnRecursive the first match
    // depth first when no child matches.
    TxmlNode* FindNode(const QByteArray& NodeName, TFindNodeOptions Options) const;
    // The first child of that name after position Index (-1: from the first); Index becomes its position.
    TxmlNode* FindNode(const QByteArray& NodeName, int& Index) const;
    // The first child named NodeName (ASCII case) whose attributes match every name=value line of Attr.
    TxmlNode* FindNode(const QByteArray& NodeName, const QString& Attr) const;
    // The first child with Node's name whose attributes equal Node's (only AttrName when given).
    TxmlNode* FindNode(const TxmlNode* Node, const QByteArray& AttrName) const;
    // Path of names separated by "\" (runs count as one); missing parts created when bCreate.
    TxmlNode* GetNode(const QByteArray& NodePath, bool bCreate);
    // Walks all parts but the last; then the first child named like the last part (any child for
    // an empty last part) whose attribute Attr equals Value (ASCII case).
    TxmlNode* GetNodeAttr(const QByteArray& NodePath, const QByteArray& Attr, const QString& Value) const;
    TxmlNode* FindNodeByAttr(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const;
    TxmlNode* FindNodeByAttr2(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const;
    TxmlNode* FindNodeByAttrRecursive(const QByteArray& NodeName, const QByteArray& Attr, const QString& Value) const;

    TxmlNode* GetNextSibling() const;
    TxmlNode* GetPrevSibling() const;
    // Position among the siblings, or with bSameName the number of earlier siblings of the same
    // name (ASCII case); -1 without parent.
    int Index(bool bSameName = false) const;
    // Names from the top ancestor (included) down to this node, joined by "\".
    QByteArray GetPath() const;
    std::shared_ptr<IxmlNodeList> List(const QByteArray& Name, bool bRecurse = false) const;

    // ---- Copying ----
    // Replaces children, name, value and (when Node has a table) attributes by copies of Node's.
    void Assign(const TxmlNode* Node);
    // With AddNode: Node is copied into the child of its name whose "Name" attribute matches, or
    // into a new child. Without: each child of Node is copied into this node that way.
    void CopyNode(const TxmlNode* Node, bool AddNode);
    // Children of Node with a counterpart (FindNode(child, AttrName)) are merged into it; the
    // others are moved under this node.
    void Merge(TxmlNode* Node, const QByteArray& AttrName);

    bool Check() const;  // walks the whole tree
    void Sort(const QByteArray& AttrName, bool Desc) { (void)AttrName; (void)Desc; }

    // ---- Reading and writing text (xmlparser.cpp) ----
    // The children of this node as the lines of a file; the node itself never appears. With
    // wxoWriteXMLHeader the first line is the XML declaration (with Encoding when not empty), with
    // wxoUseDefComment the next one the default comment. Every line ends with CR LF.
    QByteArray SaveToBytes(const QByteArray& Encoding, unsigned Options);
    void SaveToStream(platform::TStream& Stream, const QByteArray& Encoding, unsigned Options);
    // Replaces the file atomically with the file layout (header, default comment, every element
    // closed). Raises the platform's file errors; the old file is then left as it was.
    void SaveToFile(const QString& FileName, const QByteArray& Encoding = {});
    // The same lines as texts, indented by 4 blanks per level (the children at Level + 1), every
    // attribute written, empty or not.
    void SaveToStrings(QStringList& List, int Level, unsigned Options);
    // Parses the file into this node, replacing its children; a missing file changes nothing.
    void LoadFromFile(const QString& FileName, const QByteArray& Encoding = {});
    // Merges the top-level elements of the file into this node (Merge with AttrName).
    void AddFile(const QString& FileName, const QByteArray& AttrName);

private:
    void Prepare() const;
    void Unlink();
    void CopyChildren(const TxmlNode* From);
    bool MatchAttrList(const QStringList& Lines) const;
    int ChildPosition(const TxmlNode* Child) const;
    void WriteLines(std::vector<QByteArray>& Lines, int Level, int Indent, unsigned Options);

    // Decoding is deferred to first use; the prepared state is never reset.
    mutable bool fPrepared = false;
    mutable QByteArray fValue;
    mutable std::unique_ptr<TStrAttrHash> fAttr;
    QByteArray fName;
    TxmlNodeType fNodeType = TxmlNodeType::xnText;
    TxmlNode* fParent = nullptr;
    bool fValid = false;
    int fLineNumber = -1;
    std::vector<TxmlNode*> fNodes;  // owned

    friend class TxmlParser;
};

} // namespace common
