/*
 * Stores named values of mixed types as a tree and converts that tree to and from text. Entries
 * live in a map ordered by hash bucket and arrival, which fixes the order of enumeration and of
 * Dump, while a second map finds them by key; an insertion or removal has to touch both. The typed
 * getters fetch through Get and then convert. The parser moves one cursor through the text, with a
 * function for each construct calling the others for nested parts; a fault sets a shared abort
 * flag that makes the levels unwind while the tree keeps what was already attached.
 */
#include "imaging/container/iedictionary.h"

#include "imaging/container/iebase.h"
#include "imaging/container/iestrutils.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/rtlerrors.h"
#include "platform/rtl/utf16.h"
#include "platform/rtl/xmlmarkup.h"

#include <algorithm>

namespace imaging {

namespace {

// Nesting of objects, lists and elements that a parse follows before it gives up: far beyond any
// real metadata, far below what the stack holds.
constexpr int kMaxDepth = 256;

// No odd number from 3 up to the square root divides n (even numbers are not rejected).
bool PassesPrimeTest(uint32_t n) {
    // The divisor is 64 bits wide so that d * d cannot wrap when n is close to the 32-bit limit.
    for (uint64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0) return false;
    return true;
}

// Returns a count that passes as it is, and otherwise steps through the odd numbers above it: 0
// becomes 1, 9 fails on 3 and becomes 11, 12 becomes 13. An even number without a small odd
// divisor, such as 10, stays. The result is at least 1, which the hash needs for its modulo.
uint32_t BucketCountFor(uint32_t buckets) {
    uint32_t n = std::max<uint32_t>(buckets, 1);
    if (PassesPrimeTest(n)) return n;
    n += (n % 2 == 0) ? 1 : 2;
    while (!PassesPrimeTest(n)) n += 2;
    return n;
}

// Only the quote and the backslash are escaped. Line breaks and other control characters go out as
// they are, and ReadQuoted takes them back unchanged.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void DumpValue(std::string& out, const TIEDictionaryValue& value) {
    if (auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(&value)) {
        AppendQuoted(out, s->value);
    } else if (auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(&value)) {
        out += std::to_string(i->value);
    } else if (auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(&value)) {
        out += IEFloatToStr(d->value);
    } else if (auto* b = dynamic_cast<const TIEDictionaryValueBoolean*>(&value)) {
        out += b->value ? "true" : "false";
    } else if (auto* dict = dynamic_cast<const TIEDictionary*>(&value)) {
        out += dict->Dump();
    } else if (auto* list = dynamic_cast<const TIEDictionaryList*>(&value)) {
        out += '[';
        for (size_t k = 0; k < list->items.size(); ++k) {
            if (k > 0) out += ',';
            // Lists may hold lists or dictionaries, so this recurses. Items are dereferenced
            // without a test: a list must not hold an empty pointer.
            DumpValue(out, *list->items[k]);
        }
        out += ']';
    } else {
        // A kind without a text form leaves its class name, unquoted, in the output.
        out += value.ClassName();
    }
}

} // namespace

// Each code unit is added after a shift by four bits. For "ab", 97 * 16 + 98 gives 1650, which
// with 5003 buckets is also the index. Changing the arithmetic would change the order in which
// Dump writes the entries.
uint32_t IEDefaultStrHash(std::string_view key, uint32_t bucketCount) {
    uint32_t h = 0;
    for (char16_t c : platform::Utf8ToUtf16(key)) {
        h = (h << 4) + c;
        const uint32_t g = h & 0xF0000000u;
        // Folds the top four bits into bits 4 to 7 and clears them, so h stays below 2^28 and the
        // next shift loses nothing.
        if (g != 0) h = (h ^ (g >> 24)) & ~g;
    }
    return h % bucketCount;
}

// ---------------------------------------------------------------------------------------------

TIEDictionary::TIEDictionary(uint32_t buckets, TIEStrHashFunction hashFunction)
    : m_bucketCount(BucketCountFor(buckets)), m_hashFunction(hashFunction) {}

