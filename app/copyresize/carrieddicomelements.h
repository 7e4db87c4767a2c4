#pragma once
// The data set of a DICOM file, carried into its scaled DICOM copy: patient, study, series,
// equipment, dates, private elements and sequences. The copy's writer makes the elements that
// describe its own pixels (size, bits, photometric interpretation, pixel data, the file meta group);
// of the source's, those describing the old pixels stay behind: their structure, palette, smallest
// and largest values, overlays drawn on the old grid, the icon, frame functional groups and
// signatures over the old data. What the values mean (rescale, window, padding, modality and VOI
// lookup tables) travels when the copy stores its values as the source did (same bits stored, pixel
// representation and photometric interpretation: dicomstoredvalues.h), and stays behind otherwise. Pixel spacings are
// scaled by the factor of the copy's size. The copy writes explicit VR little endian: elements of an
// implicit-VR or big-endian source are converted (an implicit element the dictionary does not know
// goes as UN).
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
