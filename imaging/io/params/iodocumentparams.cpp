/*
 * Holds the named paper sizes in points and looks them up by dimensions or by name value. Both
 * searches scan the table and stop at the first match, so a new row serves both directions.
 */
#include "imaging/io/params/iodocumentparams.h"

namespace imaging {

const std::array<TIOPaperSizeEntry, 12> IEPaperSizes{{
    {TIOPDFPaperSize::iepA0, "A0", 2380, 3368},
    {TIOPDFPaperSize::iepA1, "A1", 1684, 2380},
    {TIOPDFPaperSize::iepA2, "A2", 1190, 1684},
    {TIOPDFPaperSize::iepA3, "A3", 842, 1190},
    {TIOPDFPaperSize::iepA4, "A4", 595, 842},
    {TIOPDFPaperSize::iepA5, "A5", 421, 595},
    {TIOPDFPaperSize::iepA6, "A6", 297, 421},
    {TIOPDFPaperSize::iepB5, "B5", 501, 709},
    {TIOPDFPaperSize::iepLetter, "US Letter", 612, 792},
    {TIOPDFPaperSize::iepLegal, "US Legal", 612, 1008},
    {TIOPDFPaperSize::iepLedger, "US Ledger", 1224, 792},
    {TIOPDFPaperSize::iepTabloid, "US Tabloid", 792, 1224},
}};

TIOPDFPaperSize IEPaperSizeOf(int32_t Width, int32_t Height) {
    for (const auto& e : IEPaperSizes) {
        // There is no tolerance and no rotation: 595 x 842 gives iepA4, but 842 x 595 gives
        // iepUnknown. Ledger and Tabloid are the same sheet turned, told apart only by this order.
        if (e.Width == Width && e.Height == Height) return e.Size;
    }
    return TIOPDFPaperSize::iepUnknown;
}

void IESetPaperSize(TIOPDFPaperSize Size, int32_t& Width, int32_t& Height) {
    for (const auto& e : IEPaperSizes) {
        if (e.Size == Size) {
            Width = e.Width;
            Height = e.Height;
            return;
        }
    }
}

} // namespace imaging
