#pragma once
// TIEBitmap: the image container of the whole system. Every codec fills one, every processing
// operation works on one, the thumbnails and the viewer hold their pictures in one.
//
// An image keeps its size, pixel format, palette, a separate 8-bit alpha channel (itself a
// TIEBitmap) and display values, and decides where its rows live:
//   - one memory block, rows from the block's end backwards (like a device-independent bitmap),
//     starting on a 64-byte boundary;
//   - row fragments, top-down, when one block cannot be had (settings' AutoFragmentBitmap);
//   - a temporary file without a name (TIEFileBuffer) for images above MinFileSize bytes, or when
//     memory is exhausted (settings' AutoLocateOnDisk); only the row returned last by GetScanLine
//     is valid, GetRow keeps several rows until FreeRow;
//   - a system bitmap (platform::TBitmap, location ieTBitmap).
// A "virtual" image has no storage: its rows come from a pixel callback or a provider.
//
// Row numbering: with origin ieboBOTTOMLEFT row 0 is the top row of the picture in every storage;
// with ieboTOPLEFT the rows are numbered the other way round.
//
// Storage shortage is reported by Allocate returning false (the image is then 0 x 0), never by an
// exception. Byte sizes are 64-bit throughout. One object is used by one thread at a time.
//
// The members are implemented in files by group: storage and rows (iebitmap.cpp), size and format
// (iebitmap_geometry.cpp), copies, alpha channel, regions and files (iebitmap_copy.cpp), pixel
// access, palette and filling (iebitmap_pixels.cpp), the raw byte block (iebitmap_raw.cpp), tests
// over all pixels, display values and alpha merging (iebitmap_values.cpp), drawing into other images
// (iebitmap_render.cpp) and on canvases (iebitmap_canvas.cpp).
#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"
#include "imaging/io/ieicc.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/rotate.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TBitmap;
class TStream;
} // namespace platform

namespace imaging {

class TIEDibbitmap;
class TIEFileBuffer;
class TIEMask;
class TIOParamsVals;

using TColor = platform::TColor;

class TIEBitmap : public TIEBaseBitmap {
public:
    // ---- Construction -------------------------------------------------------------------------
    TIEBitmap();  // empty: ienull, location ieFile, origin ieboBOTTOMLEFT
    TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
    // A copy of image (Assign).
    explicit TIEBitmap(TIEBitmap* image);
    // A copy of the inclusive rectangle (Left, Top)-(Right, Bottom) of image, alpha included.
    TIEBitmap(TIEBitmap* image, const TRect& Rect);
    // A copy of the inclusive rectangle of a system bitmap.
    TIEBitmap(platform::TBitmap* image, const TRect& Rect);
    // Loaded through the input/output component (see Read).
    TIEBitmap(const std::string& FileName, TIOParamsVals* IOParams);
    TIEBitmap(const void* Buffer, int32_t BufferSize, int32_t Format);
    // An alpha channel: ie8g filled with 255, IsAlpha set; ieTBitmap is taken as ieMemory.
    static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation);
    // Writes a region-of-interest copy back into the bitmap it came from, then frees everything.
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    // ---- TIEBaseBitmap --------------------------------------------------------------------------
    uint8_t* GetScanLine(int32_t Row) override;
    int32_t GetBitCount() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    // Keep the top-left corner; new columns or rows have undefined content (see Resize).
    void SetWidth(int32_t Value) override;
    void SetHeight(int32_t Value) override;
    TIEPixelFormat GetPixelFormat() override;
    // The low 32 bits of the row length (RowLen64 gives all of it).
    int32_t GetRowLen() override;
    TRGB* GetPaletteBuffer() override;
    TRGB GetPalette(int32_t index) override;
    void SetPalette(int32_t index, TRGB Value) override;
    int32_t GetPaletteLength() override;
    // False (and a 0 x 0 image) when no storage can be had; the same size and format again keep the
    // pixels unless a full reallocation is pending (after Assign, SwitchTo, a location or alignment
    // change).
    bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
    // A TIEBitmap source is copied with its alpha channel, palette, display values and origin.
    void Assign(TIEBaseBitmap* Source) override;
    // Pixels, palette and colour profile only; nothing for an empty source.
    void AssignImage(TIEBaseBitmap* Source) override;
    void CopyPaletteTo(TIEBaseBitmap* Dest) override;

