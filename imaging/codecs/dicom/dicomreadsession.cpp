/*
 * Remembers one walked data set at a time and hands it back by start and stream size.
 */
#include "imaging/codecs/dicom/dicomreadsession.h"

namespace imaging {

const TDICOMReadSession::TDataSet* TDICOMReadSession::DataSetOf(int64_t StreamSize, int64_t Start) const {
    // Start is -1 until something is recorded, so even a request for -1 finds nothing.
    return fDataSet.Start >= 0 && fDataSet.Start == Start && fDataSet.Facts.StreamSize == StreamSize ? &fDataSet
                                                                                                      : nullptr;
}

void TDICOMReadSession::SetDataSet(int64_t Start, const TDICOMDataSetFacts& Facts, const TIEDICOMTags& Tags) {
    fDataSet.Start = Start;
    fDataSet.Facts = Facts;
    fDataSet.Tags.Assign(Tags);
    // Positions kept here would point into the previous data set.
    fFrames = {};
}

} // namespace imaging
