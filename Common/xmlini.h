#pragma once
// The settings store: a registry-like view of an XML tree kept in "desktop.xml". A key is an
// element addressed by a path of names separated by "\", and the values of a key are the
// attributes of its element. Callers open a key, read or write named values, and flush.
//
// Paths: runs of "\" count as one. A path starting with "\" continues below the current key,
// any other path starts at the root. Names match ignoring case; a created key keeps the spelling
// that created it.
//
// The file: UTF-8 without byte-order mark, CR LF after every line, the XML declaration, the
// default comment, then one line per key indented by 2 blanks per depth, values as attributes in
// the order first written (empty values are left out), lists as "Item" elements.
//
// Failures raise platform::Exception or IniException ("Open key before writing": no key current,
// or values asked of the root). Flush never raises: it reports failure by its result and logs why.
//
// The store is used on one thread only. Keys handed out as IXMLNode follow the lifetime rule of
// xmlnodewrap.h: they must not be used after their key is deleted or the tree is replaced.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/geometry.h"
#include "Common/xmlnodewrap.h"
#include "platform/rtl/exception.h"

namespace platform {
class TStream;
}

namespace common {

class IniException : public platform::Exception {
public:
    IniException() : platform::Exception("Open key before writing") {}
};

class IXMLIni {
public:
    virtual ~IXMLIni() = default;

    // Flushes when the store has a file or a stream; a different name (exact comparison) drops the
    // stream and the tree, loads the file (a missing one gives an empty root named "Root") and
    // makes the new root the current key.
    virtual void SetFileName(const QString& FileName) = 0;
    virtual QString GetFileName() const = 0;
    virtual bool GetReadOnly() const = 0;
    virtual void SetReadOnly(bool Value) = 0;

    virtual void SetKeyNode(const IXMLNodePtr& Node) = 0;  // nullptr: no key current
    virtual IXMLNodePtr GetKeyNode() const = 0;            // nullptr when no key is current
    virtual IXMLNodePtr GetCurrent() const = 0;            // the same as GetKeyNode
    virtual IXMLNodePtr GetRoot() const = 0;
    // The element becomes the root; what the store owns and the current key stay as they are.
    virtual void SetRoot(const IXMLNodePtr& Node) = 0;

    // A token for the current key, and back; a token whose key no longer exists leaves no key current.
    virtual int32_t GetBookmark() = 0;
    virtual void SetBookmark(int32_t Bookmark) = 0;

    virtual void SectionClear() = 0;   // removes the values and sub-keys of the current key
    virtual void SectionDelete() = 0;  // removes the current key; no key is current afterwards
    virtual int SectionCount() const = 0;  // values of the current key (0 without key)

    // Writes the tree to the stream or the file. False when read-only, without file or stream, or
    // when writing failed (the reason is logged and the old file stays as it was).
    virtual bool Flush() = 0;
    virtual void Reload() = 0;  // SetFileName(GetFileName()): flushes, does not read again
    virtual bool Check() const = 0;
    virtual void AddItem(const QString& Item) = 0;  // raises "not implemented"
    virtual void MergeFileName() = 0;               // leaves the tree as it is

    // Walks Path without creating; every part found becomes current at once. False when a part
    // is missing (the deepest key found stays current).
    virtual bool FindKey(const QString& Path) = 0;
    // Opens Path (the last part: the first such key after child position Index, -1 from the
    // first), creating missing parts when CanCreate. Without CanCreate a missing part leaves no
    // key current and gives false. An empty path makes the start key current.
    virtual bool OpenKey(const QString& Path, bool CanCreate, int Index = -1) = 0;
    // As above, but the last part must be a key whose values match every name=value line of Attrs
    // (values compared without "&" and ignoring ASCII case). A missing key leaves no key current;
    // with CanCreate a key is then added below the folder part of Path with the first value of Attrs
    // (the first two words of its first line split at "=") as its value, and made current. The
    // result tells whether a matching key was found: false also when one was just created.
    virtual bool OpenKey(const QString& Path, const QString& Attrs, bool CanCreate) = 0;
    bool OpenKey(const QString& Path, const char* Attrs, bool CanCreate) {
        return OpenKey(Path, QString::fromUtf8(Attrs), CanCreate);
    }
    // Opens (creating) both keys; afterwards the old key with its values and sub-keys carries the
    // new name, and an empty key, current and returned, carries the old one.
    virtual IXMLNodePtr MoveKey(const QString& OldPath, const QString& NewPath) = 0;

    // Values of the current key (IniException without key or at the root).
    virtual void WriteString(const QString& Name, const QString& Value) = 0;
    virtual QString ReadString(const QString& Name, const QString& Default) const = 0;  // Default when absent or empty
    virtual void WriteInteger(const QString& Name, int32_t Value) = 0;
    // Decimal, or hexadecimal after "$" or "0x"; Default when absent, empty or unreadable.
    virtual int32_t ReadInteger(const QString& Name, int32_t Default) const = 0;
    virtual void WriteBool(const QString& Name, bool Value) = 0;  // "True" / "False"
    // True for "1" or "true" in any letter case, false for any other text, Default when absent or empty.
    virtual bool ReadBool(const QString& Name, bool Default) const = 0;
    virtual TRect ReadRect(const QString& Name, const TRect& Default) const = 0;
    virtual void WriteRect(const QString& Name, const TRect& Value) = 0;  // "[left,top,right,bottom]"
    // "[x,y]" or "x,y"; each coordinate falls back to Default's.
    virtual TPoint ReadPoint(const QString& Name, const TPoint& Default) const = 0;
    virtual void WritePoint(const QString& Name, const TPoint& Value) = 0;  // "[x,y]"

