#pragma once
// What the reads of several frames of one DICOM file share, so that reading every frame costs what
// the file holds, not that times its frames.
//
// Each frame read alone walks the data set from its start (every element before the pixel data)
// and then finds its frame in encapsulated pixel data through the basic offset table, read again,
// or by walking the fragments before it: 16,000 frames read the table 16,000 times, and without a
// table walk 128 million fragments. A caller that reads the frames of one file one after another
// gives every read the same session (TIOParamsVals::DICOM_ReadSession): the first read records the
// data set (its elements and the description of its pixels), later reads take it from there and go
// straight to the pixel data; the offset table is read once and each fragment is walked once, by
// the first read that needs to pass it. One read at a time: a session is no lock.
#include "imaging/codecs/dicom/dicomcontext.h"
#include "imaging/io/metadata/iedicomtags.h"

#include <cstdint>
#include <vector>

namespace imaging {

// Where the frames of encapsulated pixel data stand, as far as they were found.
struct TDICOMFrames {
    bool TableRead = false;
    int64_t AfterTable = 0;         // the first byte after the basic offset table's item
    std::vector<uint32_t> Offsets;  // the table's entries, at most one a frame
    // Where the data of each entry's frame must end: at the next larger entry's item (the end of the
    // stream for the largest), so that frames found through the table never share their bytes; -1
    // for an entry that another one repeats (those frames cannot be told apart).
    std::vector<int64_t> Ends;
    // The positions of the fragment items walked from AfterTable on: Items[k] is the item tag of
    // fragment k. Each item holds at least its 8-byte header, so they are at most a file's bytes
    // over 8 (and never more than the frames).
    std::vector<int64_t> Items;
    bool ItemsEnded = false;  // the walk met no further item: later fragments are not there
};

class TDICOMReadSession {
public:
    // A data set of a stream of Facts.StreamSize bytes, walked from Start.
    struct TDataSet {
        int64_t Start = -1;
        TDICOMDataSetFacts Facts;  // as the walk left them, before any frame was decoded
        TIEDICOMTags Tags;
    };

    // The data set recorded for a stream of this size read from Start, or nil (then the reader
    // walks it).
    const TDataSet* DataSetOf(int64_t StreamSize, int64_t Start) const;
    // Records a data set walked whole; the frames found in another are forgotten.
    void SetDataSet(int64_t Start, const TDICOMDataSetFacts& Facts, const TIEDICOMTags& Tags);

    // The frames of the recorded data set's pixel data.
    TDICOMFrames& Frames() { return fFrames; }

private:
    TDataSet fDataSet;
    TDICOMFrames fFrames;
};

} // namespace imaging
