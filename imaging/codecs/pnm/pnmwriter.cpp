// The netpbm writer: binary forms only (P4, P5, P6), the comments in the header.
#include "imaging/codecs/pnm/iepnm.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/ieconvertcolor.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <memory>
#include <string>
#include <vector>

namespace imaging {

// Chooses one output form from the pixel format and IOParams, brings the picture to the single
// pixel layout that form is packed from, then writes the header and one packed row at a time. Any
// conversion is done on a copy, so the caller's bitmap keeps its format.
void WritePXMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr || Bitmap->GetWidth() < 1 || Bitmap->GetHeight() < 1) return Progress.SetAborting();
    const TIEPixelFormat pf = Bitmap->GetPixelFormat();
    const int bps = IOParams.BitsPerSample, spp = IOParams.SamplesPerPixel;
    enum class Form { P4, P5, P5From8, P5From16, P6From8, P6From48, P6 } form;
    // The order of the tests decides: a 1-bit picture becomes P4 whatever IOParams asks, and a
    // 16-bit grey one stays 16-bit even when 8 bits are asked. A 48-bit picture with 8 bits and 3
    // samples reaches P6From48 before the P6 test, so it is written with 16-bit samples.
    if ((bps == 1 && spp == 1) || pf == TIEPixelFormat::ie1g)
        form = Form::P4;
    else if (pf == TIEPixelFormat::ie16g)
        form = Form::P5From16;
    else if (bps == 16 && spp == 1)
        form = Form::P5From8;
    else if (bps == 8 && spp == 1)
        form = Form::P5;
    else if (bps == 16 && spp == 3 && pf == TIEPixelFormat::ie24RGB)
        form = Form::P6From8;
    else if (pf == TIEPixelFormat::ie48RGB)
        form = Form::P6From48;
    else if ((bps == 8 && spp == 3) || pf == TIEPixelFormat::ie24RGB)
        form = Form::P6;
    else
        return Progress.SetAborting();  // nothing this writer can put in a file

    // The rows come from a 1-bit image for P4, the 48-bit image itself, or a 24-bit image.
    const TIEPixelFormat want = form == Form::P4         ? TIEPixelFormat::ie1g
                                : form == Form::P6From48 ? TIEPixelFormat::ie48RGB
                                : form == Form::P5From16 ? TIEPixelFormat::ie16g
                                                         : TIEPixelFormat::ie24RGB;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = Bitmap;
    // A 48-bit picture asked for as 8-bit grey, for example, takes this path and becomes 24-bit
    // first. The copy must live until the last row, since source points into it.
    if (pf != want) {
        copy = std::make_unique<TIEBitmap>(Bitmap);
        copy->SetPixelFormat(want);
        source = copy.get();
    }
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    const bool grey = form == Form::P5 || form == Form::P5From8 || form == Form::P5From16;
    std::string header = form == Form::P4 ? "P4 " : grey ? "P5 " : "P6 ";
    // Each comment gets a line of its own because a reader takes everything from "#" to the line
    // end as comment text.
    for (const std::string& line : IOParams.PXM_Comments) header += "\n# " + line + "\n";
    header += std::to_string(w) + " " + std::to_string(h);
    // P4 has no maximum value field; in the other forms it also tells the reader whether a sample
    // takes one byte or two.
    if (form != Form::P4) header += form == Form::P5 || form == Form::P6 ? " 255" : " 65535";
    // Exactly one separator may follow the last number, as the raster starts at the very next
    // byte.
    header += "\n";
    bool failed = false;
    IEWriteChecked(Stream, failed, header.data(), int64_t(header.size()));

    // P5 is tested before grey, so grey here means the two-byte forms. A width of 10 gives 2, 10,
    // 20, 30 or 60 bytes.
    const size_t rowBytes = form == Form::P4 ? (size_t(w) + 7) / 8
                            : form == Form::P5 ? size_t(w)
                            : grey ? size_t(w) * 2
                            : form == Form::P6 ? size_t(w) * 3
                                               : size_t(w) * 6;
    std::vector<uint8_t> row(rowBytes);
    Progress.per1 = 100.0 / h;
    for (int32_t y = 0; y < h; ++y) {
        if (Progress.IsAborting()) return;  // asked by the caller: the picture is left unwritten
        const uint8_t* src = source->GetScanLine(y);
        switch (form) {
            case Form::P4:
                for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(~src[i]);  // the file's 1 is black
                // Must follow the inversion, which also flips the padding bits after the last
                // pixel.
                IEClearPackedRowTail(row.data(), w, 1);
                break;
            case Form::P5: IEDefaultConvertColor(src, TIEColorSpace::iecmsBGR, row.data(), TIEColorSpace::iecmsGray8, w, &IOParams); break;
            case Form::P5From8:  // v x 257 is the byte written twice
                IEDefaultConvertColor(src, TIEColorSpace::iecmsBGR, row.data(), TIEColorSpace::iecmsGray8, w, &IOParams);
                // Widens in place, so it runs from the right: going left to right, pixel 0 would
                // overwrite row[1] before pixel 1 was read. Grey 0xAB becomes 0xABAB.
                for (int32_t x = w - 1; x >= 0; --x) row[2 * size_t(x)] = row[2 * size_t(x) + 1] = row[size_t(x)];
                break;
            case Form::P5From16:
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = IELoadAt<uint16_t>(src, x);
                    // Samples go high byte first whatever the machine's order: 0x1234 is written
                    // as 12 34.
                    row[2 * size_t(x)] = uint8_t(v >> 8), row[2 * size_t(x) + 1] = uint8_t(v);
                }
                break;
            case Form::P6:
                // Memory holds blue, green, red; the file wants red first.
                for (int32_t x = 0; x < w; ++x)
                    row[3 * size_t(x)] = src[3 * x + 2], row[3 * size_t(x) + 1] = src[3 * x + 1], row[3 * size_t(x) + 2] = src[3 * x];
                break;
            case Form::P6From8:  // v x 257 is the byte written twice
                // The same channel swap, with each sample doubled: c = 0 takes red from src[3 * x
                // + 2] into bytes 0 and 1 of the pixel's six.
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) row[6 * size_t(x) + 2 * c] = row[6 * size_t(x) + 2 * c + 1] = src[3 * x + 2 - c];
                break;
            case Form::P6From48:
                // 48-bit pixels are already in red, green, blue order, so only the bytes of each
                // sample are rearranged.
                for (size_t i = 0; i < size_t(w) * 3; ++i) {
                    const uint16_t v = IELoadAt<uint16_t>(src, int64_t(i));
                    row[2 * i] = uint8_t(v >> 8), row[2 * i + 1] = uint8_t(v);
                }
                break;
        }
        IEWriteChecked(Stream, failed, row.data(), int64_t(rowBytes));
        // Counts the row just written, so a picture of 4 rows reports 25, 50, 75 and 100.
        Progress.Report(static_cast<int32_t>(platform::Trunc((y + 1) * Progress.per1)));
    }
    if (failed) Progress.SetAborting();
}

} // namespace imaging
