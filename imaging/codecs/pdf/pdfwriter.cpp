#include "imaging/codecs/pdf/pdfwriter.h"

#include "imaging/codecs/pdf/docimagedata.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

std::string Ref(int32_t n) { return std::to_string(n) + " 0 R"; }

// What comes before a stream object's bytes: its dictionary entries (without /Length) and the length.
std::string StreamHead(const std::string& Entries, size_t Length) {
    return "<< " + Entries + "/Length " + std::to_string(Length) + "\n>>\nstream\n";
}

constexpr std::string_view kStreamTail = "\nendstream";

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
    int64_t Seek(int64_t, platform::TSeekOrigin) override { return static_cast<int64_t>(fOut.size()); }

private:
    TIEDocRows& fOut;
};

// The picture's bytes stay apart from the text around them, and the file is written piece by piece,
// so that a page holds its image data once (not again in an object's text and in the whole file's).
struct TPage {
    std::string ImageHead;          // the image stream object up to its bytes
    std::vector<uint8_t> ImageData;
    TIEDocRows ImageBytes;          // or the image data in memory that was not cleared first
    std::string Content;            // the whole content stream object
    int32_t Width = 0, Height = 0;

    std::span<const uint8_t> Image() const {
        return ImageBytes.empty() ? std::span<const uint8_t>(ImageData) : std::span<const uint8_t>(ImageBytes);
    }
};

} // namespace

struct TIEPDFDocument {
    std::vector<TPage> Pages;
};

void TIEPDFDocumentDeleter::operator()(TIEPDFDocument* Document) const { delete Document; }

std::string IEPDFName(const std::string& Value) {
    std::string s = "/";
    for (unsigned char c : Value) {
        if (c >= '!' && c <= '~' && c != '#') {
            s += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", c);
            s += hex;
        }
    }
    return s;
}

std::string IEPDFString(const std::string& Value) {
    std::string s = "(";
    for (char c : Value) {
        switch (c) {
            case '\b': s += "\\b"; break;
            case '\t': s += "\\t"; break;
            case '\n': s += "\\n"; break;
            case '\f': s += "\\f"; break;
            case '\r': s += "\\r"; break;
            case '(': s += "\\("; break;
            case ')': s += "\\)"; break;
            case '\\': s += "\\\\"; break;
            default: s += c;
        }
    }
    return s + ")";
}

std::string IEPDFNumber(double Value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15);
    return std::string(buffer, r.ptr);
}

TIEPDFDocumentPtr CreatePDFDocument(TIOParamsVals&) { return TIEPDFDocumentPtr(new TIEPDFDocument); }

void AddPDFPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    if ((pf != TIEPixelFormat::ie1g && pf != TIEPixelFormat::ie24RGB) || Bitmap.GetWidth() <= 0) {
        Progress.SetAborting();
        return;
    }
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const bool bilevel = pf == TIEPixelFormat::ie1g;
    IOParams.BitsPerSample = bilevel ? 1 : 8;
    IOParams.SamplesPerPixel = bilevel ? 1 : 3;
    using C = TIOPDFCompression;
    if (bilevel && IOParams.PDF_Compression == C::ioPDF_JPEG) IOParams.PDF_Compression = C::ioPDF_G3FAX2D;
    const C comp = IOParams.PDF_Compression;

    std::string dict = "/Type /XObject\n/Subtype /Image\n";
    std::vector<uint8_t> data;
    TIEDocRows bytes;
    bool aborting = false;
    // The code goes straight into room kept for about the size of the rows (untouched room costs
    // no memory), not into a stream that grows by copies and is copied once more at the end.
    const auto lzw = [&](std::span<const uint8_t> rows, int64_t rowBytes) {
        TIEDocRows out;
        out.reserve(rows.size() + 4096);
        TAppendStream s(out);
        auto f = IOParams.TIFF_LZWCompFunc;
        void* state = nullptr;
        for (int32_t y = 0; y < h; ++y) f(rows.data() + y * rowBytes, static_cast<int32_t>(rowBytes), s, state);
        f(nullptr, 0, s, state);
        return out;
    };
    if (bilevel) {
        std::vector<uint8_t> rows = IEDocBilevelRows(Bitmap);
        std::string filter;
        if (comp == C::ioPDF_RLE) {
            data = IEDocRunLength(rows.data(), static_cast<int64_t>(rows.size()));
            filter = "/Filter [/RunLengthDecode ]\n";
        } else if (comp == C::ioPDF_G4FAX || comp == C::ioPDF_G3FAX2D) {
            const bool g4 = comp == C::ioPDF_G4FAX;
            data = IEDocFaxRows(Bitmap, g4, aborting);
            filter = "/Filter /CCITTFaxDecode\n/DecodeParms << /K " + std::string(g4 ? "-1" : "1") +
                     "\n/BlackIs1 true\n/Columns " + std::to_string(w) + "\n/Rows " + std::to_string(h) +
                     "\n/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n";
        } else if (comp == C::ioPDF_LZW && IOParams.TIFF_LZWCompFunc != nullptr) {
            bytes = lzw(rows, (w + 7) / 8);
            filter = "/Filter /LZWDecode\n";
        } else {
            data = std::move(rows);
        }
        dict += filter + "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n";
    } else {
        std::string filter, space = "/DeviceRGB";
        if (comp == C::ioPDF_LZW && IOParams.TIFF_LZWCompFunc != nullptr) {
            bytes = lzw(IEDocRGBRows(Bitmap), static_cast<int64_t>(w) * 3);
            filter = "/Filter /LZWDecode\n";
        } else if (comp == C::ioPDF_JPEG) {
            data = IEDocJpeg(Bitmap, IOParams, Progress);
            filter = "/Filter /DCTDecode\n";
            if (IOParams.JPEG_ColorSpace == TIOJPEGColorspace::ioJPEG_GRAYLEV) space = "/DeviceGray";
        } else {
            bytes = IEDocRGBRows(Bitmap);
        }
        dict += filter + "/ColorSpace " + space + "\n/BitsPerComponent 8\n";
    }
    if (aborting || Progress.IsAborting()) {
        Progress.SetAborting();
        return;
    }
    dict += "/Width " + std::to_string(w) + "\n/Height " + std::to_string(h) + "\n";

    const int32_t pw = IOParams.PDF_PaperWidth, ph = IOParams.PDF_PaperHeight;
    int32_t nw = 1, nh = 1;
    IEFitIntoBox(w, h, pw, ph, nw, nh);
    const int32_t k = static_cast<int32_t>(Document.Pages.size()) + 1;
    const std::string content = "q\n" + std::to_string(nw) + " 0 0 " + std::to_string(nh) + " 0 " +
                                std::to_string(ph - nh) + " cm\n/lm" + std::to_string(k) + " Do\nQ";
    TPage page;
    page.ImageHead = StreamHead(dict, data.size() + bytes.size());
    page.ImageData = std::move(data);
    page.ImageBytes = std::move(bytes);
    page.Content = StreamHead("", content.size()) + content + std::string(kStreamTail);
    page.Width = pw;
    page.Height = ph;
    Document.Pages.push_back(std::move(page));
}

