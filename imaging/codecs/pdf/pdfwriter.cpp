/*
 * Writes bitmaps as pages of a PDF document, one image per page, and finds the page count of an
 * existing one. CreatePDFDocument sets up the shared objects, each AddPDFPage encodes a bitmap and
 * adds its objects, and ClosePDFDocument completes the page tree and writes everything. The output
 * stream is not touched before that last step, so an aborted page leaves it as it was.
 * WritePDFStream runs the three steps for a single bitmap and is what the registered codec calls.
 */
#include "imaging/codecs/pdf/pdfwriter.h"

#include "imaging/codecs/pdf/docimagedata.h"
#include "imaging/codecs/pdf/pdfobjects.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cctype>
#include <charconv>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

// A write-only stream that appends to a byte vector (its position is always the end).
class TAppendStream final : public platform::TStream {
public:
    explicit TAppendStream(TIEDocRows& Out) : fOut(Out) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Count <= 0) return 0;
        const auto* b = static_cast<const uint8_t*>(Buffer);
        fOut.insert(fOut.end(), b, b + Count);
        return Count;
    }
    // Offset and origin are ignored; the answer is the current size, which serves position
    // queries.
    int64_t Seek(int64_t, platform::TSeekOrigin) override { return static_cast<int64_t>(fOut.size()); }

private:
    // The vector belongs to the caller and must outlive the stream.
    TIEDocRows& fOut;
};

// Names the coding really applied, which can differ from the one asked for, so that the dictionary
// matches the bytes.
enum class TFilter { None, RunLength, G4Fax, G3Fax2D, LZW, DCT };

std::unique_ptr<TIEPDFBooleanObject> Flag(bool Value) { return std::make_unique<TIEPDFBooleanObject>(Value); }

// The image's dictionary after /Length: filter, colours, size.
void DescribeImage(TIEPDFDictionaryObject& Dict, TFilter Filter, bool Bilevel, bool Gray, int32_t W, int32_t H) {
    // The stream's constructor has already put in Length, so these two go in front of it and the
    // rest is appended after it.
    Dict.Insert(0, "Type", IEPDFNameValue("XObject"));
    Dict.Insert(1, "Subtype", IEPDFNameValue("Image"));
    switch (Filter) {
        case TFilter::None: break;
        case TFilter::RunLength:
            Dict.Set("Filter", std::make_unique<TIEPDFArrayObject>())->Add(IEPDFNameValue("RunLengthDecode"));
            break;
        case TFilter::G4Fax:
        case TFilter::G3Fax2D: {
            Dict.Set("Filter", IEPDFNameValue("CCITTFaxDecode"));
            auto* parms = Dict.Set("DecodeParms", std::make_unique<TIEPDFDictionaryObject>());
            // A K below zero means pure two-dimensional Group 4 rows; above zero it means Group 3
            // rows of mixed one- and two-dimensional coding.
            parms->Set("K", IEPDFNumberValue(Filter == TFilter::G4Fax ? -1 : 1));
            parms->Set("BlackIs1", Flag(true));
            parms->Set("Columns", IEPDFNumberValue(W));
            parms->Set("Rows", IEPDFNumberValue(H));
            parms->Set("EndOfLine", Flag(false));
            parms->Set("Uncompressed", Flag(true));
            parms->Set("EncodedByteAlign", Flag(false));
            // Without an end-of-block pattern to look for, the reader stops after the number of
            // rows given in Rows.
            parms->Set("EndOfBlock", Flag(false));
            break;
        }
        case TFilter::LZW: Dict.Set("Filter", IEPDFNameValue("LZWDecode")); break;
        case TFilter::DCT: Dict.Set("Filter", IEPDFNameValue("DCTDecode")); break;
    }
    Dict.Set("ColorSpace", IEPDFNameValue(Bilevel || Gray ? "DeviceGray" : "DeviceRGB"));
    Dict.Set("BitsPerComponent", IEPDFNumberValue(Bilevel ? 1 : 8));
    Dict.Set("Width", IEPDFNumberValue(W));
    Dict.Set("Height", IEPDFNumberValue(H));
}

} // namespace

