#pragma once
// The built-in DICOM data dictionary: each standard tag's value representation and name.
#include <cstddef>
#include <cstdint>

namespace imaging {

struct TDICOMDictionaryEntry {
    uint16_t Group, Element;
    const char* VR;
    const char* Name;
    bool Retired;
};

// In ascending order of group, then element.
extern const TDICOMDictionaryEntry kDICOMDictionary[];
extern const size_t kDICOMDictionaryCount;

// The entry of a tag, nil when the tag is not in the dictionary.
const TDICOMDictionaryEntry* FindDICOMDictionaryEntry(uint16_t Group, uint16_t Element);

} // namespace imaging
