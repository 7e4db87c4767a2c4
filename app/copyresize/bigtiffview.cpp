#include "app/copyresize/bigtiffview.h"

#include "imaging/io/metadata/ietiffifd.h"
#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace app {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

constexpr uint16_t kExifIFD = 34665, kGPSIFD = 34853, kInteropIFD = 40965;
constexpr uint16_t kLong = 4, kSLong = 9, kIFD = 13, kLong8 = 16, kSLong8 = 17, kIFD8 = 18;
// A classic directory's count is 16 bits.
constexpr uint64_t kMaxEntries = 0xFFFF;

// Tags whose values lead into the old file: the pictures' blocks and thumbnails, and directories
// other than the Exif, GPS and interoperability ones.
bool PointsIntoTheFile(uint16_t Tag) {
    switch (Tag) {
    case 273: case 279: case 288: case 289: case 324: case 325: case 330: case 513: case 514: return true;
    default: return false;
    }
}

int ElementSize(uint16_t Type) {
    switch (Type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case kLong8: case kSLong8: case kIFD8: return 8;
    default: return 0;
    }
}

uint64_t NumberOf(const uint8_t* At, int Bytes, bool Little) {
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= uint64_t(At[Little ? i : Bytes - 1 - i]) << (8 * i);
    return v;
}

struct THeader {
    bool Little = true;
    uint64_t First = 0;  // the first page's directory
};

std::optional<THeader> BigTIFFHeader(platform::TStream& Source) {
    Source.SetPosition(0);
    uint8_t header[16] = {};
    const bool read = Source.Read(header, 16) == 16;
    Source.SetPosition(0);
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!read || !(little || (header[0] == 'M' && header[1] == 'M'))) return std::nullopt;
    if (NumberOf(header + 2, 2, little) != 43 || NumberOf(header + 4, 2, little) != 8 || NumberOf(header + 6, 2, little) != 0)
        return std::nullopt;
    return THeader{little, NumberOf(header + 8, 8, little)};
}

// Reads of the file at given places, each checked against its size.
class TFileReader {
public:
    TFileReader(platform::TStream& Source, bool Little) : fSource(Source), fSize(Source.GetSize()), fLittle(Little) {}

    // Count bytes of the file at At; false when they do not lie in the file.
    bool ReadAt(uint64_t At, uint64_t Count, std::vector<uint8_t>& Out) {
        if (At > uint64_t(fSize) || Count > uint64_t(fSize) - At) return false;
        Out.resize(size_t(Count));
        fSource.SetPosition(int64_t(At));
        return Count == 0 || fSource.Read(Out.data(), int64_t(Count)) == int64_t(Count);
    }

    // The 8-byte number at At; false when it does not lie in the file.
    bool NumberAt(uint64_t At, uint64_t& Value) {
        if (!ReadAt(At, 8, fNumber)) return false;
        Value = NumberOf(fNumber.data(), 8, fLittle);
        return true;
    }

    int64_t Size() const { return fSize; }
    bool Little() const { return fLittle; }

private:
    platform::TStream& fSource;
    const int64_t fSize;
    const bool fLittle;
    std::vector<uint8_t> fNumber;
};

// The page chain from First: every directory's count and link, nothing else.
bool PageChain(TFileReader& File, uint64_t First, std::vector<uint64_t>& Pages) {
    Pages.clear();
    std::set<uint64_t> seen;
    for (uint64_t at = First; at != 0 && seen.insert(at).second;) {
        if (Pages.size() >= size_t(imaging::kIEMaxTIFFPages)) return false;
        uint64_t count = 0, next = 0;
        if (!File.NumberAt(at, count) || count > kMaxEntries || !File.NumberAt(at + 8 + count * 20, next)) return false;
        Pages.push_back(at);
        at = next;
    }
    return true;
}

class TConverter {
public:
    explicit TConverter(TFileReader& File) : fFile(File), fLittle(File.Little()) {
        // Values shared between pages or tags are read again for each: past this the view would cost
        // more than the file, in what it reads as in what it holds.
        fBudget = std::min<int64_t>(2 * File.Size() + (int64_t{1} << 20), std::numeric_limits<uint32_t>::max());
        fReadLeft = fBudget;
        Put(fLittle ? 0x4949 : 0x4D4D, 2);
        Put(42, 2);
        Put(0, 4);  // the first page, once converted
    }

