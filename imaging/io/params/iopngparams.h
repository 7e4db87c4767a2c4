#pragma once
// The PNG options and results of a parameter record. The text chunks are objects of the record and
// live there.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <optional>

namespace imaging {

enum class TIOPNGFilter : uint8_t {
    ioPNG_FILTER_NONE = 0, ioPNG_FILTER_SUB = 1, ioPNG_FILTER_PAETH = 2, ioPNG_FILTER_UP = 3, ioPNG_FILTER_AVG = 4,
    ioPNG_FILTER_ALL = 5,
};

struct TIOPNGParams {
    bool PNG_Interlaced = false;  // Adam7
    std::optional<TRGB> PNG_Background;  // the background colour chunk; none when the picture has none
    TIOPNGFilter PNG_Filter = TIOPNGFilter::ioPNG_FILTER_NONE;
    int32_t PNG_Compression = 5;  // deflate level

    friend bool operator==(const TIOPNGParams&, const TIOPNGParams&) = default;
};

} // namespace imaging
