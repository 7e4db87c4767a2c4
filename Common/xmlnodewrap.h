#pragma once
// Interfaces over the elements of an XML tree (xmlnode.h), for code that works through interfaces:
// IXMLNode for one element, IAttributeList for its attributes, INodeList for the children of one
// name, and IDelphiXMLNode to get from an interface back to the element. Names cross these
// interfaces as QString and are kept as UTF-8 in the tree.
//
// Lifetime: a wrapper holds a plain pointer to its element and never owns or frees it; the tree's
// owner does. A wrapper, and any attribute or node list taken from it, must not be used after its
// element is freed (Remove, Delete or Clear on an ancestor, the settings store's tree replaced).
// Every call that returns an IXMLNode makes a new wrapper; two wrappers of one element are
// different objects.
#include <QString>

#include <cstdint>
#include <memory>

#include "Common/xmlnode.h"

namespace common {

class IXMLNode;
class IAttributeList;
class INodeList;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IAttributeListPtr = std::shared_ptr<IAttributeList>;
using INodeListPtr = std::shared_ptr<INodeList>;

class IDelphiXMLNode {
public:
    virtual ~IDelphiXMLNode() = default;
    virtual TxmlNode* Get_TXMLNode() const = 0;
    // Makes this wrapper wrap the element wrapped by Value.
    virtual void Set_TXMLNode(const IXMLNodePtr& Value) = 0;
};

class IAttributeList {
public:
    virtual ~IAttributeList() = default;
    // Value holds name=value lines; each sets its attribute, the others stay.
    virtual void SetText(const QString& Value) = 0;
    // All attributes in the file's syntax: name="encoded value", separated by blanks.
    virtual QString GetText() const = 0;
    virtual QString GetValue(const QString& Name) const = 0;  // empty when absent
    virtual void SetValue(const QString& Name, const QString& Value) = 0;
    // Index in 0..Count()-1, else platform::EListError.
    virtual QString GetItem(int Index) const = 0;  // name=value, not encoded
    virtual QString GetName(int Index) const = 0;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
};

// Steps through the children of one name: MoveNext, then GetCurrent.
class INodeListEnumerator {
public:
    virtual ~INodeListEnumerator() = default;
    virtual bool MoveNext() = 0;
    virtual void Reset() = 0;
    virtual IXMLNodePtr GetCurrent() const = 0;  // nullptr before the first successful MoveNext
};

// The children of an element with one name (ignoring case), looked up at each call: not a snapshot.
class INodeList {
public:
    virtual ~INodeList() = default;
    virtual std::shared_ptr<INodeListEnumerator> GetEnumerator() const = 0;
    virtual IXMLNodePtr GetNode(int Index) const = 0;  // nullptr outside 0..Count()-1
    virtual int Count() const = 0;
};

class IXMLNode {
public:
    virtual ~IXMLNode() = default;
    // Names from the top ancestor (included) down, joined by "\".
    virtual QString GetPath() const = 0;
    virtual IXMLNodePtr GetNode(int Index) const = 0;  // nullptr at or above Count()
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& Value) = 0;
    virtual QString GetValues(const QString& Name) const = 0;
    virtual void SetValues(const QString& Name, const QString& Value) = 0;
    virtual bool GetValueBool(const QString& Name) const = 0;  // "1" or "True", ignoring case
    virtual void SetValueBool(const QString& Name, bool Value) = 0;  // "True" / "False"
    virtual int GetValueInt(const QString& Name) const = 0;
    virtual void SetValueInt(const QString& Name, int Value) = 0;
    // The element's own text, decoded and trimmed.
    virtual QString GetValue() const = 0;
    // Stored as given; decoded and trimmed like text read from a file when first prepared.
    virtual void SetValue(const QString& Value) = 0;
    // The same list object on every call.
    virtual IAttributeListPtr GetAttr() = 0;
    virtual IXMLNodePtr GetParent() const = 0;  // nullptr for a root
    virtual void SetParent(const IXMLNodePtr& Value) = 0;
    virtual platform::TDateTime GetValueDate(const QString& Name) const = 0;
    virtual void SetValueDate(const QString& Name, platform::TDateTime Value) = 0;
    virtual bool ValueExists(const QString& Attr) const = 0;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    virtual IXMLNodePtr Insert(int Index) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Delete(const QString& Name) = 0;
    // Unlinks and frees the element; this wrapper must not be used afterwards.
    virtual void Remove() = 0;
    // Exchanges the positions of this element and Node's element, which must be a sibling.
    virtual void Swap(const IXMLNodePtr& Node) = 0;
    // Path lookup ("A\B"), missing parts created when bCreate; nullptr when not found.
    virtual IXMLNodePtr FindNode(const QString& NodeName, bool bCreate) = 0;
    // The child (at the end of a path) whose attribute Attr equals Value; with bCreate a single
    // name is added with that attribute, a path raises "not implemented".
    virtual IXMLNodePtr FindNodeByAttr(const QString& NodeName, const QString& Attr, const QString& Value,
                                       bool bCreate) = 0;
    virtual IXMLNodePtr FindNodeByAttrRecursive(const QString& NodeName, const QString& Attr,
                                                const QString& Value) const = 0;
    virtual uint64_t GetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Default) const = 0;
    virtual void SetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Value) = 0;
    virtual uint32_t GetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Default) const = 0;
    virtual void SetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Value) = 0;
    virtual IXMLNodePtr Add() = 0;                     // new closed unnamed child
    virtual IXMLNodePtr Add(const QString& Name) = 0;  // new named child
    virtual void CopyNode(const IXMLNodePtr& Node, bool AddNode) = 0;
    virtual void AddFile(const QString& FileName, const QString& AttrName) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
    virtual void LoadFromFile(const QString& FileName) = 0;
    virtual bool IsName(const QString& Name) const = 0;
    virtual INodeListPtr List(const QString& Name) const = 0;
    virtual void Assign(const IXMLNodePtr& Node) = 0;
    virtual void Sort(const QString& AttrName, bool Desc) = 0;
};

