#pragma once
// The PostScript writer: Level 2 documents with structuring comments, one page per image, the image
// scaled to fit the paper and placed at its top-left corner, its data ASCII85 text after run-length,
// CCITT fax or JPEG coding. A document is created, gets its pages one by one and is closed; every
// write is checked and a short one sets the abort flag.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

struct TIEPSDocument {
    int64_t PagesPos = 0;  // the page-count comment line
    int64_t EndPos = 0;    // where the next page or the trailer goes
    bool Failed = false;   // a write fell short
};

// Writes the header; nil when it could not be written.
std::unique_ptr<TIEPSDocument> CreatePSStream(platform::TStream& Stream, TIOParamsVals& IOParams);
// Appends a page of an ie1g or ie24RGB bitmap and updates the page count. A 1-bit page asked for as
// JPEG is run-length coded.
void AddPSPage(TIEPSDocument& Document, platform::TStream& Stream, TIEBitmap& Bitmap, TProgressRec& Progress,
               TIOParamsVals& IOParams);
// Writes the trailer; false when a write of the document fell short.
bool ClosePSStream(std::unique_ptr<TIEPSDocument> Document, platform::TStream& Stream);
void WritePSStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Puts the PostScript row (writer) into the codec table.
void IERegisterPsCodec();

} // namespace imaging