    // Each page of the chain converted and linked to the next; false when a page's directory cannot
    // be read.
    bool Pages(const std::vector<uint64_t>& Chain) {
        size_t link = 4;  // where the offset of the next page goes
        for (const uint64_t at : Chain) {
            const int64_t converted = Directory(at, 0);
            if (converted < 0) return false;
            PutAt(link, uint64_t(converted), 4);
            link = fNextField;
        }
        return true;
    }

    std::vector<uint8_t> Take() { return std::move(fOut); }

private:
    uint64_t Number(const uint8_t* At, int Bytes) const { return NumberOf(At, Bytes, fLittle); }

    void Put(uint64_t Value, int Bytes) {
        fOut.resize(fOut.size() + size_t(Bytes));
        PutAt(fOut.size() - size_t(Bytes), Value, Bytes);
    }

    void PutAt(size_t At, uint64_t Value, int Bytes) {
        for (int i = 0; i < Bytes; ++i) fOut[At + size_t(fLittle ? i : Bytes - 1 - i)] = uint8_t(Value >> (8 * i));
    }

    [[noreturn]] static void TooMuch() {
        throw platform::Exception(
            Tr("the directories of the BigTIFF file hold more than the file, more than a copy carries").toStdString());
    }

    // As TFileReader::ReadAt, charged to the budget before anything is read.
    bool ReadAt(uint64_t At, uint64_t Count, std::vector<uint8_t>& Out) {
        if (At > uint64_t(fFile.Size()) || Count > uint64_t(fFile.Size()) - At) return false;
        if (Count > uint64_t(fReadLeft)) TooMuch();
        fReadLeft -= int64_t(Count);
        return fFile.ReadAt(At, Count, Out);
    }

    void Grow(int64_t Bytes) {
        if (int64_t(fOut.size()) + Bytes > fBudget) TooMuch();
    }

    // The directory at At converted and appended, once: its offset in the view, or -1 when it does
    // not lie whole in the file. Depth: 0 for a page, 1 for the Exif or GPS directory, 2 for the
    // interoperability one.
    int64_t Directory(uint64_t At, int Depth) {
        // A directory behind several pointers (or both the Exif and the GPS one) is the same
        // directory: each pointer leads to its one conversion.
        const auto [known, added] = fConverted.try_emplace({At, Depth}, -1);
        if (!added) return known->second;
        const int64_t converted = Convert(At, Depth);
        // try_emplace's iterator survives the inserts of the sub-directories.
        known->second = converted;
        return converted;
    }

