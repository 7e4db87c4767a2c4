#pragma once
// Hand-built TIFF directories for the tests of the directory layer: values encoded in either byte
// order, and one directory laid out as count, entries, next offset and then its out-of-line values.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tifftest {

using Bytes = std::vector<uint8_t>;

inline void PutN(Bytes& out, uint64_t v, int n, bool le) {
    for (int i = 0; i < n; ++i) {
        const int shift = le ? 8 * i : 8 * (n - 1 - i);
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

inline void PokeN(Bytes& out, size_t at, uint64_t v, int n, bool le) {
    Bytes b;
    PutN(b, v, n, le);
    std::memcpy(out.data() + at, b.data(), b.size());
}

// One entry: its value bytes already in the file's byte order.
struct Entry {
    uint16_t tag, type;
    uint64_t count;
    Bytes value;
};

inline Entry Shorts(bool le, uint16_t tag, std::initializer_list<uint16_t> vs, uint16_t type = 3) {
    Entry e{tag, type, vs.size(), {}};
    for (uint16_t v : vs) PutN(e.value, v, 2, le);
    return e;
}
inline Entry Longs(bool le, uint16_t tag, std::initializer_list<uint32_t> vs, uint16_t type = 4) {
    Entry e{tag, type, vs.size(), {}};
    for (uint32_t v : vs) PutN(e.value, v, 4, le);
    return e;
}
// Pairs of numerator, denominator.
inline Entry Rationals(bool le, uint16_t tag, std::initializer_list<uint32_t> parts, uint16_t type = 5) {
    Entry e{tag, type, parts.size() / 2, {}};
    for (uint32_t v : parts) PutN(e.value, v, 4, le);
    return e;
}
inline Entry Double(bool le, uint16_t tag, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Entry e{tag, 12, 1, {}};
    PutN(e.value, bits, 8, le);
    return e;
}
inline Entry Text(uint16_t tag, const std::string& s, uint16_t type = 2) {
    return Entry{tag, type, s.size(), Bytes(s.begin(), s.end())};
}

// A directory as it lies at position `at` of its stream, offsets counted from `origin`
// (offset = at - origin + distance in the block): count, entries, next offset, then the values
// that do not fit in an entry, each at an even distance.
inline Bytes Directory(bool le, bool big, const std::vector<Entry>& entries, int64_t at, int64_t origin,
                       uint64_t next) {
    const int countSize = big ? 8 : 2, numSize = big ? 8 : 4, fieldSize = big ? 8 : 4;
    const size_t entrySize = big ? 20 : 12;
    Bytes out;
    PutN(out, entries.size(), countSize, le);
    const size_t entriesAt = out.size();
    out.resize(out.size() + entries.size() * entrySize);
    PutN(out, next, numSize, le);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        Bytes slot;
        PutN(slot, e.tag, 2, le);
        PutN(slot, e.type, 2, le);
        PutN(slot, e.count, numSize, le);
        if (e.value.size() <= static_cast<size_t>(fieldSize)) {
            Bytes field = e.value;
            field.resize(fieldSize, 0);
            slot.insert(slot.end(), field.begin(), field.end());
        } else {
            if (out.size() % 2) out.push_back(0);
            PutN(slot, static_cast<uint64_t>(at - origin + static_cast<int64_t>(out.size())), fieldSize, le);
            out.insert(out.end(), e.value.begin(), e.value.end());
        }
        std::memcpy(out.data() + entriesAt + i * entrySize, slot.data(), slot.size());
    }
    return out;
}

// A TIFF header for a first directory at `firstIFD`.
inline Bytes Header(bool le, bool big, uint64_t firstIFD) {
    Bytes out{static_cast<uint8_t>(le ? 'I' : 'M'), static_cast<uint8_t>(le ? 'I' : 'M')};
    PutN(out, big ? 43 : 42, 2, le);
    if (big) {
        PutN(out, 8, 2, le);
        PutN(out, 0, 2, le);
        PutN(out, firstIFD, 8, le);
    } else {
        PutN(out, firstIFD, 4, le);
    }
    return out;
}

} // namespace tifftest