    // ---- Storage and rows -----------------------------------------------------------------------
    // Rows that stay mapped together until FreeRow (file-held images); elsewhere as GetScanLine.
    uint8_t* GetRow(int32_t Row);
    void FreeRow(int32_t Row);
    // Width pixels of row Row from column Col on.
    uint8_t* GetSegment(int32_t Row, int32_t Col, int32_t Width);
    // Releases the storage; the pixel format and the location are kept.
    void FreeImage(bool freeAlpha);
    bool IsEmpty();
    // Wraps a system bitmap or a block of the caller's; neither is ever freed by this object.
    void EncapsulateTBitmap(platform::TBitmap* obj, bool DoFreeImage);
    void EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                           bool DoFreeImage, TIEBitmapOrigin Origin);
    // Takes size and format from the held system bitmap (run by the getters for ieTBitmap).
    void UpdateFromTBitmap();
    // Moves the pixels into a system bitmap and returns it.
    platform::TBitmap* GetVclBitmap();
    // Hands the whole image over to Target without copying pixels; this object becomes empty.
    void SwitchTo(TIEBitmap* Target);
    int64_t RowLen64();

    // ---- Geometry --------------------------------------------------------------------------------
    // Changes the canvas size keeping the old content where the alignments put it; new areas get
    // BackgroundValue (AlphaValue in the alpha channel).
    void Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue, TIEHAlign HorizAlign,
                TIEVAlign VertAlign);
    // Copies the inclusive rectangle (x1, y1)-(x2, y2) to (DstX, DstY); with FillSource the source
    // area is filled with BackgroundValue first. The alpha channel is not moved.
    void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY, double BackgroundValue,
                    bool FillSource);
    // Unscaled copy of a rectangle into Dest at (DstX, DstY), clipped to both images: equal formats,
    // ie1g into ie1g or ie24RGB; other pairs copy nothing.
    void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                    int32_t RectHeight);
    // Flipping, rotation and resampling run the processing routines.
    void Flip(TFlipDir Dir);
    void Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor);
    void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor);
    // Counter-clockwise by Angle degrees, the alpha channel alike (new alpha 0). Whole quarter turns
    // move pixels exactly; otherwise ierNone and formats other than ie24RGB and ie1g take the
    // nearest pixel, ierFast three shears, ierBilinear and ierBicubic interpolate (1-bit images take
    // the nearest pixel in every smoothing mode).
    void RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor, TIEProgressEvent OnProgress,
                  void* Sender);
    void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);

    // ---- Pixel format (iebitmap_convert.cpp) ----------------------------------------------------
    // Converts the pixels (a virtual image only records the value).
    void SetPixelFormat(TIEPixelFormat Value);
    // Fills this image, already allocated in the target format at Source's size, with Source's
    // pixels converted; copies Source's alpha channel when it has one. Nothing happens for another
    // size or when this image is held in a system bitmap.
    // Source is changed when its format converts through 24-bit RGB (CMYK, Lab, 32-bit RGB to
    // anything but 24/32-bit RGB; 1-bit, grey, float and 48-bit to CMYK or Lab; 48-bit to a palette
    // or, by threshold, to 1 bit): it is converted to ie24RGB in place first and stays so.
    void CopyAndConvertFormat(TIEBitmap* Source);
    // Converts this image in place (what SetPixelFormat runs). When no storage can be had for the
    // new format the image becomes 0 x 0. An image held in a system bitmap keeps it for the formats
    // a system bitmap holds and moves to memory for the others.
    void ConvertToPixelFormat(TIEPixelFormat NewFormat);
    // True when the format is allowed (an empty set allows every format); with AutoConvert a
    // format that is not allowed is converted to the preferred allowed one.
    bool CheckFormat(TIEPixelFormatSet AllowedFormats, bool AutoConvert);

    // ---- Copies ------------------------------------------------------------------------------
    void Assign(platform::TBitmap* Source);
    // Rows of SrcRowLen bytes from the caller's buffer.
    void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight, TIEPixelFormat SrcPixelFormat,
                        TIEBitmapOrigin SrcOrigin, int32_t SrcRowLen);

    // ---- Exchange with system bitmaps, DIB-section bitmaps and masks (iebitmap_exchange.cpp) --------
    // Dest becomes a copy of the image: ie1g -> 1 bit (black, white), ie8p -> 8 bits with the
    // palette, ie8g/ie16g/ie32f -> 8 bits grey, ie24RGB -> 24 bits, ie32RGB -> 32 bits. CMYK, 48-bit
    // and Lab images raise platform::Exception (Dest is then 1 x 1); the image is never changed.
    void CopyToTBitmap(platform::TBitmap* Dest);
    // The image becomes a copy of Source (1 bit black and white -> ie1g, 1 bit with other colours
    // and 8 bits -> ie8p, 24 -> ie24RGB, 32 -> ie32RGB); Full is cleared. An image held in a system
    // bitmap copies Source into it (an 8-bit Source is first changed to 24 bits in place).
    void CopyFromTBitmap(platform::TBitmap* Source);
    // The image from a DIB-section bitmap (1 or 24 bits; other depths are not copied; nil: nothing).
    void CopyFromTDibBitmap(TIEDibbitmap* Source);
    // A rectangle of the image into the allocated Dest (1 or 24 bits).
    void CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                          int32_t sourceHeight);
    // Pastes Source at (x, y), clipped to the image: a 1-bit Source into an ie1g image, a 24-bit
    // Source into an ie24RGB image; any other pairing copies nothing.
    void MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y);
    // nil fills the image with 255; a 1-bit or 8-bit mask gives an ie1g or ie8g image of its rows
    // and its Full flag; other depths leave the image unchanged.
    void CopyFromTIEMask(TIEMask* Source);
    // An ie1g or ie8g image gives a 1-bit or 8-bit mask of its rows and Full flag; an ie24RGB image
    // an 8-bit mask of grey levels shifted right by 2 (0..63); other formats leave the mask unchanged.
    void CopyToTIEMask(TIEMask* Dest);
    // The image from a packed DIB of Size bytes, or from a header with its colour table (InfoSize
    // bytes) and separate pixel data; false (image unchanged) for a DIB that cannot be read.
    bool CopyFromDIB(const void* Source, int64_t Size);
    bool CopyFromDIB(const void* BitmapInfo, int64_t InfoSize, const void* Pixels, int64_t PixelsSize);
    // The whole image, or the rectangle [x1, x2) x [y1, y2), as a packed DIB at the default resolution.
    std::vector<uint8_t> CreateDIB();
    std::vector<uint8_t> CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // ---- Alpha channel ---------------------------------------------------------------------------
    // Created on first use (filled with 255) unless this bitmap is itself an alpha channel.
    TIEBitmap* GetAlphaChannel();
    // Takes Value as alpha channel (owned from then on).
    void SetAlphaChannel(std::unique_ptr<TIEBitmap> Value);
    // The alpha channel or nullptr, never creating one.
    TIEBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
    bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
    // Frees the alpha channel; with Merge an ie24RGB image is first blended over BackgroundColor.
    void RemoveAlphaChannel(bool Merge, TColor BackgroundColor = 0);
    bool IsAlpha() const { return fIsAlpha; }
    bool GetFull() const { return fFull; }
    void SetFull(bool Value) { fFull = Value; }

    // ---- Region of interest --------------------------------------------------------------------
    // A copy of the inclusive rectangle (corners in any order), converted to ROIPixelFormat unless
    // that is ienull. Destroying it writes its pixels (and alpha) back into this bitmap.
    std::unique_ptr<TIEBitmap> CreateROIBitmap(const TRect& Rect, TIEPixelFormat ROIPixelFormat);
    // A canvas that draws in this bitmap's coordinates into a 24-bit region copy of the inclusive
    // rectangle; destroying the canvas writes the region back (in this bitmap's pixel format).
    // nullptr when the region cannot be held by a system bitmap. This bitmap must outlive the canvas.
    std::unique_ptr<platform::TIECanvas> CreateROICanvas(const TRect& Rect, bool AntiAlias, bool UseGDIPlus);

    // ---- Files (through the input/output component) --------------------------------------------
    // Each call binds one component to this bitmap (iebitmapfiles.h; EIEException before the
    // library's start-up). IOParams, when given, is copied into the component first; loads copy the
    // component's parameters back into it. Reads find the format by the content (the name when the
    // content says nothing; Format 0 for a buffer, or a file type); a file Write by the name's
    // extension, without IOParams with the sample layout of the pixel format (ie8g is written as
    // grey). A save may convert this bitmap to a format the writer takes, as the component does.
    // The result is false for an unknown, refused or damaged image (the bitmap is then left as the
    // reader left it: untouched when nothing was recognised); file and stream errors propagate.
    bool Read(const std::string& FileName, TIOParamsVals* IOParams = nullptr);
    bool Read(platform::TStream& Stream, TIOParamsVals* IOParams = nullptr);
    bool Read(const void* Buffer, int32_t BufferSize, int32_t Format, TIOParamsVals* IOParams = nullptr);
    bool Write(const std::string& FileName, TIOParamsVals* IOParams = nullptr);
    bool Write(platform::TStream& Stream, int32_t FileType, TIOParamsVals* IOParams = nullptr);

    // ---- Pixel access (iebitmap_pixels.cpp) -------------------------------------------------------
    // x and y are not checked; the getters read through GetSegment, the setters write through
    // GetScanLine and clear Full for values below the format's maximum.
    bool GetPixels_ie1g(int32_t x, int32_t y);
    void SetPixels_ie1g(int32_t x, int32_t y, bool Value);
    uint8_t GetPixels_ie8(int32_t x, int32_t y);
    void SetPixels_ie8(int32_t x, int32_t y, uint8_t Value);
    uint16_t GetPixels_ie16g(int32_t x, int32_t y);
    void SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value);
    float GetPixels_ie32f(int32_t x, int32_t y);
    void SetPixels_ie32f(int32_t x, int32_t y, float Value);
    TCMYK GetPixels_ieCMYK(int32_t x, int32_t y);
    void SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value);
    TCIELab GetPixels_ieCIELab(int32_t x, int32_t y);
    void SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value);
    TRGB GetPixels_ie24RGB(int32_t x, int32_t y);
    void SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value);
    TRGBA GetPixels_ie32RGB(int32_t x, int32_t y);
    void SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value);
    TRGB48 GetPixels_ie48RGB(int32_t x, int32_t y);
    void SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value);
    TRGB* GetPPixels_ie24RGB(int32_t x, int32_t y);
    TRGBA* GetPPixels_ie32RGB(int32_t x, int32_t y);
    TRGB48* GetPPixels_ie48RGB(int32_t x, int32_t y);
    // Format-independent access in TRGB.
    TRGB GetPixels(int32_t x, int32_t y);
    void SetPixels(int32_t x, int32_t y, TRGB Value);
    // The alpha channel's value (this image's own pixel when it is an alpha channel).
    uint8_t GetAlpha(int32_t x, int32_t y);
    void SetAlpha(int32_t x, int32_t y, uint8_t Value);
    void Fill(double Value);
    // Inclusive rectangle, clipped to the image.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);
    // Moves the pixels between memory, temporary file and system bitmap.
    void SetLocation(TIELocation Value);
    // Flips the rows so that the picture stays the same in the new numbering.
    void SetOrigin(TIEBitmapOrigin Value);
    void SyncTBitmapPalette();
    void CopyPaletteFromTBitmap(platform::TBitmap* Bitmap, int32_t Count);

    // ---- Tests over all pixels, display values, alpha merging (iebitmap_values.cpp) ------------
    // The data bytes of every row are tested (the 8-bit row length, padding excluded), so the unused
    // low bits of a 1-bit row's last byte are not: a 9-pixel row of set bits is full.
    // Full := every pixel is at its maximum (255, or a set bit).
    void SyncFull();
    bool IsAllBlack();
    // ie8p: every palette entry has red = green = blue; ie24RGB, ie32RGB (fourth byte ignored),
    // ie48RGB: every pixel has equal channels; ieCMYK and ieCIELab: every pixel converts to a grey
    // colour (c = m = y, a = b = 0); ie1g, ie8g, ie16g, ie32f: true; ienull: true.
    bool IsGrayScale();
    // ie8g, ie16g, ie24RGB, ie32f: BlackValue and WhiteValue := the smallest and largest sample (an
    // image without pixels gets M and -M, M the format's maximum, 100000000 for ie32f). Other
    // formats keep their values.
    void AutoCalcBWValues();
    // Bakes the display range into the pixels (ie8g, ie16g, ie24RGB, ie32f), then sets BlackValue
    // and WhiteValue to 0. Nothing when the range is 0.
    void StretchValues();
    // Bakes Contrast into ie24RGB, ie32RGB and ie48RGB pixels, then Contrast := 0.
    void FixContrast();
    // Adds the channel offsets to ie24RGB, ie32RGB and ie48RGB pixels, then every offset := 0.
    void FixChannelOffset();
    // ie32RGB only (other formats: nothing). True: the fourth bytes go into the alpha channel (created
    // when missing); false: the alpha values go into the fourth bytes.
    void SynchronizeRGBA(bool RGBAtoAlpha);
    // Composites Bitmap with its alpha over this image, both ie24RGB (raises EIEException for other
    // formats); both alpha channels are created when missing. DstWidth/DstHeight -1 take Bitmap's
    // size; with Resample a different size resamples Bitmap first. Operation combines Bitmap's colour
    // with the destination's (ieblend.h) before the alpha composition.
    void MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX = 0, int32_t DstY = 0, int32_t DstWidth = -1,
                        int32_t DstHeight = -1, int32_t Transparency = 255,
                        TResampleFilter ResampleFilter = TResampleFilter::rfNone,
                        TIERenderOperation Operation = TIERenderOperation{}, bool Resample = false, int32_t SrcX = 0,
                        int32_t SrcY = 0, double Opacity = 1.0);
    // Copies the selection of SourceMask into Dest, allocated at the mask's box in this format and
    // filled with Background; without Background the box is copied first and Dest's alpha marks the
    // unselected pixels with 0. Nothing for an empty mask.
    void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background);
    void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask);
    // This image holds the box of DestMask: its selected pixels (and alpha) go into Dest.
    void CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask);
    // The digest (lower-case hexadecimal) of the rows from the last to the first, then of the
    // palette for ie8p. Algorithm: one of the identifiers of iehashstream.h.
    std::string GetHash(uint32_t Algorithm);

    // ---- Drawing into other images (iebitmap_render.cpp) ------------------------------------------
    // Draws the source rectangle (xSrc, ySrc, dxSrc x dySrc) scaled into the destination rectangle
    // (xDst, yDst, dxDst x dyDst) of ABitmap, which must be ie24RGB (EIEException otherwise), with
    // the alpha channel when EnableAlpha, the weight Trunc(Opacity x min(Transparency, alpha)) and
    // the blend operation. Filter other than rfNone resamples first. The tables are optional: a
    // non-empty vector is used as given (row pointers: one per destination row; XLUT/YLUT: source
    // column/row for each destination column/row from xDst/yDst on); an empty one is filled and
    // handed back when FreeTables is false. UpdRect limits the drawn destination pixels. Failures
    // are raised, not swallowed.
    void RenderToTIEBitmap(TIEBitmap* ABitmap, std::vector<uint8_t*>* ABitmapScanline, std::vector<int32_t>* XLUT,
                           std::vector<int32_t>* YLUT, const TRect* UpdRect, int32_t xDst, int32_t yDst,
                           int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                           bool EnableAlpha, bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                           bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
    // The same into a 24-bit system bitmap, wrapped for the call (not taken over).
    void RenderToTBitmap(platform::TBitmap* ABitmap, std::vector<uint8_t*>* ABitmapScanline,
                         std::vector<int32_t>* XLUT, std::vector<int32_t>* YLUT, const TRect* UpdRect, int32_t xDst,
                         int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                         int32_t dySrc, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
    void RenderToTBitmapEx(platform::TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                           int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                           TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity);
    void RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                             int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                             TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity);
    // The whole image 1:1 at (XDest, YDest).
    void DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest);
    // SrcRect 1:1 at (XDest, YDest); nothing for an empty rectangle.
    void DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest, const TIERectangle& SrcRect);
    // SrcRect scaled into DestRect through Filter; nothing for an empty rectangle.
    void DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                         TResampleFilter Filter);
    // Each destination alpha value of the rectangle becomes the larger of the two (alpha channels
    // created when missing; clipped as CopyRectTo).
    void MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                          int32_t RectHeight);

    // ---- Drawing on canvases (iebitmap_canvas.cpp) -----------------------------------------------
    // The canvas of the image's system bitmap. An image in memory or in a temporary file moves into
    // a system bitmap for good first (ie16g becomes ie8g). nullptr, with the image left as it is, when
    // no system bitmap can hold it: a virtual image, a format without a system depth (ie32f, CMYK,
    // 48-bit, Lab), an image larger than the physical memory.
    platform::TCanvas* Canvas();
    // An anti-aliased canvas over Canvas, made on first use and owned; nullptr when Canvas is.
    platform::TIECanvas* IECanvas();
    // The held system bitmap's canvas maps canvas coordinates onto this image's row numbers: flipped
    // for ieboTOPLEFT, as it is for ieboBOTTOMLEFT. Nothing without a system bitmap.
    void AdjustCanvasOrientation();
    // Blends the source rectangle, scaled into the destination rectangle, onto what Dest shows
    // (RenderToTIEBitmapEx on the area read back from the canvas). Failures of the drawing are not
    // passed on: they are written to the print log (ieprintlog.h).
    void RenderToCanvasWithAlpha(platform::TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                 int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                                 TResampleFilter Filter = TResampleFilter::rfNone,
                                 TIERenderOperation RenderOperation = TIERenderOperation{}, double Opacity = 1.0);
    // The whole image on DestCanvas in the destination rectangle, without blending (the printing
    // path): without a filter stretched to the nearest pixel, otherwise resampled first and sent in
    // horizontal strips of at most a quarter of MinFileSize and 40 MiB. A Gamma other than 0 and 1
    // corrects the colours (with a filter, only of pictures resampled to 24 bits: 24-bit ones, and
    // 1-bit ones under a filter other than the projections). Each step is written to the print log;
    // failures are logged, not passed on. Nothing for a size of 0 or below.
    void RenderToCanvas(platform::TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                        TResampleFilter Filter, double Gamma);
    // The whole image unscaled at (xDst, yDst), without gamma correction.
    void DrawToCanvas(platform::TCanvas* DestCanvas, int32_t xDst, int32_t yDst);
    // The source rectangle scaled into the destination rectangle of an ie24RGB Dest, overwriting
    // its pixels (no blending); Dest's alpha channel (created when missing) takes
    // Trunc(Opacity x min(Transparency, source alpha)), or Trunc(Transparency x Opacity) without a
    // source alpha. Without a filter (or at equal sizes) each pixel is the nearest one in 14-bit
    // fixed point; ie1g sources give black and white, other formats than ie1g and ie24RGB write
    // only the alpha. Source positions outside this image are clamped to it.
    void StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                       int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter, int32_t Transparency,
                       double Opacity);

    // ---- The raw byte block "TIEBITMAPRAW" (iebitmap_raw.cpp) ---------------------------------
    int64_t CalcRAWSize();
    // Into Buffer (CalcRAWSize bytes) when given, else into Stream at its position.
    void SaveRAWToBufferOrStream(void* Buffer, platform::TStream* Stream, bool StreamHasSize);
    // From Buffer (BufferSize bytes) when given, else from Stream; false for data that is not a
    // complete block, with the image unchanged.
    bool LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, platform::TStream* Stream);

    // ---- Properties ----------------------------------------------------------------------------
    int32_t GetChannelCount();
    uint8_t* Memory() const { return fMemory; }
    const std::vector<uint8_t*>& TBitmapScanlines() const { return fBitmapScanlines; }
    bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
    bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
    TIELocation GetLocation() const { return fLocation; }
    TIEBitmapOrigin GetOrigin() const { return fOrigin; }
    int64_t GetMinFileSize() const { return fMinFileSize; }
    void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
    TIEDitherMethod GetDefaultDitherMethod() const { return fDefaultDitherMethod; }
    void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }
    double GetBlackValue() const { return fBlackValue; }
    void SetBlackValue(double Value) { fBlackValue = Value; }
    double GetWhiteValue() const { return fWhiteValue; }
    void SetWhiteValue(double Value) { fWhiteValue = Value; }
    int32_t GetContrast() const { return fContrast; }
    void SetContrast(int32_t Value) { fContrast = Value; }
    // 0 outside 0..3.
    int32_t GetChannelOffset(int32_t idx) const;
    // Stores the value for idx 0..3; EnableChannelOffset then tells whether any offset is non-zero.
    void SetChannelOffset(int32_t idx, int32_t Value);
    bool GetEnableChannelOffset() const { return fEnableChannelOffset; }
    void SetEnableChannelOffset(bool Value) { fEnableChannelOffset = Value; }
    int32_t GetPaletteUsed() const { return fPaletteUsed; }
    void SetPaletteUsed(int32_t Value) { fPaletteUsed = Value; }
    int32_t GetBitAlignment() const { return fBitAlignment; }
    // Row alignment in bits (8, 16 or 32; any other value raises EIEException and changes
    // nothing); a memory-held image is re-laid out at once.
    void SetBitAlignment(int32_t Value);
    TIEMemoryAllocator GetMemoryAllocator() const { return fMemoryAllocator; }
    void SetMemoryAllocator(TIEMemoryAllocator Value) { fMemoryAllocator = Value; }
    void* GetUndoInfo() const { return fUndoInfo; }
    void SetUndoInfo(void* Value) { fUndoInfo = Value; }
    int32_t GetCanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
    // Prepares Canvas for drawing alpha values: the first use (value -1 so far) moves the image into
    // an 8-bit grey system bitmap; a Value other than -1 becomes the grey of the canvas's pen and
    // brush, so that what is drawn holds that alpha value.
    void SetCanvasCurrentAlpha(int32_t Value);
    int32_t FragmentsCount() const { return fFragmentsCount; }
    const TIERenderVirtualPixel& GetOnRenderVirtualPixel() const { return fOnRenderVirtualPixel; }
    void SetOnRenderVirtualPixel(TIERenderVirtualPixel Value) { fOnRenderVirtualPixel = std::move(Value); }
    TIEVirtualBitmapProvider* GetVirtualBitmapProvider() const { return fVirtualBitmapProvider.get(); }
    // Takes ownership.
    void SetVirtualBitmapProvider(std::unique_ptr<TIEVirtualBitmapProvider> Value) {
        fVirtualBitmapProvider = std::move(Value);
    }
    bool IsVirtual() const { return static_cast<bool>(fOnRenderVirtualPixel) || fVirtualBitmapProvider != nullptr; }
    TIEICC& ColorProfile() { return *fColorProfile; }
    TIEICC& RenderColorProfile() { return *fRenderColorProfile; }
    // The temporary-file store (always present).
    TIEFileBuffer& FileBuffer() { return *fmemmap; }

