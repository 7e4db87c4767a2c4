/*
 * Writes bitmaps as a PostScript document whose image data is ASCII85 text. CreatePSStream puts
 * out the header, each AddPSPage call appends a page, and ClosePSStream ends the file;
 * WritePSStream runs the three for a single bitmap. TIEPSDocument carries the state between the
 * calls: two stream positions and a failure flag. Since a page goes back to rewrite the count in
 * the header, the stream must allow reading and seeking as well as writing.
 */
#include "imaging/codecs/ps/pswriter.h"

#include "imaging/codecs/pdf/docimagedata.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace imaging {

namespace {

void Line(platform::TStream& Stream, bool& Failed, const std::string& Text) {
    const std::string line = Text + "\r\n";
    IEWriteChecked(Stream, Failed, line.data(), static_cast<int64_t>(line.size()));
}

// The number is padded with blanks to six characters so that a later count overwrites the line
// without moving what follows: 9 becomes "9     " and 10 becomes "10    ". The width holds up to
// 999999 pages.
std::string PagesLine(int32_t Count) {
    std::string n = std::to_string(Count);
    n.resize(std::max<size_t>(n.size(), 6), ' ');
    return "%%Pages: " + n;
}

} // namespace

// A document is returned even when a header write fails; the failure stays in Failed, where
// AddPSPage and ClosePSStream pick it up.
std::unique_ptr<TIEPSDocument> CreatePSStream(platform::TStream& Stream, TIOParamsVals& IOParams) {
    auto d = std::make_unique<TIEPSDocument>();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The names in English whatever the user's locale (strftime's %a and %b would follow it).
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char time[32];
    std::strftime(time, sizeof time, "%d %H:%M:%S %Y", &local);
    const std::string date = std::string(kDays[local.tm_wday]) + ' ' + kMonths[local.tm_mon] + ' ' + time;
    Line(Stream, d->Failed, "%!PS-Adobe-3.0");
    Line(Stream, d->Failed, "%%Creator: Glimmerlook imaging library");
    Line(Stream, d->Failed, "%%Title: " + IOParams.PS_Title);
    Line(Stream, d->Failed, std::string("%%CreationDate: ") + date);
    Line(Stream, d->Failed, "%%DocumentData: Clean7Bit");
    Line(Stream, d->Failed, "%%LanguageLevel: 2");
    d->PagesPos = Stream.GetPosition();
    Line(Stream, d->Failed, PagesLine(0));
    Line(Stream, d->Failed, "%%BoundingBox: 0 0 " + std::to_string(IOParams.PS_PaperWidth - 1) + " " +
                                std::to_string(IOParams.PS_PaperHeight - 1));
    Line(Stream, d->Failed, "%%EndComments");
    d->EndPos = Stream.GetPosition();
    return d;
}

