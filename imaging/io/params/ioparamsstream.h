#pragma once
// The parameter record's own stream form, versioned so that the snapshot files of earlier versions
// stay readable: the writer writes the current version, the reader takes every version up to it and
// reads a field only when the stream's version has it (other fields keep their values).
#include <cstdint>

namespace imaging {

inline constexpr int32_t IEParamsStreamVersion = 51;

// The record's members SaveToStream, LoadFromStream, SaveToFile and LoadFromFile live in
// ioparamsstream.cpp: one walk over the fields serves both directions.

} // namespace imaging
