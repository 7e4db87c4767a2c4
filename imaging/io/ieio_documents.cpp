// The members of TRovodErIO that build a PostScript or PDF document page by page. Each document
// goes to a temporary file beside its name, which takes the name when the document is closed.
#include "imaging/io/ieio.h"

#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/codecs/ps/pswriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"

namespace imaging {

struct TIEOpenDocuments {
    std::unique_ptr<TIEPSDocument> PS;
    std::unique_ptr<platform::TAtomicFileStream> PSFile;
    TIEPDFDocumentPtr PDF;
    std::unique_ptr<platform::TAtomicFileStream> PDFFile;
    TIOParamsVals* Params = nullptr;

    // Writes the trailer and gives the file its name; false when a write fell short.
    bool ClosePS() {
        if (!PS || !PSFile) return true;
        const bool ok = ClosePSStream(std::move(PS), *PSFile);
        std::unique_ptr<platform::TAtomicFileStream> file = std::move(PSFile);
        if (!ok) return false;
        file->Commit();
        return true;
    }
    bool ClosePDF(TIOParamsVals& P) {
        if (!PDF || !PDFFile) return true;
        const bool ok = ClosePDFDocument(std::move(PDF), *PDFFile, P);
        std::unique_ptr<platform::TAtomicFileStream> file = std::move(PDFFile);
        if (!ok) return false;
        file->Commit();
        return true;
    }
    ~TIEOpenDocuments() {
        // The component is going away: finish what was begun, without raising from a destructor.
        try {
            ClosePS();
            if (Params != nullptr) ClosePDF(*Params);
        } catch (const std::exception&) {
        }
    }
};

namespace {

TIEOpenDocuments& Documents(std::shared_ptr<TIEOpenDocuments>& Slot, TIOParamsVals& Params) {
    if (!Slot) Slot = std::make_shared<TIEOpenDocuments>();
    Slot->Params = &Params;
    return *Slot;
}

} // namespace

void TRovodErIO::CreatePSFile(const std::string& FileName) {
    TIEOpenDocuments& d = Documents(fDocuments, Params());
    fAborting = false;  // also when the file cannot be created (the error reaches the caller)
    auto file = std::make_unique<platform::TAtomicFileStream>(FileName);
    d.PS = CreatePSStream(*file, Params());
    d.PSFile = std::move(file);
    if (d.PS->Failed) fAborting = true;
}

void TRovodErIO::SaveToPS() {
    if (!fDocuments || !fDocuments->PS || !MakeConsistentBitmap({})) return;
    if (fIEBitmap->GetPixelFormat() != TIEPixelFormat::ie1g && fIEBitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB)
        fIEBitmap->SetPixelFormat(TIEPixelFormat::ie24RGB);
    fAborting = false;
    TProgressRec progress = ProgressRec();
    AddPSPage(*fDocuments->PS, *fDocuments->PSFile, *fIEBitmap, progress, Params());
}

void TRovodErIO::ClosePSFile() {
    if (!fDocuments) return;
    if (!fDocuments->ClosePS()) fAborting = true;
}

void TRovodErIO::CreatePDFFile(const std::string& FileName) {
    TIEOpenDocuments& d = Documents(fDocuments, Params());
    fAborting = false;  // also when the file cannot be created (the error reaches the caller)
    auto file = std::make_unique<platform::TAtomicFileStream>(FileName);
    d.PDF = CreatePDFDocument(Params());
    d.PDFFile = std::move(file);
}

void TRovodErIO::SaveToPDF() {
    if (!fDocuments || !fDocuments->PDF || !MakeConsistentBitmap({})) return;
    if (fIEBitmap->GetPixelFormat() != TIEPixelFormat::ie1g && fIEBitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB)
        fIEBitmap->SetPixelFormat(TIEPixelFormat::ie24RGB);
    fAborting = false;
    TProgressRec progress = ProgressRec();
    AddPDFPage(*fDocuments->PDF, *fIEBitmap, Params(), progress);
}

void TRovodErIO::ClosePDFFile() {
    if (!fDocuments) return;
    if (!fDocuments->ClosePDF(Params())) fAborting = true;
}

} // namespace imaging