class TXMLNodeWrap final : public IXMLNode, public IDelphiXMLNode {
public:
    explicit TXMLNodeWrap(TxmlNode* Node) : fNode(Node) {}
    // nullptr for a null node.
    static IXMLNodePtr Wrap(TxmlNode* Node);
    // The element behind an interface (nullptr for nullptr); raises platform::Exception
    // "Interface not supported" for an implementation that is not a wrapper.
    static TxmlNode* NodeOf(const IXMLNodePtr& Node);
    // A wrapper of the path lookup below Node without creation (a wrapper even when nothing is found).
    static IXMLNodePtr GetNodeByName(TxmlNode* Node, const QString& Name);

    TxmlNode* Get_TXMLNode() const override { return fNode; }
    void Set_TXMLNode(const IXMLNodePtr& Value) override;

    QString GetPath() const override;
    IXMLNodePtr GetNode(int Index) const override;
    QString GetName() const override;
    void SetName(const QString& Value) override;
    QString GetValues(const QString& Name) const override;
    void SetValues(const QString& Name, const QString& Value) override;
    bool GetValueBool(const QString& Name) const override;
    void SetValueBool(const QString& Name, bool Value) override;
    int GetValueInt(const QString& Name) const override;
    void SetValueInt(const QString& Name, int Value) override;
    QString GetValue() const override;
    void SetValue(const QString& Value) override;
    IAttributeListPtr GetAttr() override;
    IXMLNodePtr GetParent() const override;
    void SetParent(const IXMLNodePtr& Value) override;
    platform::TDateTime GetValueDate(const QString& Name) const override;
    void SetValueDate(const QString& Name, platform::TDateTime Value) override;
    bool ValueExists(const QString& Attr) const override;
    int Count() const override;
    void Clear() override;
    IXMLNodePtr Insert(int Index) override;
    void Delete(int Index) override;
    void Delete(const QString& Name) override;
    void Remove() override;
    void Swap(const IXMLNodePtr& Node) override;
    IXMLNodePtr FindNode(const QString& NodeName, bool bCreate) override;
    IXMLNodePtr FindNodeByAttr(const QString& NodeName, const QString& Attr, const QString& Value,
                               bool bCreate) override;
    IXMLNodePtr FindNodeByAttrRecursive(const QString& NodeName, const QString& Attr,
                                        const QString& Value) const override;
    uint64_t GetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Default) const override;
    void SetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Value) override;
    uint32_t GetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Default) const override;
    void SetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Value) override;
    IXMLNodePtr Add() override;
    IXMLNodePtr Add(const QString& Name) override;
    void CopyNode(const IXMLNodePtr& Node, bool AddNode) override;
    void AddFile(const QString& FileName, const QString& AttrName) override;
    void SaveToFile(const QString& FileName) override;
    void LoadFromFile(const QString& FileName) override;
    bool IsName(const QString& Name) const override;
    INodeListPtr List(const QString& Name) const override;
    void Assign(const IXMLNodePtr& Node) override;
    void Sort(const QString& AttrName, bool Desc) override;

private:
    TxmlNode* fNode;
    IAttributeListPtr fAttr;
};

} // namespace common
