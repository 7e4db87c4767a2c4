/*
 * Keeps named 3 x 3 filters in one process-wide list and hands them out by index. The list is
 * empty until it is created or added to, and both creating and freeing drop whatever was appended.
 * Lookups share one range check and return references into the list's storage, so adding,
 * rebuilding or freeing can leave earlier references dangling.
 */
#include "imaging/processing/iefilterpresets.h"

#include <stdexcept>
#include <vector>

namespace imaging {

namespace {

struct TNamedFilter {
    TGraphFilter Filter;
    std::string Name;
};

// The list is constructed on the first call, so it is ready even for code that runs during static
// initialisation.
std::vector<TNamedFilter>& Presets() {
    static std::vector<TNamedFilter> list;
    return list;
}

const TNamedFilter& At(int32_t Index) {
    const auto& list = Presets();
    if (Index < 0 || size_t(Index) >= list.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return list[size_t(Index)];
}

} // namespace

std::string IEGraphFilterToString(const TGraphFilter& Filter) {
    std::string s;
    // The divisor follows each value with no separator after it, so "Blur" begins "1/91/91/9".
    const std::string divisor = "/" + std::to_string(Filter.Divisor);
    for (const auto& row : Filter.Values)
        for (const int32_t v : row) s += std::to_string(v) + divisor;
    return s;
}

void IECreateFilterPresets() {
    static const TNamedFilter kPresets[] = {
        {{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0}, "None"},
        {{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9}, "Blur"},
        {{{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1}, "Edges"},
        {{{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1}, "Emboss"},
        {{{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1}, "High Pass 1"},
        {{{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1}, "High Pass 2"},
        {{{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1}, "High Pass 3"},
        {{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 10}, "Low Pass 1"},
        {{{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16}, "Low Pass 2"},
    };
    Presets().assign(std::begin(kPresets), std::end(kPresets));
}

void IEFreeFilterPresets() {
    Presets().clear();
    // Clearing alone keeps the capacity; this asks the vector to give the memory back.
    Presets().shrink_to_fit();
}

int32_t IEFilterPresetCount() { return int32_t(Presets().size()); }

int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name) {
    Presets().push_back({Filter, Name});
    return int32_t(Presets().size()) - 1;
}

const TGraphFilter& IEFilterPreset(int32_t Index) { return At(Index).Filter; }
const std::string& IEFilterPresetName(int32_t Index) { return At(Index).Name; }

} // namespace imaging
