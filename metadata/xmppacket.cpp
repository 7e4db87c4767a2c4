/*
 * Holds an XMP packet as schemas with nested properties, read from XML, edited in memory and
 * written back as XML. Loading decodes the text, parses it with pugixml, checks its size and
 * depth, and then fills the schemas while a namespace scope follows the open elements. The text
 * read is cached, and saving writes that cache until an edit clears it; after that the XML is
 * built from the model. Changes climb from property to schema to packet. A block set for lazy
 * loading is parsed at the first access to the model, so accessors must load it before they touch
 * the fields.
 */
#include "metadata/xmppacket.h"

#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/jpegsegments.h"
#include "metadata/streamhelper.h"
#include "metadata/tiffparser.h"
#include "metadata/tiffrewriter.h"
#include "metadata/xmpencoding.h"
#include "metadata/timezone.h"
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/xmlmarkup.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>
#include <unordered_map>

namespace metadata {

namespace {

// Compared exactly, letter case included, when RDF elements and attributes are recognised. Schema
// URIs are looked up without regard to case instead.
constexpr const char* kRDFURI = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kXMLURI = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXMLNSURI = "http://www.w3.org/2000/xmlns/";
constexpr const char* kXMPMetaURI = "adobe:ns:meta/";

struct TKnownNamespace {
    std::string prefix;
    std::string uri;
};

// Indexed by TXMPNamespace - 1. Built once (a function-local static is initialised thread-safely).
const std::array<TKnownNamespace, kKnownXMPNamespaceCount>& KnownNamespaces() {
    // The rows must stay in the order of TXMPNamespace: XMPNamespaceOfURI returns the row index
    // plus 1 as the enum value, and the prefix and URI lookups subtract it again. A row out of
    // place would silently rename a namespace.
    static const std::array<TKnownNamespace, kKnownXMPNamespaceCount> table{{
        {"rdf", kRDFURI},
        {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
        {"xmpG", "http://ns.adobe.com/xap/1.0/g/"},
        {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"stFnt", "http://ns.adobe.com/xap/1.0/sType/Font#"},
        {"exif", "http://ns.adobe.com/exif/1.0/"},
        {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
        {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
        {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#"},
        {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/"},
        {"pdf", "http://ns.adobe.com/pdf/1.3/"},
        {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
        {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
        {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
        {"xmpGImg", "http://ns.adobe.com/xap/1.0/g/img/"},
        {"tiff", "http://ns.adobe.com/tiff/1.0/"},
        {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#"},
        {"xmp", "http://ns.adobe.com/xap/1.0/"},
        {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
        {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
        {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
        {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
        {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    }};
    return table;
}

// The sizes are compared first because strncasecmp looks only at the given length: "dc" would
// otherwise equal the start of "dcx".
bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
// The order of the schema list. The sort after loading and the insertion in FindOrAddSchema must
// both use it, or the binary search would look in the wrong place.
int CompareNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()); }

// "rdf:li" gives "rdf", and a name without a colon gives an empty prefix. ElementURI and
// AttributeURI treat the empty prefix differently.
std::string PrefixOf(const char* qname) {
    const char* colon = std::strchr(qname, ':');
    return colon ? std::string(qname, colon) : std::string();
}
std::string LocalNameOf(const char* qname) {
    const char* colon = std::strchr(qname, ':');
    return colon ? std::string(colon + 1) : std::string(qname);
}

// The colon belongs to the test, so that an attribute such as "xmlnsx" is not mistaken for a
// declaration.
bool IsNamespaceDeclaration(const pugi::xml_attribute& a) {
    const std::string name = a.name();
    return name == "xmlns" || name.rfind("xmlns:", 0) == 0;
}

// Elements nesting deeper than this are no metadata but an attack on the reader: real packets nest a
// dozen levels. Checked on the parsed document before anything walks it.
constexpr int kMaxElementDepth = 512;
// Properties nesting deeper than this are refused; a model within it serialises (two elements per
// level) within kMaxElementDepth, so what is written reads back.
constexpr int kMaxPropertyDepth = 128;
// Every property answers with its namespace's prefix and URI. Together they may take this many times
// the packet's text (and a megabyte): real properties take more text than their names, while a long
// URI inherited by many small items would be handed on without end.
constexpr size_t kNamespaceCopyFactor = 64;
// Whatever its text, a packet's model holds at most this many items: properties, schemas and the
// namespace declarations read. Each takes a fixed amount of memory besides what it copies of the text
// (a property several times the text of a short attribute); real packets hold tens of thousands.
constexpr size_t kMaxModelItems = 250000;

// Whether an element of the document lies more than kMaxElementDepth levels deep (walked without
// recursion).
bool NestsTooDeep(const pugi::xml_document& document) {
    int depth = 0;  // elements above `node`
    pugi::xml_node node = document.first_child();
    while (node) {
        // An element with 511 elements above it passes, one with 512 is refused. Text and comments
        // at that depth do not count, as only elements are tested.
        if (node.type() == pugi::node_element && depth >= kMaxElementDepth) return true;
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        // After the last sibling the walk climbs until some ancestor has a next one. Arriving at
        // the document node means that the whole tree was seen.
        while (!node.next_sibling()) {
            node = node.parent();
            if (!node || node == document) return false;
            --depth;
        }
        node = node.next_sibling();
    }
    return false;
}

// Makes the key under which TryLoadFromStream finds a schema. Only A to Z change, so the bytes of
// UTF-8 characters in a URI stay intact whatever the locale.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// The namespace declarations in force at the element being read: each prefix keeps the stack of its
// declarations on the open elements, so resolving one never walks the ancestors. Elements are
// entered and left in document order (TEntry). It also keeps the read's budgets: the items of the
// model and the namespace names its properties hold.
class TXMLNamespaceScope {
public:
    // The budget for names is 64 times the text size plus 1048576 bytes: a packet of 1000 bytes
    // may hand on 1112576 bytes of prefixes and URIs.
    explicit TXMLNamespaceScope(size_t textSize) : fCopyBudget(kNamespaceCopyFactor * textSize + (1u << 20)) {}

    // Keeps an element's declarations in force for the lifetime of the object. Entries must nest
    // like the elements, since leaving pops the newest declaration of a prefix. When Enter throws,
    // the destructor does not run, so Enter must not have pushed anything by then.
    class TEntry {
    public:
        TEntry(TXMLNamespaceScope& scope, const pugi::xml_node& element) : fScope(scope), fElement(element) {
            fScope.Enter(fElement);
        }
        ~TEntry() { fScope.Leave(fElement); }
        TEntry(const TEntry&) = delete;
        TEntry& operator=(const TEntry&) = delete;

    private:
        TXMLNamespaceScope& fScope;
        // Only a handle into the document: the document must outlive the entry, and the element's
        // attributes must not change meanwhile, or Leave would pop other prefixes than Enter
        // pushed.
        pugi::xml_node fElement;
    };

    // One declaration of a prefix; the schema its properties went to, once known, so that a long URI
    // is not looked up again for every property.
    struct TDeclaration {
        std::string uri;
        // Not owned. The packet holds its schemas through unique_ptr, so the pointer stays good
        // while the schema list grows during a load.
        TXMPSchema* schema = nullptr;
    };

    // The declaration in force for the prefix ("" for the default namespace); none when undeclared
    // and for "xml" and "xmlns", which need none.
    TDeclaration* Declaration(const std::string& prefix) const {
        const auto it = fBindings.find(prefix);
        // Leaving elements empties the stack of a prefix but keeps its map entry, so an empty
        // stack means undeclared just as a missing key does.
        return it == fBindings.end() || it->second.empty() ? nullptr : it->second.back().get();
    }
    // The URI the prefix stands for; empty when undeclared.
    const std::string& Resolve(const std::string& prefix) const {
        // The results are references. A declared URI keeps its address while its element is open,
        // and TryLoadFromStream compares that address to tell whether a URI came from a given
        // declaration.
        static const std::string xml = kXMLURI, xmlns = kXMLNSURI, none;
        if (prefix == "xml") return xml;
        if (prefix == "xmlns") return xmlns;
        const TDeclaration* declaration = Declaration(prefix);
        return declaration ? declaration->uri : none;
    }

    // One more item of the model (a property, a schema or a namespace declaration read):
    // EInvalidXMPPacket past kMaxModelItems.
    void CountItem() {
        // Tested before counting, so exactly 250000 items are accepted and the next one throws.
        if (fItems == kMaxModelItems) throw EInvalidXMPPacket();
        ++fItems;
    }
    // A property read holds these namespace names (its parent's, or a copy of its own): EInvalidXMPPacket
    // when the packet's properties hold more than its text allows.
    void CountNames(const TXMPNamespaceInfo& info) {
        const size_t bytes = info.Prefix().size() + info.URI().size();
        // Compared before subtracting, because the budget is unsigned and would wrap to a huge
        // value instead of going below zero.
        if (bytes > fCopyBudget) throw EInvalidXMPPacket();
        fCopyBudget -= bytes;
    }

private:
    // "xmlns" gives the empty prefix, "xmlns:dc" gives "dc" as a pointer into the attribute's
    // name, and any other attribute gives null. Callers must test for null, not for an empty
    // string.
    static const char* DeclaredPrefix(const pugi::xml_attribute& a) {
        const char* name = a.name();
        if (std::strcmp(name, "xmlns") == 0) return "";
        return std::strncmp(name, "xmlns:", 6) == 0 ? name + 6 : nullptr;
    }
    // The first of two declarations of one prefix on an element counts: it is pushed last. The
    // declarations are counted first, so that a refused element has pushed none.
    void Enter(const pugi::xml_node& element) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
            if (DeclaredPrefix(a)) CountItem();
        for (pugi::xml_attribute a = element.last_attribute(); a; a = a.previous_attribute())
            if (const char* prefix = DeclaredPrefix(a))
                fBindings[prefix].push_back(std::make_unique<TDeclaration>(TDeclaration{a.value()}));
    }
    // Pops once for each declaration Enter pushed. The order within the element does not matter,
    // since the pops of a prefix add up to its pushes.
    void Leave(const pugi::xml_node& element) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
            if (const char* prefix = DeclaredPrefix(a)) fBindings[prefix].pop_back();
    }

    // The declarations are separate heap objects so that their URIs keep their addresses when a
    // stack grows or the map rehashes.
    std::unordered_map<std::string, std::vector<std::unique_ptr<TDeclaration>>> fBindings;
    size_t fCopyBudget;
    size_t fItems = 0;
};

namespace {

// An element without a prefix belongs to the default namespace: the empty prefix is resolved like
// any other, which AttributeURI must not do.
const std::string& ElementURI(const pugi::xml_node& node, const TXMLNamespaceScope& namespaces) {
    return namespaces.Resolve(PrefixOf(node.name()));
}

// Attributes without a prefix are in no namespace.
const std::string& AttributeURI(const pugi::xml_attribute& a, const TXMLNamespaceScope& namespaces) {
    static const std::string none;
    const std::string prefix = PrefixOf(a.name());
    return prefix.empty() ? none : namespaces.Resolve(prefix);
}

// An attribute of the element with this local name in the RDF namespace.
pugi::xml_attribute RDFAttribute(const pugi::xml_node& node, const char* localName,
                                 const TXMLNamespaceScope& namespaces) {
    // Matches by the resolved URI, so the attribute is found under any prefix bound to RDF. When
    // there is none, the empty handle returned tests as false.
    for (pugi::xml_attribute a : node.attributes())
        if (LocalNameOf(a.name()) == localName && AttributeURI(a, namespaces) == kRDFURI) return a;
    return {};
}

// The language of an alternative-array item names the item; it is no field of a structure, or an
// empty item would turn into a structure.
bool IsItemLanguage(const pugi::xml_attribute& a) { return std::string(a.name()) == "xml:lang"; }

// Decides whether an element without content is a structure in attribute form. With nothing but
// declarations or a language it stays a simple property with an empty value.
bool HasNonDeclarationAttributes(const pugi::xml_node& node) {
    for (pugi::xml_attribute a : node.attributes())
        if (!IsNamespaceDeclaration(a) && !IsItemLanguage(a)) return true;
    return false;
}

std::string TrimRightControls(const std::string& text) {
    // Cuts blanks and control characters, trailing zero bytes included, from the end only. The
    // cast to unsigned keeps the bytes of UTF-8 characters, which would be negative as signed
    // char, from being cut as well.
    size_t n = text.size();
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
    return text.substr(0, n);
}


} // namespace

const std::string& XMPNamespacePrefix(TXMPNamespace kind) {
    const int i = static_cast<int>(kind);
    // Values without a row in the table raise here, so the methods of TXMPNamespaceInfo test for
    // xsUnknown before they ask.
    if (i < 1 || i > kKnownXMPNamespaceCount) throw EVeskExifException("Assertion failure");
    return KnownNamespaces()[i - 1].prefix;
}

const std::string& XMPNamespaceURI(TXMPNamespace kind) {
    const int i = static_cast<int>(kind);
    if (i < 1 || i > kKnownXMPNamespaceCount) throw EVeskExifException("Assertion failure");
    return KnownNamespaces()[i - 1].uri;
}

// Letter case is ignored, but the rest must match in full: a URI without its final slash is
// xsUnknown and is then kept as a custom name.
TXMPNamespace XMPNamespaceOfURI(const std::string& uri) {
    const auto& table = KnownNamespaces();
    for (int i = 0; i < kKnownXMPNamespaceCount; ++i)
        if (EqualNoCase(table[i].uri, uri)) return static_cast<TXMPNamespace>(i + 1);
    return TXMPNamespace::xsUnknown;
}

// Both kinds of quotes are escaped, so the result fits attribute values as well as element text.
// Text that is already escaped would be escaped a second time.
std::string EscapeXML(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string DateTimeToXMPString(TDateTimeTagValue value, bool applyLocalBias) {
    const platform::DateParts d = platform::DecodeDate(value);
    const platform::TimeParts t = platform::DecodeTime(value);
    char text[64];
    // Fixed widths with leading zeros, for example 2024-03-05T14:07:09.050.
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second, t.millisecond);
    std::string result = text;
    if (applyLocalBias) {
        // The offset is taken for the value's own date, so a summer date gets the summer offset
        // even when written in winter.
        const int offset = LocalUtcOffsetMinutes(value);
        // The sign is written separately. For -210 minutes the parts 210 / 60 and 210 % 60 give
        // "-03:30", while dividing the negative number would put a second minus before the
        // minutes.
        const int absolute = offset < 0 ? -offset : offset;
        std::snprintf(text, sizeof text, "%s%.2d:%.2d", offset >= 0 ? "+" : "-", absolute / 60, absolute % 60);
        result += text;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// TXMPNamespaceInfo

const std::string& TXMPNamespaceInfo::Prefix() const {
    static const std::string none;
    const std::string& custom = fCustom ? fCustom->prefix : none;
    // A custom prefix wins. When it is empty, a known namespace answers with its table prefix and
    // an unknown one with the empty string.
    if (!custom.empty() || fKind == TXMPNamespace::xsUnknown) return custom;
    return XMPNamespacePrefix(fKind);
}

void TXMPNamespaceInfo::SetPrefix(const std::string& value) {
    if (value == Prefix()) return;
    // The names may be shared with other infos through Assign, so a new object is made instead of
    // changing the shared one. For a known kind the stored URI is never consulted, as URI answers
    // from the table.
    fCustom = std::make_shared<const TCustomNames>(TCustomNames{value, fCustom ? fCustom->uri : std::string()});
    Changed();
}

const std::string& TXMPNamespaceInfo::URI() const {
    static const std::string none;
    // A known namespace answers with the table's spelling, even when the file wrote the URI in
    // another letter case.
    if (fKind != TXMPNamespace::xsUnknown) return XMPNamespaceURI(fKind);
    return fCustom ? fCustom->uri : none;
}

void TXMPNamespaceInfo::Assign(const TXMPNamespaceInfo& source) {
    fKind = source.fKind;
    fCustom = source.fCustom;
    Changed();
}

void TXMPNamespaceInfo::Assign(TXMPNamespace kind) {
    // The same kind again is no change, so a custom prefix survives. Only a different kind drops
    // the custom names.
    if (kind == fKind) return;
    fCustom.reset();
    fKind = kind;
    Changed();
}

void TXMPNamespaceInfo::Assign(const std::string& prefix, const std::string& uri) {
    if (SetValues(prefix, uri)) Changed();
}

// Sets the names without calling the change callback and tells whether they changed; Assign adds
// the notification. A known URI with its usual prefix needs no custom names, while "my" with the
// dc URI keeps the kind dc and stores "my" as custom prefix.
bool TXMPNamespaceInfo::SetValues(const std::string& prefix, const std::string& uri) {
    if (prefix == Prefix() && uri == URI()) return false;
    const TXMPNamespace kind = XMPNamespaceOfURI(uri);
    if (kind != TXMPNamespace::xsUnknown && prefix == XMPNamespacePrefix(kind))
        fCustom.reset();
    else
        fCustom = std::make_shared<const TCustomNames>(TCustomNames{prefix, uri});  // before the old names go
    fKind = kind;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// TXMPProperty

TXMPProperty::TXMPProperty(TXMPSchema& schema, TXMPProperty* parent) : fParentProperty(parent), fSchema(schema) {
    // The names are copied before the callback is hooked: otherwise the copy would count as an
    // edit, and NamespaceChanged would mark the new property as having a namespace of its own.
    fNamespaceInfo.Assign(parent ? parent->fNamespaceInfo : schema.fNamespaceInfo);
    HookNamespace();
}

TXMPProperty::~TXMPProperty() = default;

// The callback captures this, so a property must not move in memory. Its owners therefore hold it
// through unique_ptr.
void TXMPProperty::HookNamespace() {
    fNamespaceInfo.SetOnChange([this] { NamespaceChanged(); });
}

void TXMPProperty::Changed() { fSchema.Changed(); }

// Takes over the parent's names with the callback detached, since NamespaceChanged would clear
// fParentNamespace. The names go on down the tree and stop at sub-properties with a namespace of
// their own.
void TXMPProperty::InheritNamespace(const TXMPNamespaceInfo& info) {
    fNamespaceInfo.SetOnChange(nullptr);
    fNamespaceInfo.Assign(info);
    HookNamespace();
    for (auto& sub : fSubProperties)
        if (sub->fParentNamespace) sub->InheritNamespace(fNamespaceInfo);
}

// Runs when the names are edited on the property itself. From then on it no longer follows its
// parent, while the sub-properties that inherit still follow it.
void TXMPProperty::NamespaceChanged() {
    fParentNamespace = false;
    for (auto& sub : fSubProperties)
        if (sub->fParentNamespace) sub->InheritNamespace(fNamespaceInfo);
    Changed();
}

void TXMPProperty::SetNamespaceFromNode(const std::string& prefix, const std::string& uri) {
    if (prefix == fNamespaceInfo.Prefix() && uri == fNamespaceInfo.URI()) return;  // the inherited one
    TXMPNamespaceInfo inherited;
    inherited.Assign(fNamespaceInfo);
    fNamespaceInfo.SetOnChange(nullptr);
    fNamespaceInfo.SetValues(prefix, uri);
    HookNamespace();
    // Setting can lead back to the inherited names, as when a known URI is written in another
    // letter case, so the result is compared before the property counts as having its own. No
    // sub-properties need telling, because they are loaded afterwards.
    if (!fNamespaceInfo.SameAs(inherited)) fParentNamespace = false;
}

void TXMPProperty::SetKind(TXMPPropertyKind value) {
    if (value == fKind) return;
    if (value == TXMPPropertyKind::xpSimple) {
        // A simple property cannot hold sub-properties; they are destroyed, and references to them
        // end here.
        fSubProperties.clear();
    } else if (HasNamedSubProperties(value)) {
        // Items of a bag or sequence have no names but the new kind needs them, so the third
        // unnamed one becomes "SubProp2". Names already present are kept.
        for (size_t i = 0; i < fSubProperties.size(); ++i)
            if (fSubProperties[i]->fName.empty()) fSubProperties[i]->fName = "SubProp" + std::to_string(i);
    } else {
        for (auto& sub : fSubProperties) sub->fName.clear();
    }
    fKind = value;
    Changed();
}

void TXMPProperty::SetName(const std::string& value) {
    if (value == fName) return;
    // Comes after the test for equality, so giving an unnamed array item its empty name again
    // passes, while erasing an existing name raises.
    if (value.empty()) throw EVeskExifException("Assertion failure");
    fName = value;
    Changed();
}

void TXMPProperty::SetParentNamespace(bool value) {
    if (value == fParentNamespace) return;
    fParentNamespace = value;
    // A top-level property has no parent property and takes the schema's names. Switching
    // inheritance off changes no names; the property merely stops following later changes.
    if (value) InheritNamespace(fParentProperty ? fParentProperty->fNamespaceInfo : fSchema.fNamespaceInfo);
    Changed();
}

void TXMPProperty::SetSubPropertyCount(int value) {
    // A negative count is treated as 0 and removes all the items. Shrinking removes from the end,
    // growing appends empty properties.
    value = std::max(value, 0);
    if (fKind == TXMPPropertyKind::xpSimple) throw EInvalidXMPOperation("Property type does not support sub-properties");
    if (value == SubPropertyCount()) return;
    if (value < SubPropertyCount()) {
        fSubProperties.resize(static_cast<size_t>(value));
    } else {
        while (SubPropertyCount() < value) {
            auto sub = std::make_unique<TXMPProperty>(fSchema, this);
            // The count is read before the new item is appended, so growing from 2 to 4 adds
            // "SubProp2" and "SubProp3".
            if (HasNamedSubProperties(fKind)) sub->fName = "SubProp" + std::to_string(SubPropertyCount());
            fSubProperties.push_back(std::move(sub));
        }
    }
    Changed();
}

// Adds the sub-property when it is missing and so may change the packet. Code that only reads must
// use FindSubProperty.
TXMPProperty& TXMPProperty::SubProperties(const std::string& name) {
    TXMPProperty* found;
    return FindSubProperty(name, found) ? *found : AddSubProperty(name);
}

TXMPProperty& TXMPProperty::AddSubProperty(const std::string& name) {
    if (fKind == TXMPPropertyKind::xpSimple) throw EInvalidXMPOperation("Property type does not support sub-properties");
    if (HasNamedSubProperties(fKind) && name.empty()) throw EInvalidXMPOperation("Sub-properties must be named");
    auto sub = std::make_unique<TXMPProperty>(fSchema, this);
    // Items of bags and sequences stay unnamed, and a name passed for them is dropped. A name
    // already in use is not refused.
    if (HasNamedSubProperties(fKind)) sub->fName = name;
    fSubProperties.push_back(std::move(sub));
    Changed();
    return *fSubProperties.back();
}

bool TXMPProperty::FindSubProperty(const std::string& name, TXMPProperty*& prop) const {
    // Searched from the end, so of several sub-properties with one name the last one answers.
    for (auto it = fSubProperties.rbegin(); it != fSubProperties.rend(); ++it)
        if ((*it)->fName == name) {
            prop = it->get();
            return true;
        }
    prop = nullptr;
    return false;
}

bool TXMPProperty::RemoveSubProperty(const std::string& name) {
    for (auto it = fSubProperties.begin(); it != fSubProperties.end(); ++it)
        if ((*it)->fName == name) {
            fSubProperties.erase(it);
            Changed();
            return true;
        }
    return false;
}

std::string TXMPProperty::ReadValue(const std::string& defaultValue) const {
    switch (fKind) {
    case TXMPPropertyKind::xpSimple: return fValue.empty() ? defaultValue : fValue;
    case TXMPPropertyKind::xpAltArray: {
        // read without adding the item: a read must not change the packet
        TXMPProperty* item;
        return FindSubProperty("x-default", item) ? item->ReadValue(defaultValue) : defaultValue;
    }
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray: {
        if (fSubProperties.empty()) return defaultValue;
        // With one item the default still applies when that item is empty. Several items are
        // joined as they are, so "a", an empty one and "c" read as "a,,c".
        if (fSubProperties.size() == 1) return fSubProperties[0]->ReadValue(defaultValue);
        std::string result = fSubProperties[0]->ReadValue();
        for (size_t i = 1; i < fSubProperties.size(); ++i) result += "," + fSubProperties[i]->ReadValue();
        return result;
    }
    // A structure has no single value to give.
    default: return defaultValue;
    }
}

int TXMPProperty::ReadValue(int defaultValue) const {
    // The empty std::string picks the text overload, and its empty result for a missing value
    // leads to the default, as does text that is no 32-bit integer.
    const auto v = platform::ParseInt32(ReadValue(std::string()));
    return v ? *v : defaultValue;
}

bool TXMPProperty::ReadValue(bool defaultValue) const {
    const std::string text = ReadValue(std::string());
    // Letter case is ignored for the words. Any other text, such as "yes", gives the default
    // instead of false.
    if (EqualNoCase(text, "True") || text == "1") return true;
    if (EqualNoCase(text, "False") || text == "0") return false;
    return defaultValue;
}

void TXMPProperty::WriteValue(const std::string& newValue) {
    switch (fKind) {
    case TXMPPropertyKind::xpSimple:
        // Writing the same value again is no change, so the cached text of the packet survives.
        if (newValue != fValue) {
            fValue = newValue;
            Changed();
        }
        return;
    case TXMPPropertyKind::xpStructure:
        throw EInvalidXMPOperation("Cannot assign a single value to a structure property");
    case TXMPPropertyKind::xpAltArray: SubProperties("x-default").WriteValue(newValue); return;
    default: {
        std::vector<std::string> pieces;
        size_t start = 0;
        // Cuts at commas and semicolons: "a,b;c" gives three pieces. A separator at the end adds
        // no empty piece, one at the start does, and blanks around a piece are kept.
        for (size_t i = 0; i < newValue.size(); ++i)
            if (newValue[i] == ',' || newValue[i] == ';') {
                pieces.push_back(newValue.substr(start, i - start));
                start = i + 1;
            }
        if (start < newValue.size()) pieces.push_back(newValue.substr(start));
        // Existing items are reused and only the surplus is dropped, so the pieces can be written
        // by index afterwards.
        SetSubPropertyCount(static_cast<int>(pieces.size()));
        for (size_t i = 0; i < pieces.size(); ++i) fSubProperties[i]->WriteValue(pieces[i]);
    }
    }
}

void TXMPProperty::UpdateSubProperty(const std::string& name, TXMPPropertyKind kind, const std::string& newValue) {
    const TXMPWritePolicy policy = fSchema.Owner().UpdatePolicy();
    if (policy == TXMPWritePolicy::xwRemove || newValue.empty()) {
        RemoveSubProperty(name);
        return;
    }
    TXMPProperty* sub;
    if (!FindSubProperty(name, sub)) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists) return;
        // Only structures and alternative arrays have sub-properties that can be found by name, so
        // any other kind becomes a structure before the named one is added.
        if (fKind != TXMPPropertyKind::xpStructure && fKind != TXMPPropertyKind::xpAltArray)
            SetKind(TXMPPropertyKind::xpStructure);
        sub = &AddSubProperty(name);
    }
    // The kind must be set before the value, because WriteValue decides by the kind whether to
    // store the text, split it or refuse it.
    sub->SetKind(kind);
    sub->WriteValue(newValue);
}

void TXMPProperty::LoadFrom(const pugi::xml_attribute& attribute, TXMLNamespaceScope& namespaces) {
    namespaces.CountItem();
    // The fields are set directly, not through the setters, so loading sends no change notices.
    fKind = TXMPPropertyKind::xpSimple;
    fValue = attribute.value();
    fName = LocalNameOf(attribute.name());
    SetNamespaceFromNode(PrefixOf(attribute.name()), AttributeURI(attribute, namespaces));
    namespaces.CountNames(fNamespaceInfo);
}

void TXMPProperty::LoadFrom(const pugi::xml_node& node, TXMLNamespaceScope& namespaces, int depth) {
    // Bounds the recursion, since each nested element is loaded with depth + 1.
    if (depth >= kMaxPropertyDepth) throw EInvalidXMPPacket();
    namespaces.CountItem();
    pugi::xml_node content;
    bool resourceForm = false;
    pugi::xml_attribute parseType = RDFAttribute(node, "parseType", namespaces);
    if (parseType && std::string(parseType.value()) == "Resource") {
        fKind = TXMPPropertyKind::xpStructure;
        // In this form the fields are children of the property element itself, with no
        // rdf:Description between them.
        content = node;
        resourceForm = true;
    } else {
        pugi::xml_node lastText;
        // The first child element decides the kind and ends the search. Text counts only when
        // there is no child element, and then the last text node is taken.
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_element) {
                const std::string name = child.name();
                if (name == "rdf:Alt")
                    fKind = TXMPPropertyKind::xpAltArray;
                else if (name == "rdf:Bag")
                    fKind = TXMPPropertyKind::xpBagArray;
                else if (name == "rdf:Seq")
                    fKind = TXMPPropertyKind::xpSeqArray;
                else if (name == "rdf:Description")
                    fKind = TXMPPropertyKind::xpStructure;
                content = child;
                break;
            }
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) lastText = child;
        }
        if (!content) content = lastText;
    }
    if (fKind == TXMPPropertyKind::xpSimple) {
        if (content) {
            fValue = content.value();
        } else if (HasNonDeclarationAttributes(node)) {
            fKind = TXMPPropertyKind::xpStructure;  // a structure written in attribute form
            content = node;
        }
    }

    // The parent's kind is already known, because it is set before its children are loaded. A
    // property without a parent is named like a field of a structure.
    const TXMPPropertyKind parentKind = fParentProperty ? fParentProperty->fKind : TXMPPropertyKind::xpStructure;
    if (fParentProperty && parentKind == TXMPPropertyKind::xpAltArray) {
        // Items of an alternative array are found by language, so "x-default" becomes the name.
        // Array items keep the inherited namespace: their element name is rdf:li and says nothing
        // about the property.
        fName = node.attribute("xml:lang").value();
    } else if (fParentProperty && parentKind != TXMPPropertyKind::xpStructure) {
        fName.clear();
    } else {
        fName = LocalNameOf(node.name());
        SetNamespaceFromNode(PrefixOf(node.name()), ElementURI(node, namespaces));
    }
    namespaces.CountNames(fNamespaceInfo);

    if (!SupportsSubProperties(fKind) || !content) return;
    // the container element (a child, unless the structure is written in the property itself)
    std::optional<TXMLNamespaceScope::TEntry> inContent;
    // When the content is the property element itself, the caller has already entered it. Entering
    // it again would push and count its declarations twice.
    if (content != node) inContent.emplace(namespaces, content);
    // With parseType="Resource" the attributes are left out, or parseType itself would be read as
    // a field.
    if (fKind == TXMPPropertyKind::xpStructure && !resourceForm)
        for (pugi::xml_attribute a : content.attributes()) {
            if (IsNamespaceDeclaration(a) || IsItemLanguage(a)) continue;
            auto sub = std::make_unique<TXMPProperty>(fSchema, this);
            sub->LoadFrom(a, namespaces);
            fSubProperties.push_back(std::move(sub));
        }
    for (pugi::xml_node child : content.children()) {
        if (child.type() != pugi::node_element) continue;
        if (fKind != TXMPPropertyKind::xpStructure) {
            // An array holds only rdf:li elements. An alternative item without a language is
            // passed over, as it would have no name to be found by.
            if (std::string(child.name()) != "rdf:li") continue;
            if (fKind == TXMPPropertyKind::xpAltArray && !child.attribute("xml:lang")) continue;
        }
        auto sub = std::make_unique<TXMPProperty>(fSchema, this);
        // Entered before loading, because an element may declare the very prefix its own name
        // uses.
        const TXMLNamespaceScope::TEntry inChild(namespaces, child);
        sub->LoadFrom(child, namespaces, depth + 1);
        fSubProperties.push_back(std::move(sub));
    }
}

// ---------------------------------------------------------------------------------------------------
// TXMPSchema

TXMPSchema::TXMPSchema(TXMPPacket& owner, const std::string& uri) : fOwner(owner) {
    // A known URI brings its usual prefix along. Any other starts with an empty prefix, and
    // AddProperty refuses to work until one is set.
    const TXMPNamespace kind = XMPNamespaceOfURI(uri);
    if (kind != TXMPNamespace::xsUnknown)
        fNamespaceInfo.Assign(kind);
    else
        fNamespaceInfo.SetValues("", uri);
    // Hooked after the first names are set, so building a schema is not reported as a change.
    // Later edits reach the properties that still inherit.
    fNamespaceInfo.SetOnChange([this] {
        for (auto& prop : fProperties)
            if (prop->fParentNamespace) prop->InheritNamespace(fNamespaceInfo);
        if (!fLoadingProperty) Changed();
    });
}

TXMPSchema::~TXMPSchema() = default;

void TXMPSchema::Changed() {
    // While a property is being loaded nothing is reported: the packet would take the load for an
    // edit and throw away its cached text. TryLoadFromStream sends one notice at the end.
    if (!fLoadingProperty) fOwner.Changed(true);
}

TXMPProperty& TXMPSchema::AddProperty(const std::string& name) {
    // Inheriting properties are written under the schema's prefix, so one is demanded before the
    // first property is added.
    if (PreferredPrefix().empty())
        throw EInvalidXMPOperation("The schema's PreferredPrefix property must be set before a new item can be added");
    auto prop = std::make_unique<TXMPProperty>(*this, nullptr);
    if (!name.empty()) prop->fName = name;
    fProperties.push_back(std::move(prop));
    Changed();
    return *fProperties.back();
}

bool TXMPSchema::FindProperty(const std::string& name, TXMPProperty*& prop) const {
    // Names must match in letter case, which is why UpdateProperty handles a lower-case twin
    // separately. Of equal names the first one answers.
    for (const auto& p : fProperties)
        if (p->fName == name) {
            prop = p.get();
            return true;
        }
    prop = nullptr;
    return false;
}

TXMPProperty& TXMPSchema::FindOrAddProperty(const std::string& name) {
    TXMPProperty* prop;
    return FindProperty(name, prop) ? *prop : AddProperty(name);
}

bool TXMPSchema::RemoveProperties(const std::vector<std::string>& names) {
    const auto before = fProperties.size();
    // Removes every property whose name is in the list, duplicates included, and reports a single
    // change for all of them.
    fProperties.erase(std::remove_if(fProperties.begin(), fProperties.end(),
                                     [&](const auto& p) {
                                         return std::find(names.begin(), names.end(), p->fName) != names.end();
                                     }),
                      fProperties.end());
    if (fProperties.size() == before) return false;
    Changed();
    return true;
}

void TXMPSchema::LoadProperty(const pugi::xml_node* element, const pugi::xml_attribute* attribute,
                              TXMLNamespaceScope& namespaces, const std::string& prefix) {
    // Exactly one of element and attribute must be given; the attribute is dereferenced when the
    // element is null. The flag silences change notices until the property is stored.
    fLoadingProperty = true;
    try {
        // Only the first property sets the prefix, so later ones that use another prefix for the
        // same URI do not rename the schema.
        if (fProperties.empty()) fNamespaceInfo.Assign(prefix, URI());  // keeps the prefix the file used
        auto prop = std::make_unique<TXMPProperty>(*this, nullptr);
        if (element)
            prop->LoadFrom(*element, namespaces);
        else
            prop->LoadFrom(*attribute, namespaces);
        fProperties.push_back(std::move(prop));
    } catch (...) {
        // The flag must fall on failure too, or the schema would never report a change again.
        fLoadingProperty = false;
        throw;
    }
    fLoadingProperty = false;
}

// ---------------------------------------------------------------------------------------------------
// TXMPPacket

TXMPPacket::TXMPPacket() = default;
TXMPPacket::~TXMPPacket() = default;

// True means that the model was edited and the cached text no longer matches it. False only tells
// the listener, as after a load that has just filled the cache.
void TXMPPacket::Changed(bool resetRawXMLCache) {
    if (resetRawXMLCache) {
        fRawXMLCache.clear();
        fChangedSinceLoad = true;
    }
    if (fOnChange) fOnChange(*this);
}

// Empties the packet without telling anyone, so that a load can use it and send its own notice at
// the end.
void TXMPPacket::DoClear() {
    fDataToLazyLoad.reset();
    fSchemas.clear();
    fAboutAttributeValue.clear();
    fRawXMLCache.clear();
}

void TXMPPacket::Clear() {
    // Judged before the fields are wiped. A packet without schemas and about text sends no notice.
    const bool hadContent = !fSchemas.empty() || !fAboutAttributeValue.empty();
    DoClear();
    if (hadContent) Changed(true);
}

void TXMPPacket::SetDataToLazyLoad(IMetadataBlockPtr block) {
    if (block == fDataToLazyLoad) return;
    // Clear also drops any waiting block, so the new one is stored afterwards. It may set
    // fChangedSinceLoad as well, hence the reset at the end.
    Clear();
    fDataToLazyLoad = std::move(block);
    fChangedSinceLoad = false;
}

bool TXMPPacket::TryLoadLazyData() {
    if (!fDataToLazyLoad) return true;
    // The block is taken out before parsing. A listener that reads the packet during the load then
    // does not start it again, and a block that fails is not tried a second time.
    IMetadataBlockPtr block = std::move(fDataToLazyLoad);
    fDataToLazyLoad.reset();
    TStream& data = block->Data();
    data.SetPosition(0);
    return TryLoadFromStream(data);
}

void TXMPPacket::LoadLazyData() {
    // TryLoadLazyData gives up the packet's pointer, so a copy is kept here to hand the rewound
    // data to LoadError.
    const IMetadataBlockPtr block = fDataToLazyLoad;
    if (TryLoadLazyData()) return;
    block->Data().SetPosition(0);
    LoadError(block->Data());
}

void TXMPPacket::LoadError(platform::TStream& source) {
    // With a handler installed nothing is thrown, and the caller goes on with whatever the packet
    // holds then.
    if (fOnLoadError)
        fOnLoadError(*this, source);
    else
        throw EInvalidXMPPacket();
}

const std::string& TXMPPacket::AboutAttributeValue() {
    LoadLazyData();
    return fAboutAttributeValue;
}

void TXMPPacket::SetAboutAttributeValue(const std::string& value) {
    // Loaded before the new value is set, or the first later access would parse the block and
    // overwrite the edit.
    LoadLazyData();
    if (value == fAboutAttributeValue) return;
    fAboutAttributeValue = value;
    Changed(true);
}

int TXMPPacket::SchemaCount() {
    LoadLazyData();
    return static_cast<int>(fSchemas.size());
}

TXMPSchema& TXMPPacket::Schemas(int index) {
    LoadLazyData();
    // A negative index turns into a huge size_t, so at() throws std::out_of_range for it as for
    // one past the end.
    return *fSchemas.at(static_cast<size_t>(index));
}

bool TXMPPacket::FindSchema(const std::string& uri, TXMPSchema*& schema) {
    LoadLazyData();
    for (const auto& s : fSchemas)
        if (EqualNoCase(s->URI(), uri)) {
            schema = s.get();
            return true;
        }
    schema = nullptr;
    return false;
}

bool TXMPPacket::RemoveSchema(const std::string& uri) {
    LoadLazyData();
    const auto found =
        std::find_if(fSchemas.begin(), fSchemas.end(), [&](const auto& s) { return EqualNoCase(s->URI(), uri); });
    if (found == fSchemas.end()) return false;
    fSchemas.erase(found);
    Changed(true);
    return true;
}

TXMPSchema& TXMPPacket::FindOrAddSchema(const std::string& uri) {
    TXMPSchema* schema;
    if (FindSchema(uri, schema)) return *schema;
    auto added = std::make_unique<TXMPSchema>(*this, uri);
    // Relies on the list being sorted without regard to letter case, which the end of
    // TryLoadFromStream sets up and this insertion keeps. FindSchema has already loaded a waiting
    // block.
    auto at = std::upper_bound(fSchemas.begin(), fSchemas.end(), uri,
                               [](const std::string& u, const auto& s) { return CompareNoCase(u, s->URI()) < 0; });
    return **fSchemas.insert(at, std::move(added));
}

std::string TXMPPacket::RawXML() {
    // An empty cache means that the text is not at hand. SaveToStream does not fill it, so the
    // result is stored here and stays until the next edit.
    if (fRawXMLCache.empty()) {
        platform::TMemoryStream stream;
        SaveToStream(stream);
        fRawXMLCache.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
    }
    return fRawXMLCache;
}

void TXMPPacket::SetRawXML(const std::string& value) {
    // An empty text clears the packet; parsed, it would have no RDF root and count as a load
    // error.
    if (value.empty()) {
        Clear();
        return;
    }
    platform::TMemoryStream stream(std::vector<uint8_t>(value.begin(), value.end()));
    LoadFromStream(stream);
}

void TXMPPacket::LoadFromStream(platform::TStream& stream) {
    // Remembered so that the error handler can read the refused data from where the packet began.
    const int64_t position = stream.GetPosition();
    if (!TryLoadFromStream(stream)) {
        stream.SetPosition(position);
        LoadError(stream);
    }
}

bool TXMPPacket::TryLoadFromStream(platform::TStream& stream) {
    TryReadHeader(stream, kXMPHeader);
    // Everything from the current position to the end is taken as the packet. A position beyond
    // the end counts as nothing left.
    const int64_t size = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    std::string buffer(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(buffer.data(), size);
    // A packet stored in UTF-16 or UTF-32 is read, and written back, as UTF-8.
    if (XMPEncodingOf(buffer) != TXMPEncoding::Utf8) buffer = XMPTextAsUtf8(buffer);
    // Must follow the decoding: in UTF-16 and UTF-32 zero bytes are halves of ordinary characters,
    // and blanks in their place would destroy the text.
    std::replace(buffer.begin(), buffer.end(), '\0', ' ');
    // pugixml spends a node on every element and attribute, whatever text they take: markup beyond
    // what any packet holds is refused before the tree is built.
    if (!platform::XMLMarkupWithinBound(buffer)) return false;

    // The text as read is the cache of a wrapped packet; the buffer itself is parsed in place.
    const bool wrapped = buffer.rfind("<?xpacket ", 0) == 0;
    // Copied before the parse, which writes into the buffer to end and unescape its strings.
    std::string raw = wrapped ? buffer : std::string();

    // Default options: no DTD is read and no entity beyond the predefined ones is expanded.
    pugi::xml_document document;
    // The nodes point into the buffer, so it must outlive the document and stay untouched while
    // they are read. Being declared first, it is destroyed last.
    if (!document.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default) || NestsTooDeep(document))
        return false;

    pugi::xml_node root;
    // The RDF element may stand at the top under any prefix, or inside a meta element, where it
    // must be called rdf:RDF. Other elements before it are skipped, but the first meta element
    // ends the search even when it holds none.
    for (pugi::xml_node node : document.children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string local = LocalNameOf(node.name());
        if (local == "RDF") {
            root = node;
            break;
        }
        if (local == "xmpmeta" || local == "xapmeta") {
            for (pugi::xml_node child : node.children())
                if (child.type() == pugi::node_element && std::string(child.name()) == "rdf:RDF") {
                    root = child;
                    break;
                }
            break;
        }
    }
    if (!root) return false;

    // The old content goes only now, so text refused up to this point leaves the packet as it was.
    DoClear();
    TXMLNamespaceScope namespaces(static_cast<size_t>(size));
    std::vector<pugi::xml_node> above;  // the root and the elements around it, innermost first
    for (pugi::xml_node node = root; node && node.type() == pugi::node_element; node = node.parent())
        above.push_back(node);

    // Schemas by URI, letter case ignored (and by declaration); sorted once at the end.
    std::unordered_map<std::string, TXMPSchema*> schemas;
    // Finds or makes the schema for a URI. If the URI is the very string of the declaration, seen
    // by its address, the schema remembered there is returned without hashing a possibly long URI
    // again.
    auto schemaOf = [&](const std::string& uri, const std::string& prefix) -> TXMPSchema& {
        TXMLNamespaceScope::TDeclaration* declaration = namespaces.Declaration(prefix);
        if (declaration && &declaration->uri == &uri && declaration->schema) return *declaration->schema;
        // Spellings that differ only in letter case share one schema, which keeps the URI met
        // first.
        auto [at, added] = schemas.try_emplace(AsciiLower(uri), nullptr);
        if (added) {
            namespaces.CountItem();
            fSchemas.push_back(std::make_unique<TXMPSchema>(*this, uri));
            at->second = fSchemas.back().get();
        }
        if (declaration && &declaration->uri == &uri) declaration->schema = at->second;
        return *at->second;
    };
    try {
        std::vector<std::unique_ptr<TXMLNamespaceScope::TEntry>> open;
        // Entered from the outermost inwards, so that an inner declaration of a prefix hides an
        // outer one.
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            open.push_back(std::make_unique<TXMLNamespaceScope::TEntry>(namespaces, *it));
        for (pugi::xml_node description : root.children()) {
            if (description.type() != pugi::node_element || !EqualNoCase(description.name(), "rdf:Description"))
                continue;
            const TXMLNamespaceScope::TEntry inDescription(namespaces, description);
            // The name was matched as text; this makes sure that its prefix really stands for RDF
            // at this place.
            if (ElementURI(description, namespaces) != kRDFURI) continue;
            // The first description with a non-empty value names the resource. An rdf:about with
            // text is preferred to a plain about.
            if (fAboutAttributeValue.empty()) {
                pugi::xml_attribute about = RDFAttribute(description, "about", namespaces);
                fAboutAttributeValue = about && *about.value() ? about.value() : description.attribute("about").value();
            }
            for (pugi::xml_attribute a : description.attributes()) {
                if (IsNamespaceDeclaration(a)) continue;
                const std::string& uri = AttributeURI(a, namespaces);
                // Skips attributes without a prefix or with an undeclared one, and those of RDF
                // itself such as rdf:about. The rest are simple properties in short form.
                if (uri.empty() || uri == kRDFURI) continue;
                const std::string prefix = PrefixOf(a.name());
                schemaOf(uri, prefix).LoadProperty(nullptr, &a, namespaces, prefix);
            }
            for (pugi::xml_node child : description.children()) {
                if (child.type() != pugi::node_element) continue;
                const TXMLNamespaceScope::TEntry inChild(namespaces, child);
                const std::string prefix = PrefixOf(child.name());
                const std::string& uri = namespaces.Resolve(prefix);
                if (uri.empty()) continue;
                schemaOf(uri, prefix).LoadProperty(&child, nullptr, namespaces, prefix);
            }
        }
    } catch (const EInvalidXMPPacket&) {
        // A budget ran out or the nesting was too deep in mid-load: the part already read is
        // dropped, so a failed load never leaves half a packet.
        DoClear();
        return false;
    }
    // Only a packet that was read gets its text (an unwrapped one serialised from the document).
    if (wrapped) {
        fRawXMLCache = std::move(raw);
    } else {
        struct TWriter : pugi::xml_writer {
            std::string text;
            void write(const void* data, size_t n) override { text.append(static_cast<const char*>(data), n); }
        } writer;
        document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        fRawXMLCache = std::move(writer.text);
    }
    // FindOrAddSchema searches this order. Sorting once here spares an ordered insertion for each
    // schema of the file.
    std::stable_sort(fSchemas.begin(), fSchemas.end(),
                     [](const auto& a, const auto& b) { return CompareNoCase(a->URI(), b->URI()) < 0; });
    fChangedSinceLoad = false;
    // Passing false keeps the text just cached.
    Changed(false);
    return true;
}

namespace {

void WriteProperties(std::string& out, const std::vector<const TXMPProperty*>& props, int indent) {
    const std::string tabs(static_cast<size_t>(indent), '\t');
    for (const TXMPProperty* p : props) {
        // The accessors used here are not const, but the property is only read.
        TXMPProperty& prop = const_cast<TXMPProperty&>(*p);
        const TXMPProperty* parent = prop.ParentProperty();
        // Children of arrays are written as rdf:li without their own name; fields of structures
        // and top-level properties get an element named after them.
        const bool item = parent && parent->Kind() != TXMPPropertyKind::xpStructure;
        const std::string prefix = prop.NamespaceInfo().Prefix();
        const std::string qname = prefix.empty() ? prop.Name() : prefix + ":" + prop.Name();
        std::string declaration;
        // An inherited prefix is already declared by the schema's description or by a property
        // further out. A namespace of its own must be declared here, and so must one without a
        // prefix, which only a default declaration can express.
        if (!item && (!prop.ParentNamespace() || prefix.empty())) {
            declaration = prefix.empty() ? " xmlns=\"" + EscapeXML(prop.NamespaceInfo().URI()) + "\""
                                         : " xmlns:" + prefix + "=\"" + EscapeXML(prop.NamespaceInfo().URI()) + "\"";
        }
        if (item) {
            out += tabs + "<rdf:li";
            if (parent->Kind() == TXMPPropertyKind::xpAltArray) out += " xml:lang=\"" + EscapeXML(prop.Name()) + "\"";
            out += ">";
        }
        if (TXMPProperty::SupportsSubProperties(prop.Kind())) {
            const char* container = prop.Kind() == TXMPPropertyKind::xpStructure ? "rdf:Description"
                                    : prop.Kind() == TXMPPropertyKind::xpAltArray ? "rdf:Alt"
                                    : prop.Kind() == TXMPPropertyKind::xpBagArray ? "rdf:Bag"
                                                                                  : "rdf:Seq";
            if (item)
                out += "\n";
            else
                out += tabs + "<" + qname + declaration + ">\n";
            out += tabs + "\t<" + container + ">\n";
            std::vector<const TXMPProperty*> subs;
            for (int i = 0; i < prop.SubPropertyCount(); ++i) subs.push_back(&prop.SubProperties(i));
            // The container stands one tab deeper than the property and its content two: a
            // property at indent 3 has its container at 4 and its fields at 5.
            WriteProperties(out, subs, indent + 2);
            out += tabs + "\t</" + container + ">\n";
            out += tabs + "</" + (item ? std::string("rdf:li") : qname) + ">\n";
        } else {
            const std::string value = EscapeXML(prop.ReadValue(std::string()));
            if (item)
                out += value + "</rdf:li>\n";
            else
                out += tabs + "<" + qname + declaration + ">" + value + "</" + qname + ">\n";
        }
    }
}

} // namespace

std::string TXMPPacket::BuildXML() {
    std::string out = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    out += std::string("<x:xmpmeta xmlns:x=\"") + kXMPMetaURI + "\" VeskExifVersion=\"1.5.1\">\n";
    out += std::string("\t<rdf:RDF xmlns:rdf=\"") + kRDFURI + "\">\n";
    // One description per schema, each repeating the about value, since all of them describe the
    // same resource.
    for (const auto& schema : fSchemas) {
        const std::string prefix = schema->PreferredPrefix();
        out += "\t\t<rdf:Description rdf:about=\"" + EscapeXML(fAboutAttributeValue) + "\"";
        // Without a prefix nothing is declared here; WriteProperties then puts a default
        // declaration on the properties.
        if (!prefix.empty()) out += " xmlns:" + prefix + "=\"" + EscapeXML(schema->URI()) + "\"";
        out += ">\n";
        std::vector<const TXMPProperty*> props;
        for (int i = 0; i < schema->PropertyCount(); ++i) props.push_back(&schema->Properties(i));
        WriteProperties(out, props, 3);
        out += "\t\t</rdf:Description>\n";
    }
    out += "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";
    return out;
}

void TXMPPacket::SaveToStream(platform::TStream& stream) {
    // The three sources are tried in this order: the cached text, a waiting block, the model. An
    // unedited packet is thus written with the text it was read from, including markup the model
    // does not keep.
    if (!fRawXMLCache.empty()) {
        stream.WriteBuffer(fRawXMLCache.data(), static_cast<int64_t>(fRawXMLCache.size()));
        // Adds the closing blank only when the cached text lacks it, so the output ends like that
        // of BuildXML.
        if (fRawXMLCache.back() != ' ') stream.WriteBuffer(" ", 1);
        return;
    }
    // The waiting block is copied without being parsed, so saving does not depend on whether its
    // XML can be read.
    if (fDataToLazyLoad) {
        TStream& data = fDataToLazyLoad->Data();
        data.SetPosition(0);
        if (data.GetSize() > 28) TryReadHeader(data, kXMPHeader);
        const int64_t rest = data.GetSize() - data.GetPosition();
        if (rest > 0) stream.CopyFrom(data, rest);
        return;
    }
    const std::string text = BuildXML();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TXMPPacket::SaveToFile(const std::string& fileName) {
    // Serialised in memory first, so a failure there leaves the existing file untouched.
    platform::TMemoryStream stream;
    SaveToStream(stream);
    platform::ReplaceFileAtomically(
        fileName, std::string_view(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize())),
        0644);
}

// ---------------------------------------------------------------------------------------------------
// Updates

bool TXMPPacket::DoUpdateProperty(TXMPWritePolicy policy, TXMPNamespace schemaKind, const std::string& propName,
                                  const std::string& newValue, TXMPPropertyKind propKind) {
    // An empty value means removal under any policy, and the result is true even when there was
    // nothing to remove.
    if (policy == TXMPWritePolicy::xwRemove || newValue.empty()) {
        RemoveProperty(schemaKind, propName);
        return true;
    }
    TXMPSchema* schema;
    // Only xwAlwaysUpdate may create a schema. With the other policies a missing schema ends the
    // update, and xwUpdateIfExists demands the property as well.
    if (policy == TXMPWritePolicy::xwAlwaysUpdate)
        schema = &FindOrAddSchema(schemaKind);
    else if (!FindSchema(schemaKind, schema))
        return false;
    TXMPProperty* prop;
    if (!schema->FindProperty(propName, prop)) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists) return false;
        prop = &schema->AddProperty(propName);
    }
    prop->SetKind(propKind);
    prop->WriteValue(TrimRightControls(newValue));
    return true;
}

void TXMPPacket::UpdateProperty(TXMPNamespace schemaKind, const std::string& propName, const std::string& newValue,
                                TXMPPropertyKind propKind) {
    DoUpdateProperty(fUpdatePolicy, schemaKind, propName, newValue, propKind);
    // A lower-case twin that other software wrote is kept in step, never created.
    if (schemaKind == TXMPNamespace::xsTIFF && propKind == TXMPPropertyKind::xpSimple && !propName.empty() &&
        !(propName[0] >= 'a' && propName[0] <= 'z')) {
        // "ImageWidth" gives "imagewidth". A name that starts in lower case never gets here, so it
        // is not updated twice.
        std::string lower = propName;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Always updating would add the twin, so that policy is narrowed to existing properties.
        // Removal passes unchanged and takes the twin away too.
        const TXMPWritePolicy policy =
            fUpdatePolicy == TXMPWritePolicy::xwAlwaysUpdate ? TXMPWritePolicy::xwUpdateIfExists : fUpdatePolicy;
        DoUpdateProperty(policy, schemaKind, lower, newValue, propKind);
    }
}

void TXMPPacket::DoUpdateArrayProperty(TXMPNamespace schemaKind, const std::string& propName,
                                       const std::vector<std::string>& values, TXMPPropertyKind kind) {
    if (fUpdatePolicy == TXMPWritePolicy::xwRemove || values.empty()) {
        RemoveProperty(schemaKind, propName);
        return;
    }
    TXMPSchema* schema;
    if (fUpdatePolicy == TXMPWritePolicy::xwAlwaysUpdate)
        schema = &FindOrAddSchema(schemaKind);
    else if (!FindSchema(schemaKind, schema))
        return;
    TXMPProperty* prop;
    if (!schema->FindProperty(propName, prop)) {
        if (fUpdatePolicy == TXMPWritePolicy::xwUpdateIfExists) return;
        prop = &schema->AddProperty(propName);
    } else if (prop->Kind() == TXMPPropertyKind::xpStructure || prop->Kind() == TXMPPropertyKind::xpAltArray) {
        // Structures and alternative arrays are replaced as a whole, because SetKind would carry
        // their old sub-properties over as items. The new property goes to the end of the schema.
        schema->RemoveProperty(propName);
        prop = &schema->AddProperty(propName);
    }
    prop->SetKind(kind);
    prop->SetSubPropertyCount(static_cast<int>(values.size()));
    // Each value goes to an item of its own, so a comma inside a value does not split a simple
    // item, as it would when written to the array as one text.
    for (size_t i = 0; i < values.size(); ++i) prop->SubProperties(static_cast<int>(i)).WriteValue(values[i]);
}

void TXMPPacket::UpdateBagProperty(TXMPNamespace schemaKind, const std::string& propName,
                                   const std::vector<std::string>& values) {
    DoUpdateArrayProperty(schemaKind, propName, values, TXMPPropertyKind::xpBagArray);
}

void TXMPPacket::UpdateSeqProperty(TXMPNamespace schemaKind, const std::string& propName,
                                   const std::vector<std::string>& values) {
    DoUpdateArrayProperty(schemaKind, propName, values, TXMPPropertyKind::xpSeqArray);
}

void TXMPPacket::UpdateDateTimeProperty(TXMPNamespace schemaKind, const std::string& propName, TDateTimeTagValue value,
                                        bool applyLocalBias) {
    // A missing date removes the property instead of writing a meaningless one. A present one goes
    // through UpdateProperty, where the policy applies.
    if (value.MissingOrInvalid()) {
        RemoveProperty(schemaKind, propName);
        return;
    }
    UpdateProperty(schemaKind, propName, DateTimeToXMPString(value, applyLocalBias));
}

void TXMPPacket::RemoveProperties(TXMPNamespace schemaKind, const std::vector<std::string>& propNames) {
    TXMPSchema* schema;
    // Without the schema there is nothing to do. A schema that loses its last property stays in
    // the packet.
    if (FindSchema(schemaKind, schema)) schema->RemoveProperties(propNames);
}

// ---------------------------------------------------------------------------------------------------
// Graphics

void TXMPPacket::LoadFromFile(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TXMPPacket::Assign(TXMPPacket* source) {
    if (source == this) return;
    if (!source) {
        Clear();
    } else if (source->HasLazyData()) {
        // Both packets then share the block unparsed. That works because the position is set to 0
        // before its data is read.
        SetDataToLazyLoad(source->DataToLazyLoad());
    } else {
        // Copies by way of the text, so this packet builds schemas and properties of its own.
        SetRawXML(source->RawXML());
    }
}

void TXMPPacket::Assign(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\n");
    SetRawXML(text);
}

void TXMPPacket::AssignTo(std::vector<std::string>& lines) {
    lines.clear();
    const std::string text = RawXML();
    // Lines end at CR LF, CR or LF; a break at the very end starts no empty line.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one break: in "a\r\nb" the break is at 1 and the next line starts at 3.
        // A CR at the very end has no partner to look at.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

bool TXMPPacket::LoadFromGraphic(platform::TStream& stream) {
    return LoadMetadataFromGraphic(*this, stream, TMetadataBlockKind::mbXMP);
}

bool TXMPPacket::LoadFromGraphic(const std::string& fileName) {
    platform::TFileStream file(fileName, platform::TFileMode::fmOpenRead);
    return LoadFromGraphic(file);
}

void TXMPPacket::DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) {
    UpdateJPEGMetadata(inStream, outStream, nullptr, this);
}

void TXMPPacket::DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) {
    ReplacePSDResource(inStream, outStream, kAdobeXMPType, *this);
}

void TXMPPacket::DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) {
    // The packet passes itself as the owner whose saved form becomes tag 700, so an unedited one
    // goes into the new file with its cached text.
    TSimpleTiffRewriteCallbackImpl callback(*this, 700);
    RewriteTiff(inStream, outStream, &callback);
}

} // namespace metadata
