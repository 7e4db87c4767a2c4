#pragma once
// The image library's tree of named values: a hash table from text keys to typed values, where a
// value may itself be a dictionary or a list. The image parameters keep a file's XMP metadata in one
// (parsed from the XML packet) and store it in their streams as its JSON-like text form.
//
// Text form written by Dump, with no blanks: {"key":value,...} in enumeration order; text values
// quoted, with " and \ escaped by a backslash; integers in decimal; doubles in shortest form with
// "." (so 2.0 is written 2 and reads back as an integer: the getters convert); true/false; lists
// [v,...]. Texts written before backslashes were escaped read back as they were, except that a
// doubled backslash now reads as one.
//
// The parser reads that form (JSON) or XML: an element becomes the key of its name (prefix
// included) whose value is the dictionary of its attributes, holding the content under "#content";
// text inside an element is "#text" of its "#content"; repeated keys become lists in text order.
// Parsing untrusted text never crashes: nesting deeper than a fixed limit aborts the parse.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace imaging {

class TIEDictionaryValue {
public:
    virtual ~TIEDictionaryValue() = default;
    virtual std::string ClassName() const = 0;
};

class TIEDictionaryValueWideString : public TIEDictionaryValue {
public:
    explicit TIEDictionaryValueWideString(std::string v = {}) : value(std::move(v)) {}
    std::string ClassName() const override { return "TIEDictionaryValueWideString"; }
    std::string value;
};

class TIEDictionaryValueInteger : public TIEDictionaryValue {
public:
    explicit TIEDictionaryValueInteger(int32_t v = 0) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueInteger"; }
    int32_t value;
};

class TIEDictionaryValueDouble : public TIEDictionaryValue {
public:
    explicit TIEDictionaryValueDouble(double v = 0) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueDouble"; }
    double value;
};

class TIEDictionaryValueBoolean : public TIEDictionaryValue {
public:
    explicit TIEDictionaryValueBoolean(bool v = false) : value(v) {}
    std::string ClassName() const override { return "TIEDictionaryValueBoolean"; }
    bool value;
};

// The list kind of value: it owns its items.
class TIEDictionaryList : public TIEDictionaryValue {
public:
    std::string ClassName() const override { return "TObjectList"; }
    std::vector<std::unique_ptr<TIEDictionaryValue>> items;
};

// One entry; the value belongs to it.
struct TIEDictionaryBucket {
    std::string key;
    std::unique_ptr<TIEDictionaryValue> value;
};

// Position of an enumeration: start with the default, call GetNext until it gives false.
struct TIEStrStrEnumerator {
    uint32_t bucket = 0;
    const TIEDictionaryBucket* item = nullptr;  // the current entry, none before the first
    uint64_t arrival = 0;                       // the current entry's place in its chain
};

// (key, bucket count) -> bucket index.
using TIEStrHashFunction = uint32_t (*)(std::string_view key, uint32_t bucketCount);
// The library's hash over the key's UTF-16 code units (it fixes the enumeration order).
uint32_t IEDefaultStrHash(std::string_view key, uint32_t bucketCount);

class TIEDictionary : public TIEDictionaryValue {
public:
    // buckets (at least 1) is raised to the next odd number passing the library's prime test.
    explicit TIEDictionary(uint32_t buckets = 5003, TIEStrHashFunction hashFunction = IEDefaultStrHash);
    TIEDictionary(const TIEDictionary&) = delete;
    TIEDictionary& operator=(const TIEDictionary&) = delete;
    std::string ClassName() const override { return "TIEDictionary"; }

    // A key already present has its value replaced in place; a new key goes to the end of its chain.
    // The dictionary owns the value.
    void Insert(const std::string& key, std::unique_ptr<TIEDictionaryValue> value);
    void Insert(const std::string& key, std::string_view value);
    void Insert(const std::string& key, const char* value) { Insert(key, std::string_view(value)); }
    void Insert(const std::string& key, int32_t value);
    void Insert(const std::string& key, double value);
    void Insert(const std::string& key, bool value);

