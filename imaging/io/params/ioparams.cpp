/*
 * Keeps an image's parameter record consistent while it is reset, copied and edited.
 * SetDefaultParams restores the defaults, options included; ResetInfo drops what the last file
 * said about itself; both run ResetEXIF as one step. Assign copies a whole record,
 * AssignCompressionInfo only what writing with another record's options needs. Several values are
 * held twice, such as the DPI and the exact Exif resolution, and the setters write both, so code
 * that needs the two to differ has to store the second after the setter. An owner, if there is
 * one, supplies the bitmap and is told of DPI changes.
 */
#include "imaging/io/params/ioparams.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestrutils.h"
#include "imaging/container/iexmpapp1.h"
#include "platform/rtl/arith.h"

#include <exception>
#include <numeric>

namespace imaging {

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr int32_t kKeywordsRecord = 2, kKeywordsDataSet = 25;

// Keywords are stored as one item per keyword, so the IPTC methods treat this dataset as a list
// and other ones as a single text.
bool IsKeywords(int32_t iRecNo, int32_t iFieldIndex) {
    return iRecNo == kKeywordsRecord && iFieldIndex == kKeywordsDataSet;
}

// A dataset's text as shown: trailing NULs dropped, carriage returns turned into blanks.
std::string CleanIPTCText(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    for (char& c : s)
        if (c == '\r') c = ' ';
    return s;
}

// A profile of Source copied into Target, or Target freed when Source has none.
void AssignProfile(std::unique_ptr<TIEICC>& Target, const std::unique_ptr<TIEICC>& Source) {
    if (!Source) {
        Target.reset();
        return;
    }
    // An existing object is refilled, not replaced, so a pointer handed out earlier by the
    // profile's getter stays valid.
    if (!Target) Target = std::make_unique<TIEICC>();
    Target->Assign(*Source);
}

} // namespace

TIOParamsVals::TIOParamsVals(IIEParamsOwner* Owner) : fOwner(Owner) { SetDefaultParams(); }

TIOParamsVals::~TIOParamsVals() = default;

// ---- Reset and copy ------------------------------------------------------------------------------

void TIOParamsVals::SetDefaultParams() {
    Dict.Clear();
    FreeColorMap();
    FileName.clear();
    FileType = 0;
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    IsNativePixelFormat = false;
    RefusedForCost = false;
    // A free-standing record has no bitmap to ask, and its size and DPI are left as they are.
    if (fOwner != nullptr) {
        try {
            TIEBitmap* bitmap = fOwner->ParamsBitmap();
            Width = bitmap != nullptr ? bitmap->GetWidth() : 0;
            Height = bitmap != nullptr ? bitmap->GetHeight() : 0;
        } catch (const std::exception&) {
            // An owner that throws while handing over its bitmap is treated like one without an
            // image.
            Width = Height = 0;
        }
        // This also sets the Exif resolution, which ResetEXIF further down puts back to 0, so the
        // two must stay in this order.
        SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
        SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    }
    fDpiStated = true;
    fImageIndex = fImageCount = 0;
    fGetThumbnail = IsResource = fEnableAdjustOrientation = false;
    OriginalWidth = OriginalHeight = 0;
    SetDefaultFormatParams();
    JPEG_MarkerList.Clear();
    SetTIFF_Orientation(1);
    IPTC_Info.Clear();
    ResetEXIF();  // EXIF_Orientation back to 0, TIFF_Orientation stays 1
    FreeImagingAnnot();
    RovodErAnnot.Clear();
    FreeICCProfiles();
    fXMPInfo.clear();  // the dictionary holding its parsed form was cleared above
}

// Writes the orientation and the resolutions directly, not through the linked setters, so the DPI
// and the TIFF orientation keep their values.
void TIOParamsVals::ResetEXIF() {
    EXIF_Bitmap.reset();
    EXIF_MakerNote.Clear();
    ResetEXIFFields();
    fExifOrientation = 0;
    fExifXResolution = fExifYResolution = 0;
    // Only the first Exif block goes: the loaded file's own one, which a save rebuilds from the fields.
    for (int32_t i = 0; i < JPEG_MarkerList.Count(); ++i) {
        // The marker type alone is not enough: XMP packets travel in APP1 segments too, and the
        // header test keeps them.
        if (JPEG_MarkerList.GetMarkerType(i) == kAPP1 && IEHasEXIFHeader(JPEG_MarkerList.GetMarkerData(i))) {
            JPEG_MarkerList.DeleteMarker(i);
            break;
        }
    }
}