// Objects 1 and 2 are the catalog and the resources every page shares; a page adds its image, its
// content stream and its Page dictionary. The objects own each other only through the list.
struct TIEPDFDocument {
    // The list holds pointers, so objects stay where they are when it grows, and the raw pointers
    // in the other members remain valid as long as the document lives.
    TIEPDFObjectList Objects;
    TIEPDFPageList Pages;
    std::vector<TIEPDFStreamObject*> Images, Contents;
    TIEPDFDictionaryObject* Resources = nullptr;
    TIEPDFDictionaryObject* XObjects = nullptr;  // the resources' /XObject: the images by name
};

void TIEPDFDocumentDeleter::operator()(TIEPDFDocument* Document) const { delete Document; }

TIEPDFDocumentPtr CreatePDFDocument(TIOParamsVals&) {
    TIEPDFDocumentPtr d(new TIEPDFDocument);
    // The order fixes the numbers: the catalog becomes 1 and the resources 2.
    IEPDFCreateCatalog(d->Objects);
    auto resources = std::make_unique<TIEPDFDictionaryObject>();
    auto* procSet = resources->Set("ProcSet", std::make_unique<TIEPDFArrayObject>());
    procSet->Add(IEPDFNameValue("PDF"));
    procSet->Add(IEPDFNameValue("ImageB"));
    // The dictionary stays at the same address when its parent moves into the list, so pages can
    // add images through this pointer.
    d->XObjects = resources->Set("XObject", std::make_unique<TIEPDFDictionaryObject>());
    d->Resources = IEPDFAddObject(d->Objects, std::move(resources));
    return d;
}

void AddPDFPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    if ((pf != TIEPixelFormat::ie1g && pf != TIEPixelFormat::ie24RGB) || Bitmap.GetWidth() <= 0) {
        Progress.SetAborting();
        return;
    }
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const bool bilevel = pf == TIEPixelFormat::ie1g;
    // These values, and the compression replaced below, are set in the caller's own record, which
    // the JPEG writer is given too.
    IOParams.BitsPerSample = bilevel ? 1 : 8;
    IOParams.SamplesPerPixel = bilevel ? 1 : 3;
    using C = TIOPDFCompression;
    // The JPEG branch exists for colour images only, so a bilevel one falls back to
    // two-dimensional fax coding.
    if (bilevel && IOParams.PDF_Compression == C::ioPDF_JPEG) IOParams.PDF_Compression = C::ioPDF_G3FAX2D;
    const C comp = IOParams.PDF_Compression;

    // The image's bytes go into the stream object as they were made, never copied.
    std::unique_ptr<TIEPDFStreamObject> image;
    TFilter filter = TFilter::None;
    // The fax coder reports through this flag and the JPEG writer through Progress; both are
    // tested together once the image is made.
    bool aborting = false;
    // The code goes straight into room kept for about the size of the rows (untouched room costs
    // no memory), not into a stream that grows by copies and is copied once more at the end.
    const auto lzw = [&](std::span<const uint8_t> rows, int64_t rowBytes) {
        TIEDocRows out;
        out.reserve(rows.size() + 4096);
        TAppendStream s(out);
        auto f = IOParams.TIFF_LZWCompFunc;
        // The coder keeps its state behind this pointer from row to row. It starts as null, and
        // the closing call with a null row ends the data.
        void* state = nullptr;
        for (int32_t y = 0; y < h; ++y) f(rows.data() + y * rowBytes, static_cast<int32_t>(rowBytes), s, state);
        f(nullptr, 0, s, state);
        return out;
    };
    if (bilevel) {
        std::vector<uint8_t> rows = IEDocBilevelRows(Bitmap);
        if (comp == C::ioPDF_RLE) {
            image = std::make_unique<TIEPDFStreamObject>(IEDocRunLength(rows.data(), static_cast<int64_t>(rows.size())));
            filter = TFilter::RunLength;
        } else if (comp == C::ioPDF_G4FAX || comp == C::ioPDF_G3FAX2D) {
            const bool g4 = comp == C::ioPDF_G4FAX;
            image = std::make_unique<TIEPDFStreamObject>(IEDocFaxRows(Bitmap, g4, aborting));
            filter = g4 ? TFilter::G4Fax : TFilter::G3Fax2D;
        } else if (comp == C::ioPDF_LZW && IOParams.TIFF_LZWCompFunc != nullptr) {
            // The row length must equal the one IEDocBilevelRows packs with: 10 pixels make 2
            // bytes.
            image = std::make_unique<TIEPDFStreamObject>(lzw(rows, (w + 7) / 8));
            filter = TFilter::LZW;
        } else {
            // LZW without a coder function also ends here, storing plain rows with no filter
            // entry.
            image = std::make_unique<TIEPDFStreamObject>(std::move(rows));
        }
    } else {
        if (comp == C::ioPDF_LZW && IOParams.TIFF_LZWCompFunc != nullptr) {
            image = std::make_unique<TIEPDFStreamObject>(lzw(IEDocRGBRows(Bitmap), static_cast<int64_t>(w) * 3));
            filter = TFilter::LZW;
        } else if (comp == C::ioPDF_JPEG) {
            image = std::make_unique<TIEPDFStreamObject>(IEDocJpeg(Bitmap, IOParams, Progress));
            filter = TFilter::DCT;
        } else {
            image = std::make_unique<TIEPDFStreamObject>(IEDocRGBRows(Bitmap));
        }
    }
    // Tested before anything is added, so an aborted page leaves the document's objects and page
    // list unchanged.
    if (aborting || Progress.IsAborting()) {
        Progress.SetAborting();
        return;
    }
    // The grey JPEG setting counts only when the JPEG coder was used; other colour images hold
    // three samples per pixel.
    const bool gray = filter == TFilter::DCT && IOParams.JPEG_ColorSpace == TIOJPEGColorspace::ioJPEG_GRAYLEV;
    DescribeImage(image->Dict(), filter, bilevel, gray, w, h);
    // Until the document is written the image waits in a nameless temporary file, not in memory, so
    // that a document of many pages does not hold all their pixels. When no temporary file can be
    // made or filled, the bytes simply stay in memory.
    try {
        image->FlushToCache();
    } catch (const platform::Exception&) {
    }
    // A page adds image, content stream and page dictionary in this order, so the first page takes
    // numbers 3 to 5 and the second 6 to 8.
    TIEPDFStreamObject* added = IEPDFAddObject(Document.Objects, std::move(image));
    Document.Images.push_back(added);
    // The image is already in the list, so names start at lm1 and stay unique across the document.
    const std::string name = "lm" + IEPDFNumber(static_cast<double>(Document.Images.size()));

    // The image scaled to fit the page, at its top-left corner.
    const int32_t pw = IOParams.PDF_PaperWidth, ph = IOParams.PDF_PaperHeight;
    int32_t nw = 1, nh = 1;
    IEFitIntoBox(w, h, pw, ph, nw, nh);
    // An image fills a unit square that the matrix scales, and PDF measures upwards from the
    // bottom. On a page 842 high, an image fitted to 595 by 300 gets "595 0 0 300 0 542 cm",
    // putting its top edge at 842.
    const std::string content = "q\n" + IEPDFNumber(nw) + " 0 0 " + IEPDFNumber(nh) + " 0 " + IEPDFNumber(ph - nh) +
                                " cm\n/" + name + " Do\nQ";
    TIEPDFStreamObject* contents =
        IEPDFAddObject(Document.Objects, TIEPDFStreamObject::CreateCopy(content.data(), static_cast<int64_t>(content.size())));
    Document.Contents.push_back(contents);
    // The page's content finds the image by this name in the shared resources, so both must use
    // the same text.
    Document.XObjects->Set(name, IEPDFRefValue(added->Index));

    auto mediaBox = std::make_unique<TIEPDFArrayObject>();
    for (const int32_t v : {0, 0, pw, ph}) mediaBox->Add(IEPDFNumberValue(v));
    IEPDFCreatePage(Document.Objects, Document.Pages, Document.Resources, contents->Index, std::move(mediaBox));
}

