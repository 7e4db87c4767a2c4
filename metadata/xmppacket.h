#pragma once
// The XMP packet as a tree: schemas (one per namespace), their properties, and the sub-properties of
// structures and arrays. As part of the Exif data it holds the block found in a file and parses it on
// first use; an unchanged packet is written back as the bytes it was read from (its padding
// included). Parsed with pugixml: it never loads a DTD or resolves an entity other than the five
// predefined ones and character references, so a file's XML cannot reach outside the file. Nesting
// far deeper than any real packet, properties whose copies of their namespace names would take many
// times the text, or more properties, schemas and namespace declarations than any real packet holds
// (a quarter of a million together) are refused as a damaged packet; reading takes time in proportion
// to the text: namespace prefixes and schemas are looked up, never searched for.
#include "metadata/exceptions.h"
#include "metadata/graphicupdate.h"
#include "metadata/metadatablock.h"
#include "metadata/tagvalues.h"
#include "platform/rtl/runtimetext.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
class xml_attribute;
}

namespace metadata {

class TXMLNamespaceScope;

// Whether setting an Exif value adds, only updates, or removes the matching XMP property.
enum class TXMPWritePolicy : uint8_t { xwAlwaysUpdate, xwUpdateIfExists, xwRemove };

enum class TXMPNamespace : uint8_t {
    xsUnknown, xsRDF, xsCameraRaw, xsColorant, xsDimensions, xsDublinCore, xsFont, xsExif, xsExifAux, xsIPTC,
    xsJob, xsMicrosoftPhoto, xsPDF, xsPhotoshop, xsResourceEvent, xsResourceRef, xsThumbnail, xsTIFF, xsVersion,
    xsXMPBasic, xsXMPBasicJobTicket, xsXMPDynamicMedia, xsXMPMediaManagement, xsXMPPagedText, xsXMPRights
};
inline constexpr int kKnownXMPNamespaceCount = 24;

// The preferred prefix and URI of a known kind (EVeskExifException for xsUnknown).
const std::string& XMPNamespacePrefix(TXMPNamespace kind);
const std::string& XMPNamespaceURI(TXMPNamespace kind);
// The known kind of a URI (letter case ignored), or xsUnknown.
TXMPNamespace XMPNamespaceOfURI(const std::string& uri);

class EInvalidXMPPacket : public platform::Exception {
public:
    // Shown to users (a copy refused for it), in their language.
    EInvalidXMPPacket() : platform::Exception(platform::RuntimeText("XMP packet is not valid")) {}
};
class EInvalidXMPOperation : public EInvalidOperation {
public:
    using EInvalidOperation::EInvalidOperation;
};

class TXMPNamespaceInfo {
public:
    explicit TXMPNamespaceInfo(TXMPNamespace kind = TXMPNamespace::xsUnknown) : fKind(kind) {}
    TXMPNamespaceInfo(const std::string& prefix, const std::string& uri) { SetValues(prefix, uri); }

    TXMPNamespace Kind() const { return fKind; }
    const std::string& Prefix() const;
    void SetPrefix(const std::string& value);
    const std::string& URI() const;
    // Copies kind and custom names (fires OnChange).
    void Assign(const TXMPNamespaceInfo& source);
    void Assign(TXMPNamespace kind);
    void Assign(const std::string& prefix, const std::string& uri);
    // True when something changed; a known URI under its preferred prefix keeps no custom names.
    bool SetValues(const std::string& prefix, const std::string& uri);
    bool SameAs(const TXMPNamespaceInfo& other) const { return Prefix() == other.Prefix() && URI() == other.URI(); }
    void SetOnChange(std::function<void()> handler) { fOnChange = std::move(handler); }

private:
    void Changed() {
        if (fOnChange) fOnChange();
    }
    // Names never change in place: every change makes new ones, so that the many properties of a
    // namespace share one copy.
    struct TCustomNames {
        std::string prefix;
        std::string uri;
    };
    std::shared_ptr<const TCustomNames> fCustom;
    TXMPNamespace fKind = TXMPNamespace::xsUnknown;
    std::function<void()> fOnChange;
};

enum class TXMPPropertyKind : uint8_t { xpSimple, xpStructure, xpAltArray, xpBagArray, xpSeqArray };

class TXMPPacket;
class TXMPSchema;

class TXMPProperty {
public:
    static bool HasNamedSubProperties(TXMPPropertyKind kind) {
        return kind == TXMPPropertyKind::xpStructure || kind == TXMPPropertyKind::xpAltArray;
    }
    static bool SupportsSubProperties(TXMPPropertyKind kind) { return kind != TXMPPropertyKind::xpSimple; }

