/*
 * Lets a scaled DICOM copy of a DICOM picture go on holding stored sample values rather than
 * display colours. One step refuses colour layouts the copy could not describe truthfully, and
 * another writes the tags that say how grey samples are to be read. Padding takes two steps around
 * the resampling: the constructor lifts the padding out of the loaded bitmap and remembers where
 * it lay, and PutBack lays it into the scaled one. Tag values are brought into the bitmap's own
 * unsigned form before they are compared with pixels.
 */
#include "app/copyresize/dicomstoredvalues.h"

#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace app {

namespace {

using imaging::TIEBitmap;
using imaging::TIEPixelFormat;
using imaging::TIOParamsVals;

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

// DICOM pads text values to an even length with a space or a NUL, so both go. The cast keeps bytes
// from 0x80 up from counting as negative and being cut off.
std::string Trimmed(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

std::string TransferSyntax(const TIOParamsVals& Params) { return Trimmed(Params.DICOM_Tags.GetTagString(0x0002, 0x0010)); }

// A 16-bit value of the loaded data set, whose tag list keeps the file's byte order.
std::optional<uint16_t> Word(const TIOParamsVals& Loaded, uint16_t Group, uint16_t Element) {
    const imaging::TIEDICOMTag* tag = Loaded.DICOM_Tags.GetTag(Group, Element);
    // A value shorter than two bytes counts as absent, so callers fall back to their defaults.
    if (!tag || tag->Data.size() < 2) return std::nullopt;
    // This UID is Explicit VR Big Endian; under any other the low byte comes first.
    const bool big = TransferSyntax(Loaded) == "1.2.840.10008.1.2.2";
    return static_cast<uint16_t>(big ? tag->Data[0] << 8 | tag->Data[1] : tag->Data[0] | tag->Data[1] << 8);
}

bool Signed(const TIOParamsVals& Loaded) { return Word(Loaded, 0x0028, 0x0103).value_or(0) == 1; }

// A stored value as the bitmap holds it (see TIEDICOMRange::iedrStored).
uint16_t AsLoaded(uint16_t Value, const TIOParamsVals& Loaded) {
    const int bits = std::clamp(Loaded.BitsPerSample, 1, 16);
    // Masking drops the sign extension above the sample's bits, and flipping the sign bit makes
    // signed values ascend as unsigned ones. With 12 signed bits, -2000 is 0xF830, masked 0x830,
    // flipped 0x030: 48, which is -2000 + 2048.
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    const uint32_t sign = Signed(Loaded) ? uint32_t{1} << (bits - 1) : 0;
    return static_cast<uint16_t>((Value & mask) ^ sign);
}

bool Grey(TIEBitmap& Bitmap) {
    return Bitmap.GetPixelFormat() == TIEPixelFormat::ie16g || Bitmap.GetPixelFormat() == TIEPixelFormat::ie8g;
}

uint16_t Get(TIEBitmap& B, int32_t x, int32_t y) {
    const uint8_t* row = B.GetScanLine(y);
    return B.GetPixelFormat() == TIEPixelFormat::ie16g ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

void Set(TIEBitmap& B, int32_t x, int32_t y, uint16_t v) {
    uint8_t* row = B.GetScanLine(y);
    if (B.GetPixelFormat() == TIEPixelFormat::ie16g) reinterpret_cast<uint16_t*>(row)[x] = v;
    else row[x] = static_cast<uint8_t>(v);
}

} // namespace

bool KeepsDicomValues(const TIOParamsVals& Source, int32_t FileType) {
    return Source.FileType == imaging::ieftDICOM && FileType == imaging::ieftDICOM;
}

void CheckDicomValuesKept(const QString& FileName, const TIOParamsVals& Loaded) {
    std::string photometric = Trimmed(Loaded.DICOM_Tags.GetTagString(0x0028, 0x0004));
    std::transform(photometric.begin(), photometric.end(), photometric.begin(), [](unsigned char c) { return std::toupper(c); });
    // a palette's indices cannot be resampled, and as red, green and blue the copy would lose it
    const bool palette = photometric == "PALETTE COLOR";
    // Grey pictures pass here unchecked.
    if (Loaded.SamplesPerPixel != 3 && !palette) return;
    // The JPEG decoders give red, green and blue whatever the components were; of the others only
    // the RLE reader turns YBR_FULL into them.
    const std::string ts = TransferSyntax(Loaded);
    const bool decoded = ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51" ||
                         ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91" ||
                         (ts == "1.2.840.10008.1.2.5" && photometric == "YBR_FULL");
    // RGB passes under any transfer syntax, and other three-sample colours only where the decoder
    // has already made them RGB: YBR_FULL passes in RLE but is refused uncompressed.
    if (palette || (photometric != "RGB" && !decoded))
        throw platform::Exception(Tr("\"%1\" stores its colours in a way its DICOM copy cannot keep").arg(FileName).toStdString());
}

void DescribeDicomValues(TIOParamsVals& Copy, const TIOParamsVals& Source, TIEBitmap& Bitmap) {
    const std::string photometric = Trimmed(Source.DICOM_Tags.GetTagString(0x0028, 0x0004));
    if (Source.SamplesPerPixel != 1) return;
    const uint16_t representation = Signed(Source) ? 1 : 0;
    // The old tag goes first, so that the copy holds a single Pixel Representation, matching the
    // source's signedness.
    Copy.DICOM_Tags.DeleteTag(0x0028, 0x0103, true);
    Copy.DICOM_Tags.AddTag(0x0028, 0x0103, "US", {static_cast<uint8_t>(representation), 0});
    // MONOCHROME1 shows low values bright; without this tag the copy's unchanged values could
    // appear inverted.
    if (photometric == "MONOCHROME1") Copy.DICOM_Tags.SetTagString(0x0028, 0x0004, photometric);
}

// Must see the bitmap before it is resampled, since it changes the pixels in place. Without that,
// padding, often far from the real values, would bleed into the picture's edges.
TDicomPadding::TDicomPadding(TIEBitmap& Bitmap, const TIOParamsVals& Loaded) {
    const std::optional<uint16_t> padding = Word(Loaded, 0x0028, 0x0120);
    if (!padding || !Grey(Bitmap)) return;
    // a padding range runs from the value to its limit, in either order
    const uint16_t a = AsLoaded(*padding, Loaded), b = AsLoaded(Word(Loaded, 0x0028, 0x0121).value_or(*padding), Loaded);
    const uint16_t low = std::min(a, b), high = std::max(a, b);
    fWidth = Bitmap.GetWidth(), fHeight = Bitmap.GetHeight();
    fValues.assign(size_t(fWidth) * size_t(fHeight), 0);
    fPadding.assign(fValues.size(), 0);
    bool any = false, real = false;
    uint16_t smallest = 0;
    for (int32_t y = 0; y < fHeight; ++y)
        for (int32_t x = 0; x < fWidth; ++x) {
            const uint16_t v = Get(Bitmap, x, y);
            const size_t i = size_t(y) * size_t(fWidth) + size_t(x);
            fValues[i] = v;
            if (v >= low && v <= high) {
                fPadding[i] = 1, any = true;
            } else {
                smallest = real ? std::min(smallest, v) : v, real = true;
            }
        }
    // Empty vectors tell PutBack that there is nothing to do.
    if (!any) {
        fValues.clear(), fPadding.clear();
        return;
    }
    fLow = low, fHigh = high;
    fLargest = static_cast<uint16_t>((uint32_t{1} << std::clamp(Loaded.BitsPerSample, 1, 16)) - 1);
    // With padding alone there is no real value to fill in, so the bitmap stays as it is.
    if (!real) return;
    // A second pass is needed because the smallest real value is known only after the whole scan.
    // Pixels 0, 35, 20 with padding 0 become 20, 35, 20.
    for (int32_t y = 0; y < fHeight; ++y)
        for (int32_t x = 0; x < fWidth; ++x)
            if (fPadding[size_t(y) * size_t(fWidth) + size_t(x)]) Set(Bitmap, x, y, smallest);
}

void TDicomPadding::PutBack(TIEBitmap& Scaled) const {
    if (fPadding.empty() || !Grey(Scaled)) return;
    const int32_t w = Scaled.GetWidth(), h = Scaled.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        // Takes the source row under the centre of the scaled row: from 10 rows to 3, rows 0, 1
        // and 2 read 1, 5 and 8. The 64-bit products cannot overflow.
        const auto sy = std::min<int64_t>(fHeight - 1, (2 * int64_t(y) + 1) * fHeight / (2 * int64_t(h)));
        for (int32_t x = 0; x < w; ++x) {
            const auto sx = std::min<int64_t>(fWidth - 1, (2 * int64_t(x) + 1) * fWidth / (2 * int64_t(w)));
            const size_t i = size_t(sy) * size_t(fWidth) + size_t(sx);
            if (fPadding[i]) {
                // The source's exact value is copied, as a padding range may hold several
                // different ones.
                Set(Scaled, x, y, fValues[i]);
                continue;
            }
            // a real value the resampling took into the padding range would read as padding
            const uint16_t v = Get(Scaled, x, y);
            // Such a value moves just outside the nearer end, a tie going down: for padding 100 to
            // 110, 103 becomes 99 and 108 becomes 111. A range starting at 0 leaves only the way
            // up, and one reaching the largest sample value only the way down.
            if (v >= fLow && v <= fHigh)
                Set(Scaled, x, y, fLow > 0 && (v - fLow <= fHigh - v || fHigh >= fLargest) ? uint16_t(fLow - 1) : uint16_t(fHigh + 1));
        }
    }
}

} // namespace app
