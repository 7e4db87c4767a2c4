// Named access to the dialog parameters: one table gives each name its field, its kind and the
// value that text which does not read falls back to.
#include <array>
#include <optional>

#include "imaging/container/iestrutils.h"
#include "imaging/processing/iedialogparams.h"
#include "platform/rtl/numformat.h"

namespace imaging {

namespace {

using P = TIPDialogParams;

// Exactly one of the accessors is set.
struct TNamedField {
    // Must be written in upper case, since FindField compares it exactly with the upper-cased
    // request.
    const char* name;
    // The accessors return the field's address, so one table entry serves both GetProperty and
    // SetProperty.
    int32_t* (*integer)(P&) = nullptr;
    bool* (*boolean)(P&) = nullptr;
    TRGB* (*color)(P&) = nullptr;
    double* (*real)(P&) = nullptr;
    // Writing through a plain address would skip SetFFTBound, and FFT_Selection would outlive the
    // bounds it was made in.
    void (*fftBound)(P&, int32_t) = nullptr;  // the FFT bounds are set through their setters
    // Set together with fftBound; GetProperty calls it when the four address accessors are null.
    int32_t (*fftBoundValue)(const P&) = nullptr;
    // A double so that it can hold both integer fallbacks such as -1 and real ones such as 1.7.
    // Boolean and colour entries do not use it.
    double fallback = 0;
};

// The initialisers are positional: a member added to or moved within TNamedField shifts the
// nullptr slots in these macros. The lambdas capture nothing, which lets them convert to plain
// function pointers.
#define IE_INT(NAME, FIELD, FALLBACK) TNamedField{NAME, [](P& p) { return &p.FIELD; }, nullptr, nullptr, nullptr, nullptr, nullptr, FALLBACK}
#define IE_BOOL(NAME, FIELD) TNamedField{NAME, nullptr, [](P& p) { return &p.FIELD; }}
#define IE_RGB(NAME, FIELD) TNamedField{NAME, nullptr, nullptr, [](P& p) { return &p.FIELD; }}
#define IE_REAL(NAME, FIELD, FALLBACK) TNamedField{NAME, nullptr, nullptr, nullptr, [](P& p) { return &p.FIELD; }, nullptr, nullptr, FALLBACK}
#define IE_FFT(NAME, SETTER, GETTER)                                                                          \
    TNamedField{NAME, nullptr, nullptr, nullptr, nullptr, [](P& p, int32_t v) { p.SETTER(v); },              \
                [](const P& p) { return p.GETTER(); }, 0}

// The fallback is separate from the default set by SetDefaultParams: RESIZE_PERCENT starts at 50
// but unreadable text sets it to 100. The nine user filter values have no entry and are resolved
// by UserFilterValue. A field added to the record can be reached by name once it has a line here.
const auto kFields = std::to_array<TNamedField>({
    IE_INT("DIALOGWIDTH", DialogWidth, -1),
    IE_INT("DIALOGHEIGHT", DialogHeight, -1),
    IE_INT("CONTRAST_CONTRAST", CONTRAST_Contrast, 0),
    IE_INT("CONTRAST_BRIGHTNESS", CONTRAST_Brightness, 0),
    IE_INT("HSV_H", HSV_H, 0),
    IE_INT("HSV_S", HSV_S, 0),
    IE_INT("HSV_V", HSV_V, 0),
    IE_INT("HSL_H", HSL_H, 0),
    IE_INT("HSL_S", HSL_S, 0),
    IE_INT("HSL_L", HSL_L, 0),
    IE_INT("RGB_R", RGB_R, 0),
    IE_INT("RGB_G", RGB_G, 0),
    IE_INT("RGB_B", RGB_B, 0),
    IE_INT("USERFILTER_DIVISOR", USERFILTER_Values.Divisor, 0),
    IE_RGB("EQUALIZATION_THRESHOLDDOWN", EQUALIZATION_ThresholdDown),
    IE_RGB("EQUALIZATION_THRESHOLDUP", EQUALIZATION_ThresholdUp),
    IE_RGB("EQUALIZATION_EQDOWN", EQUALIZATION_EqDown),
    IE_RGB("EQUALIZATION_EQUP", EQUALIZATION_EqUp),
    IE_BOOL("EQUALIZATION_EQUALIZEBUTTON", EQUALIZATION_EqualizeButton),
    IE_INT("BUMPMAP_LEFT", BUMPMAP_Left, 0),
    IE_INT("BUMPMAP_TOP", BUMPMAP_Top, 0),
    IE_INT("BUMPMAP_WIDTH", BUMPMAP_Width, 0),
    IE_INT("BUMPMAP_HEIGHT", BUMPMAP_Height, 0),
    IE_INT("BUMPMAP_SRC", BUMPMAP_Src, 0),
    IE_RGB("BUMPMAP_COL", BUMPMAP_Col),
    IE_BOOL("BUMPMAP_AUTO", BUMPMAP_Auto),
    IE_INT("LENS_LEFT", LENS_Left, 0),
    IE_INT("LENS_TOP", LENS_Top, 0),
    IE_INT("LENS_WIDTH", LENS_Width, 0),
    IE_INT("LENS_HEIGHT", LENS_Height, 0),
    IE_REAL("LENS_REF", LENS_Ref, 1.7),
    IE_BOOL("LENS_AUTO", LENS_Auto),
    IE_INT("WAVE_AMPLITUDE", WAVE_Amplitude, 0),
    IE_INT("WAVE_WAVELENGTH", WAVE_WaveLength, 0),
    IE_INT("WAVE_PHASE", WAVE_Phase, 0),
    IE_BOOL("WAVE_REFLECT", WAVE_Reflect),
    IE_INT("MORPH_FILTER", MORPH_Filter, 0),
    IE_INT("MORPH_WINSIZE", MORPH_WinSize, 0),
    IE_REAL("ROTATE_ANGLE", ROTATE_Angle, 0),
    IE_REAL("GAMMACORRECTION_VALUE", GAMMACORRECTION_Value, 0),
    IE_INT("SHARPEN_SHARPEN", SHARPEN_Sharpen, 0),
    IE_INT("SHARPEN_SIZE", SHARPEN_Size, 0),
    IE_FFT("FFT_LEFT", SetFFT_Left, FFT_Left),
    IE_FFT("FFT_TOP", SetFFT_Top, FFT_Top),
    IE_FFT("FFT_RIGHT", SetFFT_Right, FFT_Right),
    IE_FFT("FFT_BOTTOM", SetFFT_Bottom, FFT_Bottom),
    IE_BOOL("FFT_GRAYSCALE", FFT_GrayScale),
    IE_INT("RESIZE_PERCENT", Resize_Percent, 100),
    IE_INT("SHADOW_RADIUS", Shadow_Radius, 3),
    IE_INT("SHADOW_OFFSET", Shadow_Offset, 3),
});

#undef IE_INT
#undef IE_BOOL
#undef IE_RGB
#undef IE_REAL
#undef IE_FFT

constexpr std::string_view kUserFilterValues = "USERFILTER_VALUES";
constexpr const char* kInvalidProperty = "INVALID PROPERTY";

// Used for reading and writing alike, so both accept the same spellings of a name.
std::string NormalName(std::string_view Prop) { return IEUpperCaseA(IERemoveControlChars(Prop)); }

// A linear search for the whole name; the returned pointer stays valid because the table is
// constant and static.
const TNamedField* FindField(const std::string& name) {
    for (const TNamedField& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// The user filter's value named "USERFILTER_VALUES" + row digit + column digit (a missing or
// non-digit character counts as 0); nullptr for another name or an index beyond the 3 x 3 array.
int32_t* UserFilterValue(P& p, const std::string& name) {
    // Tests just the prefix, so characters after the two digits are ignored. A name shorter than
    // the prefix compares unequal.
    if (name.compare(0, kUserFilterValues.size(), kUserFilterValues) != 0) return nullptr;
    const auto digit = [&](size_t at) {
        return at < name.size() && name[at] >= '0' && name[at] <= '9' ? name[at] - '0' : 0;
    };
    // "USERFILTER_VALUES12" gives row 1, column 2; "USERFILTER_VALUES2" gives row 2, column 0;
    // "USERFILTER_VALUES3" gives nullptr.
    const int i = digit(kUserFilterValues.size()), j = digit(kUserFilterValues.size() + 1);
    if (i > 2 || j > 2) return nullptr;
    return &p.USERFILTER_Values.Values[i][j];
}

} // namespace

std::string TIPDialogParams::GetProperty(std::string_view Prop) const {
    const std::string name = NormalName(Prop);
    // Reading never changes the record: the accessors only hand out addresses.
    auto& self = const_cast<TIPDialogParams&>(*this);
    const TNamedField* f = FindField(name);
    // The filter values are tried after the table has no match, and a name that fails both is
    // unknown.
    if (f == nullptr) {
        if (const int32_t* v = UserFilterValue(self, name)) return IEIntToStrA(*v);
        return kInvalidProperty;
    }
    if (f->integer) return IEIntToStrA(*f->integer(self));
    if (f->boolean) return IEBoolToStr(*f->boolean(self));
    if (f->color) return IERGBToStr(*f->color(self));
    if (f->real) return IEFloatToStrA(*f->real(self));
    // Reached when none of the four address accessors is set, so the entry must be an FFT bound
    // with its getter.
    return IEIntToStrA(f->fftBoundValue(*this));
}

void TIPDialogParams::SetProperty(std::string_view Prop, std::string_view Value) {
    const std::string name = NormalName(Prop);
    const std::string value = IERemoveControlChars(Value);
    const TNamedField* f = FindField(name);
    if (f == nullptr) {
        // Unreadable text sets a filter value to 0; an unknown name falls through without any
        // change.
        if (int32_t* v = UserFilterValue(*this, name)) *v = platform::StrToIntDef(value, 0);
        return;
    }
    // Converted for the integer and FFT branches. The real branch takes the double itself, or
    // LENS_REF would fall back to 1 instead of 1.7.
    const auto fallback = int32_t(f->fallback);
    // Exactly one branch runs per entry. The last goes through the setter, so naming an FFT bound
    // empties FFT_Selection even when the number stays the same.
    if (f->integer)
        *f->integer(*this) = platform::StrToIntDef(value, fallback);
    else if (f->boolean)
        *f->boolean(*this) = IEStrToBool(value);
    else if (f->color)
        *f->color(*this) = IEStrToRGB(value);
    else if (f->real)
        *f->real(*this) = double(IEStrToFloatDefA(value, f->fallback));
    else
        f->fftBound(*this, platform::StrToIntDef(value, fallback));
}

} // namespace imaging
