/*
 * Lets callers work on TxmlNode elements through the IXMLNode, IAttributeList and INodeList
 * interfaces. Calls go on to the wrapped element, with names turned from QString into UTF-8 on the
 * way in, and elements that come back are put into new wrappers by Wrap. NodeOf goes the other way
 * and gets the element out of an interface passed as an argument. Attribute and node lists hold
 * the element pointer, not the wrapper, so they stay with the element they were taken from even
 * when the wrapper is pointed at another one.
 */
#include "Common/xmlnodewrap.h"

#include "Common/wordutils.h"
#include "Common/xmlparser.h"
#include "platform/rtl/exception.h"

namespace common {

namespace {

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// Reads the element's attribute table at each call and keeps no copy, so a change made through the
// element shows here at once. The table pointer can be null; Count, Clear and Table allow for
// that.
class TAttributeList final : public IAttributeList {
public:
    explicit TAttributeList(TxmlNode* Node) : fNode(Node) {}

    void SetText(const QString& Value) override {
        for (const QString& line : SplitLines(Value)) {
            if (line.isEmpty()) continue;
            // Cutting at the first "=" leaves later ones in the value: "a=b=c" sets a to "b=c". A
            // line without "=" sets that name to an empty value.
            const qsizetype eq = line.indexOf(u'=');
            if (eq < 0) SetValue(line, QString());
            else SetValue(line.left(eq), line.mid(eq + 1));
        }
    }
    QString GetText() const override { return QString::fromUtf8(fNode->AttrText()); }
    QString GetValue(const QString& Name) const override { return fNode->GetValues(Utf8(Name)); }
    void SetValue(const QString& Name, const QString& Value) override { fNode->SetValues(Utf8(Name), Value); }
    QString GetItem(int Index) const override {
        const TAttrRec& rec = Table().GetItem(Index);
        return QString::fromUtf8(rec.Name) + u'=' + rec.Value;
    }
    QString GetName(int Index) const override { return QString::fromUtf8(Table().GetItem(Index).Name); }
    int Count() const override {
        const TStrAttrHash* table = fNode->Attributes();
        return table ? table->Count() : 0;
    }
    void Clear() override {
        if (fNode->Attributes()) fNode->EnsureAttributes().Clear();
    }

private:
    const TStrAttrHash& Table() const {
        // Stands in for a null table, so that GetItem and GetName meet the table's own index check
        // instead of a null pointer.
        static const TStrAttrHash kEmpty;
        const TStrAttrHash* table = fNode->Attributes();
        return table ? *table : kEmpty;
    }
    TxmlNode* fNode;
};

class TNodeListWrap final : public INodeList {
public:
    TNodeListWrap(TxmlNode* Root, QByteArray Name) : fRoot(Root), fName(std::move(Name)) {}

    class TEnumerator final : public INodeListEnumerator {
    public:
        TEnumerator(TxmlNode* Root, QByteArray Name) : fRoot(Root), fName(std::move(Name)) {}
        // The position is an index among all children, not among the matches. For children a, b, a
        // and the name "a" it goes 0, then 2, then the call returns false and the position stays
        // at 2, so GetCurrent still gives the last match.
        bool MoveNext() override {
            for (int i = fCurrentIndex + 1; i < fRoot->Count(); ++i) {
                if (fRoot->GetNodes(i)->IsName(fName)) {
                    fCurrentIndex = i;
                    return true;
                }
            }
            return false;
        }
        void Reset() override { fCurrentIndex = -1; }
        IXMLNodePtr GetCurrent() const override {
            return fCurrentIndex < 0 ? nullptr : TXMLNodeWrap::Wrap(fRoot->GetNodes(fCurrentIndex));
        }

    private:
        TxmlNode* fRoot;
        QByteArray fName;
        int fCurrentIndex = -1;
    };

