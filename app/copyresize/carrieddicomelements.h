#pragma once
// The data set of a DICOM file, carried into its scaled DICOM copy: patient, study, series,
// equipment, dates, private elements and sequences. The copy's writer makes the elements that
// describe its own pixels (size, bits, photometric interpretation, pixel data, the file meta group);
// of the source's, those describing the old pixels stay behind: their structure, palette, smallest
// and largest values, overlays drawn on the old grid, the icon and signatures over the old data. What
// the values mean (rescale, window, padding, modality and VOI lookup tables, in the data set and in
// the frames' functional groups) travels when the copy stores its values as the source did (same bits
// stored, pixel representation and photometric interpretation: dicomstoredvalues.h), and stays
// behind otherwise. Pixel spacings are
// scaled by the factor of the copy's size. The copy writes explicit VR little endian: elements of an
// implicit-VR or big-endian source are converted (an implicit element the dictionary does not know
// goes as UN).
//
// The copy covers the area of the source: the position of its first pixel's centre (top level and
// in the frame functional groups) moves by half the growth of a pixel along the row and the column.
// The frame functional groups (shared and per frame) go with their pixel spacing scaled; a group in
// coordinates of the old grid (a shutter, a pixel shift), or a spacing or position that does not
// read, refuses the copy. A copy beside its source gets an instance UID of its own, a resize in place
// keeps the source's; the meta group names the class and instance the data set does.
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

namespace app {

// Puts the data set elements of Source (a DICOM file with the preamble) into Copy (its DICOM copy).
// Nothing happens when either is not such a file. Raises platform::Exception, with the reason for the
// user, when the source's data set cannot be walked or converted.
void CarryDicomElements(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts);

} // namespace app