const TIEDictionaryBucket* TIEDictionary::Find(const std::string& key) const {
    const auto at = m_index.find(key);
    return at == m_index.end() ? nullptr : &at->second->second;
}

// A replaced value keeps the place of its entry, so the enumeration order does not change.
// Pointers handed out earlier for the old value dangle afterwards.
void TIEDictionary::Insert(const std::string& key, std::unique_ptr<TIEDictionaryValue> value) {
    if (const auto at = m_index.find(key); at != m_index.end()) {
        at->second->second.value = std::move(value);
        return;
    }
    // The arrival number only grows and is not reused after a removal, so a new key sorts behind
    // the older ones of its bucket.
    const TPlace place{m_hashFunction(key, m_bucketCount), m_arrivals++};
    const auto entry = m_entries.emplace(place, TIEDictionaryBucket{key, std::move(value)}).first;
    // The index can keep the iterator because inserting or erasing other entries of a std::map
    // does not invalidate it.
    m_index.emplace(key, entry);
}

void TIEDictionary::Insert(const std::string& key, std::string_view value) {
    Insert(key, std::make_unique<TIEDictionaryValueWideString>(std::string(value)));
}
void TIEDictionary::Insert(const std::string& key, int32_t value) {
    Insert(key, std::make_unique<TIEDictionaryValueInteger>(value));
}
void TIEDictionary::Insert(const std::string& key, double value) {
    Insert(key, std::make_unique<TIEDictionaryValueDouble>(value));
}
void TIEDictionary::Insert(const std::string& key, bool value) {
    Insert(key, std::make_unique<TIEDictionaryValueBoolean>(value));
}

// The dictionary keeps ownership of the result. An entry at this level wins over a nested one of
// the same name, however early the nested one is enumerated.
TIEDictionaryValue* TIEDictionary::Get(const std::string& key, bool silent, bool recursive) const {
    // An entry that is present but has an empty value gives nullptr here, even when the call is
    // not silent.
    if (const auto* entry = Find(key)) return entry->value.get();
    if (recursive) {
        for (const auto& [place, entry] : m_entries)
            if (auto* nested = dynamic_cast<const TIEDictionary*>(entry.value.get()))
                if (auto* found = nested->Get(key, true, true)) return found;
    }
    if (silent) return nullptr;
    throw EIEException("Key \"" + key + "\" not found");
}

// The last conversion serves XML: the element <a>hi</a> is stored as a dictionary under "a" whose
// "#content" holds "#text", so reading "a" finds "hi" through the recursive search. Booleans and
// lists have no conversion here and raise.
std::string TIEDictionary::GetString(const std::string& key, bool recursive) const {
    TIEDictionaryValue* v = Get(key, false, recursive);
    if (auto* s = dynamic_cast<TIEDictionaryValueWideString*>(v)) return s->value;
    if (auto* i = dynamic_cast<TIEDictionaryValueInteger*>(v)) return std::to_string(i->value);
    if (auto* d = dynamic_cast<TIEDictionaryValueDouble*>(v)) return IEFloatToStr(d->value);
    if (auto* dict = dynamic_cast<TIEDictionary*>(v)) return dict->GetString("#text", true);
    throw platform::EInvalidCast();
}

int32_t TIEDictionary::GetInteger(const std::string& key, bool recursive) const {
    TIEDictionaryValue* v = Get(key, false, recursive);
    if (auto* i = dynamic_cast<TIEDictionaryValueInteger*>(v)) return i->value;
    if (auto* d = dynamic_cast<TIEDictionaryValueDouble*>(v)) return platform::Trunc32(d->value);
    // Values parsed from XML are text, so a number from there is converted at this point.
    if (auto* s = dynamic_cast<TIEDictionaryValueWideString*>(v)) return platform::StrToInt(s->value);
    if (auto* dict = dynamic_cast<TIEDictionary*>(v)) return dict->GetInteger("#text", true);
    throw platform::EInvalidCast();
}