bool ClosePDFDocument(TIEPDFDocumentPtr Document, platform::TStream& Stream, TIOParamsVals& IOParams) {
    if (!Document) return true;
    const int32_t n = static_cast<int32_t>(Document->Pages.size());
    const int32_t pagesObj = 3 * n + 3, infoObj = 3 * n + 4;
    // Every object as text, but an image's bytes: the text before them, then the page they belong to.
    struct TObject {
        std::string Text;
        const TPage* Image = nullptr;
    };
    std::vector<TObject> objects;
    objects.push_back({"<< /Type /Catalog\n/Pages " + Ref(pagesObj) + "\n>>"});
    std::string xobjects;
    for (int32_t p = 1; p <= n; ++p) xobjects += "/lm" + std::to_string(p) + " " + Ref(3 * p) + "\n";
    objects.push_back({"<< /ProcSet [/PDF /ImageB ]\n/XObject << " + xobjects + ">>\n>>"});
    std::string kids;
    for (int32_t p = 1; p <= n; ++p) {
        const TPage& page = Document->Pages[static_cast<size_t>(p - 1)];
        objects.push_back({page.ImageHead, &page});
        objects.push_back({page.Content});
        objects.push_back({"<< /Type /Page\n/Resources " + Ref(2) + "\n/MediaBox [0 0 " + std::to_string(page.Width) +
                           " " + std::to_string(page.Height) + " ]\n/Contents " + Ref(3 * p + 1) + "\n/Parent " +
                           Ref(pagesObj) + "\n>>"});
        kids += Ref(3 * p + 2) + " ";
    }
    objects.push_back({"<< /Type /Pages\n/Kids [" + kids + "]\n/Count " + std::to_string(n) + "\n>>"});
    std::string info = "<< ";
    for (const auto& [key, value] :
         {std::pair{"Title", &IOParams.PDF_Title}, std::pair{"Author", &IOParams.PDF_Author},
          std::pair{"Subject", &IOParams.PDF_Subject}, std::pair{"Keywords", &IOParams.PDF_Keywords},
          std::pair{"Creator", &IOParams.PDF_Creator}, std::pair{"Producer", &IOParams.PDF_Producer}})
        if (!value->empty()) info += std::string("/") + key + " " + IEPDFString(*value) + "\n";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "D:%Y%m%d%H%M%S", &local);
    info += "/CreationDate " + IEPDFString(date) + "\n>>";
    objects.push_back({info});

    bool aborting = false;
    size_t written = 0;  // from the stream's position: the offsets of the cross-reference table
    std::string file = "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n";
    const auto flush = [&] {
        IEWriteChecked(Stream, aborting, file.data(), static_cast<int64_t>(file.size()));
        written += file.size();
        file.clear();
    };
    std::vector<size_t> positions;
    for (size_t i = 0; i < objects.size(); ++i) {
        positions.push_back(written + file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i].Text;
        if (const TPage* page = objects[i].Image) {
            flush();
            const std::span<const uint8_t> image = page->Image();
            IEWriteChecked(Stream, aborting, image.data(), static_cast<int64_t>(image.size()));
            written += image.size();
            file = kStreamTail;
        }
        file += "\nendobj\n";
    }
    const size_t xref = written + file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : positions) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + "\n/Root 1 0 R\n/Info " + Ref(infoObj) +
            "\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    flush();
    return !aborting;
}

void WritePDFStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr) {
        Progress.SetAborting();
        return;
    }
    TIEPDFDocumentPtr document = CreatePDFDocument(IOParams);
    AddPDFPage(*document, *Bitmap, IOParams, Progress);
    if (Progress.IsAborting()) return;
    if (!ClosePDFDocument(std::move(document), Stream, IOParams)) Progress.SetAborting();
    Progress.Report(100);
}

namespace {

// "/Type" and, after optional white space, the name "/Pages" (not "/Page").
bool IsPagesType(std::string_view Span) {
    for (size_t at = Span.find("/Type"); at != std::string_view::npos; at = Span.find("/Type", at + 1)) {
        size_t i = at + 5;
        while (i < Span.size() && std::isspace(static_cast<unsigned char>(Span[i]))) ++i;
        if (Span.substr(i, 6) == "/Pages" && (i + 6 == Span.size() || !std::isalnum(static_cast<unsigned char>(Span[i + 6]))))
            return true;
    }
    return false;
}

} // namespace

int32_t IEPDFGetPageCount(platform::TStream& Stream) {
    Stream.SetPosition(0);
    std::string d(static_cast<size_t>(std::max<int64_t>(Stream.GetSize(), 0)), '\0');
    d.resize(static_cast<size_t>(std::max<int64_t>(Stream.Read(d.data(), static_cast<int64_t>(d.size())), 0)));
    size_t at = 0;
    while (true) {
        const size_t open = d.find("<<", at);
        if (open == std::string::npos) return 0;
        const size_t close = d.find(">>", open + 2);
        if (close == std::string::npos) return 0;
        const std::string_view span(d.data() + open, close - open);
        const size_t count = span.find("/Count");
        if (count != std::string_view::npos && span.find("/Parent") == std::string_view::npos && IsPagesType(span)) {
            // The number ends at any white space or delimiter ("/Count 2" may be followed by LF or ">>").
            size_t i = count + 6;
            while (i < span.size() && std::isspace(static_cast<unsigned char>(span[i]))) ++i;
            int32_t value = 0;
            const auto r = std::from_chars(span.data() + i, span.data() + span.size(), value);
            return r.ec == std::errc() && value >= 0 ? value : 0;
        }
        at = close + 2;
    }
}

int32_t IEPDFGetPageCountFile(const std::string& FileName) {
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return IEPDFGetPageCount(file);
}

void IERegisterPdfCodec() {
    TIECodecEntry e;
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) { WritePDFStream(Stream, Bitmap, IOParams, Progress); };
    IERegisterCodec(ieftPDF, std::move(e));
}

} // namespace imaging