void AddPSPage(TIEPSDocument& Document, platform::TStream& Stream, TIEBitmap& Bitmap, TProgressRec& Progress,
               TIOParamsVals& IOParams) {
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    // Tested before the stream is touched, so a refused bitmap leaves the document and its page
    // count as they were.
    if ((pf != TIEPixelFormat::ie1g && pf != TIEPixelFormat::ie24RGB) || Bitmap.GetWidth() <= 0) {
        Progress.SetAborting();
        return;
    }
    bool& failed = Document.Failed;
    // The page count: the number in the fixed-width field after "%%Pages: ".
    Stream.SetPosition(Document.PagesPos);
    // Nine characters of "%%Pages: " and the six of the padded number; atoi stops at the first
    // blank of the padding.
    char field[15] = {};
    Stream.Read(field, 15);
    const int32_t current = std::atoi(std::string(field + 9, 6).c_str());
    const int32_t n = current + 1;
    Stream.SetPosition(Document.PagesPos);
    Line(Stream, failed, PagesLine(n));
    Stream.SetPosition(Document.EndPos);

    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const int32_t pw = IOParams.PS_PaperWidth, ph = IOParams.PS_PaperHeight;
    int32_t nw = 1, nh = 1;
    IEFitIntoBox(w, h, pw, ph, nw, nh);
    const bool bilevel = pf == TIEPixelFormat::ie1g;
    IOParams.BitsPerSample = bilevel ? 1 : 8;
    IOParams.SamplesPerPixel = bilevel ? 1 : 3;
    const std::string W = std::to_string(w), H = std::to_string(h);
    Line(Stream, failed, "%%Page: " + std::to_string(n) + " " + std::to_string(n));
    // The origin moves to the paper's top-left corner and the negative y scale makes the image run
    // downwards. With a paper height of 842 and a fitted height of 400, the unit square covers y
    // from 842 down to 442.
    Line(Stream, failed, "0 " + std::to_string(ph) + " translate");
    Line(Stream, failed, std::to_string(nw) + " -" + std::to_string(nh) + " scale");
    // Width, height, bits and the matrix stay on the operand stack until image or colorimage takes
    // them, so the lines in between may only add the operands that belong after them.
    Line(Stream, failed, W + " " + H + " " + (bilevel ? "1" : "8"));
    Line(Stream, failed, "[ " + W + " 0 0 " + H + " 0 0 ]");

    using C = TIOPSCompression;
    C comp = IOParams.PS_Compression;
    if (bilevel && comp == C::ioPS_JPEG) comp = C::ioPS_RLE;  // no JPEG coder for bilevel rows
    // Handed to each ASCII85 call and then printed in %%BeginData, so for colour rows it has to be
    // the sum over all blocks.
    int64_t chars = 0;
    std::string data;
    // Held back until the data is coded, because the byte count stands in front of the data.
    std::vector<std::string> lines;
    bool aborting = false;
    Progress.per1 = h > 0 ? 100.0 / h : 0;
    if (bilevel) {
        if (comp == C::ioPS_RLE) {
            const std::vector<uint8_t> rows = IEDocBilevelRows(Bitmap);
            data = IEDocASCII85(IEDocRunLength(rows.data(), static_cast<int64_t>(rows.size())), chars);
            lines.push_back("currentfile /ASCII85Decode filter /RunLengthDecode filter");
        } else {
            // Any bilevel choice other than run-length or JPEG ends up here as fax; only G4 gets K
            // -1.
            const bool g4 = comp == C::ioPS_G4FAX;
            std::vector<uint8_t> coded = IEDocFaxRows(Bitmap, g4, aborting);
            // Zero bytes fill the last group of four, the unit ASCII85 codes: 5 bytes become 8,
            // while 8 stay 8. The decoder stops after the stated Rows, so the filling is not taken
            // for image data.
            coded.resize((coded.size() + 3) / 4 * 4, 0);
            data = IEDocASCII85(coded, chars);
            lines.push_back(std::string("currentfile /ASCII85Decode filter << /K ") + (g4 ? "-1" : "1") +
                            " /BlackIs1 true /Columns " + W + " /Rows " + H +
                            " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                            "/CCITTFaxDecode filter");
        }
        lines.push_back("%%BeginData:      " + std::to_string(chars) + " ASCII Bytes");
        lines.push_back("image");
    } else if (comp == C::ioPS_JPEG) {
        data = IEDocASCII85(IEDocJpeg(Bitmap, IOParams, Progress), chars);
        // One data source with the three components interleaved, hence false; the colour rows
        // below use three sources, hence true.
        lines = {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3",
                 "%%BeginData:      " + std::to_string(chars) + " ASCII Bytes", "colorimage"};
    } else {
        // Each row: its red, green and blue samples, each coded as a block of its own.
        std::vector<uint8_t> plane(static_cast<size_t>(w));
        for (int32_t y = 0; y < h; ++y) {
            Progress.Report(static_cast<int32_t>(y * Progress.per1));
            const auto* px = reinterpret_cast<const TRGB*>(Bitmap.GetScanLine(y));
            for (int c = 0; c < 3; ++c) {
                for (int32_t x = 0; x < w; ++x) plane[x] = c == 0 ? px[x].r : c == 1 ? px[x].g : px[x].b;
                data += IEDocASCII85(IEDocRunLength(plane.data(), w), chars);
            }
        }
        for (const char* s : {"rstr", "gstr", "bstr"}) lines.push_back(std::string("/") + s + " " + W + " string def");
        // Each call of a procedure sets up new filters on the current file and reads one plane
        // row, which is why every plane row is a block of its own. The order red, green, blue must
        // match the loop above. The pop drops the flag readstring leaves.
        for (const char* s : {"rstr", "gstr", "bstr"})
            lines.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s +
                            " readstring pop}");
        lines.push_back("true 3");
        lines.push_back("%%BeginData:      " + std::to_string(chars) + " ASCII Bytes");
        lines.push_back("colorimage");
    }
    // EndPos has not moved yet, so whatever is written next starts over this page's first lines.
    if (aborting || Progress.IsAborting()) {
        Progress.SetAborting();
        return;
    }
    for (const std::string& l : lines) Line(Stream, failed, l);
    IEWriteChecked(Stream, failed, data.data(), static_cast<int64_t>(data.size()));
    Line(Stream, failed, "%%EndData");
    // showpage also resets the graphics state, so the translate and scale above do not carry over
    // to the next page.
    Line(Stream, failed, "showpage");
    Document.EndPos = Stream.GetPosition();
    if (failed) Progress.SetAborting();
}

// Takes the document over and frees it on return; the stream stays with the caller. No document
// counts as success.
bool ClosePSStream(std::unique_ptr<TIEPSDocument> Document, platform::TStream& Stream) {
    if (!Document) return true;
    Stream.SetPosition(Document->EndPos);
    Line(Stream, Document->Failed, "%%Trailer");
    Line(Stream, Document->Failed, "%%EOF");
    return !Document->Failed;
}

void WritePSStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr) {
        Progress.SetAborting();
        return;
    }
    std::unique_ptr<TIEPSDocument> d = CreatePSStream(Stream, IOParams);
    // The trailer is written even if the page was aborted, and the abort flag remains set.
    AddPSPage(*d, Stream, *Bitmap, Progress, IOParams);
    if (!ClosePSStream(std::move(d), Stream)) Progress.SetAborting();
}

void IERegisterPsCodec() {
    TIECodecEntry e;
    // Only Write is filled in, and the mask is ignored.
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) { WritePSStream(Stream, Bitmap, IOParams, Progress); };
    IERegisterCodec(ieftPS, std::move(e));
}

} // namespace imaging