// Leaves the size, the DPI, the encoding options and the output and default profiles alone, so the
// same settings can serve the next file.
void TIOParamsVals::ResetInfo() {
    RefusedForCost = false;
    IPTC_Info.Clear();
    FreeImagingAnnot();
    RovodErAnnot.Clear();
    JPEG_MarkerList.Clear();
    ResetEXIF();
    ResetFormatInfo();
    // Goes through the setter so that the "xmp" entry of Dict is brought in line with the text.
    SetXMP_Info({});
    FreeInputICCProfile();
}

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
    if (&Source == this) return;
    Dict.Assign(Source.Dict);
    FileName = Source.FileName;
    FileType = Source.FileType;
    BitsPerSample = Source.BitsPerSample;
    SamplesPerPixel = Source.SamplesPerPixel;
    Width = Source.Width;
    Height = Source.Height;
    SetDpiX(Source.fDpiX);  // through the setters, so an attached view follows
    SetDpiY(Source.fDpiY);
    // The DPI setters have just marked the DPI as stated, so Source's flag has to be copied after
    // them.
    fDpiStated = Source.fDpiStated;
    fColorMap = Source.fColorMap;
    IsNativePixelFormat = Source.IsNativePixelFormat;
    RefusedForCost = Source.RefusedForCost;
    fImageIndex = Source.fImageIndex;
    fImageCount = Source.fImageCount;
    // Stored without the linked setter; the matching switch of the RAW group arrives with
    // AssignFormatParams.
    fGetThumbnail = Source.fGetThumbnail;
    IsResource = Source.IsResource;
    fEnableAdjustOrientation = Source.fEnableAdjustOrientation;
    OriginalWidth = Source.OriginalWidth;
    OriginalHeight = Source.OriginalHeight;
    AssignFormatParams(Source);
    JPEG_MarkerList.Assign(Source.JPEG_MarkerList);
    IPTC_Info.Assign(Source.IPTC_Info);
    // Dropped first, so a Source without annotations leaves none here; otherwise ImagingAnnot()
    // creates a new object tied to this record.
    fImagingAnnot.reset();
    if (Source.fImagingAnnot) ImagingAnnot()->Assign(*Source.fImagingAnnot);
    RovodErAnnot.Assign(Source.RovodErAnnot);
    AssignProfile(fInputICCProfile, Source.fInputICCProfile);
    AssignProfile(fOutputICCProfile, Source.fOutputICCProfile);
    AssignProfile(fDefaultICCProfile, Source.fDefaultICCProfile);
    // Copies the Exif base as a whole, private fields and EXIF_Tags included, so the tag list
    // stays in step without calling the setters.
    static_cast<TIOExifParams&>(*this) = Source;
    EXIF_Bitmap.reset();
    // Each record owns its thumbnail, so the copy gets a bitmap of its own.
    if (Source.EXIF_Bitmap) EXIF_Bitmap = std::make_unique<TIEBitmap>(Source.EXIF_Bitmap.get());
    EXIF_MakerNote.Assign(Source.EXIF_MakerNote);
    // The exact Exif resolution: the DPI setters above stored it truncated.
    fExifXResolution = Source.fExifXResolution;
    fExifYResolution = Source.fExifYResolution;
    // Both orientations are copied as they stand, so a pair that differs in Source, such as 0 and
    // 1 after a reset, differs here too.
    fExifOrientation = Source.fExifOrientation;
    fTIFFOrientation = Source.fTIFFOrientation;
    fXMPInfo = Source.fXMPInfo;  // its parsed form came with Dict
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& Source) {
    BitsPerSample = Source.BitsPerSample;
    SamplesPerPixel = Source.SamplesPerPixel;
    SetTIFF_Orientation(Source.TIFF_Orientation());
    AssignFormatCompressionInfo(Source);
}

// ---- Profiles ------------------------------------------------------------------------------------

