#pragma once
// The PostScript and PDF options of a parameter record: page size, image encoding and document
// information, and the table of named paper sizes.
#include <array>
#include <cstdint>
#include <string>

namespace imaging {

enum class TIOPSCompression : uint8_t { ioPS_RLE = 0, ioPS_G4FAX = 1, ioPS_G3FAX2D = 2, ioPS_JPEG = 3 };

enum class TIOPDFCompression : uint8_t {
    ioPDF_UNCOMPRESSED = 0, ioPDF_RLE = 1, ioPDF_G4FAX = 2, ioPDF_G3FAX2D = 3, ioPDF_JPEG = 4, ioPDF_LZW = 5,
};

enum class TIOPDFPaperSize : uint8_t {
    iepA0 = 0, iepA1 = 1, iepA2 = 2, iepA3 = 3, iepA4 = 4, iepA5 = 5, iepA6 = 6, iepB5 = 7, iepLetter = 8,
    iepLegal = 9, iepLedger = 10, iepTabloid = 11, iepUnknown = 12,
};

struct TIOPaperSizeEntry {
    TIOPDFPaperSize Size;
    const char* Name;  // display name, e.g. "US Letter"
    int32_t Width, Height;  // points
};

// Every named paper size, in the order of the enumeration (iepUnknown has no entry).
extern const std::array<TIOPaperSizeEntry, 12> IEPaperSizes;

// The first named size of exactly Width x Height points; iepUnknown when none matches.
TIOPDFPaperSize IEPaperSizeOf(int32_t Width, int32_t Height);
// Sets Width and Height from a named size; leaves them unchanged for iepUnknown (or any value outside the table).
void IESetPaperSize(TIOPDFPaperSize Size, int32_t& Width, int32_t& Height);

struct TIOPSParams {
    int32_t PS_PaperWidth = 595, PS_PaperHeight = 842;  // points
    TIOPSCompression PS_Compression = TIOPSCompression::ioPS_G4FAX;
    std::string PS_Title = "No Title";

    // The page size as a name; derived from the two sizes, not stored.
    TIOPDFPaperSize PS_PaperSize() const { return IEPaperSizeOf(PS_PaperWidth, PS_PaperHeight); }
    void SetPS_PaperSize(TIOPDFPaperSize Size) { IESetPaperSize(Size, PS_PaperWidth, PS_PaperHeight); }

    friend bool operator==(const TIOPSParams&, const TIOPSParams&) = default;
};

struct TIOPDFParams {
    int32_t PDF_PaperWidth = 595, PDF_PaperHeight = 842;  // points
    TIOPDFCompression PDF_Compression = TIOPDFCompression::ioPDF_G4FAX;
    std::string PDF_Title, PDF_Author, PDF_Subject, PDF_Keywords, PDF_Creator, PDF_Producer;

    TIOPDFPaperSize PDF_PaperSize() const { return IEPaperSizeOf(PDF_PaperWidth, PDF_PaperHeight); }
    void SetPDF_PaperSize(TIOPDFPaperSize Size) { IESetPaperSize(Size, PDF_PaperWidth, PDF_PaperHeight); }

    friend bool operator==(const TIOPDFParams&, const TIOPDFParams&) = default;
};

} // namespace imaging
