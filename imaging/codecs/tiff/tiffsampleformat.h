#pragma once
// What a TIFF page's sample values are (tag 339, SampleFormat), carried in a parameter record from the
// reader to a writer of the same pixels. It is kept among the record's named values (Dict) under
// "TIFF_SampleFormat", absent for unsigned integers (1), the default.
//
// A 16-bit grey page read in its own format (ie16g) holds signed values (2) moved up by 32768, so that
// they order as numbers; the writer writes such a page's values back signed when the record says 2.
#include <cstdint>

namespace imaging {

class TIOParamsVals;

inline constexpr int32_t kTIFFSamplesUnsigned = 1, kTIFFSamplesSigned = 2;

// 1 unsigned integers, 2 signed integers, 3 floating point; 1 when the record says nothing.
int32_t TIFFSampleFormat(const TIOParamsVals& Params);
void SetTIFFSampleFormat(TIOParamsVals& Params, int32_t SampleFormat);

} // namespace imaging
