#pragma once
// A DICOM copy of a DICOM picture keeps what its values mean: the picture is loaded with its stored
// values (TIEDICOMRange::iedrStored), resampled in their own range and written back with the
// source's bits stored, pixel representation and MONOCHROME1/2, so that the rescale, window and
// padding elements the carrier brings still hold. Pixel padding marks pixels outside the scanned
// area: it takes no part in the resampling of real values and stays where the copy's pixel lies
// nearest to a padding pixel of the source.
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace app {

// Whether a copy of a picture with these parameters into FileType keeps the stored values.
bool KeepsDicomValues(const imaging::TIOParamsVals& Source, int32_t FileType);

// Raises platform::Exception, with the reason for the user, when the picture as loaded (stored
// values) cannot be written back meaning what it meant: a palette, or colour samples the reader
// leaves in another colour model than RGB.
void CheckDicomValuesKept(const QString& FileName, const imaging::TIOParamsVals& Loaded);

// The copy's parameters describe grey samples as the source's did: pixel representation and
// MONOCHROME1/2.
void DescribeDicomValues(imaging::TIOParamsVals& Copy, const imaging::TIOParamsVals& Source,
                         imaging::TIEBitmap& Bitmap);

// The pixels of Bitmap that hold pixel padding, set aside before scaling: they take the smallest
// real value meanwhile, so that the resampling does not mix padding into real values at its edge.
class TDicomPadding {
public:
    TDicomPadding(imaging::TIEBitmap& Bitmap, const imaging::TIOParamsVals& Loaded);
    // After scaling: each pixel of the copy whose nearest source pixel was padding takes that value.
    void PutBack(imaging::TIEBitmap& Scaled) const;

private:
    int32_t fWidth = 0, fHeight = 0;
    uint16_t fLow = 0, fHigh = 0, fLargest = 0;  // the padding range; the largest stored value
    std::vector<uint16_t> fValues;  // the source's values where they are padding
    std::vector<uint8_t> fPadding;  // 1 where the source pixel is padding; empty when none is
};

} // namespace app