bool ClosePDFDocument(TIEPDFDocumentPtr Document, platform::TStream& Stream, TIOParamsVals& IOParams) {
    // The document is taken over and freed on return, whether writing succeeds or not. A null one
    // counts as success and writes nothing.
    if (!Document) return true;
    // Done once all pages are in, because the tree lists and counts the pages present at this
    // moment.
    IEPDFCreatePages(Document->Objects, Document->Pages);
    auto info = std::make_unique<TIEPDFDictionaryObject>();
    for (const auto& [key, value] :
         {std::pair{"Title", &IOParams.PDF_Title}, std::pair{"Author", &IOParams.PDF_Author},
          std::pair{"Subject", &IOParams.PDF_Subject}, std::pair{"Keywords", &IOParams.PDF_Keywords},
          std::pair{"Creator", &IOParams.PDF_Creator}, std::pair{"Producer", &IOParams.PDF_Producer}})
        if (!value->empty()) info->Set(key, std::make_unique<TIEPDFStringObject>(*value));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info->Set("CreationDate", std::make_unique<TIEPDFStringObject>(IEPDFDate(local)));
    // Info must join the list before writing starts, since the trailer needs its number and the
    // table its offset.
    const TIEPDFDictionaryObject* infoObject = IEPDFAddObject(Document->Objects, std::move(info));
    try {
        IEPDFWriteHeader(Stream);
        IEPDFWriteObjects(Stream, Document->Objects);
        IEPDFWriteXRefAndTrailer(Stream, Document->Objects, *infoObject);
    } catch (const platform::EWriteError&) {
        // A failed write becomes a false result; exceptions of other kinds pass on to the caller.
        return false;
    }
    return true;
}

void WritePDFStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr) {
        Progress.SetAborting();
        return;
    }
    TIEPDFDocumentPtr document = CreatePDFDocument(IOParams);
    AddPDFPage(*document, *Bitmap, IOParams, Progress);
    // The document is released here without a byte written.
    if (Progress.IsAborting()) return;
    if (!ClosePDFDocument(std::move(document), Stream, IOParams)) Progress.SetAborting();
    Progress.Report(100);
}

namespace {

// "/Type" and, after optional white space, the name "/Pages" (not "/Page").
bool IsPagesType(std::string_view Span) {
    // The search goes on after a /Type of another kind, since a later one in the same span may
    // still match.
    for (size_t at = Span.find("/Type"); at != std::string_view::npos; at = Span.find("/Type", at + 1)) {
        size_t i = at + 5;
        while (i < Span.size() && std::isspace(static_cast<unsigned char>(Span[i]))) ++i;
        // The character after the name must not continue it: /Pages followed by a space or slash
        // matches, /Pages2 does not.
        if (Span.substr(i, 6) == "/Pages" && (i + 6 == Span.size() || !std::isalnum(static_cast<unsigned char>(Span[i + 6]))))
            return true;
    }
    return false;
}

} // namespace

int32_t IEPDFGetPageCount(platform::TStream& Stream) {
    Stream.SetPosition(0);
    std::string d(static_cast<size_t>(std::max<int64_t>(Stream.GetSize(), 0)), '\0');
    // Cut to what was really read, so a short read does not leave zero bytes to be searched.
    d.resize(static_cast<size_t>(std::max<int64_t>(Stream.Read(d.data(), static_cast<int64_t>(d.size())), 0)));
    size_t at = 0;
    while (true) {
        const size_t open = d.find("<<", at);
        if (open == std::string::npos) return 0;
        const size_t close = d.find(">>", open + 2);
        if (close == std::string::npos) return 0;
        const std::string_view span(d.data() + open, close - open);
        const size_t count = span.find("/Count");
        // Lower nodes of a page tree have a /Parent and count just their own branch; the root has
        // none, and its count covers the document.
        if (count != std::string_view::npos && span.find("/Parent") == std::string_view::npos && IsPagesType(span)) {
            // The number ends at any white space or delimiter ("/Count 2" may be followed by LF or ">>").
            size_t i = count + 6;
            while (i < span.size() && std::isspace(static_cast<unsigned char>(span[i]))) ++i;
            int32_t value = 0;
            // Parsing stops at the first character that is not a digit, so "/Count 12/Kids" gives
            // 12. A missing, negative or too large number gives 0.
            const auto r = std::from_chars(span.data() + i, span.data() + span.size(), value);
            return r.ec == std::errc() && value >= 0 ? value : 0;
        }
        at = close + 2;
    }
}

int32_t IEPDFGetPageCountFile(const std::string& FileName) {
    // The file is opened for reading and closed on return, also when counting throws.
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return IEPDFGetPageCount(file);
}

void IERegisterPdfCodec() {
    TIECodecEntry e;
    // The codec interface also passes a mask, which is dropped here, so pages are written without
    // transparency.
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) { WritePDFStream(Stream, Bitmap, IOParams, Progress); };
    IERegisterCodec(ieftPDF, std::move(e));
}

} // namespace imaging
