#pragma once
// TIOParamsVals: everything known about one image file apart from its pixels. Every reader fills it,
// every writer reads it, and a caller sets options in it before a load (thumbnail size, page index...).
//
// The record is one flat set of names, as readers and writers use them: the common fields below, the
// per-format groups (TIOFormatParams, fields named TIFF_..., JPEG_...), the Exif and GPS fields
// (TIOExifParams, EXIF_...) and the XMP packet. Plain values are public fields; a value that is linked
// with others (the page index shared by six names, the orientation kept twice, the resolution also kept
// as Exif resolution...) is reached through a getter of its name and a Set... setter, so every path
// that changes it keeps its companions in step.
//
// ResetInfo, run before every load, discards the previous file's metadata and keeps the options, so a
// caller may set them before calling a load. One thread uses a record at a time.
#include "imaging/container/iebase.h"
#include "imaging/container/iedictionary.h"
#include "imaging/io/ieannot.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/metadata/ieiptc.h"
#include "imaging/io/metadata/ietagshandler.h"
#include "imaging/io/params/ioexif.h"
#include "imaging/io/params/ioformatparams.h"
#include "imaging/processing/resample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace imaging {

class TIEBitmap;
class TIEView;

// What a record needs of the component that owns it (TRovodErIO).
class IIEParamsOwner {
public:
    virtual ~IIEParamsOwner() = default;
    // The owner's current image, or nullptr; SetDefaultParams takes its size (0 x 0 when this raises)
    // and UpdateEXIFThumbnail its pixels.
    virtual TIEBitmap* ParamsBitmap() = 0;
    // The record's resolution changed; an owner attached to a view passes it on.
    virtual void ParamsDpiXChanged(int32_t /*Value*/) {}
    virtual void ParamsDpiYChanged(int32_t /*Value*/) {}
    // The view attached to the owner, or nullptr (annotations reach its vector objects).
    virtual TIEView* ParamsView() { return nullptr; }
    // The owner's abort flag, which a plug-in reads and sets by name ("ABORTING"); nullptr: none.
    virtual bool* ParamsAborting() { return nullptr; }
};

class TIOParamsVals : public TIOFormatParams, public TIOExifParams {
public:
    // Owner may be nullptr (a free-standing record). Sets the defaults (SetDefaultParams).
    explicit TIOParamsVals(IIEParamsOwner* Owner = nullptr);
    ~TIOParamsVals();
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    IIEParamsOwner* RovodErIO() const { return fOwner; }

    // Every field back to its default. Kept: JPEG_WarningTot, JPEG_WarningCode, MEDIAFILE_FrameDelayTime.
    void SetDefaultParams();
    // Discards the metadata of the previous file, and what its read said (RefusedForCost); options are
    // kept.
    void ResetInfo();
    // Every Exif and GPS field to its absent value, the thumbnail freed, the maker note cleared, the
    // first Exif APP1 marker of JPEG_MarkerList deleted. DpiX and DpiY keep their values;
    // EXIF_XResolution becomes 0.
    void ResetEXIF();
    // Copies every parameter and metadata item of Source; the owner link is not copied.
    void Assign(const TIOParamsVals& Source);
    // Copies only the encoding options (used when a frame is written with another record's options).
    void AssignCompressionInfo(const TIOParamsVals& Source);

    // The record's own versioned stream form (ioparamsstream.h): written at the current version;
    // every earlier version reads back its own fields, the others keeping their values. Loading
    // raises EIEException for a stream that ends early or holds a count larger than what is left.
    void SaveToStream(platform::TStream& Stream);
    void LoadFromStream(platform::TStream& Stream);
    void SaveToFile(const std::string& FileName);
    void LoadFromFile(const std::string& FileName);

    // ---- Objects owned by the record ---------------------------------------------------------------
    TIEDictionary Dict{5003};        // named values; the parsed XMP packet is under "xmp"
    TIEMarkerList JPEG_MarkerList;   // APPn and COM markers of a JPEG file
    TIEIPTCInfoList IPTC_Info;       // IPTC datasets
    std::unique_ptr<TIEBitmap> EXIF_Bitmap;  // the Exif thumbnail, when a reader found one
    TIETagsHandler EXIF_MakerNote;           // the Exif maker note (tag 37500); cleared by ResetEXIF
    TIERovodErAnnot RovodErAnnot{this};            // the library's own annotation block (TIFF tag, JPEG APP1)

    // The Wang annotation marks (TIFF tag 32932), created on first use and freed by ResetInfo.
    TIEImagingAnnot* ImagingAnnot();
    bool HasImagingAnnot() const { return fImagingAnnot != nullptr; }
    void FreeImagingAnnot() { fImagingAnnot.reset(); }

