#pragma once
// The data set of a DICOM file, carried into its scaled DICOM copy: patient, study, series,
// equipment, dates, private elements and sequences. The copy's writer makes the elements that
// describe its own pixels (size, bits, photometric interpretation, pixel data, the file meta group);
// of the source's, those describing the old pixels stay behind: their structure, palette, smallest
// and largest values, the icon, signatures over the old data and the presentation states drawn on the
// old grid. Of the image pixel group, what holds for any pixels of the picture travels (its colour
// profile, a breast implant, the frames it names: PixelGroupElement says why each element stays or
// goes). What the values mean (rescale, window, padding, intensity relationship, modality and VOI
// lookup tables, in the data set and in the frames' functional groups) travels when the copy stores
// its values as the source did (same bits stored, pixel representation and photometric
// interpretation: dicomstoredvalues.h), and stays behind otherwise. The copy writes explicit VR
// little endian: elements of an implicit-VR or big-endian source are converted (an implicit element
// the dictionary does not know goes as UN).
//
// What is stated in the old pixels is brought to the copy's grid: pixel spacings (on the patient, at
// the receptor, on scanned film, of a radiotherapy image) scale with the pixels; the position of the
// first pixel's centre (top level, in the frame functional groups, of a radiotherapy image) moves by
// half the growth of a pixel along the row and the column, as the copy covers the area of the source;
// display shutters and collimators, ultrasound regions (with their physical size of a pixel), the
// mask subtraction's shift, the overlays (their bitmaps scaled with the picture) and the retired
// curves drawn in pixels are given in the copy's pixels. A frame functional group in coordinates of
// the old grid (a shutter, a pixel shift), an overlay kept in the pixel data's unused bits, a curve
// in pixels other than columns and rows written out, a whole slide's tiles, a spacing or position
// that does not read as finite numbers or grows past them, or a place in pixels past the 32 bits of an
// integer string refuses the copy. Decimal strings are written within their 16 characters
// (DicomDecimal). The pixel aspect ratio follows pixels grown unlike along rows and columns; a copy's
// pixels no longer lie where those of the pictures its source was made from did, so "spatial
// locations preserved" says "NO" at any depth.
// Annotations the picture holds of its own in pixels (graphics, text boxes, anchors, a displayed area)
// refuse the copy; in fractions of the display they travel.
//
// The copy's pixels are not the source's: beside its source or in its place, it gets an instance UID
// of its own, and the meta group names the class and instance the data set does.
//
// A copy carries at most kMaxCarriedBlocks top-level elements and kMaxCarriedBytes of them, and at
// most kMaxCarriedInnerBlocks items and elements within their sequences (carriedbudget.h); the
// elements lie in one buffer, so that many small ones cost their bytes. The source's old pixels
// (its pixel data and icon) are walked over, neither converted nor charged: the copy has its own.
//
// The walk is linear in the file; lengths are checked against the file and sequences nest to a
// bounded depth. A source whose data set cannot be walked whole gives no copy.
#include "app/copyresize/scaledmetadata.h"
#include "platform/rtl/streams.h"

#include <string>

namespace imaging {
class TIOParamsVals;
}

namespace app {

// Puts the data set elements of Source (a DICOM file with the preamble) into Copy (its DICOM copy).
// Nothing happens when either is not such a file. Raises platform::Exception, with the reason for the
// user, when the source's data set cannot be walked or converted.
void CarryDicomElements(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts);

// The text of a decimal string (DS) value for Value, finite: at most 16 characters, and of all such
// texts the one that reads back nearest to Value (in exponent form where that is nearer, with as many
// significant digits as fit).
std::string DicomDecimal(double Value);

// A DICOM picture's colour profile (0028,2000), which the reader keeps among the loaded elements, as
// the profile of the loaded picture: copies into other formats carry it as theirs (a DICOM copy carries
// the element itself).
void TakeDicomProfile(imaging::TIOParamsVals& Loaded);

} // namespace app