    // An empty simple property in the namespace of its parent (or schema).
    TXMPProperty(TXMPSchema& schema, TXMPProperty* parent);
    ~TXMPProperty();
    TXMPProperty(const TXMPProperty&) = delete;
    TXMPProperty& operator=(const TXMPProperty&) = delete;

    TXMPPropertyKind Kind() const { return fKind; }
    void SetKind(TXMPPropertyKind value);
    const std::string& Name() const { return fName; }
    void SetName(const std::string& value);
    TXMPNamespaceInfo& NamespaceInfo() { return fNamespaceInfo; }
    bool ParentNamespace() const { return fParentNamespace; }
    void SetParentNamespace(bool value);
    TXMPProperty* ParentProperty() const { return fParentProperty; }
    TXMPSchema& Schema() const { return fSchema; }
    int SubPropertyCount() const { return static_cast<int>(fSubProperties.size()); }
    void SetSubPropertyCount(int value);
    TXMPProperty& SubProperties(int index) { return *fSubProperties[index]; }
    const TXMPProperty& SubProperties(int index) const { return *fSubProperties[index]; }
    // Found, or added.
    TXMPProperty& SubProperties(const std::string& name);

    TXMPProperty& AddSubProperty(const std::string& name);
    // Searched from the last to the first, exact name.
    bool FindSubProperty(const std::string& name, TXMPProperty*& prop) const;
    bool RemoveSubProperty(const std::string& name);

    // Simple: the value or the default; alternative array: its "x-default" item, read without
    // adding it; bag and sequence: the items joined by ","; structure: the default.
    std::string ReadValue(const std::string& defaultValue = {}) const;
    // (a literal must not pick the Boolean overload)
    std::string ReadValue(const char* defaultValue) const { return ReadValue(std::string(defaultValue)); }
    int ReadValue(int defaultValue) const;
    bool ReadValue(bool defaultValue) const;
    void WriteValue(const std::string& newValue);
    void WriteValue(const char* newValue) { WriteValue(std::string(newValue)); }
    void WriteValue(int newValue) { WriteValue(std::to_string(newValue)); }
    void WriteValue(bool newValue) { WriteValue(std::string(newValue ? "True" : "False")); }
    void UpdateSubProperty(const std::string& name, TXMPPropertyKind kind, const std::string& newValue);
    void UpdateSubProperty(const std::string& name, const std::string& newValue) {
        UpdateSubProperty(name, TXMPPropertyKind::xpSimple, newValue);
    }

    // Filled from a parsed node (an element or an attribute) with the namespace declarations in
    // force there (the element's own included); `depth` counts the properties above this one.
    // EInvalidXMPPacket when structures nest deeper, or properties copy longer namespace names,
    // than a packet of this size is read with, or when the packet's model is full.
    void LoadFrom(const pugi::xml_node& node, TXMLNamespaceScope& namespaces, int depth = 0);
    void LoadFrom(const pugi::xml_attribute& attribute, TXMLNamespaceScope& namespaces);

private:
    friend class TXMPSchema;
    void Changed();
    void NamespaceChanged();
    void InheritNamespace(const TXMPNamespaceInfo& info);
    void HookNamespace();
    void SetNamespaceFromNode(const std::string& prefix, const std::string& uri);

    TXMPPropertyKind fKind = TXMPPropertyKind::xpSimple;
    std::string fName;
    TXMPNamespaceInfo fNamespaceInfo;
    bool fParentNamespace = true;
    TXMPProperty* fParentProperty;
    TXMPSchema& fSchema;
    std::vector<std::unique_ptr<TXMPProperty>> fSubProperties;
    std::string fValue;
};

class TXMPSchema {
public:
    TXMPSchema(TXMPPacket& owner, const std::string& uri);
    ~TXMPSchema();
    TXMPSchema(const TXMPSchema&) = delete;
    TXMPSchema& operator=(const TXMPSchema&) = delete;