double TIEDictionary::GetDouble(const std::string& key, bool recursive) const {
    TIEDictionaryValue* v = Get(key, false, recursive);
    if (auto* d = dynamic_cast<TIEDictionaryValueDouble*>(v)) return d->value;
    if (auto* i = dynamic_cast<TIEDictionaryValueInteger*>(v)) return i->value;
    if (auto* s = dynamic_cast<TIEDictionaryValueWideString*>(v)) return static_cast<double>(IEStrToFloatDef(s->value, 0));
    if (auto* dict = dynamic_cast<TIEDictionary*>(v)) return dict->GetDouble("#text", true);
    throw platform::EInvalidCast();
}

bool TIEDictionary::GetBoolean(const std::string& key, bool recursive) const {
    TIEDictionaryValue* v = Get(key, false, recursive);
    if (auto* b = dynamic_cast<TIEDictionaryValueBoolean*>(v)) return b->value;
    if (auto* i = dynamic_cast<TIEDictionaryValueInteger*>(v)) return i->value != 0;
    if (auto* d = dynamic_cast<TIEDictionaryValueDouble*>(v)) return d->value != 0;
    // The comparison is exact: "True" and "1" read as false, although the integer 1 reads as true.
    if (auto* s = dynamic_cast<TIEDictionaryValueWideString*>(v)) return s->value == "true";
    if (auto* dict = dynamic_cast<TIEDictionary*>(v)) return dict->GetBoolean("#text", true);
    throw platform::EInvalidCast();
}

TIEDictionary* TIEDictionary::GetDictionary(const std::string& key, bool recursive) const {
    if (auto* dict = dynamic_cast<TIEDictionary*>(Get(key, false, recursive))) return dict;
    throw platform::EInvalidCast();
}

TIEDictionaryList* TIEDictionary::GetList(const std::string& key, bool recursive) const {
    if (auto* list = dynamic_cast<TIEDictionaryList*>(Get(key, false, recursive))) return list;
    throw platform::EInvalidCast();
}

// The value is moved out first because erasing the entry destroys its bucket. The entry goes
// before its index node, since that node holds the iterator needed to erase it.
std::unique_ptr<TIEDictionaryValue> TIEDictionary::Detach(const std::string& key) {
    const auto at = m_index.find(key);
    if (at == m_index.end()) return nullptr;
    auto value = std::move(at->second->second.value);
    m_entries.erase(at->second);
    m_index.erase(at);
    return value;
}

bool TIEDictionary::Erase(const std::string& key) {
    // Detach gives nullptr for an absent key, and the entry's value may itself be empty.
    if (Find(key) == nullptr) return false;
    Detach(key);
    return true;
}

// The item pointer is only compared with null and not followed, as its entry may be gone. If the
// entry at (7, 3) was removed, the search goes on with the first place above it, such as (7, 5) or
// (9, 0). The reset at the end means that a further call starts again from the beginning.
bool TIEDictionary::GetNext(TIEStrStrEnumerator& current) const {
    // Found again by its place, so an enumeration goes on after the current entry was removed.
    const auto next = current.item == nullptr ? m_entries.begin()
                                              : m_entries.upper_bound(TPlace{current.bucket, current.arrival});
    if (next == m_entries.end()) {
        current = TIEStrStrEnumerator{};
        return false;
    }
    current.bucket = next->first.first;
    current.arrival = next->first.second;
    current.item = &next->second;
    return true;
}

std::string TIEDictionary::Dump() const {
    std::string out = "{";
    bool first = true;
    for (const auto& [place, entry] : m_entries) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(out, entry.key);
        out += ':';
        if (entry.value) DumpValue(out, *entry.value);
    }
    out += '}';
    return out;
}

bool TIEDictionary::Parse(std::string_view text) {
    TIEDictionaryParser parser(text);
    return parser.Parse(*this);
}

void TIEDictionary::Assign(const TIEDictionary& Source) {
    if (&Source == this) return;
    // The text is taken before Clear, because Source may be nested inside this dictionary and
    // would be destroyed with its entries.
    const std::string text = Source.Dump();
    Clear();
    Parse(text);
}