    // Lists and ordinals also work at the root (IniException without key).
    // A sub-key Name with one "Item" per line of Text; a positive Count writes lines 0 to Count.
    virtual void WriteList(const QString& Name, const QString& Text, int32_t Count) = 0;
    // The items each followed by CR LF, the whole trimmed; empty without such a sub-key.
    virtual QString ReadList(const QString& Name) const = 0;
    // Names separated by "," or ";"; the position (from 0) of the stored name, ignoring case.
    virtual int32_t ReadOrdValue(const QString& Name, const QString& Names, int32_t Default) const = 0;
    virtual void WriteOrdValues(const QString& Name, const QString& Names, int32_t Value) = 0;
    virtual void Sort() = 0;  // does nothing
};

using IXMLIniPtr = std::shared_ptr<IXMLIni>;

class TXMLIni final : public IXMLIni {
public:
    // Loads the file (a missing file gives an empty store, created on the first Flush). A file
    // that is damaged or cannot be read is kept: the first Flush first links or copies it to a
    // free name beside it ("desktop.xml.damaged", "desktop.xml.damaged-2", ...).
    explicit TXMLIni(const QString& FileName);
    // Parses the stream from its position; Flush writes to the stream, which must outlive the store.
    explicit TXMLIni(platform::TStream& Stream);
    // A store over an element of someone else's tree as root; no key is current.
    explicit TXMLIni(TxmlNode* Node);
    // A second view on another store's tree (its root, current key and file name); the other
    // store is kept alive by the view.
    explicit TXMLIni(const IXMLIniPtr& XMLIni);
    ~TXMLIni() override;  // frees an owned tree without flushing

    using IXMLIni::OpenKey;

    void SetFileName(const QString& FileName) override;
    QString GetFileName() const override { return fFileName; }
    bool GetReadOnly() const override { return fReadOnly; }
    void SetReadOnly(bool Value) override { fReadOnly = Value; }
    void SetKeyNode(const IXMLNodePtr& Node) override;
    IXMLNodePtr GetKeyNode() const override;
    IXMLNodePtr GetCurrent() const override { return GetKeyNode(); }
    IXMLNodePtr GetRoot() const override;
    void SetRoot(const IXMLNodePtr& Node) override;
    int32_t GetBookmark() override;
    void SetBookmark(int32_t Bookmark) override;
    void SectionClear() override;
    void SectionDelete() override;
    int SectionCount() const override;
    bool Flush() override;
    void Reload() override { SetFileName(GetFileName()); }
    bool Check() const override;
    void AddItem(const QString& Item) override;
    void MergeFileName() override {}
    bool FindKey(const QString& Path) override;
    bool OpenKey(const QString& Path, bool CanCreate, int Index = -1) override;
    bool OpenKey(const QString& Path, const QString& Attrs, bool CanCreate) override;
    IXMLNodePtr MoveKey(const QString& OldPath, const QString& NewPath) override;
    void WriteString(const QString& Name, const QString& Value) override;
    QString ReadString(const QString& Name, const QString& Default) const override;
    void WriteInteger(const QString& Name, int32_t Value) override;
    int32_t ReadInteger(const QString& Name, int32_t Default) const override;
    void WriteBool(const QString& Name, bool Value) override;
    bool ReadBool(const QString& Name, bool Default) const override;
    TRect ReadRect(const QString& Name, const TRect& Default) const override;
    void WriteRect(const QString& Name, const TRect& Value) override;
    TPoint ReadPoint(const QString& Name, const TPoint& Default) const override;
    void WritePoint(const QString& Name, const TPoint& Value) override;
    void WriteList(const QString& Name, const QString& Text, int32_t Count) override;
    QString ReadList(const QString& Name) const override;
    int32_t ReadOrdValue(const QString& Name, const QString& Names, int32_t Default) const override;
    void WriteOrdValues(const QString& Name, const QString& Names, int32_t Value) override;
    void Sort() override {}

private:
    void LoadFile();
    TxmlNode* StartKey(const QString& Path) const;
    TxmlNode* ValueKey() const;  // the current key, not the root
    TxmlNode* AnyKey() const;    // the current key, the root included
    bool Contains(const TxmlNode* Node) const;

    QString fFileName;
    TxmlNode* fNode = nullptr;  // the current key
    bool fReadOnly = false;
    platform::TStream* fStream = nullptr;
    std::unique_ptr<TxmlNode> fOwnedRoot;
    TxmlNode* fRoot = nullptr;
    IXMLIniPtr fSource;  // the store whose tree a view shows
    std::vector<TxmlNode*> fBookmarks;
    // Set while the file on disk was found damaged or unreadable and has not been kept yet;
    // shared with the views on this tree, which write the same file.
    std::shared_ptr<bool> fKeepOriginal = std::make_shared<bool>(false);
};

} // namespace common
