#pragma once
// The vocabulary of the image library: pixel records, pixel formats and their tables, the small
// enumerations of the image container, the progress and abort record every long operation and
// codec takes, the library's exception type and the abstract bitmap and pixel-supplier bases.
//
// Pixel records are plain bytes laid out exactly as in a row of pixels (no padding), so a row is an
// array of them; the static_asserts below keep it that way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/rtl/exception.h"

namespace platform {
class TStream;
}

namespace imaging {

// ---- Pixel records ------------------------------------------------------------------------------

struct TRGB {  // blue first, as in a Windows DIB
    uint8_t b = 0, g = 0, r = 0;
    friend constexpr bool operator==(const TRGB&, const TRGB&) = default;
};

struct TRGBA {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    friend constexpr bool operator==(const TRGBA&, const TRGBA&) = default;
};

struct TRGB48 {  // red first, unlike TRGB
    uint16_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const TRGB48&, const TRGB48&) = default;
};

struct TCMYK {  // stored inverted: 255 means no ink
    uint8_t c = 0, m = 0, y = 0, k = 0;
    friend constexpr bool operator==(const TCMYK&, const TCMYK&) = default;
};

struct TCIELab {
    uint8_t l = 0;  // lightness 0..100 scaled to 0..255
    int8_t a = 0, b = 0;
    friend constexpr bool operator==(const TCIELab&, const TCIELab&) = default;
};

static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

using PRGB = TRGB*;
using PRGBA = TRGBA*;
using PRGB48 = TRGB48*;
using PIERGBPalette = TRGB*;  // a palette: consecutive TRGB entries
using PRGBROW = TRGB*;        // a row of 24-bit pixels
using TIERGBPalette = std::vector<TRGB>;

using TIEArrayOfByte = std::vector<uint8_t>;
using TIEArrayOfDouble = std::vector<double>;
using TIEArrayOfDWord = std::vector<uint32_t>;

// ---- Geometry records shared by the library -----------------------------------------------------

struct TIEPoint {
    int32_t X = 0, Y = 0;
    friend constexpr bool operator==(const TIEPoint&, const TIEPoint&) = default;
};

struct TIE2DPoint {
    double X = 0, Y = 0;
    friend constexpr bool operator==(const TIE2DPoint&, const TIE2DPoint&) = default;
};

struct TIERectangle {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend constexpr bool operator==(const TIERectangle&, const TIERectangle&) = default;
};

struct TIEQuadCoords {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    friend constexpr bool operator==(const TIEQuadCoords&, const TIEQuadCoords&) = default;
};

// A device-independent bitmap header (little-endian fields as in the file format) followed by a
// 256-entry colour table of blue, green, red, reserved quads.
struct TBitmapInfoHeader256 {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
    std::array<TRGBA, 256> Palette{};
};
static_assert(sizeof(TBitmapInfoHeader256) == 40 + 256 * 4);

// ---- Sets of small enumerations -----------------------------------------------------------------

// A set of enumeration values kept as bits (bit n stands for value n), like a Pascal set.
template <typename Enum, typename Bits>
class TIEEnumSet {
public:
    constexpr TIEEnumSet() = default;
    constexpr TIEEnumSet(std::initializer_list<Enum> values) {
        for (Enum v : values) Include(v);
    }
    static constexpr TIEEnumSet FromBits(Bits bits) {
        TIEEnumSet s;
        s.fBits = bits;
        return s;
    }

    constexpr bool Contains(Enum v) const { return (fBits & Bit(v)) != 0; }
    constexpr void Include(Enum v) { fBits = static_cast<Bits>(fBits | Bit(v)); }
    constexpr void Exclude(Enum v) { fBits = static_cast<Bits>(fBits & ~Bit(v)); }
    constexpr bool Empty() const { return fBits == 0; }
    constexpr Bits ToBits() const { return fBits; }

    friend constexpr TIEEnumSet operator+(TIEEnumSet a, TIEEnumSet b) { return FromBits(static_cast<Bits>(a.fBits | b.fBits)); }
    friend constexpr TIEEnumSet operator-(TIEEnumSet a, TIEEnumSet b) { return FromBits(static_cast<Bits>(a.fBits & ~b.fBits)); }
    friend constexpr TIEEnumSet operator*(TIEEnumSet a, TIEEnumSet b) { return FromBits(static_cast<Bits>(a.fBits & b.fBits)); }
    friend constexpr bool operator==(TIEEnumSet, TIEEnumSet) = default;

private:
    static constexpr Bits Bit(Enum v) { return static_cast<Bits>(Bits{1} << static_cast<unsigned>(v)); }
    Bits fBits = 0;
};