// ---------------------------------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == 8 || c == 10 || c == 13 || c == 32; }

bool IsSeparator(char c, TIEDictionaryParserLang lang) {
    const std::string_view separators = lang == TIEDictionaryParserLang::ieplJSON ? "\",:[]{}" : "\"'/<=>?";
    return separators.find(c) != std::string_view::npos;
}

} // namespace

// Only peeks, so the opening character is still there for the parse. Empty or blank text aborts
// too. The cursor and the abort flag are not reset later, so a parser serves for one parse.
TIEDictionaryParser::TIEDictionaryParser(std::string_view text) : m_text(text) {
    const char first = PeekSignificant();
    if (first == '{') m_lang = TIEDictionaryParserLang::ieplJSON;
    else if (first == '<') m_lang = TIEDictionaryParserLang::ieplXML;
    else Abort();
}

// Skips blanks and consumes one character. At the end it answers with a blank, which cannot be a
// real result, so the callers' comparisons with an expected character fail there without a
// separate end test.
char TIEDictionaryParser::NextSignificant() {
    while (!AtEnd() && IsBlank(m_text[m_textPos])) ++m_textPos;
    return AtEnd() ? ' ' : m_text[m_textPos++];
}

char TIEDictionaryParser::PeekSignificant() {
    const size_t saved = m_textPos;
    const char c = NextSignificant();
    m_textPos = saved;
    return c;
}

// Gives an empty name, consuming nothing but blanks, when a separator or the end of the text comes
// next.
std::string TIEDictionaryParser::ReadName() {
    while (!AtEnd() && IsBlank(m_text[m_textPos])) ++m_textPos;
    const size_t start = m_textPos;
    while (!AtEnd() && !IsBlank(m_text[m_textPos]) && !IsSeparator(m_text[m_textPos], m_lang)) ++m_textPos;
    return std::string(m_text.substr(start, m_textPos - start));
}

std::string TIEDictionaryParser::ReadQuoted() {
    const char quote = NextSignificant();
    if (quote != '"' && quote != '\'') {
        Abort();
        return {};
    }
    std::string out;
    const bool json = m_lang == TIEDictionaryParserLang::ieplJSON;
    while (!AtEnd()) {
        const char c = m_text[m_textPos++];
        if (c == quote) return out;
        if (json && c == '\\' && !AtEnd()) {
            const char next = m_text[m_textPos];
            if (next == '\\' || next == '"') {  // the escapes Dump writes
                out += next;
                ++m_textPos;
                continue;
            }
            if (next == quote) {  // an escaped single quote does not end the text and stays as written
                out += c;
                out += next;
                ++m_textPos;
                continue;
            }
        }
        // Any other escape stays as written: \n remains a backslash and an n. In XML a backslash
        // has no special meaning.
        out += c;
    }
    Abort();  // the text ended inside the quotes
    return out;
}

// Collects repeated names into a list: the first value is stored alone, the second turns the entry
// into a list of both, the third is appended. A JSON list counts as such a collection, so
// {"a":[1],"a":2} gives [1,2]. The same happens with keys that were in the dictionary before the
// parse.
void TIEDictionaryParser::AddValue(TIEDictionary& dict, const std::string& key, std::unique_ptr<TIEDictionaryValue> value) {
    // The search must not be recursive: a nested entry of the same name is not a repetition at
    // this level.
    TIEDictionaryValue* existing = dict.Get(key, true, false);
    if (existing == nullptr) {
        dict.Insert(key, std::move(value));
    } else if (auto* list = dynamic_cast<TIEDictionaryList*>(existing)) {
        list->items.push_back(std::move(value));
    } else {
        auto repeated = std::make_unique<TIEDictionaryList>();
        // Detach hands over the first value without copying it, so references to that object stay
        // valid. The list that replaces it is a new entry and moves to the end of its bucket.
        repeated->items.push_back(dict.Detach(key));
        repeated->items.push_back(std::move(value));
        dict.Insert(key, std::move(repeated));
    }
}