    int64_t Convert(uint64_t At, int Depth) {
        std::vector<uint8_t> head;
        if (!ReadAt(At, 8, head)) return -1;
        const uint64_t count = Number(head.data(), 8);
        std::vector<uint8_t> entries;
        if (count > kMaxEntries || !ReadAt(At + 8, count * 20, entries)) return -1;
        struct TEntry {
            uint16_t Tag, Type;
            uint32_t Count;
            std::vector<uint8_t> Value;  // in the file's byte order, 32-bit types where it was 64-bit
            int64_t Directory = -1;      // the converted sub-directory a pointer leads to
        };
        std::vector<TEntry> kept;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = entries.data() + i * 20;
            TEntry t{uint16_t(Number(e, 2)), uint16_t(Number(e + 2, 2)), 0, {}};
            const uint64_t n = Number(e + 4, 8);
            const int size = ElementSize(t.Type);
            if (size == 0 || PointsIntoTheFile(t.Tag) || n == 0 || n > uint64_t(fFile.Size()) / uint64_t(size)) continue;
            const bool pointer = t.Tag == kExifIFD || t.Tag == kGPSIFD || t.Tag == kInteropIFD || t.Type == kIFD || t.Type == kIFD8;
            // The Exif and GPS directories of a page, the interoperability directory of the Exif
            // directory; other pointers lead into the old file.
            const bool followed = (Depth == 0 && (t.Tag == kExifIFD || t.Tag == kGPSIFD)) || (Depth == 1 && t.Tag == kInteropIFD);
            if (pointer && (!followed || n != 1)) continue;
            std::vector<uint8_t> value;
            if (n * uint64_t(size) <= 8)
                value.assign(e + 12, e + 12 + n * uint64_t(size));
            else if (!ReadAt(Number(e + 12, 8), n * uint64_t(size), value))
                continue;  // a value outside the file, which no reader finds either
            if (pointer) {
                t.Directory = Directory(Number(value.data(), size), Depth + 1);
                if (t.Directory < 0) continue;
                t.Type = kLong;
                t.Count = 1;
                kept.push_back(std::move(t));
                continue;
            }
            if (t.Type == kLong8 || t.Type == kSLong8) {
                // 32 bits where every value fits them; a value beyond them has no classic form.
                std::vector<uint8_t> narrow;
                bool fits = true;
                for (uint64_t k = 0; k < n && fits; ++k) {
                    const uint64_t v = Number(value.data() + k * 8, 8);
                    fits = t.Type == kLong8 ? v <= 0xFFFFFFFFu : (int64_t(v) >= INT32_MIN && int64_t(v) <= INT32_MAX);
                    for (int b = 0; b < 4; ++b) narrow.push_back(uint8_t(v >> (8 * (fLittle ? b : 3 - b))));
                }
                if (!fits) continue;
                value = std::move(narrow);
                t.Type = t.Type == kLong8 ? kLong : kSLong;
            }
            t.Count = uint32_t(n);
            t.Value = std::move(value);
            kept.push_back(std::move(t));
        }
        // The values that do not fit an entry, then the directory.
        std::vector<uint32_t> places(kept.size(), 0);
        for (size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].Directory >= 0 || kept[i].Value.size() <= 4) continue;
            Grow(int64_t(kept[i].Value.size()) + 1);
            if (fOut.size() % 2) fOut.push_back(0);
            places[i] = uint32_t(fOut.size());
            fOut.insert(fOut.end(), kept[i].Value.begin(), kept[i].Value.end());
        }
        Grow(int64_t(2 + 12 * kept.size() + 4) + 1);
        if (fOut.size() % 2) fOut.push_back(0);
        const int64_t start = int64_t(fOut.size());
        Put(kept.size(), 2);
        for (size_t i = 0; i < kept.size(); ++i) {
            const TEntry& t = kept[i];
            Put(t.Tag, 2);
            Put(t.Type, 2);
            Put(t.Count, 4);
            if (t.Directory >= 0) {
                Put(uint64_t(t.Directory), 4);
            } else if (t.Value.size() <= 4) {
                fOut.insert(fOut.end(), t.Value.begin(), t.Value.end());
                fOut.resize(fOut.size() + 4 - t.Value.size());
            } else {
                Put(places[i], 4);
            }
        }
        fNextField = fOut.size();
        Put(0, 4);
        return start;
    }

    TFileReader& fFile;
    const bool fLittle;
    int64_t fBudget = 0;
    int64_t fReadLeft = 0;  // of the budget, for what the view reads from the file
    std::vector<uint8_t> fOut;
    size_t fNextField = 0;
    std::map<std::pair<uint64_t, int>, int64_t> fConverted;  // by place and depth: where it went, -1 when it failed
};

} // namespace

bool IsBigTIFF(platform::TStream& Source) { return BigTIFFHeader(Source).has_value(); }

bool ReadBigTIFFPageChain(platform::TStream& Source, std::vector<uint64_t>& Pages) {
    Pages.clear();
    const std::optional<THeader> header = BigTIFFHeader(Source);
    if (!header) return false;
    TFileReader file(Source, header->Little);
    const bool whole = PageChain(file, header->First, Pages);
    Source.SetPosition(0);
    return whole;
}

std::optional<platform::TMemoryStream> ClassicViewOfBigTIFF(platform::TStream& Source) {
    const std::optional<THeader> header = BigTIFFHeader(Source);
    if (!header) return std::nullopt;
    struct TAtStart {
        platform::TStream& Stream;
        ~TAtStart() { Stream.SetPosition(0); }
    } atStart{Source};
    TFileReader file(Source, header->Little);
    // The whole chain is known before any page is converted: a chain that cannot be read whole, or
    // of more pages than a TIFF may have, costs only its links.
    std::vector<uint64_t> chain;
    bool whole = PageChain(file, header->First, chain);
    std::optional<TConverter> converter;
    if (whole) {
        converter.emplace(file);
        whole = converter->Pages(chain);
    }
    // A copy with some pages' metadata would lose the rest.
    if (!whole) throw platform::Exception(Tr("the pages of the BigTIFF file cannot all be read").toStdString());
    return platform::TMemoryStream(converter->Take());
}

} // namespace app