// ---- Pixel formats --------------------------------------------------------------------------------

enum class TIEPixelFormat : uint8_t {
    ienull,    // no image
    ie1g,      // 1 bit: 8 pixels a byte, leftmost pixel in the most significant bit, a set bit is white
    ie8p,      // 8-bit index into the image's TRGB palette
    ie8g,      // 8-bit grey
    ie16g,     // 16-bit grey
    ie24RGB,   // TRGB
    ie32f,     // 32-bit floating-point grey
    ieCMYK,    // TCMYK
    ie48RGB,   // TRGB48
    ieCIELab,  // TCIELab
    ie32RGB,   // TRGBA
};
inline constexpr int IEPixelFormatCount = 11;

using TIEPixelFormatSet = TIEEnumSet<TIEPixelFormat, uint16_t>;

// Bits per pixel and channels per pixel of each format, indexed by the format's value.
inline constexpr std::array<int32_t, IEPixelFormatCount> IEBitsPerPixel = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr std::array<int32_t, IEPixelFormatCount> IEChannelsPerPixel = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

constexpr int32_t IEBitsPerPixelOf(TIEPixelFormat f) { return IEBitsPerPixel[static_cast<size_t>(f)]; }
constexpr int32_t IEChannelsPerPixelOf(TIEPixelFormat f) { return IEChannelsPerPixel[static_cast<size_t>(f)]; }

// For each format, seven formats to convert to in order of preference when an operation does not
// accept the current one (ienull entries are unused places).
using TIEPixelFormatPreference = std::array<TIEPixelFormat, 7>;
extern const std::array<TIEPixelFormatPreference, IEPixelFormatCount> IEPixelFormatConvertPreference;

// ---- Small enumerations of the image container --------------------------------------------------

enum class TIELocation : uint8_t { ieMemory, ieFile, ieTBitmap };

enum class TIEDataAccessItem : uint8_t { iedRead, iedWrite };
using TIEDataAccess = TIEEnumSet<TIEDataAccessItem, uint8_t>;

enum class TIEMemoryAllocator : uint8_t { iemaVCL, iemaSystem, iemaAuto };
enum class TIEBitmapOrigin : uint8_t { ieboBOTTOMLEFT, ieboTOPLEFT };
enum class TIEDitherMethod : uint8_t { ieOrdered, ieThreshold };
enum class TIEHAlign : uint8_t { iehLeft, iehCenter, iehRight };
enum class TIEVAlign : uint8_t { ievTop, ievCenter, ievBottom };
enum class TFlipDir : uint8_t { fdHorizontal, fdVertical };

enum class TIEColorSpace : uint8_t {
    iecmsRGB, iecmsBGR, iecmsCMYK, iecmsCMYK6, iecmsCIELab, iecmsGray8, iecmsRGB48, iecmsRGB48_SE, iecmsYCBCR,
};

enum class TIEUnits : uint8_t {
    ieuPIXELS, ieuINCHES, ieuKM, ieuMETERS, ieuCENTIMETERS, ieuMILLIMETERS, ieuMICRONS, ieuNANOMETERS,
    ieuFEET, ieuYARDS, ieuMILES,
};

enum class TIEBackgroundStyle : uint8_t {
    iebsSolid, iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross,
    iebsChessboard, iebsDiagonals, iebsCropped, iebsCropShadow, iebsGradient, iebsSoftShadow, iebsPhotoLike,
};

// The blend operations of rendering; the values are listed where rendering is defined.
enum class TIERenderOperation : uint8_t;

// ---- Progress and abort ---------------------------------------------------------------------------

// Callbacks may come from any thread (see the worker pool): a handler only stores or posts.
using TIEProgressEvent = std::function<void(void* Sender, int32_t per)>;
// Produces one pixel of a virtual image.
using TIERenderVirtualPixel = std::function<void(void* Sender, int32_t SrcX, int32_t SrcY, TRGB& outval)>;