    // The value of key; with recursive, when absent here, the first hit in the nested dictionaries
    // (depth first, in enumeration order; lists are not searched). Absent: nullptr when silent, else
    // EIEException "Key "<key>" not found".
    TIEDictionaryValue* Get(const std::string& key, bool silent = false, bool recursive = false) const;
    bool HasKey(const std::string& key, bool recursive = false) const { return Get(key, true, recursive) != nullptr; }

    // Typed reads. A dictionary value gives its own "#text" (searched recursively). Values of a kind
    // that cannot be read so raise platform::EInvalidCast; GetInteger of text that is not an integer
    // raises platform::EConvertError.
    std::string GetString(const std::string& key, bool recursive = false) const;
    int32_t GetInteger(const std::string& key, bool recursive = false) const;  // a double is truncated
    double GetDouble(const std::string& key, bool recursive = false) const;    // text: "." or ",", else 0
    bool GetBoolean(const std::string& key, bool recursive = false) const;     // text: equal to "true"
    TIEDictionary* GetDictionary(const std::string& key, bool recursive = false) const;
    TIEDictionaryList* GetList(const std::string& key, bool recursive = false) const;

    // Removes the entry and frees its value; false when the key is absent.
    bool Erase(const std::string& key);
    // Removes the entry and hands its value over; nullptr when the key is absent.
    std::unique_ptr<TIEDictionaryValue> Detach(const std::string& key);

    // Moves to the next entry (chain index order, then chain order); at the end resets the
    // enumerator and gives false.
    bool GetNext(TIEStrStrEnumerator& current) const;

    bool IsEmpty() const { return m_entries.empty(); }
    void Clear() {
        m_index.clear();
        m_entries.clear();
    }

    std::string Dump() const;
    // Parses text into this dictionary without clearing it (new keys are added, repeated keys become
    // lists); false when the text is malformed, keeping what was read before the fault.
    bool Parse(std::string_view text);
    // This dictionary becomes a copy of Source (through its text form).
    void Assign(const TIEDictionary& Source);

private:
    const TIEDictionaryBucket* Find(const std::string& key) const;

    // (chain index, arrival): the order of a full table's chains, then of each chain's entries.
    using TPlace = std::pair<uint32_t, uint64_t>;
    using TEntries = std::map<TPlace, TIEDictionaryBucket>;

    uint32_t m_bucketCount;
    TIEStrHashFunction m_hashFunction;
    TEntries m_entries;  // only the entries present, in enumeration order
    // Keys are looked up in a balanced tree, not along their chain: the library's hash is weak, and a
    // packet can put thousands of keys into one chain, which made every insert walk all of them.
    std::map<std::string, TEntries::iterator, std::less<>> m_index;
    uint64_t m_arrivals = 0;
};

enum class TIEDictionaryParserLang : uint8_t { ieplJSON, ieplXML };

class TIEDictionaryParser {
public:
    // The first character that is not a blank (8, 10, 13, 32) decides: "{" JSON, "<" XML; anything
    // else aborts.
    explicit TIEDictionaryParser(std::string_view text);

    // Fills mergeWith from the text; false when the parse aborted.
    bool Parse(TIEDictionary& mergeWith);
    // A new dictionary filled from the text (what was read before an abort).
    std::unique_ptr<TIEDictionary> Parse();

    bool Aborted() const { return m_abort; }
    TIEDictionaryParserLang Lang() const { return m_lang; }

private:
    bool AtEnd() const { return m_textPos >= m_text.size(); }
    char NextSignificant();
    char PeekSignificant();
    std::string ReadName();
    std::string ReadQuoted();
    void Abort() { m_abort = true; }
    void AddValue(TIEDictionary& dict, const std::string& key, std::unique_ptr<TIEDictionaryValue> value);

    void ParseObject(TIEDictionary& dict, int depth);
    std::unique_ptr<TIEDictionaryValue> ParseValue(int depth);
    std::unique_ptr<TIEDictionaryValue> ParseList(int depth);
    std::unique_ptr<TIEDictionaryValue> ParseScalar();
    void ParseXML(TIEDictionary& dict, int depth);
    void ParseAttributes(TIEDictionary& dict);

    std::string_view m_text;
    size_t m_textPos = 0;
    bool m_abort = false;
    TIEDictionaryParserLang m_lang = TIEDictionaryParserLang::ieplXML;
};

} // namespace imaging
