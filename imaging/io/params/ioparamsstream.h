#pragma once
// The parameter record's own stream form, versioned so that the snapshot files of earlier versions
// stay readable: the writer writes the current version, the reader takes every version up to it and
// reads a field only when the stream's version has it (other fields keep their values).
#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIOParamsVals;

inline constexpr int32_t IEParamsStreamVersion = 51;

void IESaveParamsToStream(TIOParamsVals& Params, platform::TStream& Stream);
// Raises EIEException when the stream ends early or holds a count or length larger than what is left
// of it; the record then holds the fields read so far.
void IELoadParamsFromStream(TIOParamsVals& Params, platform::TStream& Stream);
void IESaveParamsToFile(TIOParamsVals& Params, const std::string& FileName);
void IELoadParamsFromFile(TIOParamsVals& Params, const std::string& FileName);

} // namespace imaging