// Passed by reference to every codec and long operation. The convention of a loop of N steps:
// per1 := 100 / (N + 0.5); after step n report Trunc(per1 * n) when fOnProgress is set; after each
// step test *Aborting and stop early when it is true. Codecs set *Aborting on bad or truncated data
// instead of raising.
struct TProgressRec {
    TIEProgressEvent fOnProgress;
    void* Sender = nullptr;
    int32_t val = 0;
    int32_t tot = 0;
    double per1 = 0;
    double per2 = 0;
    bool* Aborting = nullptr;  // the caller's flag

    bool IsAborting() const { return Aborting != nullptr && *Aborting; }
    void SetAborting() {
        if (Aborting != nullptr) *Aborting = true;
    }
    // Reports `per` to the handler when one is set.
    void Report(int32_t per) const {
        if (fOnProgress) fOnProgress(Sender, per);
    }
    // Step 1 and 2 of the convention: per1 for `steps` steps, and the report after step `done`.
    void BeginSteps(int64_t steps) { per1 = 100.0 / (static_cast<double>(steps) + 0.5); }
    void ReportStep(int64_t done) const;
};

// ---- Errors ---------------------------------------------------------------------------------------

// The image library's own errors (codecs report bad data through TProgressRec::Aborting instead).
class EIEException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// ---- Abstract bases ---------------------------------------------------------------------------------

class TIEBitmap;

// Base of the two bitmap classes of the library.
class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;

    virtual uint8_t* GetScanLine(int32_t Row) = 0;
    virtual int32_t GetBitCount() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetWidth(int32_t Value) = 0;
    virtual void SetHeight(int32_t Value) = 0;
    virtual TIEPixelFormat GetPixelFormat() = 0;
    virtual int32_t GetRowLen() = 0;
    virtual TRGB* GetPaletteBuffer() = 0;
    virtual TRGB GetPalette(int32_t index) = 0;
    virtual void SetPalette(int32_t index, TRGB Value) = 0;
    virtual int32_t GetPaletteLength() = 0;
    virtual bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) = 0;
    virtual void Assign(TIEBaseBitmap* Source) = 0;
    virtual void AssignImage(TIEBaseBitmap* Source) = 0;
    virtual void CopyPaletteTo(TIEBaseBitmap* Dest) = 0;

    TIEDataAccess GetAccess() const { return fAccess; }
    void SetAccess(TIEDataAccess Value) { fAccess = Value; }

protected:
    TIEDataAccess fAccess{TIEDataAccessItem::iedRead, TIEDataAccessItem::iedWrite};
};

// Supplies the pixels of a virtual TIEBitmap; the bitmap that accepts one owns it.
class TIEVirtualBitmapProvider {
public:
    virtual ~TIEVirtualBitmapProvider() = default;

    // Draws the destination rectangle (DestX1, DestY1)-(DestX2, DestY2), taking for each destination
    // column and row the source column and row from SrcCols and SrcRows.
    virtual void Render(TIEBitmap* Container, int32_t DestWidth, int32_t DestHeight, uint8_t** DestScanlines,
                        int32_t DestX1, int32_t DestY1, int32_t DestX2, int32_t DestY2, const int32_t* SrcCols,
                        const int32_t* SrcRows, int32_t Transparency, TIERenderOperation RenderOperation,
                        double Opacity) = 0;
    // Width pixels of row Row from column Col on, valid until the next call.
    virtual void* GetSegment(TIEBitmap* Container, int32_t Row, int32_t Col, int32_t Width) = 0;
};

// Base of the objects of the PDF writer (the family is in imaging/codecs/pdf/pdfobjects.h).
class TIEPDFObject {
public:
    virtual ~TIEPDFObject() = default;
    // Writes the object's text at the stream's position, which it first records in Position.
    virtual void Write(platform::TStream& Stream) = 0;

    int32_t Index = 0;      // the object number once added to a document; 0 for a direct object
    int64_t Position = 0;   // where it was last written
    bool DontFree = false;  // an array or dictionary holding it does not free it
};

// ---- Colour conversions -----------------------------------------------------------------------------

// sRGB with a D65 white point; components truncated toward zero and stored without clamping.
TCIELab IERGBToCIELab(TRGB rgb);
// The inverse; out-of-gamut results are clamped to 0..255.
TRGB IECIELabToRGB(TCIELab lab);

} // namespace imaging
