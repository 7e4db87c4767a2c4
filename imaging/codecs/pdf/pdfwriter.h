#pragma once
// The PDF writer: PDF 1.4 documents of one page per image, each image scaled to fit the page and
// placed at its top-left corner. A document is built page by page in memory from the objects of
// pdfobjects.h and written in one go when it is closed; a page added never touches the stream.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;
struct TIEPDFDocument;

struct TIEPDFDocumentDeleter {
    void operator()(TIEPDFDocument* Document) const;
};
using TIEPDFDocumentPtr = std::unique_ptr<TIEPDFDocument, TIEPDFDocumentDeleter>;

TIEPDFDocumentPtr CreatePDFDocument(TIOParamsVals& IOParams);
// Adds a page of an ie1g or ie24RGB bitmap (other formats are refused with the abort flag).
// BitsPerSample and SamplesPerPixel follow the bitmap; a 1-bit page asked for as JPEG is Group 3
// two-dimensional, and PDF_Compression says so afterwards.
void AddPDFPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
// Completes the page tree and the information dictionary and writes the whole file at the stream's
// position. False when the stream took fewer bytes.
bool ClosePDFDocument(TIEPDFDocumentPtr Document, platform::TStream& Stream, TIOParamsVals& IOParams);
// The three steps for one image; failures set the abort flag.
void WritePDFStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The page count of the PDF at the stream's start: the /Count of the root page tree (the first
// dictionary holding /Type /Pages and /Count without /Parent); 0 when there is none.
int32_t IEPDFGetPageCount(platform::TStream& Stream);
int32_t IEPDFGetPageCountFile(const std::string& FileName);

// Puts the PDF row (writer) into the codec table.
void IERegisterPdfCodec();

} // namespace imaging