    // Profiles created on first use (empty, but the output profile holds sRGB) and freed by Free....
    TIEICC* InputICCProfile();
    TIEICC* OutputICCProfile();
    TIEICC* DefaultICCProfile();
    bool HasInputICCProfile() const { return fInputICCProfile != nullptr; }
    bool HasOutputICCProfile() const { return fOutputICCProfile != nullptr; }
    bool HasDefaultICCProfile() const { return fDefaultICCProfile != nullptr; }
    void FreeInputICCProfile() { fInputICCProfile.reset(); }
    void FreeICCProfiles();

    // ---- Common fields -----------------------------------------------------------------------------
    std::string FileName;      // last loaded or saved
    int32_t FileType = 0;      // format id of the registry, 0 unknown
    int32_t BitsPerSample = 8;
    int32_t SamplesPerPixel = 3;
    // After a load the size delivered; before a load the size wanted (JPEG automatic scale).
    int32_t Width = 0, Height = 0;
    bool IsResource = false;            // an image is being loaded from a module resource
    int32_t OriginalWidth = 0, OriginalHeight = 0;  // stored size, before scaling or thumbnail choice
    bool IsNativePixelFormat = false;   // readers deliver the file's own pixel format
    // The last read refused the picture for what decoding it costs: far more processor time or memory
    // than a picture of its size takes (a damaged file, or one made to hold up the programs that read
    // it), not for damage found in it. Cleared by ResetInfo; not part of the record's stream form.
    bool RefusedForCost = false;

    // Resolution in dots per inch; also kept as EXIF_XResolution / EXIF_YResolution, and passed to the
    // owner's view.
    int32_t DpiX() const { return fDpiX; }
    void SetDpiX(int32_t Value);
    int32_t DpiY() const { return fDpiY; }
    void SetDpiY(int32_t Value);
    // The resolution fields alone: the Exif resolution keeps its value and no view is told.
    void StoreDpi(int32_t DpiX, int32_t DpiY) { fDpiX = DpiX, fDpiY = DpiY; }
    int32_t Dpi() const { return fDpiX; }
    void SetDpi(int32_t Value) { SetDpiX(Value); SetDpiY(Value); }
    // Whether DpiX/DpiY are a resolution the picture states. A reader clears it for a picture whose
    // file gives none in inches or centimetres (no JFIF or Exif density, a TIFF page without one or
    // with the unit "none"): DpiX/DpiY then hold the default or an aspect ratio, and the JPEG and TIFF
    // writers claim no resolution either: JFIF units 0, TIFF the unit "none", with the pixels'
    // aspect ratio (PixelAspect). Setting a resolution (SetDpiX, SetDpiY, SetEXIF_X/YResolution)
    // states it; StoreDpi leaves it. Not part of the record's stream form.
    bool DpiStated() const { return fDpiStated; }
    void SetDpiUnstated() { fDpiStated = false; }
    // DpiX : DpiY in lowest terms, 1 : 1 when either is not positive or the ratio does not fit 16 bits.
    std::pair<uint16_t, uint16_t> PixelAspect() const;
    double EXIF_XResolution() const { return fExifXResolution; }
    void SetEXIF_XResolution(double Value);  // DpiX := the value truncated toward zero
    double EXIF_YResolution() const { return fExifYResolution; }
    void SetEXIF_YResolution(double Value);

    // The palette of a paletted file (entries blue, green, red).
    const TRGB* ColorMap() const { return fColorMap.empty() ? nullptr : fColorMap.data(); }
    int32_t ColorMapCount() const { return static_cast<int32_t>(fColorMap.size()); }
    void SetColorMap(std::vector<TRGB> Entries) { fColorMap = std::move(Entries); }
    void FreeColorMap() { fColorMap.clear(); }

    // Page, frame or icon to read: one value behind six names.
    int32_t ImageIndex() const { return fImageIndex; }
    void SetImageIndex(int32_t Value) { fImageIndex = Value; }
    int32_t TIFF_ImageIndex() const { return fImageIndex; }
    void SetTIFF_ImageIndex(int32_t Value) { fImageIndex = Value; }
    int32_t GIF_ImageIndex() const { return fImageIndex; }
    void SetGIF_ImageIndex(int32_t Value) { fImageIndex = Value; }
    int32_t DCX_ImageIndex() const { return fImageIndex; }
    void SetDCX_ImageIndex(int32_t Value) { fImageIndex = Value; }
    int32_t ICO_ImageIndex() const { return fImageIndex; }
    void SetICO_ImageIndex(int32_t Value) { fImageIndex = Value; }
    int32_t CUR_ImageIndex() const { return fImageIndex; }
    void SetCUR_ImageIndex(int32_t Value) { fImageIndex = Value; }

