#pragma once
// The PDF object model: values with their text forms, and the routines that number the indirect
// objects of a document, make its catalog and page tree, and write it (header, objects,
// cross-reference table, trailer). Writes raise platform::EWriteError when the stream takes fewer
// bytes; positions are the stream's own.
#include "imaging/codecs/pdf/docimagedata.h"
#include "imaging/container/iebase.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace imaging {

class TIETemporaryFileStream;

// "3 0 R"
class TIEPDFRefObject final : public TIEPDFObject {
public:
    TIEPDFRefObject(int32_t ObjNumber, int32_t GenNumber) : ObjectNumber(ObjNumber), GenerationNumber(GenNumber) {}
    void Write(platform::TStream& Stream) override;

    int32_t ObjectNumber, GenerationNumber;
};

// "true" or "false"
class TIEPDFBooleanObject final : public TIEPDFObject {
public:
    explicit TIEPDFBooleanObject(bool AValue) : Value(AValue) {}
    void Write(platform::TStream& Stream) override;

    bool Value;
};

// IEPDFNumber's form: "595", "0.5"
class TIEPDFNumericObject final : public TIEPDFObject {
public:
    explicit TIEPDFNumericObject(double AValue) : Value(AValue) {}
    void Write(platform::TStream& Stream) override;

    double Value;
};

// IEPDFString's form: "(a\(b\))"
class TIEPDFStringObject final : public TIEPDFObject {
public:
    explicit TIEPDFStringObject(std::string AValue) : Value(std::move(AValue)) {}
    void Write(platform::TStream& Stream) override;

    std::string Value;
};

// IEPDFName's form: "/A#20B"
class TIEPDFNameObject final : public TIEPDFObject {
public:
    explicit TIEPDFNameObject(std::string AValue) : Value(std::move(AValue)) {}
    void Write(platform::TStream& Stream) override;

    std::string Value;
};

// "[" and each item followed by a space, then "]": "[0 0 595 842 ]". The array frees the items it
// holds (the last first) unless their DontFree is set.
class TIEPDFArrayObject final : public TIEPDFObject {
public:
    TIEPDFArrayObject() = default;
    ~TIEPDFArrayObject() override;
    TIEPDFArrayObject(const TIEPDFArrayObject&) = delete;
    TIEPDFArrayObject& operator=(const TIEPDFArrayObject&) = delete;

    // Appends an item the array owns.
    template <class T>
    T* Add(std::unique_ptr<T> Item) {
        Item->DontFree = false;
        fItems.push_back(Item.get());
        return Item.release();
    }
    // Appends an item owned elsewhere (its DontFree is set); it must outlive the array.
    void AddHeld(TIEPDFObject& Item);

    const std::vector<TIEPDFObject*>& Items() const { return fItems; }
    void Write(platform::TStream& Stream) override;

private:
    std::vector<TIEPDFObject*> fItems;
};

// "<< " and one line per entry, "/" key " " value, then ">>". Keys keep the order they were added
// in; setting a key that is there replaces its value in place. Values are freed as array items are.
class TIEPDFDictionaryObject final : public TIEPDFObject {
public:
    struct TEntry {
        std::string Key;
        TIEPDFObject* Value;
    };

    TIEPDFDictionaryObject() = default;
    ~TIEPDFDictionaryObject() override;
    TIEPDFDictionaryObject(const TIEPDFDictionaryObject&) = delete;
    TIEPDFDictionaryObject& operator=(const TIEPDFDictionaryObject&) = delete;

    // Sets Key to a value the dictionary owns: in place when the key is there, else at the end.
    template <class T>
    T* Set(const std::string& Key, std::unique_ptr<T> Value) {
        Value->DontFree = false;
        Put(Key, Value.get(), nullptr);
        return Value.release();
    }
    // The same as a new entry at place At (0: the front); an entry of the key is removed first.
    template <class T>
    T* Insert(size_t At, const std::string& Key, std::unique_ptr<T> Value) {
        Value->DontFree = false;
        Put(Key, Value.get(), &At);
        return Value.release();
    }
    // Sets Key to a value owned elsewhere (its DontFree is set); it must outlive the dictionary.
    void SetHeld(const std::string& Key, TIEPDFObject& Value);

    // The value of Key, or nullptr.
    TIEPDFObject* Find(std::string_view Key) const;
    const std::vector<TEntry>& Items() const { return fItems; }
    void Write(platform::TStream& Stream) override;

private:
    void Put(const std::string& Key, TIEPDFObject* Value, const size_t* At);

    std::vector<TEntry> fItems;
};