    TXMPNamespaceInfo& NamespaceInfo() { return fNamespaceInfo; }
    TXMPNamespace Kind() const { return fNamespaceInfo.Kind(); }
    const std::string& PreferredPrefix() const { return fNamespaceInfo.Prefix(); }
    const std::string& URI() const { return fNamespaceInfo.URI(); }
    TXMPPacket& Owner() const { return fOwner; }
    int PropertyCount() const { return static_cast<int>(fProperties.size()); }
    TXMPProperty& Properties(int index) { return *fProperties[index]; }
    const TXMPProperty& Properties(int index) const { return *fProperties[index]; }
    TXMPProperty& Properties(const std::string& name) { return FindOrAddProperty(name); }

    TXMPProperty& AddProperty(const std::string& name);
    bool FindProperty(const std::string& name, TXMPProperty*& prop) const;
    TXMPProperty& FindOrAddProperty(const std::string& name);
    bool RemoveProperty(const std::string& name) { return RemoveProperties({name}); }
    bool RemoveProperties(const std::vector<std::string>& names);

private:
    friend class TXMPPacket;
    friend class TXMPProperty;
    void Changed();
    void LoadProperty(const pugi::xml_node* element, const pugi::xml_attribute* attribute,
                      TXMLNamespaceScope& namespaces, const std::string& prefix);

    bool fLoadingProperty = false;
    TXMPNamespaceInfo fNamespaceInfo;
    TXMPPacket& fOwner;
    std::vector<std::unique_ptr<TXMPProperty>> fProperties;
};

class TXMPPacket : public IStreamPersistEx, public TGraphicMetadataWriter {
public:
    using TNotifyEvent = std::function<void(TXMPPacket&)>;
    using TLoadErrorEvent = std::function<void(TXMPPacket&, platform::TStream&)>;

    TXMPPacket();
    ~TXMPPacket() override;
    TXMPPacket(const TXMPPacket&) = delete;
    TXMPPacket& operator=(const TXMPPacket&) = delete;

    void Clear();
    bool Empty() override { return !fDataToLazyLoad && fSchemas.empty(); }
    // Changed since it was loaded, so a save must write it; a pending block never is.
    bool NeedsWriting() const { return !fDataToLazyLoad && fChangedSinceLoad; }

    // The block the packet is parsed from on first use; none clears it.
    void SetDataToLazyLoad(IMetadataBlockPtr block);
    const IMetadataBlockPtr& DataToLazyLoad() const { return fDataToLazyLoad; }
    bool HasLazyData() const { return fDataToLazyLoad != nullptr; }
    // Parses the pending block now. False when it is refused (no XML, no RDF root, past the bounds):
    // the packet is then empty, and the block it was given is the only form the packet has.
    bool TryLoadLazyData();

    TXMPWritePolicy UpdatePolicy() const { return fUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy value) { fUpdatePolicy = value; }
    const std::string& AboutAttributeValue();
    void SetAboutAttributeValue(const std::string& value);
    void SetOnChange(TNotifyEvent handler) { fOnChange = std::move(handler); }
    void SetOnLoadError(TLoadErrorEvent handler) { fOnLoadError = std::move(handler); }

    int SchemaCount();
    TXMPSchema& Schemas(int index);
    TXMPSchema& Schemas(TXMPNamespace kind) { return FindOrAddSchema(kind); }
    TXMPSchema& Schemas(const std::string& uri) { return FindOrAddSchema(uri); }
    bool FindSchema(const std::string& uri, TXMPSchema*& schema);
    bool FindSchema(TXMPNamespace kind, TXMPSchema*& schema) { return FindSchema(XMPNamespaceURI(kind), schema); }
    TXMPSchema& FindOrAddSchema(const std::string& uri);
    TXMPSchema& FindOrAddSchema(TXMPNamespace kind) { return FindOrAddSchema(XMPNamespaceURI(kind)); }
    // Takes the schema of the URI (letter case ignored) out with all its properties; false when there is none.
    bool RemoveSchema(const std::string& uri);