bool TIEDictionaryParser::Parse(TIEDictionary& mergeWith) {
    // Every element and attribute becomes an entry: markup beyond what any packet holds is refused
    // before the first one is made.
    if (m_lang == TIEDictionaryParserLang::ieplXML && !platform::XMLMarkupWithinBound(m_text)) Abort();
    if (!m_abort) {
        if (m_lang == TIEDictionaryParserLang::ieplJSON) ParseObject(mergeWith, 0);
        else ParseXML(mergeWith, 0);
    }
    return !m_abort;
}

// The result is not null even after an abort; ask Aborted to tell a partial tree from a complete
// one.
std::unique_ptr<TIEDictionary> TIEDictionaryParser::Parse() {
    auto dict = std::make_unique<TIEDictionary>(5003);
    Parse(*dict);
    return dict;
}

// Reads one object, braces included, and leaves the cursor behind the closing brace; what follows
// the outermost object is not looked at. A comma directly before the closing brace is accepted,
// because the loop tests for the brace again after taking the comma.
void TIEDictionaryParser::ParseObject(TIEDictionary& dict, int depth) {
    if (depth > kMaxDepth || NextSignificant() != '{') {
        Abort();
        return;
    }
    while (!AtEnd() && !m_abort && PeekSignificant() != '}') {
        const std::string key = ReadQuoted();
        if (m_abort) return;
        if (NextSignificant() != ':') {
            Abort();
            return;
        }
        auto value = ParseValue(depth);
        // After a fault a nested object or list keeps what it had read; a cut-off scalar is dropped.
        if (!m_abort || dynamic_cast<TIEDictionary*>(value.get()) || dynamic_cast<TIEDictionaryList*>(value.get()))
            AddValue(dict, key, std::move(value));
        if (m_abort) return;
        const char c = PeekSignificant();
        if (c == '}') break;
        if (c != ',') {
            Abort();
            return;
        }
        NextSignificant();
    }
    // Also catches text that ends right after the opening brace or after a comma: the blank
    // returned at the end is not a brace.
    if (!m_abort && NextSignificant() != '}') Abort();
}

// Peeks only, so that the chosen reader finds its own opening character. Lists and objects go one
// level deeper, which is what bounds the recursion.
std::unique_ptr<TIEDictionaryValue> TIEDictionaryParser::ParseValue(int depth) {
    switch (PeekSignificant()) {
        case '"': {
            std::string text = ReadQuoted();
            return std::make_unique<TIEDictionaryValueWideString>(std::move(text));
        }
        case '[': return ParseList(depth + 1);
        case '{': {
            auto nested = std::make_unique<TIEDictionary>(5003);
            ParseObject(*nested, depth + 1);
            return nested;
        }
        default: return ParseScalar();
    }
}

std::unique_ptr<TIEDictionaryValue> TIEDictionaryParser::ParseList(int depth) {
    auto list = std::make_unique<TIEDictionaryList>();
    if (depth > kMaxDepth || NextSignificant() != '[') {
        Abort();
        return list;
    }
    // The empty list is handled apart because the loop below reads a value before it looks for the
    // closing bracket.
    if (PeekSignificant() == ']') {
        NextSignificant();
        return list;
    }
    while (!m_abort) {
        auto value = ParseValue(depth);
        if (m_abort) break;  // a value read after the fault is dropped
        list->items.push_back(std::move(value));
        const char c = NextSignificant();
        if (c == ']') return list;
        if (c != ',') Abort();
    }
    return list;
}

