// The stream form is one walk over the fields for both directions, so the layout and the versions
// that brought each field in are written down once.
#include "imaging/processing/iedialogparams.h"

#include <algorithm>
#include <cstring>

#include "imaging/container/iebits.h"
#include "imaging/container/iestrutils.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

namespace imaging {

namespace {

constexpr int32_t kFirstVersion = 10000;  // a first word below this is the oldest layout's first field
constexpr int32_t kSizeVersion = 10001;
constexpr int32_t kShadowVersion = 10002;

} // namespace

class TDialogParamsArchive {
public:
    TDialogParamsArchive(platform::TStream& S, bool Reading) : fS(S), Reading(Reading) {}
    platform::TStream& fS;
    const bool Reading;
    int32_t Version = TIPDialogParams::kStreamVersion;

    bool Has(int32_t Since) const { return Version >= Since; }
    void Raw(void* P, int64_t N) {
        if (Reading)
            fS.ReadBuffer(P, N);
        else
            fS.WriteBuffer(P, N);
    }
    void Int(int32_t& V) {
        uint8_t b[4];
        if (!Reading) IEPutDWord(b, uint32_t(V), true);
        Raw(b, 4);
        if (Reading) V = int32_t(IEGetDWord(b, true));
    }
    void Bool(bool& V) {
        uint8_t b = V ? 1 : 0;
        Raw(&b, 1);
        if (Reading) V = b != 0;
    }
    void Dbl(double& V) {
        static_assert(sizeof(double) == 8);
        Raw(&V, 8);  // little-endian hosts only, as the rest of the library
    }
    void RGB(TRGB& V) {
        static_assert(sizeof(TRGB) == 3);
        Raw(&V, 3);
    }
    int64_t Left() { return fS.GetSize() - fS.GetPosition(); }
};

void TIPDialogParams::SetDefaultParams() {
    SetFFT_Left(-1);
    SetFFT_Top(-1);
    SetFFT_Right(-1);
    SetFFT_Bottom(-1);
    DialogWidth = DialogHeight = -1;
    CONTRAST_Contrast = CONTRAST_Brightness = 0;
    HSV_H = HSV_S = HSV_V = 0;
    HSL_H = HSL_S = HSL_L = 0;
    RGB_R = RGB_G = RGB_B = 0;
    USERFILTER_Values = TGraphFilter{};
    USERFILTER_Values.Values[1][1] = 1;
    EQUALIZATION_ThresholdDown = TRGB{0, 0, 0};
    EQUALIZATION_ThresholdUp = TRGB{255, 255, 255};
    EQUALIZATION_EqDown = TRGB{0, 0, 0};
    EQUALIZATION_EqUp = TRGB{255, 255, 255};
    EQUALIZATION_EqualizeButton = false;
    BUMPMAP_Left = BUMPMAP_Top = 0;
    BUMPMAP_Width = BUMPMAP_Height = 150;
    BUMPMAP_Col = TRGB{255, 255, 255};
    BUMPMAP_Src = 0;
    BUMPMAP_Auto = true;
    LENS_Left = LENS_Top = 0;
    LENS_Width = LENS_Height = 150;
    LENS_Ref = 1.7;
    LENS_Auto = true;
    WAVE_Amplitude = 10;
    WAVE_WaveLength = 10;
    WAVE_Phase = 0;
    WAVE_Reflect = false;
    MORPH_Filter = 0;
    MORPH_WinSize = 1;
    ROTATE_Angle = 0;
    GAMMACORRECTION_Value = 1;
    SHARPEN_Sharpen = 1;
    SHARPEN_Size = 4;
    FFT_GrayScale = true;
    Resize_Percent = 50;
    Shadow_Radius = Shadow_Offset = 3;
    FFT_Selection.clear();
}

// ---- Stream form ------------------------------------------------------------------------------------

void TIPDialogParams::Walk(TDialogParamsArchive& A) {
    if (A.Has(kSizeVersion)) {
        A.Int(DialogWidth);
        A.Int(DialogHeight);
        A.Int(Resize_Percent);
    }
    if (A.Has(kShadowVersion)) {
        A.Int(Shadow_Radius);
        A.Int(Shadow_Offset);
    }
    for (int32_t* v : {&CONTRAST_Contrast, &CONTRAST_Brightness, &HSV_H, &HSV_S, &HSV_V, &HSL_H, &HSL_S, &HSL_L, &RGB_R,
                       &RGB_G, &RGB_B})
        A.Int(*v);
    for (auto& row : USERFILTER_Values.Values)
        for (int32_t& v : row) A.Int(v);
    A.Int(USERFILTER_Values.Divisor);
    for (TRGB* c : {&EQUALIZATION_ThresholdDown, &EQUALIZATION_ThresholdUp, &EQUALIZATION_EqDown, &EQUALIZATION_EqUp})
        A.RGB(*c);
    if (A.Has(kFirstVersion)) A.Bool(EQUALIZATION_EqualizeButton);
    for (int32_t* v : {&BUMPMAP_Left, &BUMPMAP_Top, &BUMPMAP_Width, &BUMPMAP_Height}) A.Int(*v);
    A.RGB(BUMPMAP_Col);
    A.Int(BUMPMAP_Src);
    A.Bool(BUMPMAP_Auto);
    for (int32_t* v : {&LENS_Left, &LENS_Top, &LENS_Width, &LENS_Height}) A.Int(*v);
    A.Dbl(LENS_Ref);
    A.Bool(LENS_Auto);
    for (int32_t* v : {&WAVE_Amplitude, &WAVE_WaveLength, &WAVE_Phase}) A.Int(*v);
    A.Bool(WAVE_Reflect);
    A.Int(MORPH_Filter);
    A.Int(MORPH_WinSize);
    A.Dbl(ROTATE_Angle);
    A.Dbl(GAMMACORRECTION_Value);
    A.Int(SHARPEN_Sharpen);
    A.Int(SHARPEN_Size);
    // The bounds go to the fields: the selection that follows belongs to them.
    for (int32_t* v : {&fFFT_Left, &fFFT_Top, &fFFT_Right, &fFFT_Bottom}) A.Int(*v);
    A.Bool(FFT_GrayScale);

    if (!A.Reading) {
        int32_t n = int32_t(FFT_Selection.size());
        A.Int(n);
        A.Raw(FFT_Selection.data(), n);
        return;
    }
    // A record may end before the selection. Its size comes from the file: never more than the
    // stream still holds is asked for.
    FFT_Selection.clear();
    if (A.Left() < 4) return;
    int32_t n = 0;
    A.Int(n);
    const int64_t take = std::min<int64_t>(n, A.Left());
    if (take <= 0) return;
    FFT_Selection.resize(size_t(take));
    A.Raw(FFT_Selection.data(), take);
}

void TIPDialogParams::SaveToStream(platform::TStream& Stream) const {
    TDialogParamsArchive archive(Stream, false);
    int32_t version = kStreamVersion;
    archive.Int(version);
    // Writing leaves every field as it is.
    const_cast<TIPDialogParams*>(this)->Walk(archive);
}

void TIPDialogParams::LoadFromStream(platform::TStream& Stream) {
    TDialogParamsArchive archive(Stream, true);
    const int64_t start = Stream.GetPosition();
    archive.Int(archive.Version);
    if (archive.Version < kFirstVersion) {
        // No version word: the record starts with its first field, here (not at the stream's start,
        // which is another record's when this one is stored inside a larger stream).
        Stream.SetPosition(start);
    }
    Walk(archive);
}

void TIPDialogParams::SaveToFile(const std::string& FileName) const {
    platform::TFileStream file(FileName, platform::TFileMode::fmCreate);
    SaveToStream(file);
}

void TIPDialogParams::LoadFromFile(const std::string& FileName) {
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    LoadFromStream(file);
}

} // namespace imaging
