/*
 * Builds a PDF document as a tree of value objects and writes it as text and binary streams.
 * Containers keep raw pointers and free the values not marked DontFree, while the document's list
 * owns the numbered objects, which refer to each other by number. A document begins with its
 * catalog, gets its pages and then its page tree, and is written as header, objects and
 * cross-reference table in that order. The table depends on the offsets recorded while the objects
 * were written.
 */
#include "imaging/codecs/pdf/pdfobjects.h"

#include "imaging/container/iefilebuffer.h"
#include "imaging/container/iefiles.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <charconv>

namespace imaging {

namespace {

// Whole numbers (object numbers, offsets) never go through the C library's formatting.
std::string Digits(int64_t Value, int MinWidth = 0) {
    // The longest 64-bit number, with its minus sign, takes 20 characters.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value);
    std::string s(buffer, r.ptr);
    // Zeros are added in front and nothing is cut: 7 at width 10 gives 0000000007, while a number
    // already wider stays whole.
    if (static_cast<int>(s.size()) < MinWidth) s.insert(0, static_cast<size_t>(MinWidth) - s.size(), '0');
    return s;
}

void FreeItem(TIEPDFObject* Item) {
    // Add, Set and Insert clear DontFree and the Held forms set it, so this flag alone decides
    // whether a container deletes a value.
    if (!Item->DontFree) delete Item;
}

} // namespace

// ---- Text forms ---------------------------------------------------------------------------------

std::string IEPDFName(std::string_view Value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "/";
    for (const unsigned char c : Value) {
        // The number sign introduces a hexadecimal code and must itself be coded: the value A B#
        // becomes /A#20B#23.
        if (c >= '!' && c <= '~' && c != '#') {
            s += static_cast<char>(c);
        } else {
            s += '#';
            s += kHex[c >> 4];
            s += kHex[c & 15];
        }
    }
    return s;
}

std::string IEPDFString(std::string_view Value) {
    std::string s = "(";
    for (const char c : Value) {
        // Parentheses are escaped even when they balance, so no count of open ones is needed; a(b
        // becomes (a\(b).
        switch (c) {
            case '\b': s += "\\b"; break;
            case '\t': s += "\\t"; break;
            case '\n': s += "\\n"; break;
            case '\f': s += "\\f"; break;
            case '\r': s += "\\r"; break;
            case '(': s += "\\("; break;
            case ')': s += "\\)"; break;
            case '\\': s += "\\\\"; break;
            default: s += c;
        }
    }
    return s + ")";
}

std::string IEPDFNumber(double Value) { return platform::FloatToStr(Value); }

std::string IEPDFDate(const std::tm& Time) {
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 give 2000 and 01.
    return "D:" + Digits(Time.tm_year + 1900, 4) + Digits(Time.tm_mon + 1, 2) + Digits(Time.tm_mday, 2) +
           Digits(Time.tm_hour, 2) + Digits(Time.tm_min, 2) + Digits(Time.tm_sec, 2);
}

void IEPDFWriteString(platform::TStream& Stream, std::string_view S) {
    if (!S.empty()) Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void IEPDFWriteLine(platform::TStream& Stream, std::string_view S) {
    // Text and line feed are joined first so that they go out in one write.
    std::string line(S);
    line += '\n';
    IEPDFWriteString(Stream, line);
}

std::unique_ptr<TIEPDFNameObject> IEPDFNameValue(std::string Value) {
    return std::make_unique<TIEPDFNameObject>(std::move(Value));
}

std::unique_ptr<TIEPDFNumericObject> IEPDFNumberValue(double Value) {
    return std::make_unique<TIEPDFNumericObject>(Value);
}

std::unique_ptr<TIEPDFRefObject> IEPDFRefValue(int32_t ObjectNumber) {
    return std::make_unique<TIEPDFRefObject>(ObjectNumber, 0);
}

// ---- Values -------------------------------------------------------------------------------------

void TIEPDFRefObject::Write(platform::TStream& Stream) {
    // For a value inside a container this is the offset of its own text; for a numbered object
    // IEPDFWriteObjects replaces it later.
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, Digits(ObjectNumber) + " " + Digits(GenerationNumber) + " R");
}

void TIEPDFBooleanObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, Value ? "true" : "false");
}

void TIEPDFNumericObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, IEPDFNumber(Value));
}

void TIEPDFStringObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, IEPDFString(Value));
}

void TIEPDFNameObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, IEPDFName(Value));
}

// ---- Arrays and dictionaries --------------------------------------------------------------------

TIEPDFArrayObject::~TIEPDFArrayObject() {
    // Deleting an item that is itself a container frees its items in turn, so one delete clears a
    // whole branch.
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) FreeItem(*it);
}

void TIEPDFArrayObject::AddHeld(TIEPDFObject& Item) {
    Item.DontFree = true;
    fItems.push_back(&Item);
}

void TIEPDFArrayObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, "[");
    for (TIEPDFObject* item : fItems) {
        item->Write(Stream);
        IEPDFWriteString(Stream, " ");
    }
    IEPDFWriteString(Stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
    for (auto it = fItems.rbegin(); it != fItems.rend(); ++it) FreeItem(it->Value);
}

void TIEPDFDictionaryObject::SetHeld(const std::string& Key, TIEPDFObject& Value) {
    Value.DontFree = true;
    Put(Key, &Value, nullptr);
}

void TIEPDFDictionaryObject::Put(const std::string& Key, TIEPDFObject* Value, const size_t* At) {
    // Entries sit in a plain vector to keep their order, so a key is found by linear search.
    const auto it = std::find_if(fItems.begin(), fItems.end(), [&](const TEntry& e) { return e.Key == Key; });
    if (it != fItems.end()) {
        // Setting a key to the object it already holds must not delete that object.
        if (it->Value != Value) FreeItem(it->Value);
        if (At == nullptr) {
            it->Value = Value;
            return;
        }
        // The old entry goes before the place is worked out, so At counts the remaining entries:
        // with A, B, C, inserting B at 0 gives B, A, C. A place past the end means the end.
        fItems.erase(it);
    }
    const size_t place = At == nullptr ? fItems.size() : std::min(*At, fItems.size());
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(place), TEntry{Key, Value});
}

TIEPDFObject* TIEPDFDictionaryObject::Find(std::string_view Key) const {
    for (const TEntry& e : fItems)
        if (e.Key == Key) return e.Value;
    return nullptr;
}

void TIEPDFDictionaryObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    IEPDFWriteString(Stream, "<< ");
    for (const TEntry& e : fItems) {
        // Keys are written as they stand, without the coding IEPDFName gives to name values, so
        // they must already be plain name characters.
        IEPDFWriteString(Stream, "/" + e.Key + " ");
        e.Value->Write(Stream);
        IEPDFWriteString(Stream, "\n");
    }
    IEPDFWriteString(Stream, ">>");
}

// ---- Streams ------------------------------------------------------------------------------------

TIEPDFStreamObject::TIEPDFStreamObject() { fDict.Set("Length", IEPDFNumberValue(0)); }

TIEPDFStreamObject::TIEPDFStreamObject(std::vector<uint8_t> Data) : TIEPDFStreamObject() {
    // The size must be read before the move, which empties Data. The delegated constructor has
    // already made the Length entry.
    fLength = static_cast<int64_t>(Data.size());
    fData = std::move(Data);
}

TIEPDFStreamObject::TIEPDFStreamObject(TIEDocRows Data) : TIEPDFStreamObject() {
    fLength = static_cast<int64_t>(Data.size());
    fData = std::move(Data);
}

// Defined here because the header only declares TIETemporaryFileStream, and deleting the cache
// needs its full type.
TIEPDFStreamObject::~TIEPDFStreamObject() = default;

std::unique_ptr<TIEPDFStreamObject> TIEPDFStreamObject::CreateCopy(const void* Data, int64_t Count) {
    const auto* bytes = static_cast<const uint8_t*>(Data);
    // A null pointer or a count of zero or less gives an empty stream.
    return std::make_unique<TIEPDFStreamObject>(
        std::vector<uint8_t>(bytes, bytes + (Count > 0 && bytes != nullptr ? Count : 0)));
}

std::span<const uint8_t> TIEPDFStreamObject::Data() const {
    return std::visit([](const auto& d) { return std::span<const uint8_t>(d.data(), d.size()); }, fData);
}

void TIEPDFStreamObject::FlushToCache() {
    if (fCache) throw EIEException("The stream's data is already in a temporary file");
    auto cache = TIETemporaryFileStream::CreateInFolder(IEGetTempPath(), "iepdf");
    const std::span<const uint8_t> data = Data();
    if (!data.empty()) cache->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // The cache is taken over only after all bytes were written. An exception before this leaves
    // the data in memory and the stream still usable, which AddPDFPage relies on.
    fCache = std::move(cache);
    // Assigning a fresh vector gives the memory back; clearing the old one would keep its
    // capacity.
    fData = std::vector<uint8_t>();
}

