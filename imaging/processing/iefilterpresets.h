#pragma once
// The 3 x 3 convolution filter record and the process-wide list of named filter presets, created
// by the processing start-up (procinit.h) in a fixed order: index 0 "None", 1 "Blur", 2 "Edges",
// 3 "Emboss", 4..6 "High Pass 1".."High Pass 3", 7 and 8 "Low Pass 1" and "Low Pass 2".
// The list is built once at start-up and only read afterwards; it is not guarded for concurrent
// changes.
#include <cstdint>
#include <string>

namespace imaging {

// Values row by row; the convolution sum is divided by Divisor.
struct TGraphFilter {
    int32_t Values[3][3]{};
    int32_t Divisor = 0;
    friend bool operator==(const TGraphFilter&, const TGraphFilter&) = default;
};

// The text key of a filter: for each value in row order "<value>/<divisor>", concatenated.
std::string IEGraphFilterToString(const TGraphFilter& Filter);

// Replaces the list with the nine presets (IEProcInitialize).
void IECreateFilterPresets();
// Empties the list (IEProcFinalize).
void IEFreeFilterPresets();
int32_t IEFilterPresetCount();
// Appends a copy; returns its index.
int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name);
// The preset and its name at Index; std::out_of_range outside 0 .. count-1.
const TGraphFilter& IEFilterPreset(int32_t Index);
const std::string& IEFilterPresetName(int32_t Index);

} // namespace imaging
