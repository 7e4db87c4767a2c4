#pragma once
// What the reads of several entries of one icon or cursor file share, so that reading every entry
// costs what the file holds, not that times its entries.
//
// Each entry read alone reads the header and the whole directory (16 bytes an entry) to find its
// own: a copy of the 16,000 entries of a file would read and parse 256 million directory entries. A
// caller that reads the entries of one file one after another gives every read the same session
// (TIOParamsVals::ICO_ReadSession, taken by the cursor reader too): the first read records the
// directory and later reads take their entry from it. Each read still reads the file's 6-byte
// header, and an entry found in the session is checked against the stream as one read from the file.
#include <cstdint>
#include <vector>

namespace imaging {

class TICOReadSession {
public:
    // One 16-byte directory entry as the file holds it (a cursor's planes and bit count are its hot
    // spot).
    struct TEntry {
        uint8_t Width = 0, Height = 0, Colours = 0;
        uint16_t Planes = 0, BitCount = 0;
        uint32_t Size = 0, Offset = 0;
    };

    // The directory recorded for the file of StreamSize bytes whose header at Start says Type (1 icon,
    // 2 cursor) and Count entries, or nil (then the reader reads it and records it).
    const std::vector<TEntry>* DirectoryOf(int64_t StreamSize, int64_t Start, uint16_t Type, uint16_t Count) const;
    // Records a directory read whole (Entries holds the header's count of entries) and returns it.
    const std::vector<TEntry>& SetDirectory(int64_t StreamSize, int64_t Start, uint16_t Type, std::vector<TEntry> Entries);
    // How many directories were recorded: one for the reads of one file.
    int32_t DirectoriesRead() const { return fDirectoriesRead; }

private:
    int64_t fStreamSize = -1, fStart = 0;
    uint16_t fType = 0;
    std::vector<TEntry> fEntries;
    int32_t fDirectoriesRead = 0;
};

} // namespace imaging