void TIEPDFStreamObject::Write(platform::TStream& Stream) {
    Position = Stream.GetPosition();
    // Updating the number in place keeps the entry's position; a Length that is missing or not a
    // number is set anew.
    if (auto* length = dynamic_cast<TIEPDFNumericObject*>(fDict.Find("Length")))
        length->Value = static_cast<double>(fLength);
    else
        fDict.Set("Length", IEPDFNumberValue(static_cast<double>(fLength)));
    fDict.Write(Stream);
    IEPDFWriteString(Stream, "\nstream\n");
    if (fCache) {
        // The file stands at its end after being filled, and rewinding each time also lets the
        // object be written more than once. The count comes from fLength because Data is empty
        // once cached. A short copy raises an error, since the Length already written would no
        // longer match.
        fCache->SetPosition(0);
        if (IEStreamCopy(Stream, *fCache, fLength) != fLength) throw platform::EReadError("Stream read error");
    } else if (const std::span<const uint8_t> data = Data(); !data.empty()) {
        Stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    IEPDFWriteString(Stream, "\nendstream");
}

// ---- Documents ----------------------------------------------------------------------------------

TIEPDFDictionaryObject* IEPDFCreateCatalog(TIEPDFObjectList& Objects) {
    auto catalog = std::make_unique<TIEPDFDictionaryObject>();
    catalog->Set("Type", IEPDFNameValue("Catalog"));
    // Call this on an empty list: the trailer names object 1 as the root, and IEPDFCreatePages
    // looks for the catalog at the front.
    return IEPDFAddObject(Objects, std::move(catalog));
}

TIEPDFDictionaryObject* IEPDFCreatePage(TIEPDFObjectList& Objects, TIEPDFPageList& Pages,
                                        const TIEPDFObject* Resources, int32_t ContentsNumber,
                                        std::unique_ptr<TIEPDFArrayObject> MediaBox) {
    auto page = std::make_unique<TIEPDFDictionaryObject>();
    page->Set("Type", IEPDFNameValue("Page"));
    // References carry the number, so the resources must have been added to the object list
    // before.
    if (Resources != nullptr) page->Set("Resources", IEPDFRefValue(Resources->Index));
    page->Set("MediaBox", std::move(MediaBox));
    page->Set("Contents", IEPDFRefValue(ContentsNumber));
    TIEPDFDictionaryObject* added = IEPDFAddObject(Objects, std::move(page));
    Pages.push_back(added);
    return added;
}

TIEPDFDictionaryObject* IEPDFCreatePages(TIEPDFObjectList& Objects, TIEPDFPageList& Pages) {
    auto tree = std::make_unique<TIEPDFDictionaryObject>();
    tree->Set("Type", IEPDFNameValue("Pages"));
    auto* kids = tree->Set("Kids", std::make_unique<TIEPDFArrayObject>());
    // Each page needs its number by now, and pages created after this call are not in the tree.
    for (const TIEPDFDictionaryObject* page : Pages) kids->Add(IEPDFRefValue(page->Index));
    tree->Set("Count", IEPDFNumberValue(static_cast<double>(Pages.size())));
    TIEPDFDictionaryObject* added = IEPDFAddObject(Objects, std::move(tree));
    // Parent can be set only now because the tree gets its number on being added; setting it again
    // on a page replaces the old reference.
    for (TIEPDFDictionaryObject* page : Pages) page->Set("Parent", IEPDFRefValue(added->Index));
    // If the list was empty before, the tree itself is at the front and must not be made to refer
    // to itself.
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(Objects.front().get()); catalog != nullptr && catalog != added)
        catalog->Set("Pages", IEPDFRefValue(added->Index));
    return added;
}

void IEPDFWriteHeader(platform::TStream& Stream) {
    IEPDFWriteLine(Stream, "%PDF-1.4");
    IEPDFWriteLine(Stream, "%\xC8\xD2\xF0\xFE");
}

void IEPDFWriteObjects(platform::TStream& Stream, TIEPDFObjectList& Objects) {
    for (size_t i = 0; i < Objects.size(); ++i) {
        // Taken before the object's first line, as this is the offset the cross-reference table
        // needs.
        const int64_t at = Stream.GetPosition();
        IEPDFWriteLine(Stream, Digits(static_cast<int64_t>(i) + 1) + " 0 obj");
        Objects[i]->Write(Stream);
        IEPDFWriteString(Stream, "\nendobj\n");
        // This must follow Write, which sets Position to the place after the "0 obj" line.
        Objects[i]->Position = at;
    }
}

void IEPDFWriteXRefAndTrailer(platform::TStream& Stream, const TIEPDFObjectList& Objects,
                              const TIEPDFDictionaryObject& Info) {
    const int64_t at = Stream.GetPosition();
    // Entry 0, the head of the free list, counts too: five objects give a size of 6.
    const std::string size = Digits(static_cast<int64_t>(Objects.size()) + 1);
    // One write for the whole table: it has a line for every object.
    std::string text = "xref\n0 " + size + "\n0000000000 65535 f \n";
    text.reserve(text.size() + 20 * Objects.size() + 128);
    // Each entry is exactly 20 bytes, ten digits and ten further characters, which lets readers
    // jump straight to an entry. It also matches the room reserved above.
    for (const auto& object : Objects) text += Digits(object->Position, 10) + " 00000 n \n";
    text += "trailer\n<< /Size " + size + "\n/Root 1 0 R\n/Info " + Digits(Info.Index) + " 0 R\n>>\nstartxref\n" +
            Digits(at) + "\n%%EOF\n";
    IEPDFWriteString(Stream, text);
}

} // namespace imaging
