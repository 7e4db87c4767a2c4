#pragma once
// The colour-profile holder of the image library: the bytes of one ICC profile, the profile opened in
// the colour-management engine, and on demand one prepared colour transform from it to a second
// profile. Readers keep the profile embedded in a file (JPEG APP2 chunks, TIFF tag 34675, PSD) in the
// parameter record's InputICCProfile, writers store it back, the CMYK conversions and the renderers
// transform rows through it, and every TIEBitmap owns two of them (its own profile and the sRGB profile
// it is drawn into).
//
// A holder is used by one thread at a time. The engine's process-wide state is set up once, whichever
// thread comes first; transforms are built without the engine's one-pixel cache, so a prepared
// transform of a shared holder (the built-in CMYK and sRGB profiles) may run on several threads.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEICC {
public:
    // UseLCMS has no effect: the one engine is always used.
    explicit TIEICC(bool UseLCMS = true);
    ~TIEICC();
    TIEICC(const TIEICC&) = delete;
    TIEICC& operator=(const TIEICC&) = delete;

    // ---- The profile bytes -------------------------------------------------------------------------
    // Clears, keeps a copy of the bytes and opens them (a profile the engine refuses keeps its bytes
    // and its text properties, but IsValid is false).
    void LoadFromBuffer(const void* buffer, int32_t bufferlen);
    // Clears; with StandardICC the whole stream (from its start to its size) is the profile, otherwise
    // an Int32 length followed by that many bytes; then opens it. A short stream raises EReadError.
    void LoadFromStream(platform::TStream& Stream, bool StandardICC);
    // The file as a standard profile; a missing file raises EFOpenError.
    void LoadFromFile(const std::string& FileName);
    // The bytes, preceded by their Int32 length when StandardICC is false.
    void SaveToStream(platform::TStream& Stream, bool StandardICC) const;
    // Clears and copies Source's bytes, then opens them (a Source opened without bytes, such as the
    // sRGB profile, is opened the same way).
    void Assign(const TIEICC& Source);
    // Frees the transform, closes the profile, frees the bytes and clears IsApplied; the four text
    // properties keep their values until bytes are loaded again.
    void Clear();

    const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
    int32_t RawLength() const { return static_cast<int32_t>(fRaw.size()); }
    // True while a profile is open.
    bool IsValid() const { return fProfile != nullptr; }
    // Set when a prepared transform is freed, that is, once the profile has been applied to pixels.
    bool IsApplied() const { return fApplied; }

    // Read from the header and the tag table whenever bytes are loaded.
    const std::string& Copyright() const { return fCopyright; }
    const std::string& Description() const { return fDescription; }
    const std::string& InputColorSpace() const { return fInputColorSpace; }    // e.g. "RGB ", "CMYK"
    const std::string& OutputColorSpace() const { return fOutputColorSpace; }  // "XYZ " or "Lab "

    // ---- Built-in profiles -------------------------------------------------------------------------
    // Clears and opens the engine's sRGB profile (no bytes are kept).
    void Assign_sRGBProfile();
    // Loads the built-in RGB profile with the Adobe RGB (1998) primaries.
    void Assign_AdobeRGB1998();
    // Loads the built-in CMYK press profile.
    void Assign_CMYKProfile();
    // These profiles are not available: each one clears the holder and opens nothing.
    void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
    void Assign_LabProfileFromTemp(int32_t TempK);
    void Assign_LabProfileD50();
    void Assign_XYZProfile();

    // ---- Transforms --------------------------------------------------------------------------------
    // True when the profile's data colour space is unknown (empty) or matches the row layout; the
    // Integer form is false for values outside TIEColorSpace.
    bool CheckTransform(TIEColorSpace InputFormat) const;
    bool CheckTransform(int32_t InputFormat) const;
    // Prepares the transform from this profile to Destination for the two layouts, or keeps the
    // prepared one when Destination, the layouts, Intent and Flags are those it was made for. The
    // result is whether a transform exists. Intent and Flags only decide whether one can be kept.
    bool InitTransform(TIEICC* Destination, TIEColorSpace InputFormat, TIEColorSpace OutputFormat, int32_t Intent,
                       int32_t Flags);
    bool IsTransforming() const { return fTransform != nullptr; }
    // Deletes the prepared transform and marks the profile as applied.
    void FreeTransform();
    // Converts ImageWidth pixels of one row; false (output untouched) when no transform can be made.
    bool Transform(TIEICC* Destination, TIEColorSpace InputFormat, TIEColorSpace OutputFormat, int32_t Intent,
                   int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth);
    // Converts one row through the transform already prepared for these two layouts, without changing
    // it: false (output untouched) when none is. Several threads may do this at once on one holder.
    bool TransformPrepared(TIEColorSpace InputFormat, TIEColorSpace OutputFormat, const void* InputBuffer,
                           void* OutputBuffer, int32_t ImageWidth) const;
    // Gives DestinationBitmap the source's width and height (keeping its pixel format) and converts every
    // row into it; stops with false at the first row that fails.
    bool Apply(TIEBaseBitmap* SourceBitmap, TIEColorSpace SourceFormat, TIEBaseBitmap* DestinationBitmap,
               TIEColorSpace DestinationFormat, TIEICC* DestinationProfile, int32_t Intent, int32_t Flags);
    // Converts every row in place (both layouts must have the same pixel size).
    bool Apply2(TIEBaseBitmap* Bitmap, TIEColorSpace SourceFormat, TIEColorSpace DestinationFormat,
                TIEICC* DestinationProfile, int32_t Intent, int32_t Flags);
    // Converts Bitmap to DestPixelFormat through this profile and DestProfile. Formats: ie8g, ie24RGB,
    // ieCMYK, ie48RGB, ieCIELab; any other source or target, or a failing transform, returns false and
    // leaves the bitmap unchanged.
    bool ConvertBitmap(TIEBaseBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile);

    // The engine's prepared transform (an opaque handle), nullptr when none.
    void* MSTransform() const { return fTransform; }

private:
    void Open();
    void ReadTextProperties();
    void CloseProfile();
    void DropTransform();  // unlike FreeTransform, does not mark the profile applied

    std::vector<uint8_t> fRaw;
    void* fProfile = nullptr;   // the engine's profile handle
    uint64_t fOpenSerial = 0;   // changes with every opening, so a transform to a reopened profile is rebuilt
    bool fBuiltinSRGB = false;  // opened by Assign_sRGBProfile, without bytes
    bool fApplied = false;
    TIEColorSpace fInputFormat{}, fOutputFormat{};
    const TIEICC* fDestination = nullptr;
    uint64_t fDestinationSerial = 0;
    int32_t fIntent = 0, fFlags = 0;
    void* fTransform = nullptr;  // the engine's transform handle
    std::string fCopyright, fDescription, fInputColorSpace, fOutputColorSpace;
};

} // namespace imaging