private:
    void InitDefaults();
    // The storage decision of Allocate, Assign and AssignImage on the recorded size and format.
    bool AllocateImage();
    bool AllocateMemoryBlock(int64_t Size);
    bool AllocateFragments();
    bool AllocateFile(int64_t Size);
    bool AllocateTBitmap(int64_t Size);
    void FreeMemoryBlock();
    void FreeFragments();
    void SetBitCountAndRowLen();
    void BuildBitmapScanlines();
    void RefreshFromTBitmap();
    void UnMapAll();
    void ReleaseWorkingMap();
    int32_t StorageRow(int32_t Row) const;
    uint8_t* FillVirtualRow(int32_t Row, int32_t Col, int32_t Width);
    void CopyPixelsFrom(TIEBitmap& Source);
    void ApplyTBitmapFormat();
    void SetDimension(bool Horizontal, int32_t Value);
    void ChangeSize(int32_t NewWidth, int32_t NewHeight);
    void WriteBackROI();
    void ConvertPixelsFrom(TIEBitmap& Source);
    void ConvertTBitmapPixels(TIEPixelFormat NewFormat);

    std::unique_ptr<TIEFileBuffer> fmemmap;
    void* fWorkingMap = nullptr;
    std::unique_ptr<TRGB[]> fRGBPalette;
    int32_t fRGBPaletteLen = 0;
    std::unique_ptr<TIEBitmap> fAlphaChannel;
    uint8_t* fMemory = nullptr;
    void* fRealMemory = nullptr;
    platform::TBitmap* fBitmap = nullptr;  // owned unless fEncapsulatedFromTBitmap
    std::vector<uint8_t*> fBitmapScanlines;
    std::vector<void*> fScanlinesToUnMapPtr;
    std::vector<int32_t> fScanlinesToUnMapRow;
    TIEBitmapOrigin fOrigin = TIEBitmapOrigin::ieboBOTTOMLEFT;
    int32_t fWidth = 0, fHeight = 0;
    int32_t fBitCount = 0;
    int32_t fChannelCount = 0;
    int64_t fRowLen = 0;
    TIEPixelFormat fPixelFormat = TIEPixelFormat::ienull;
    bool fIsAlpha = false;
    TIELocation fLocation = TIELocation::ieFile;
    bool fFull = false;
    bool fEncapsulatedFromTBitmap = false;
    bool fEncapsulatedFromMemory = false;
    int64_t fMinFileSize = 0;
    TIEDitherMethod fDefaultDitherMethod = TIEDitherMethod::ieThreshold;
    int32_t fPaletteUsed = 256;
    std::unique_ptr<TIEICC> fColorProfile;
    std::unique_ptr<TIEICC> fRenderColorProfile;
    double fBlackValue = 0, fWhiteValue = 0;
    std::array<int32_t, 4> fChannelOffset{};
    bool fEnableChannelOffset = false;
    int32_t fContrast = 0;
    int32_t fBitAlignment = 32;
    TIEMemoryAllocator fMemoryAllocator = TIEMemoryAllocator::iemaAuto;
    TIEMemoryAllocator fBlockAllocator = TIEMemoryAllocator::iemaAuto;  // the allocator fRealMemory came from
    bool fFullReallocate = true;
    void* fUndoInfo = nullptr;
    int32_t fCanvasCurrentAlpha = -1;
    int32_t fFragmentsCount = 0;
    int32_t fRowsPerFragment = 0;
    std::vector<void*> fFragments;
    TIERenderVirtualPixel fOnRenderVirtualPixel;
    std::unique_ptr<TIEVirtualBitmapProvider> fVirtualBitmapProvider;
    std::vector<uint8_t> fVirtualBitmapRowBuffer;
    // Over the canvas of fBitmap: freed whenever fBitmap goes or changes hands.
    std::unique_ptr<platform::TIECanvas> fIECanvas;
    TIEBitmap* fROIOriginalBitmap = nullptr;
    TRect fROIOriginalRect;
};

namespace detail {
// Test hook: single memory blocks of image storage larger than Limit bytes are refused as if memory
// were exhausted, so that the fall-backs can be exercised (-1, the default: no limit).
void SetImageMemoryLimit(int64_t Limit);
} // namespace detail

} // namespace imaging