std::unique_ptr<TIEDictionaryValue> TIEDictionaryParser::ParseScalar() {
    const std::string text = ReadName();
    if (text == "false") return std::make_unique<TIEDictionaryValueBoolean>(false);
    if (text == "true") return std::make_unique<TIEDictionaryValueBoolean>(true);
    // A point decides the type: "2.5" becomes a double, while "2" becomes an integer if it fits in
    // 32 bits.
    if (text.find('.') == std::string::npos) {
        if (const auto integer = platform::ParseInt32(text)) return std::make_unique<TIEDictionaryValueInteger>(*integer);
        // Dump writes large, tiny and infinite doubles without a "." ("1E20", "1E-6", "INF"), and
        // integers beyond 32 bits come from doubles too: read them as the doubles they are, not as 0.
        long double value = 0;
        if (IETextToFloatA(text, value)) return std::make_unique<TIEDictionaryValueDouble>(static_cast<double>(value));
        // A word that is neither a boolean nor a number becomes 0 and does not abort the parse.
        return std::make_unique<TIEDictionaryValueInteger>(0);
    }
    return std::make_unique<TIEDictionaryValueDouble>(static_cast<double>(IEStrToFloatDef(text, 0)));
}

// Reads the content of one element, or the whole text at depth 0. For <a x="1">hi</a> it stores a
// dictionary with x under "a", calls itself for the content, which collects "hi" and stops before
// the closing tag, and puts that result under "#content". The calling level then consumes the
// closing tag.
void TIEDictionaryParser::ParseXML(TIEDictionary& dict, int depth) {
    if (depth > kMaxDepth) {
        Abort();
        return;
    }
    std::string text;
    while (!AtEnd() && !m_abort) {
        const size_t saved = m_textPos;
        if (NextSignificant() != '<') {
            // The run of blanks and the character after it are text; taken at once, so that the
            // scan of a long run is not repeated for each of its blanks.
            text.append(m_text.substr(saved, m_textPos - saved));
            continue;
        }
        const char c = PeekSignificant();
        if (c == '/') {
            m_textPos = saved;  // the caller consumes the closing tag
            break;
        }
        // A processing instruction becomes an entry with its attributes only; it has no content
        // and must end with "?>".
        if (c == '?') {
            NextSignificant();
            const std::string name = ReadName();
            auto attributes = std::make_unique<TIEDictionary>(5003);
            ParseAttributes(*attributes);
            AddValue(dict, name, std::move(attributes));
            if (NextSignificant() != '?' || NextSignificant() != '>') Abort();
            continue;
        }
        const std::string name = ReadName();
        auto owned = std::make_unique<TIEDictionary>(5003);
        TIEDictionary& attributes = *owned;  // stays alive: the entry or the list under name owns it
        ParseAttributes(attributes);
        // The element is attached before its content is read, and the content is inserted below
        // before the abort flag is tested. After a fault deep inside, the tree thus still holds
        // the path down to it.
        AddValue(dict, name, std::move(owned));
        const char after = NextSignificant();
        if (after == '/') {
            if (PeekSignificant() == '>') NextSignificant();  // an empty element
            continue;
        }
        if (after != '>') continue;
        auto content = std::make_unique<TIEDictionary>(5003);
        ParseXML(*content, depth + 1);
        attributes.Insert("#content", std::move(content));
        if (m_abort) break;
        if (NextSignificant() == '<' && NextSignificant() == '/') {
            if (ReadName() == name) NextSignificant();
        }
    }
    text = IETrimA(text);
    // Pieces of text around child elements are joined into one entry: a<b/>c gives "ac". Text that
    // is empty after trimming, such as the indentation between elements, leaves no entry.
    if (!text.empty()) dict.Insert("#text", std::string_view(text));
}

// Stops in front of "/", ">" or "?", which the caller needs to tell how the tag ends. Values are
// stored as text exactly as written, without decoding entities.
void TIEDictionaryParser::ParseAttributes(TIEDictionary& dict) {
    while (!AtEnd() && !m_abort) {
        const char c = PeekSignificant();
        if (c == '/' || c == '>' || c == '?') return;
        const std::string name = ReadName();
        if (NextSignificant() != '=') {
            Abort();
            return;
        }
        std::string value = ReadQuoted();
        if (m_abort) return;
        // Insert is used here and not AddValue, so an attribute given twice keeps its last value
        // instead of becoming a list.
        dict.Insert(name, std::string_view(value));
    }
}

} // namespace imaging