TIEICC* TIOParamsVals::InputICCProfile() {
    // Created on first use, so the result is never null; the record keeps ownership.
    if (!fInputICCProfile) fInputICCProfile = std::make_unique<TIEICC>();
    return fInputICCProfile.get();
}

TIEICC* TIOParamsVals::OutputICCProfile() {
    if (!fOutputICCProfile) {
        fOutputICCProfile = std::make_unique<TIEICC>();
        fOutputICCProfile->Assign_sRGBProfile();  // rows are converted to sRGB unless a caller says otherwise
    }
    return fOutputICCProfile.get();
}

TIEICC* TIOParamsVals::DefaultICCProfile() {
    if (!fDefaultICCProfile) fDefaultICCProfile = std::make_unique<TIEICC>();
    return fDefaultICCProfile.get();
}

TIEImagingAnnot* TIOParamsVals::ImagingAnnot() {
    if (!fImagingAnnot) fImagingAnnot = std::make_unique<TIEImagingAnnot>(this);
    return fImagingAnnot.get();
}

// Pointers from the three getters are invalid after this. The next call of a getter creates a new
// profile, the output one again as sRGB.
void TIOParamsVals::FreeICCProfiles() {
    fInputICCProfile.reset();
    fOutputICCProfile.reset();
    fDefaultICCProfile.reset();
}

// ---- Linked setters ------------------------------------------------------------------------------

void TIOParamsVals::SetDpiX(int32_t Value) {
    fDpiX = Value;
    fDpiStated = true;
    // Overwrites any fraction held before; a caller with an exact value has to store it after this
    // call.
    fExifXResolution = Value;
    if (fOwner != nullptr) fOwner->ParamsDpiXChanged(Value);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
    fDpiY = Value;
    fDpiStated = true;
    fExifYResolution = Value;
    if (fOwner != nullptr) fOwner->ParamsDpiYChanged(Value);
}

// The ratio of the two resolutions in lowest terms: 300 x 150 DPI has the common divisor 150 and
// gives 2:1. An unset or negative resolution counts as square pixels.
std::pair<uint16_t, uint16_t> TIOParamsVals::PixelAspect() const {
    if (fDpiX <= 0 || fDpiY <= 0) return {1, 1};
    const int32_t common = std::gcd(fDpiX, fDpiY), x = fDpiX / common, y = fDpiY / common;
    // A term that does not fit 16 bits would be cut by the casts below, so such a ratio falls back
    // to 1:1.
    if (x > 0xFFFF || y > 0xFFFF) return {1, 1};
    return {uint16_t(x), uint16_t(y)};
}

void TIOParamsVals::SetEXIF_XResolution(double Value) {
    // For 72.5 the DPI becomes 72 and SetDpiX sets the Exif value to 72 as well; the next line
    // restores 72.5, so the order matters.
    SetDpiX(platform::Trunc32(Value));
    fExifXResolution = Value;
}

void TIOParamsVals::SetEXIF_YResolution(double Value) {
    SetDpiY(platform::Trunc32(Value));
    fExifYResolution = Value;
}

void TIOParamsVals::SetGetThumbnail(bool Value) {
    fGetThumbnail = Value;
    RAW_GetExifThumbnail = Value;
}

// One call sets the switch for both formats; the group fields can still be changed one by one
// afterwards.
void TIOParamsVals::SetEnableAdjustOrientation(bool Value) {
    fEnableAdjustOrientation = Value;
    TIFF_EnableAdjustOrientation = Value;
    JPEG_EnableAdjustOrientation = Value;
}

// The text is kept even when nothing can be parsed from it; only the parsed form in Dict is then
// missing.
void TIOParamsVals::SetXMP_Info(const std::string& Value) {
    fXMPInfo = Value;
    std::unique_ptr<TIEDictionary> parsed = TIEDictionaryParser(Value).Parse();
    if (parsed && !parsed->IsEmpty())
        Dict.Insert("xmp", std::move(parsed));
    else
        Dict.Erase("xmp");  // otherwise the previous file's packet would pass for this one's
}

// ---- IPTC ----------------------------------------------------------------------------------------

