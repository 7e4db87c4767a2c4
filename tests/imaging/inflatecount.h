#pragma once
// The bytes zlib's inflate has produced in this process, by anyone: our code, libpng, Qt. The test
// binary defines inflate itself and passes each call on to zlib (inflatecount.cpp), so a test can
// show how much compressed data a reader really inflated.
#include <cstdint>

namespace imagingtest {

uint64_t InflatedBytes();

} // namespace imagingtest