    // Pages or frames in the file: one value behind five names.
    int32_t ImageCount() const { return fImageCount; }
    void SetImageCount(int32_t Value) { fImageCount = Value; }
    int32_t TIFF_ImageCount() const { return fImageCount; }
    void SetTIFF_ImageCount(int32_t Value) { fImageCount = Value; }
    int32_t GIF_ImageCount() const { return fImageCount; }
    void SetGIF_ImageCount(int32_t Value) { fImageCount = Value; }
    int32_t AVI_FrameCount() const { return fImageCount; }
    void SetAVI_FrameCount(int32_t Value) { fImageCount = Value; }
    int32_t MEDIAFILE_FrameCount() const { return fImageCount; }
    void SetMEDIAFILE_FrameCount(int32_t Value) { fImageCount = Value; }

    // Deliver the embedded thumbnail instead of the image; also sets JPEG_GetExifThumbnail (the same
    // value) and RAW_GetExifThumbnail (a field of its own).
    bool GetThumbnail() const { return fGetThumbnail; }
    void SetGetThumbnail(bool Value);
    bool JPEG_GetExifThumbnail() const { return fGetThumbnail; }
    void SetJPEG_GetExifThumbnail(bool Value) { fGetThumbnail = Value; }

    // Turn the image upright on load; also sets TIFF_ and JPEG_EnableAdjustOrientation.
    bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
    void SetEnableAdjustOrientation(bool Value);

    // The orientation tag, kept twice: each setter writes both, ResetEXIF only the Exif one (so after
    // the defaults TIFF_Orientation is 1 and EXIF_Orientation 0).
    int32_t TIFF_Orientation() const { return fTIFFOrientation; }
    int32_t EXIF_Orientation() const { return fExifOrientation; }
    void SetTIFF_Orientation(int32_t Value) { fTIFFOrientation = fExifOrientation = Value; }
    void SetEXIF_Orientation(int32_t Value) { fTIFFOrientation = fExifOrientation = Value; }

    int32_t JPEG_OriginalWidth() const { return OriginalWidth; }
    void SetJPEG_OriginalWidth(int32_t Value) { OriginalWidth = Value; }
    int32_t JPEG_OriginalHeight() const { return OriginalHeight; }
    void SetJPEG_OriginalHeight(int32_t Value) { OriginalHeight = Value; }

    // Display time of the current frame in milliseconds: GIF delay x 10, AVI and media-file frame
    // durations rounded, for DICOM the cine rate, the recommended display frame rate or the frame time
    // elements; 0 for other file types.
    int32_t ImageDelayTime() const;
    // Readable description of FileType: the registry row's full name, its suitable extension in upper
    // case in parentheses and a detail of the options (compression, colour space...); empty when the
    // registry has no row for the type.
    std::string FileTypeStr() const;

    // ---- XMP ---------------------------------------------------------------------------------------
    // The packet as stored in the file. Setting it parses it into Dict["xmp"]; a packet that yields no
    // entry removes the previous file's "xmp" entry, so it cannot pass for this file's.
    const std::string& XMP_Info() const { return fXMPInfo; }
    void SetXMP_Info(const std::string& Value);

    // ---- IPTC --------------------------------------------------------------------------------------
    // Record 2 dataset 25 (keywords): all datasets from the first match on, joined by ", ". Other
    // pairs: the first match. Trailing NULs dropped, carriage returns turned into blanks.
    std::string ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex) const;
    // Every matching dataset from the first match on, one item each.
    std::vector<std::string> ReadIPTCFieldList(int32_t iRecNo, int32_t iFieldIndex) const;
    // Keywords: split at "," into trimmed items (list form). Other pairs: a non-empty Value replaces or
    // adds the first match, an empty one deletes it.
    void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value);
    // Removes every matching dataset, then adds one per non-empty item.
    void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::vector<std::string>& ssValues);
    void ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex);
    std::string IPTC_Photoshop(int32_t FieldID) const { return ReadIPTCField(2, FieldID); }
    void SetIPTC_Photoshop(int32_t FieldID, const std::string& Value) { WriteIPTCField(2, FieldID, Value); }

    // EXIF_Bitmap := the owner's image resampled to exactly Width x Height. Needs an owner with an image.
    void UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter);

private:
    IIEParamsOwner* fOwner;
    int32_t fDpiX = 0, fDpiY = 0;
    bool fDpiStated = true;
    double fExifXResolution = 0, fExifYResolution = 0;
    std::vector<TRGB> fColorMap;
    int32_t fImageIndex = 0, fImageCount = 0;
    bool fGetThumbnail = false;
    bool fEnableAdjustOrientation = false;
    int32_t fTIFFOrientation = 1, fExifOrientation = 0;
    std::string fXMPInfo;
    std::unique_ptr<TIEICC> fInputICCProfile, fOutputICCProfile, fDefaultICCProfile;
    std::unique_ptr<TIEImagingAnnot> fImagingAnnot;
};

// When an APP1 payload holds an XMP packet, stores it in IOParams.XMP_Info (parsed into its Dict); true
// then. Other payloads leave the record as it is.
bool IELoadXMPFromAPP1(const uint8_t* Data, int64_t Length, TIOParamsVals& IOParams);

} // namespace imaging