// A stream object: its dictionary (Length is set to the data's length whenever it is written), a
// line feed, "stream", a line feed, the bytes, a line feed, "endstream". The bytes stay in memory
// unless FlushToCache moved them into a temporary file.
class TIEPDFStreamObject final : public TIEPDFObject {
public:
    // No data; the dictionary holds Length 0.
    TIEPDFStreamObject();
    // Takes the bytes over without copying them.
    explicit TIEPDFStreamObject(std::vector<uint8_t> Data);
    explicit TIEPDFStreamObject(TIEDocRows Data);
    ~TIEPDFStreamObject() override;
    TIEPDFStreamObject(const TIEPDFStreamObject&) = delete;
    TIEPDFStreamObject& operator=(const TIEPDFStreamObject&) = delete;

    // A stream holding a copy of Count bytes.
    static std::unique_ptr<TIEPDFStreamObject> CreateCopy(const void* Data, int64_t Count);

    TIEPDFDictionaryObject& Dict() { return fDict; }
    int64_t Length() const { return fLength; }
    // The bytes in memory: empty once they are in the cache.
    std::span<const uint8_t> Data() const;
    bool Cached() const { return fCache != nullptr; }

    // Moves the bytes into a new nameless temporary file in the library's temporary folder and frees
    // their memory. A stream already cached raises EIEException and keeps its cache.
    void FlushToCache();

    void Write(platform::TStream& Stream) override;

private:
    TIEPDFDictionaryObject fDict;
    std::variant<std::vector<uint8_t>, TIEDocRows> fData;
    int64_t fLength = 0;
    std::unique_ptr<TIETemporaryFileStream> fCache;
};

// The indirect objects of a document: object number = place in the list, from 1.
using TIEPDFObjectList = std::vector<std::unique_ptr<TIEPDFObject>>;
// A document's Page dictionaries (owned by its object list).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

// Text forms of PDF values, in 8-bit characters.
std::string IEPDFName(std::string_view Value);    // "/" and the characters, those outside "!".."~" as #XX
std::string IEPDFString(std::string_view Value);  // "(" ... ")" with the escapes
std::string IEPDFNumber(double Value);            // shortest form, up to 15 digits, "." in every locale
std::string IEPDFDate(const std::tm& Time);       // "D:" and yyyymmddhhmmss

// The characters of S; S and a line feed.
void IEPDFWriteString(platform::TStream& Stream, std::string_view S);
void IEPDFWriteLine(platform::TStream& Stream, std::string_view S);

// Short forms of the values the writers use most.
std::unique_ptr<TIEPDFNameObject> IEPDFNameValue(std::string Value);
std::unique_ptr<TIEPDFNumericObject> IEPDFNumberValue(double Value);
std::unique_ptr<TIEPDFRefObject> IEPDFRefValue(int32_t ObjectNumber);  // generation 0

// Appends Object to the document and gives it its number (the new count).
template <class T>
T* IEPDFAddObject(TIEPDFObjectList& Objects, std::unique_ptr<T> Object) {
    Object->Index = static_cast<int32_t>(Objects.size()) + 1;
    T* added = Object.get();
    Objects.push_back(std::move(Object));
    return added;
}

// The Catalog (/Type /Catalog), added as the next object: the first of a document.
TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& Objects);
// A Page: /Type /Page, /Resources referring to Resources (when given), /MediaBox, /Contents
// referring to object ContentsNumber; added to the objects and to Pages.
TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& Objects, TIEPDFPageList& Pages,
                                        const TIEPDFObject* Resources, int32_t ContentsNumber,
                                        std::unique_ptr<TIEPDFArrayObject> MediaBox);
// The page tree: /Type /Pages, /Kids referring to every page, /Count; added to the objects. Every
// page gets /Parent and the catalog (object 1) /Pages referring to it.
TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& Objects, TIEPDFPageList& Pages);

// "%PDF-1.4" and a comment of four bytes above 127 (the file is binary).
void IEPDFWriteHeader(platform::TStream& Stream);
// Each object as "N 0 obj", its text, "endobj"; its Position becomes the offset of the first line.
void IEPDFWriteObjects(platform::TStream& Stream, TIEPDFObjectList& Objects);
// The cross-reference table of the written objects and the trailer naming object 1 as the root and
// Info as the information dictionary; "startxref", the table's offset and "%%EOF".
void IEPDFWriteXRefAndTrailer(platform::TStream& Stream, const TIEPDFObjectList& Objects,
                              const TIEPDFDictionaryObject& Info);

} // namespace imaging
