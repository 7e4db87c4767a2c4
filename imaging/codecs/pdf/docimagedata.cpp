/*
 * Turns a bitmap's rows into the byte sequences that document writers embed, each function
 * returning a buffer the caller owns. The bitmap functions walk the rows from the top or pass the
 * bitmap to the JPEG writer, while the run-length and ASCII85 ones work on plain bytes. Aborts
 * come back through the Aborting flag or the progress record, so a returned buffer alone does not
 * tell success.
 */
#include "imaging/codecs/pdf/docimagedata.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/tiff/ccitt.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/ieencoders.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstring>

namespace imaging {

std::vector<uint8_t> IEDocBilevelRows(TIEBitmap& Bitmap) {
    // A width of 10 takes 2 bytes; the rows follow each other with no padding beyond the last
    // byte.
    const int64_t rowBytes = (static_cast<int64_t>(Bitmap.GetWidth()) + 7) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes * Bitmap.GetHeight()));
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y)
        IECopyPackedRow(out.data() + y * rowBytes, Bitmap.GetScanLine(y), Bitmap.GetWidth(), 1);
    return out;
}

std::vector<uint8_t> IEDocFaxRows(TIEBitmap& Bitmap, bool Group4, bool& Aborting) {
    platform::TMemoryStream s;
    // The reference row, count and pending bits carry over from one call to the next, so rows must
    // be coded in order with the same variables.
    std::vector<uint8_t> ref;
    int32_t count = 0;
    uint8_t pending = 0;
    const int32_t w = Bitmap.GetWidth();
    for (int32_t y = 0; y < Bitmap.GetHeight() && !Aborting; ++y) {
        if (Group4)
            CCITTEncodeRowG4(Bitmap.GetScanLine(y), w, s, 1, Aborting, ref, count, pending);
        else
            CCITTEncodeRow2D(Bitmap.GetScanLine(y), w, s, 1, Aborting, ref, count, pending);
    }
    // A null row tells the coder that no more follow, so that bits still pending reach the stream.
    if (Group4)
        CCITTEncodeRowG4(nullptr, w, s, 1, Aborting, ref, count, pending);
    else
        CCITTEncodeRow2D(nullptr, w, s, 1, Aborting, ref, count, pending);
    return s.Data();
}

TIEDocRows IEDocRGBRows(TIEBitmap& Bitmap) {
    const int32_t w = Bitmap.GetWidth();
    TIEDocRows out(static_cast<size_t>(w) * 3 * Bitmap.GetHeight());
    uint8_t* o = out.data();
    for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) {
        const auto* px = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) *o++ = px[x].r, *o++ = px[x].g, *o++ = px[x].b;
    }
    return out;
}

std::vector<uint8_t> IEDocRunLength(const uint8_t* Data, int64_t Length) {
    // The coder writes through a bare pointer, so room for the longest result is made first and
    // then cut to the size it returns.
    std::vector<uint8_t> out(static_cast<size_t>(IERunLengthMaxLength(Length)));
    out.resize(static_cast<size_t>(IEEncodeRunLength(Data, Length, out.data())));
    return out;
}

std::vector<uint8_t> IEDocJpeg(TIEBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    platform::TMemoryStream s;
    WriteJpegStream(s, Bitmap, IOParams, Progress);
    return s.Data();
}

std::string IEDocASCII85(const std::vector<uint8_t>& Data, int64_t& Counter) {
    std::string out(static_cast<size_t>(IEASCII85MaxLength(static_cast<int64_t>(Data.size()))), '\0');
    const uint8_t* src = Data.data();
    auto* dest = reinterpret_cast<uint8_t*>(out.data());
    // Cutting to the returned length does not move the text, and dest is not used afterwards.
    out.resize(static_cast<size_t>(IEEncodeASCII85(src, static_cast<int64_t>(Data.size()), dest, Counter)));
    return out;
}

} // namespace imaging