    std::shared_ptr<INodeListEnumerator> GetEnumerator() const override {
        // The enumerator gets its own copy of the name and the element pointer, so it can outlive
        // this list, and several can step independently.
        return std::make_shared<TEnumerator>(fRoot, fName);
    }
    IXMLNodePtr GetNode(int Index) const override {
        // A negative index would be counted further down and not meet the zero test below.
        if (Index < 0) return nullptr;
        for (TxmlNode* child : *fRoot) {
            // Index drops only on a match, because && tests the name first. For children a, b, a
            // and Index 1, the first a lowers it to 0, b leaves it alone and the second a is
            // returned.
            if (child->IsName(fName) && Index-- == 0) return TXMLNodeWrap::Wrap(child);
        }
        return nullptr;
    }
    int Count() const override {
        int count = 0;
        // Walks all children at each call, as GetNode does from the start; a loop over long lists
        // is cheaper with the enumerator.
        for (const TxmlNode* child : *fRoot) count += child->IsName(fName) ? 1 : 0;
        return count;
    }

private:
    TxmlNode* fRoot;
    QByteArray fName;
};

} // namespace

IXMLNodePtr TXMLNodeWrap::Wrap(TxmlNode* Node) { return Node ? std::make_shared<TXMLNodeWrap>(Node) : nullptr; }

TxmlNode* TXMLNodeWrap::NodeOf(const IXMLNodePtr& Node) {
    if (!Node) return nullptr;
    // IXMLNode and IDelphiXMLNode are unrelated types, so the way from one to the other goes
    // through the object's real class at run time.
    const auto* inner = dynamic_cast<const IDelphiXMLNode*>(Node.get());
    if (!inner) throw platform::Exception("Interface not supported");
    return inner->Get_TXMLNode();
}

IXMLNodePtr TXMLNodeWrap::GetNodeByName(TxmlNode* Node, const QString& Name) {
    // Skips Wrap, so the result is not nullptr even when the lookup fails. Test Get_TXMLNode() on
    // it before calling a method that goes through fNode.
    return std::make_shared<TXMLNodeWrap>(Node->GetNode(Utf8(Name), false));
}

void TXMLNodeWrap::Set_TXMLNode(const IXMLNodePtr& Value) {
    fNode = NodeOf(Value);
    fAttr.reset();  // the list shows the element it was made for
}

QString TXMLNodeWrap::GetPath() const { return QString::fromUtf8(fNode->GetPath()); }
IXMLNodePtr TXMLNodeWrap::GetNode(int Index) const { return Wrap(fNode->GetNodes(Index)); }
QString TXMLNodeWrap::GetName() const { return QString::fromUtf8(fNode->Name()); }
void TXMLNodeWrap::SetName(const QString& Value) { fNode->SetName(Utf8(Value)); }

QString TXMLNodeWrap::GetValues(const QString& Name) const { return fNode->GetValues(Utf8(Name)); }
void TXMLNodeWrap::SetValues(const QString& Name, const QString& Value) { fNode->SetValues(Utf8(Name), Value); }

// Any text other than the two accepted ones, such as "yes" or "2", counts as false.
bool TXMLNodeWrap::GetValueBool(const QString& Name) const {
    const QString text = GetValues(Name);
    return text == u"1" || text.compare(u"True", Qt::CaseInsensitive) == 0;
}

void TXMLNodeWrap::SetValueBool(const QString& Name, bool Value) {
    SetValues(Name, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

int TXMLNodeWrap::GetValueInt(const QString& Name) const { return fNode->GetValueInt(Utf8(Name)); }
void TXMLNodeWrap::SetValueInt(const QString& Name, int Value) { fNode->SetValueInt(Utf8(Name), Value); }
// The element's text is held as UTF-8 bytes while attribute values are QString, so the text is
// converted here and in SetValue but values are not in GetValues and SetValues.
QString TXMLNodeWrap::GetValue() const { return QString::fromUtf8(fNode->GetValue()); }
void TXMLNodeWrap::SetValue(const QString& Value) { fNode->SetValue(Utf8(Value)); }

IAttributeListPtr TXMLNodeWrap::GetAttr() {
    // The list is made on first use and holds no reference to the wrapper, so the two do not keep
    // each other alive.
    if (!fAttr) fAttr = std::make_shared<TAttributeList>(fNode);
    return fAttr;
}

IXMLNodePtr TXMLNodeWrap::GetParent() const { return Wrap(fNode->Parent()); }
void TXMLNodeWrap::SetParent(const IXMLNodePtr& Value) { fNode->SetParent(NodeOf(Value)); }

platform::TDateTime TXMLNodeWrap::GetValueDate(const QString& Name) const { return fNode->GetValueDate(Utf8(Name)); }
void TXMLNodeWrap::SetValueDate(const QString& Name, platform::TDateTime Value) {
    fNode->SetValueDate(Utf8(Name), Value);
}

bool TXMLNodeWrap::ValueExists(const QString& Attr) const { return fNode->ValueExists(Utf8(Attr)); }
int TXMLNodeWrap::Count() const { return fNode->Count(); }
void TXMLNodeWrap::Clear() { fNode->Clear(); }
IXMLNodePtr TXMLNodeWrap::Insert(int Index) { return Wrap(fNode->Insert(Index)); }
void TXMLNodeWrap::Delete(int Index) { fNode->Delete(Index); }
void TXMLNodeWrap::Delete(const QString& Name) { fNode->Delete(Utf8(Name)); }

void TXMLNodeWrap::Remove() {
    fNode->Remove();
    // Clears the pointer of this wrapper alone; other wrappers of the element, and a list in
    // fAttr, still hold the old address.
    fNode = nullptr;
}

void TXMLNodeWrap::Swap(const IXMLNodePtr& Node) {
    TxmlNode* other = NodeOf(Node);
    TxmlNode* parent = fNode->Parent();
    if (!other || !parent || other->Parent() != parent) throw platform::Exception("Swap needs a sibling");
    const int mine = fNode->Index();
    const int theirs = other->Index();
    if (mine == theirs) return;
    // Move(from, to) takes a child out and puts it in at the new place. Swapping 1 and 3 in A B C
    // D, the first call moves D forward, giving A D B C; B has slid to 2, and the second call
    // moves it to 3, giving A D C B. The later child must go first, or the + 1 would not fit.
    parent->Move(std::max(mine, theirs), std::min(mine, theirs));
    parent->Move(std::min(mine, theirs) + 1, std::max(mine, theirs));
}

IXMLNodePtr TXMLNodeWrap::FindNode(const QString& NodeName, bool bCreate) {
    return Wrap(fNode->GetNode(Utf8(NodeName), bCreate));
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttr(const QString& NodeName, const QString& Attr, const QString& Value,
                                         bool bCreate) {
    if (TxmlNode* hit = fNode->GetNodeAttr(Utf8(NodeName), Utf8(Attr), Value)) return Wrap(hit);
    if (!bCreate) return nullptr;
    // Tested after the lookup, so a path to an existing element works with bCreate too.
    if (NodeName.contains(u'\\')) throw platform::Exception("not implemented");
    IXMLNodePtr node = Wrap(fNode->Add(Utf8(NodeName)));
    node->SetValues(Attr, Value);
    return node;
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttrRecursive(const QString& NodeName, const QString& Attr,
                                                  const QString& Value) const {
    return Wrap(fNode->FindNodeByAttrRecursive(Utf8(NodeName), Utf8(Attr), Value));
}

uint64_t TXMLNodeWrap::GetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Default) const {
    return fNode->GetEnumValue(Utf8(Name), EnumNames, Default);
}
void TXMLNodeWrap::SetEnumValue(const QString& Name, const QString& EnumNames, uint64_t Value) {
    fNode->SetEnumValue(Utf8(Name), EnumNames, Value);
}
uint32_t TXMLNodeWrap::GetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Default) const {
    // The result is cut to 32 bits; higher bits would be lost.
    return static_cast<uint32_t>(fNode->GetOrdValue(Utf8(Name), EnumNames, Default));
}
void TXMLNodeWrap::SetOrdValue(const QString& Name, const QString& EnumNames, uint32_t Value) {
    fNode->SetOrdValue(Utf8(Name), EnumNames, Value);
}

IXMLNodePtr TXMLNodeWrap::Add() { return Wrap(fNode->Add()); }
IXMLNodePtr TXMLNodeWrap::Add(const QString& Name) { return Wrap(fNode->Add(Utf8(Name))); }
void TXMLNodeWrap::CopyNode(const IXMLNodePtr& Node, bool AddNode) { fNode->CopyNode(NodeOf(Node), AddNode); }
void TXMLNodeWrap::AddFile(const QString& FileName, const QString& AttrName) { fNode->AddFile(FileName, Utf8(AttrName)); }
void TXMLNodeWrap::SaveToFile(const QString& FileName) { fNode->SaveToFile(FileName); }
void TXMLNodeWrap::LoadFromFile(const QString& FileName) { fNode->LoadFromFile(FileName); }
bool TXMLNodeWrap::IsName(const QString& Name) const { return fNode->IsName(Utf8(Name)); }
// Bound to the present element: a later Set_TXMLNode on this wrapper does not redirect the list.
INodeListPtr TXMLNodeWrap::List(const QString& Name) const { return std::make_shared<TNodeListWrap>(fNode, Utf8(Name)); }
void TXMLNodeWrap::Assign(const IXMLNodePtr& Node) { fNode->Assign(NodeOf(Node)); }
void TXMLNodeWrap::Sort(const QString& AttrName, bool Desc) { fNode->Sort(Utf8(AttrName), Desc); }

} // namespace common