    // The packet as text: the bytes last loaded (or built) while unchanged, else a new serialisation.
    std::string RawXML();
    void SetRawXML(const std::string& value);

    // Reading: the 29-byte APP1 identifier is skipped, zero bytes count as blanks; text that is no
    // XML or has no RDF root fails (EInvalidXMPPacket unless an OnLoadError handler is set).
    void LoadFromStream(platform::TStream& stream) override;
    bool TryLoadFromStream(platform::TStream& stream);
    void SaveToStream(platform::TStream& stream) override;
    void SaveToFile(const std::string& fileName);

    // A packet file of its own (a sidecar ".xmp"), read as LoadFromStream reads.
    void LoadFromFile(const std::string& fileName);
    // JPEG (APP1), PSD (resource 1060) or TIFF (tag 700); false (and cleared) for other data.
    bool LoadFromGraphic(platform::TStream& stream);
    bool LoadFromGraphic(const std::string& fileName);
    // The same as LoadFromGraphic on the file.
    void LoadFromJPEG(const std::string& jpegFileName) { LoadFromGraphic(jpegFileName); }

    // None clears; a packet whose data is still pending shares that block, any other gives its raw
    // XML. A string list (lines) is loaded as the raw XML of its text.
    void Assign(TXMPPacket* source);
    void Assign(const std::vector<std::string>& lines);
    // The raw XML as lines.
    void AssignTo(std::vector<std::string>& lines);
    // A file is replaced atomically; a JPEG whose packet would not fit one segment is refused.
    using TGraphicMetadataWriter::SaveToGraphic;

    // Updates under the write policy (see the .cpp).
    void UpdateProperty(TXMPNamespace schemaKind, const std::string& propName, const std::string& newValue,
                        TXMPPropertyKind propKind = TXMPPropertyKind::xpSimple);
    void UpdateProperty(TXMPNamespace schemaKind, const std::string& propName, int newValue) {
        UpdateProperty(schemaKind, propName, std::to_string(newValue));
    }
    void UpdateBagProperty(TXMPNamespace schemaKind, const std::string& propName, const std::vector<std::string>& values);
    void UpdateSeqProperty(TXMPNamespace schemaKind, const std::string& propName, const std::vector<std::string>& values);
    void UpdateDateTimeProperty(TXMPNamespace schemaKind, const std::string& propName, TDateTimeTagValue value,
                                bool applyLocalBias);
    void RemoveProperty(TXMPNamespace schemaKind, const std::string& propName) {
        RemoveProperties(schemaKind, {propName});
    }
    void RemoveProperties(TXMPNamespace schemaKind, const std::vector<std::string>& propNames);

    // Called on every change of the model; the raw text is forgotten when `resetRawXMLCache`.
    virtual void Changed(bool resetRawXMLCache = true);

private:
    void LoadLazyData();
    void DoClear();
    void LoadError(platform::TStream& source);
    bool DoUpdateProperty(TXMPWritePolicy policy, TXMPNamespace schemaKind, const std::string& propName,
                          const std::string& newValue, TXMPPropertyKind propKind);
    void DoUpdateArrayProperty(TXMPNamespace schemaKind, const std::string& propName,
                               const std::vector<std::string>& values, TXMPPropertyKind kind);
    std::string BuildXML();
    void DoSaveToJPEG(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToPSD(platform::TStream& inStream, platform::TStream& outStream) override;
    void DoSaveToTIFF(platform::TStream& inStream, platform::TStream& outStream) override;

    std::string fAboutAttributeValue;
    bool fChangedSinceLoad = false;
    IMetadataBlockPtr fDataToLazyLoad;
    std::string fRawXMLCache;
    std::vector<std::unique_ptr<TXMPSchema>> fSchemas;  // sorted by URI, letter case ignored
    TXMPWritePolicy fUpdatePolicy = TXMPWritePolicy::xwAlwaysUpdate;
    TNotifyEvent fOnChange;
    TLoadErrorEvent fOnLoadError;
};

// "yyyy-mm-ddThh:nn:ss.zzz", with the local zone's offset at that moment when `applyLocalBias`.
std::string DateTimeToXMPString(TDateTimeTagValue value, bool applyLocalBias);
// The five XML escapes.
std::string EscapeXML(const std::string& text);

} // namespace metadata
