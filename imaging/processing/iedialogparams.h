#pragma once
// The values the processing preview dialogs used last, so that each dialog opens as it was left:
// kept by every processing component, saved and restored in a small binary form of their own, and
// readable and writable one by one as text by name.
//
// Stream form (little-endian; Int32, Double 8 bytes IEEE, Boolean 1 byte, TRGB 3 bytes blue,
// green, red), in this order: version (written as 10002); DialogWidth, DialogHeight,
// Resize_Percent (version 10001 on); Shadow_Radius, Shadow_Offset (10002 on); the contrast, HSV,
// HSL and RGB integers; the user filter (nine values row by row, then the divisor); the four
// equalisation colours; EQUALIZATION_EqualizeButton (10000 on); the bump-map, lens, wave, morph,
// rotation, gamma, sharpen and FFT fields; the size N of FFT_Selection and its N bytes. A first
// Int32 below 10000 is no version: such a record is read again from its start in the oldest layout.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/container/iebase.h"
#include "imaging/processing/iefilterpresets.h"

namespace platform {
class TStream;
}

namespace imaging {

class TIPDialogParams {
public:
    static constexpr int32_t kStreamVersion = 10002;

    TIPDialogParams() { SetDefaultParams(); }

    // Every field to its default (DialogWidth and DialogHeight -1: no size stored).
    void SetDefaultParams();

    // At the stream's position. Loading raises the stream's read error (EReadError) when the data
    // end before a field; the fields read until then keep their new values. The selection takes at
    // most what the stream still holds, whatever size the record claims.
    void SaveToStream(platform::TStream& Stream) const;
    void LoadFromStream(platform::TStream& Stream);
    void SaveToFile(const std::string& FileName) const;
    void LoadFromFile(const std::string& FileName);

    // By name, any letter case, control characters ignored (in Value too). Integers as decimal
    // text, Booleans "1"/"0" (set from "1", "TRUE", "T"), colours "r,g,b", doubles with "." (set
    // from "." or ","). Text that does not read gives the name's fallback value. An unknown name:
    // "INVALID PROPERTY", and setting it changes nothing. "USERFILTER_VALUES" takes the row and
    // column as two following digits (0 when missing); a digit above 2 is an unknown name.
    std::string GetProperty(std::string_view Prop) const;
    void SetProperty(std::string_view Prop, std::string_view Value);

    // The Fourier selection's bounds; setting one empties FFT_Selection.
    int32_t FFT_Left() const { return fFFT_Left; }
    int32_t FFT_Top() const { return fFFT_Top; }
    int32_t FFT_Right() const { return fFFT_Right; }
    int32_t FFT_Bottom() const { return fFFT_Bottom; }
    void SetFFT_Left(int32_t Value) { SetFFTBound(fFFT_Left, Value); }
    void SetFFT_Top(int32_t Value) { SetFFTBound(fFFT_Top, Value); }
    void SetFFT_Right(int32_t Value) { SetFFTBound(fFFT_Right, Value); }
    void SetFFT_Bottom(int32_t Value) { SetFFTBound(fFFT_Bottom, Value); }

    int32_t DialogWidth = -1, DialogHeight = -1;
    int32_t CONTRAST_Contrast = 0, CONTRAST_Brightness = 0;
    int32_t HSV_H = 0, HSV_S = 0, HSV_V = 0;
    int32_t HSL_H = 0, HSL_S = 0, HSL_L = 0;
    int32_t RGB_R = 0, RGB_G = 0, RGB_B = 0;
    TGraphFilter USERFILTER_Values;
    TRGB EQUALIZATION_ThresholdDown, EQUALIZATION_ThresholdUp, EQUALIZATION_EqDown, EQUALIZATION_EqUp;
    bool EQUALIZATION_EqualizeButton = false;
    int32_t BUMPMAP_Left = 0, BUMPMAP_Top = 0, BUMPMAP_Width = 0, BUMPMAP_Height = 0;
    TRGB BUMPMAP_Col;
    int32_t BUMPMAP_Src = 0;
    bool BUMPMAP_Auto = false;
    int32_t LENS_Left = 0, LENS_Top = 0, LENS_Width = 0, LENS_Height = 0;
    double LENS_Ref = 0;
    bool LENS_Auto = false;
    int32_t WAVE_Amplitude = 0, WAVE_WaveLength = 0, WAVE_Phase = 0;
    bool WAVE_Reflect = false;
    int32_t MORPH_Filter = 0, MORPH_WinSize = 0;
    double ROTATE_Angle = 0;
    double GAMMACORRECTION_Value = 0;
    int32_t SHARPEN_Sharpen = 0, SHARPEN_Size = 0;
    bool FFT_GrayScale = false;
    // The Fourier dialog's selection, as that dialog writes it.
    std::vector<uint8_t> FFT_Selection;
    int32_t Resize_Percent = 0;
    int32_t Shadow_Radius = 0, Shadow_Offset = 0;

    friend bool operator==(const TIPDialogParams&, const TIPDialogParams&) = default;

private:
    // Both directions of the stream form in one walk (iedialogparams.cpp).
    void Walk(class TDialogParamsArchive& A);
    // The selection was made within the old bounds: it goes with them.
    void SetFFTBound(int32_t& Bound, int32_t Value) {
        Bound = Value;
        FFT_Selection.clear();
    }

    int32_t fFFT_Left = -1, fFFT_Top = -1, fFFT_Right = -1, fFFT_Bottom = -1;
};

} // namespace imaging
