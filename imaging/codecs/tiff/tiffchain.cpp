/*
 * Walks the directory links of a classic TIFF from the offset at byte 4, checking bounds before
 * each read.
 */
#include "imaging/codecs/tiff/tiffchain.h"

#include "imaging/container/iebits.h"
#include "imaging/io/metadata/ietiffifd.h"

#include <set>

namespace imaging {

bool ReadTIFFPageChain(std::span<const uint8_t> Data, bool LittleEndian, std::vector<int64_t>& Pages) {
    Pages.clear();
    const int64_t size = static_cast<int64_t>(Data.size());
    if (size < 8) return false;
    std::set<int64_t> seen;
    int64_t next = IEGetDWord(Data.data() + 4, LittleEndian);
    while (next != 0 && seen.insert(next).second) {
        if (next < 8 || next + 2 > size || static_cast<int64_t>(Pages.size()) >= kIEMaxTIFFPages) return false;
        // The link follows the 2-byte count and 12-byte entries: 10 entries at offset 8 put it at
        // 130.
        const int64_t link = next + 2 + 12 * int64_t{IEGetWord(Data.data() + next, LittleEndian)};
        // Pages still holds the directories accepted before a failure.
        if (link + 4 > size) return false;
        Pages.push_back(next);
        next = IEGetDWord(Data.data() + link, LittleEndian);
    }
    return true;
}

} // namespace imaging
