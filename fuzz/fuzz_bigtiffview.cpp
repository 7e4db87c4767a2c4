// BigTIFF files copied scaled: whatever their directories claim, the classic view the metadata steps
// read ends within its bound (twice the file and 1 MiB), leaves the source at its start, and is a
// classic TIFF whose pages, Exif, GPS and interoperability directories and values all lie inside it;
// carrying the source's metadata into a TIFF copy of two pages ends and leaves a copy whose page
// chain reads whole.
#include "app/copyresize/bigtiffview.h"
#include "fuzz/writtencopy.h"
#include "imaging/codecs/tiff/tiffchain.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace {

uint64_t Number(const std::vector<uint8_t>& Data, uint64_t At, int Bytes, bool Little) {
    if (At + uint64_t(Bytes) > Data.size()) std::abort();
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= uint64_t(Data[At + uint64_t(Little ? i : Bytes - 1 - i)]) << (8 * i);
    return v;
}

int ElementSize(uint16_t Type) {
    switch (Type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: std::abort();  // the view writes classic types only
    }
}

// The directory at At and its values lie inside the view; its link, and its sub-directories walked
// in turn (Exif, GPS, interoperability).
uint64_t CheckDirectory(const std::vector<uint8_t>& View, uint64_t At, bool Little, int Depth) {
    const uint64_t count = Number(View, At, 2, Little);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = At + 2 + 12 * i;
        const uint16_t tag = uint16_t(Number(View, e, 2, Little));
        const uint64_t bytes = Number(View, e + 4, 4, Little) * uint64_t(ElementSize(uint16_t(Number(View, e + 2, 2, Little))));
        if (bytes > 4 && Number(View, e + 8, 4, Little) + bytes > View.size()) std::abort();
        if (tag == 34665 || tag == 34853 || tag == 40965) {
            if (Depth >= 2) std::abort();
            CheckDirectory(View, Number(View, e + 8, 4, Little), Little, Depth + 1);
        }
    }
    return Number(View, At + 2 + 12 * count, 4, Little);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::TMemoryStream source(std::vector<uint8_t>(data, data + size));
    if (!app::IsBigTIFF(source)) return 0;
    std::optional<platform::TMemoryStream> view;
    try {
        view = app::ClassicViewOfBigTIFF(source);
    } catch (const platform::Exception&) {
        if (source.GetPosition() != 0) std::abort();
        return 0;  // pages that cannot all be read, or more values than the file holds
    }
    if (!view || source.GetPosition() != 0) std::abort();
    const std::vector<uint8_t>& classic = view->Data();
    if (classic.size() > 2 * size + (1u << 20)) std::abort();
    const bool little = classic.size() >= 8 && classic[0] == 'I';
    if (Number(classic, 2, 2, little) != 42) std::abort();
    std::set<uint64_t> pages;
    for (uint64_t at = Number(classic, 4, 4, little); at != 0; at = CheckDirectory(classic, at, little, 0))
        if (!pages.insert(at).second) std::abort();  // the view's chain has no loop
    std::vector<uint64_t> chain;
    if (!app::ReadBigTIFFPageChain(source, chain) || chain.size() != pages.size()) std::abort();

    static const std::vector<uint8_t> twoPages = fuzzcopy::Written(fuzzcopy::TWriter::TiffTwoPages);
    platform::TMemoryStream copy(twoPages);
    if (!fuzzcopy::Carry(source, copy)) return 0;  // a damaged Exif block refuses the copy
    std::vector<int64_t> copyPages;
    if (!imaging::ReadTIFFPageChain(copy.Data(), true, copyPages) || copyPages.size() != 2) std::abort();
    return 0;
}