std::string TIOParamsVals::ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex) const {
    if (!IsKeywords(iRecNo, iFieldIndex)) {
        const int32_t idx = IPTC_Info.IndexOf(iRecNo, iFieldIndex);
        return idx < 0 ? std::string() : CleanIPTCText(IPTC_Info.Strings(idx));
    }
    std::string text;
    for (const std::string& item : ReadIPTCFieldList(iRecNo, iFieldIndex)) text += item + ", ";
    // Cuts the separator after the last keyword: "sea, sun, " becomes "sea, sun". Text that is not
    // empty ends in those two characters, so the size cannot go below 0.
    if (!text.empty()) text.resize(text.size() - 2);
    return text;
}

std::vector<std::string> TIOParamsVals::ReadIPTCFieldList(int32_t iRecNo, int32_t iFieldIndex) const {
    std::vector<std::string> items;
    const int32_t first = IPTC_Info.IndexOf(iRecNo, iFieldIndex);
    if (first < 0) return items;
    for (int32_t i = first; i < IPTC_Info.Count(); ++i)
        if (IPTC_Info.RecordNumber(i) == iRecNo && IPTC_Info.DataSet(i) == iFieldIndex)
            items.push_back(CleanIPTCText(IPTC_Info.Strings(i)));
    return items;
}

// For keywords the text is split at commas and replaces the whole list: "sea, sun,,sky" is stored
// as three items, since blanks are trimmed and empty parts dropped. A keyword that itself contains
// a comma has to be written through the list overload.
void TIOParamsVals::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value) {
    if (IsKeywords(iRecNo, iFieldIndex)) {
        std::vector<std::string> items;
        size_t start = 0;
        for (;;) {
            const size_t comma = Value.find(',', start);
            // After the last comma, find returns npos and the count becomes huge; substr limits it
            // to the rest of the text.
            items.push_back(IETrimA(std::string_view(Value).substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        WriteIPTCField(iRecNo, iFieldIndex, items);
        return;
    }
    const int32_t idx = IPTC_Info.IndexOf(iRecNo, iFieldIndex);
    if (idx >= 0) {
        // An empty value removes the item instead of storing an empty one.
        if (Value.empty())
            IPTC_Info.DeleteItem(idx);
        else if (IPTC_Info.Strings(idx) != Value)
            IPTC_Info.SetStrings(idx, Value);
    } else if (!Value.empty()) {
        IPTC_Info.AddStringItem(iRecNo, iFieldIndex, Value);
    }
}

void TIOParamsVals::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::vector<std::string>& ssValues) {
    // The old items go first, so the new list replaces them; a list that is empty or holds only
    // empty texts just clears the field.
    ClearIPTCField(iRecNo, iFieldIndex);
    for (const std::string& value : ssValues)
        if (!value.empty()) IPTC_Info.AddStringItem(iRecNo, iFieldIndex, value);
}

void TIOParamsVals::ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex) {
    // Runs backwards because a deletion shifts the items behind it, which have already been
    // checked.
    for (int32_t i = IPTC_Info.Count() - 1; i >= 0; --i)
        if (IPTC_Info.RecordNumber(i) == iRecNo && IPTC_Info.DataSet(i) == iFieldIndex) IPTC_Info.DeleteItem(i);
}

// ---- Exif thumbnail ------------------------------------------------------------------------------

void TIOParamsVals::UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter) {
    TIEBitmap* source = fOwner != nullptr ? fOwner->ParamsBitmap() : nullptr;
    if (source == nullptr) return;  // a free-standing record has no image to take a thumbnail of
    // Works on a copy, so the owner's image keeps its size. The previous thumbnail is replaced
    // only after the resampling is done, and survives if that throws.
    auto thumbnail = std::make_unique<TIEBitmap>(source);
    thumbnail->Resample(Width, Height, ResampleFilter, false);
    EXIF_Bitmap = std::move(thumbnail);
}

// ---- XMP in a JPEG APP1 segment ------------------------------------------------------------------

bool IELoadXMPFromAPP1(const uint8_t* Data, int64_t Length, TIOParamsVals& IOParams) {
    std::string packet;
    // This call takes the overload that fills a string. When it finds no packet, the record's XMP
    // stays unchanged.
    if (!IELoadXMPFromAPP1(Data, Length, packet)) return false;
    IOParams.SetXMP_Info(packet);
    return true;
}

} // namespace imaging
