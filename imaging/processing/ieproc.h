#pragma once
// TRovodErProc: the component through which every image operation of the library is applied to
// one image. The image is its own, borrowed from the caller (a TIEBitmap or a system bitmap that
// it wraps), or taken from an image view or an image control (ieview.h).
//
// Every operation runs in one frame:
//   BeginImageProcessing (undo entry, pixel-format check or conversion, selection, work copy)
//   -> the work on the returned bitmap and rectangle -> EndImageProcessing (selection copy written
//   back through the mask, refresh) -> NotifyFinishWork.
// Read-only operations use BeginImageAnalysis / EndImageAnalysis instead (no undo entry).
//
// The members are implemented in files by group: attachment and frame (ieproc.cpp), undo and redo
// (ieproc_undo.cpp), resampling (ieproc_resample.cpp), colour adjustments (ieproc_color.cpp), blur
// and shadows (ieproc_blur.cpp), rotation, flip and canvas size (ieproc_rotate.cpp), neighbourhood
// filters (ieproc_filters.cpp), colour analysis and corrections (ieproc_colorfix.cpp), automatic
// enhancement (ieproc_enhance.cpp).
//
// One component is used by one thread at a time. The progress event may be called from the worker
// threads of an operation: a handler only stores or posts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"
#include "imaging/processing/iedialogparams.h"
#include "imaging/processing/iefft.h"
#include "imaging/processing/iegamma.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/iefilterpresets.h"
#include "imaging/processing/iehistogram.h"
#include "imaging/processing/iemorph.h"
#include "imaging/processing/iepreviews.h"
#include "imaging/processing/ieundo.h"
#include "imaging/processing/ieview.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/rotate.h"
#include "platform/graphics/color.h"
#include "platform/graphics/transitiontiming.h"

namespace platform {
class TBitmap;
class TTransitionEngine;
}

namespace imaging {

class TIEBitmap;
class TIEMask;

using TIENotifyEvent = std::function<void(void* Sender)>;
using TIESaveUndoEvent = std::function<void(void* Sender, TIEUndoSource Source)>;
// Lets the host restore an entry itself: setting bHandled skips the component's own restore.
using TIEOnUndoRedoEvent = std::function<void(void* Sender, bool bIsUndo, TIEUndoSource Source, TIEUndoEntry& UndoObj,
                                              int32_t iIndex, bool& bHandled)>;

// Options of the scrambling, field, threshold and comparison operations (their headers define them).
enum class TIEEncryptionAlgorithm : uint8_t;
enum class TIEDeinterlaceMode : uint8_t;
enum class TIEThreshMode : uint8_t;
enum class TIECmpMode : uint8_t;

class TRovodErProc : public TIEControlUser {
public:
    // ---- Construction and attachment -----------------------------------------------------------
    // With an Owner (a control that holds the component) AutoUndo starts true, else false. The
    // component starts with an own empty image.
    explicit TRovodErProc(void* Owner = nullptr);
    // Without owner, AutoUndo false, attached to Bitmap (borrowed).
    static std::unique_ptr<TRovodErProc> CreateFromBitmap(TIEBitmap* Bitmap);
    static std::unique_ptr<TRovodErProc> CreateFromBitmap(platform::TBitmap* Bitmap);
    virtual ~TRovodErProc();
    TRovodErProc(const TRovodErProc&) = delete;
    TRovodErProc& operator=(const TRovodErProc&) = delete;

    void* Owner() const { return fOwner; }

    // Borrows Value (never freed here). nullptr is ignored while a view or image control is
    // attached; otherwise it leaves the component without image.
    void SetAttachedIEBitmap(TIEBitmap* Value);
    TIEBitmap* GetAttachedIEBitmap() const { return fIEBitmap; }
    // The current image wraps the system bitmap's pixels.
    void SetAttachedBitmap(platform::TBitmap* Value);
    platform::TBitmap* GetAttachedBitmap() const { return fBitmap; }
    // Takes the view's image and follows it when the view replaces it. nullptr detaches: the
    // component then works on an own empty image.
    void SetAttachedRovodEr(TIEView* Value);
    TIEView* GetAttachedRovodEr() const { return fRovodErView; }
    // The current image wraps the control's system bitmap. nullptr detaches and frees the pixels.
    void SetAttachedTImage(TIEImageControl* Value);
    TIEImageControl* GetAttachedTImage() const { return fTImage; }
    // Called by an attached control that goes away; the component then works on an own empty image.
    void Notification(TIEControl* AComponent) override;

    bool GetAutoUndo() const { return fAutoUndo; }
    void SetAutoUndo(bool Value) { fAutoUndo = Value; }
    bool GetAutoConvertFormat() const { return fAutoConvertFormat; }
    void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
    // The attached view's background when a view is attached.
    platform::TColor GetBackground() const;
    void SetBackground(platform::TColor Value);
    // The attached view's resolution, else the library settings' default.
    int32_t GetDpiX() const;
    int32_t GetDpiY() const;
    static std::string RovodErVersion() { return "5.1.1"; }
    TIPDialogParams& IPDialogParams() { return fIPDialogParams; }

    TIEProgressEvent OnProgress;
    TIENotifyEvent OnFinishWork;
    TIESaveUndoEvent OnSaveUndo;
    TIEOnUndoRedoEvent OnUndoRedoEvent;
    // The item of a multi-image view the current image belongs to; stored with each new entry.
    int32_t fMViewIndex = 0;

    // ---- Operation frame ----------------------------------------------------------------------
    // False without image. Otherwise whether the image's format is in AllowedFormats (an empty
    // set allows every format), converting it first when AutoConvertFormat is on.
    bool CheckBitmapFormat(TIEPixelFormatSet AllowedFormats);
    // Opens an operation that changes pixels. On true the operation works on columns x1 .. x2-1
    // and rows y1 .. y2-1 of ProcBitmap and, when mask is not nullptr and not empty, only where
    // the mask is set. With AutoUndo an undo entry captioned OpName is saved first; it stays when
    // the format check then fails.
    bool BeginImageProcessing(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                              const std::string& OpName, TIEBitmap*& ProcBitmap, TIEMask*& mask);
    // Writes a selection work copy back through the mask and refreshes the attached control.
    void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask);
    // As BeginImageProcessing for operations that only read: no undo entry, no alpha copy.
    bool BeginImageAnalysis(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            TIEBitmap*& ProcBitmap, TIEMask*& mask);
    void EndImageAnalysis(TIEBitmap* ProcBitmap);
    // The selection: mask nullptr and the whole image by default; with a layered view its mask
    // and, when it has a selection that is not empty, the mask's box (x2, y2 one past the last
    // column and row). True when a layered view reports a selection.
    virtual bool GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TIEPoint*& PolySel,
                          int32_t& PolySelCount, TIEMask*& mask);
    // Refreshes whatever the image is attached to.
    void Update();
    // OnProgress with 100, then OnFinishWork. Every operation calls it last.
    virtual void NotifyFinishWork();

    // ---- Undo and redo (ieproc_undo.cpp) ---------------------------------------------------------
    // Positions count from the most recent entry (0) except in UndoPeekAt and RedoPeekAt, which
    // count from the oldest. Restoring leaves the entry on its stack.
    bool GetCanUndo() const { return fUndo.Count() > 0; }
    bool GetCanRedo() const { return fRedo.Count() > 0; }
    int32_t GetUndoCount() const { return fUndo.Count(); }
    int32_t GetRedoCount() const { return fRedo.Count(); }
    // Empty outside the stack.
    std::string GetUndoCaptions(int32_t index);
    void SetUndoCaptions(int32_t index, const std::string& Value);
    std::string GetRedoCaptions(int32_t index);
    virtual void SaveUndo(TIEUndoSource Source);
    virtual void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source);
    virtual void SaveRedo(TIEUndoSource Source);
    virtual void SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source);
    void Undo(bool AutoRedo = false) { UndoAt(0, AutoRedo); }
    virtual void UndoAt(int32_t Position, bool AutoRedo = false);
    void Redo() { RedoAt(0); }
    virtual void RedoAt(int32_t Position);
    // Copies the inclusive rectangle (corners in any order) of the most recent image entry back.
    void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    virtual void ClearUndo();
    void ClearUndoAt(int32_t Position);
    virtual void ClearAllUndo();
    virtual void ClearRedo();
    virtual void ClearAllRedo();
    TIEUndoSource UndoPeekAt(int32_t Position) const { return fUndo.PeekAt(Position); }
    TIEUndoSource RedoPeekAt(int32_t Position) const { return fRedo.PeekAt(Position); }
    // Bounds each stack separately; a lower value takes effect at the next push.
    int32_t GetUndoLimit() const { return fUndoLimit; }
    void SetUndoLimit(int32_t Value) { fUndoLimit = Value; }
    TIELocation GetUndoLocation() const { return fUndoLocation; }
    void SetUndoLocation(TIELocation Value) { fUndoLocation = Value; }

    // ---- Operations ----------------------------------------------------------------------------
    // Fills the image, or the selected area, with one colour.
    void Fill(TRGB FillColor);
    void Fill(platform::TColor FillColor);

    // Resampling (ieproc_resample.cpp). Sizes follow IECalcResampleSize.
    void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);
    // Into Target, which is allocated here; the attached image is unchanged.
    void ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight, TResampleFilter FilterType,
                    bool bMaintainAspectRatio);

    // Colour adjustments (ieproc_color.cpp).
    void HSLvar(int32_t oHue, int32_t oSat, int32_t oLum);
    void HSVvar(int32_t oHue, int32_t oSat, int32_t oVal);
    void Contrast(double vv);
    void Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
    void Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue);
    void IntensityRGBAll(int32_t r, int32_t g, int32_t b);
    void Negative();
    void ConvertToGray();
    void MergeIEBitmap(TIEBitmap* DBitmap, int32_t pcf);
    void Merge(platform::TBitmap* DBitmap, int32_t pcf);
    void CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor);
    // The number of matching pixels (0 when nothing ran).
    int32_t MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                          int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                          TRGB NonMatchColor);
    void BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color);

    // Blur and shadows (ieproc_blur.cpp).
    // Gaussian blur of ie8g and ie24RGB images (Radius is the standard deviation in pixels), undo
    // caption "Blur %f".
    void Blur(double radius);
    // Drop shadow under the shape the alpha channel defines, on the whole image (a selection is
    // ignored); see IEAddSoftShadow. ShadowColor is a colour number.
    void AddSoftShadow(double radius, int32_t OffSetX, int32_t OffSetY, bool AdaptSize = true,
                       platform::TColor ShadowColor = 0, int32_t Intensity = 100);
    void AddInnerShadow(double radius, int32_t OffSetX, int32_t OffSetY, platform::TColor ShadowColor = 0);
    // Paints a disc of Color, Width across, centred at (x, y), over the ie24RGB pixels whose largest
    // channel difference from BackgroundColor is at most Tolerance (their alpha becomes 255). No
    // undo entry and no finish notification; an attached view repaints the square around the disc.
    void PaintPenMarker(int32_t x, int32_t y, int32_t Width, platform::TColor Color, platform::TColor BackgroundColor,
                        int32_t Tolerance);

    // Colour depth (ieproc_colordepth.cpp), on the whole ie24RGB image. Below 3 colours: black and
    // white by DitherMethod; 3 to 1,024: the image keeps 24 bits with at most NumColors colours (256
    // at most: a palette holds no more); above 1,024: no change (the undo entry is still made).
    void ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod = TIEDitherMethod::ieOrdered);
    // As ConvertTo; Palette (room for NumColors entries, at most 256 are written) receives the
    // colours used: black and white in entries 0 and 1 below 3 colours. Nothing for 0 colours.
    void ConvertToPalette(int32_t NumColors, TRGB* Palette, TIEDitherMethod DitherMethod = TIEDitherMethod::ieOrdered);
    void ConvertToBWOrdered();
    void ConvertToBWThreshold(int32_t Threshold = -1);
    // A 1-bit image becomes ie24RGB in black and white.
    void ConvertTo24Bit();

    // ---- Rotation, flip and canvas size (ieproc_rotate.cpp) -------------------------------------
    // On the whole image (a selection does not apply), alpha channel included.
    // BackgroundColor kUseBackground stands for the component's Background.
    static constexpr platform::TColor kUseBackground = 0xFFFFFFFF;
    // Turns the image by Angle degrees counter-clockwise (TIEBitmap::RotateEx); nothing for 0.
    // Undo caption "Rotate %f" with two decimals.
    void Rotate(double Angle, TIEAntialiasMode AntiAliasMode, platform::TColor BackgroundColor);
    // AntiAlias false takes the nearest pixel (ierNone) whatever AntiAliasMode says.
    void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode, platform::TColor BackgroundColor);
    // Mirrors the image and its alpha channel; undo caption "Flip H" or "Flip V".
    void Flip(TFlipDir dir);
    // Changes the canvas size without scaling: the picture sits where the alignments put it and the
    // new area takes Background (alpha FillAlpha; below 255 an alpha channel is created). Nothing
    // for a zero side or an unchanged size. Undo caption "ImageResize <width>,<height>".
    void ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign, TIEVAlign VertAlign,
                     int32_t FillAlpha);

    // ---- Crop and automatic crop (ieproc_crop.cpp) ----------------------------------------------
    // Always on the whole image (a selection does not apply); every pixel format. Rectangles are
    // inclusive: x2 and y2 (Right and Bottom of a TRect) are the last column and row kept.
    // The rectangle is not clipped: what lies outside the image becomes 0. Nothing happens for the
    // whole image, or when x2 < x1 or y2 < y1; undo caption "Crop %d, %d, %d, %d".
    void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void Crop(const TRect& Rect);
    // The box of everything differing from Background by more than Tolerance in some channel; when
    // nothing differs it is (0, 0, 0, Height - 1) and DoCrop leaves the image as it is. Without an
    // image the result is (0, 0, -1, -1).
    TRect AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop);
    TRect AutoCrop(int32_t Tolerance, platform::TColor Background, bool DoCrop);
    // The box inside the border found from the rows' and columns' brightness profiles. Without an
    // image or with BorderRate not above 0 the result is (0, 0, -1, -1). An inverted box (a profile
    // that never comes near its mean, as in an all-black image) is not cropped.
    TRect AutoCrop2(double BorderRate, bool DoCrop);

    // ---- Colorize and channels (ieproc_colorize.cpp) ------------------------------------------
    // ie24RGB pixels, or the palette of an ie8p image, recoloured by IEColorizeRGB (iecolorize.h).
    void Colorize(int32_t hue, int32_t saturation, double luminosity);
    // ie24RGB: every pixel becomes Map[grey level]; see IEMapGrayToColorRect.
    void MapGrayToColor(std::span<const TRGB> Map);
    // ie24RGB and ie48RGB; see IEShiftChannel and IEDisposeChannels. A channel or a name they
    // refuse leaves the pixels as they were (the undo entry is still made).
    void ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue);
    void DisposeChannels(const std::string& newDispo);
    // ie24RGB: the 4-connected region around (x, y) whose channels each differ from the seed's by
    // at most tolerance (iefloodfill.h) takes newColor, or the alpha value newAlpha (low byte; the
    // alpha channel is created when missing). A seed outside the image changes nothing.
    void CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance);
    void CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance);

    // ---- Tone (ieproc_tone.cpp) -------------------------------------------------------------------
    // On the whole ie24RGB image or selection; see ietone.h. Each of the three in -100..100.
    void AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
    void Contrast2(double Amount);
    void Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue);
    void Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed, bool DoGreen,
                   bool DoBlue);
    void AdjustSaturation(int32_t Amount);
    void AdjustTint(int32_t Amount);
    // Pixels whose channels all lie within FixedColorStart..FixedColorEnd stay.
    void AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd);
    // Pixels of the colour at FixedColorPos stay.
    void AdjustTint(int32_t Amount, TIEPoint FixedColorPos);
    void AdjustLumSatHistogram(double Saturation, double Luminance);
    // On the frame's rectangle; temperature in kelvin (1000..40000).
    void AdjustTemperature(int32_t temperature);

    // ---- Filters, colour corrections and automatic enhancement -----------------------------------
    // Neighbourhood filters on ie24RGB (ieproc_filters.cpp; engines in iemedian.h, iewallis.h,
    // iesharpen.h). A window without neighbours (1 x 1 or smaller) leaves the image as it is.
    void MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast, int32_t Multiplier,
                      int32_t Threshold, TIEMedFilType MedianOp);
    void WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain, int32_t Edge,
                      int32_t Limit, bool Thresholding);
    void Sharpen(int32_t Intensity, int32_t Neighbourhood);
    void UnsharpMask(double Radius, double Amount, double Threshold);
    // Colour analysis and corrections (ieproc_colorfix.cpp; engines in iecoloranalysis.h).
    // The percentage of pixels of the most frequent colour (returned in Color) of an ie1g or ie24RGB
    // image; -1 (Color untouched) without pixels or for another format.
    double GetDominantColor(TRGB& Color);
    void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
    void RemoveRedEyes();
    // Black and white by error diffusion, on the whole image, which becomes ie1g (iebwdiffusion.h).
    void ConvertToBW_FloydSteinberg();
    // White balance and level stretch (ieproc_colorfix.cpp; engines in iewhitebalance.h).
    void WhiteBalance_coef(double Red, double Green, double Blue);
    void WhiteBalance_GrayWorld();
    // A point outside the working image changes nothing.
    void WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY);
    void WhiteBalance_AutoWhite();
    void AdjustGainOffset();
    // Automatic enhancement (ieproc_enhance.cpp; engines in ieautoenhance.h).
    void AutoRovodErhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour);
    void AutoRovodErhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh, bool Luminance);
    void AutoRovodErhance3(double Gamma, int32_t Saturation);
    // Sharpening weighted by a softened Shen-Castan edge map (rate: its ratio); Intensity 0 changes nothing.
    void AutoSharp(int32_t Intensity, double rate);

    // ---- Filters, statistics, histograms, clipboard and selection -----------------------------
    // Filters and statistics (ieproc_filter.cpp), on the ie24RGB image or the selection; see
    // ieconvolve.h. Convolve: undo caption "Convolve", nothing for Factor 0; ApplyFilter: undo
    // caption "ApplyFilter"; ApplyFilterPreset: the preset at Index (iefilterpresets.h),
    // std::out_of_range outside the list.
    void Convolve(std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight, double Factor);
    void ApplyFilter(const TGraphFilter& filter);
    void ApplyFilterPreset(int32_t filter);
    // Black, and 0, without image or without a counted pixel.
    TRGB CalcAverageRGB();
    double CalcStdDev();

    // Histograms and colour analysis (ieproc_histogram.cpp); see iehistogram.h.
    // Fills 256 entries at Hist (ie24RGB; the selection's rectangle and mask).
    void GetHistogram(THistogramItem* Hist);
    // ie8g, ie16g or ie24RGB; empty when the format check fails.
    TIEHistogram GetHistogram();
    // Undo captions "HistAutoEqualize" and "HistEqualize".
    void HistAutoEqualize();
    void HistEqualize(TRGB LoThresh, TRGB HiThresh);
    // 2 for ie1g, the distinct colours of the selection's rectangle for ie24RGB, 0 otherwise.
    int32_t CalcImageNumColors();
    // Palette receives up to MaxCol colours chosen by the quantizer (ie24RGB).
    void CalcImagePalette(std::span<TRGB> Palette, int32_t MaxCol);
    // Grey ie24RGB images of one channel, owned by the caller (nullptr when the format check fails).
    // ch 0 is blue, 1 green, 2 and above red (storage order); a negative ch gives nullptr.
    std::unique_ptr<TIEBitmap> GetRGBChannel(int32_t ch);
    // ch 0 hue, 1 saturation, 2 value; any other ch is taken as 0.
    std::unique_ptr<TIEBitmap> GetHSVChannel(int32_t ch);
    // The three given bitmaps are reallocated to the image's size and filled in one pass.
    void GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB);
    void GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV);

    // Clipboard and selection (ieproc_clipboard.cpp), every pixel format. The clipboard holds the
    // picture for other programs (PNG and the desktop's image types) and, when asked, the image in
    // the raw layout (alpha, format and attributes exact) under kRawClipboardFormat, which pasting
    // prefers. Needs the application's QGuiApplication.
    static constexpr const char* kRawClipboardFormat = "application/x-rovoder-raw-format";
    bool CopyToClipboard(bool UseInternalFormat);
    // Undo caption "PasteFromClipboard" (only when the clipboard gave a picture).
    void PasteFromClipboard();
    bool IsClipboardAvailable();
    // At (x1, y1) unscaled; with MergeAlpha the pasted alpha joins in. Undo caption
    // "PointPasteFromClip %d, %d".
    void PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha);
    // The selected part (the whole image without a selection); unselected pixels of the mask's box
    // take the background, and the raw form carries the mask as alpha.
    bool SelCopyToClip(bool UseInternalFormat);
    // As SelCopyToClip, then the selection is cleared to the background; false without a
    // selection. Undo caption "SelCutToClip".
    bool SelCutToClip(bool UseInternalFormat);
    // The whole image, or the selected pixels, to the background; undo captions "Clear", "ClearSel".
    void Clear();
    void ClearSel();
    // To the selection's box with unselected pixels in the background colour, or (TransparencyOnly)
    // unselected pixels made transparent at the same size. Undo caption "CropSel".
    void CropSel(bool TransparencyOnly);

    // Transition bitmaps (ieproc_transition.cpp), through the slide show's transition engine
    // (platform/graphics/transitionengine.h). Effect is the viewer's effect number (1 .. 249, or
    // iettPanZoom; other numbers cross-fade). The bitmaps become 24-bit of iWidth x iHeight with
    // the picture fitted and centred on BackgroundColor (-1: the component's background), enlarged
    // only with bStretchSmall, resampled with ResamplingFilter; a negative size is the larger of the
    // two bitmaps' sizes (pan and zoom: the start bitmap's).
    // Pan and zoom moves over a full-size copy of the start picture from StartRect to EndRect (its
    // pixels, Right and Bottom exclusive; an empty rectangle is the whole picture); with
    // RectMaintainAspectRatio each rectangle is first replaced by the one of the iWidth : iHeight
    // aspect that covers it inside the picture. Only the start bitmap is brought to size, and the
    // engine is prepared with it twice. Timing shapes the frames' progress.
    static constexpr platform::TColor kTransitionBackground = 0xFFFFFFFF;  // the "-1" colour
    // Empty rectangles, the aspect kept, no enlarging, linear timing.
    void PrepareTransitionBitmaps(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap, int32_t Effect,
                                  int32_t iWidth, int32_t iHeight, platform::TColor BackgroundColor,
                                  TResampleFilter ResamplingFilter);
    void PrepareTransitionBitmapsEx(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap, int32_t Effect,
                                    const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                    int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                    platform::TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                    platform::TIETransitionTiming Timing = platform::TIETransitionTiming::iettLinear);
    // The frame at TransitionProgress (0 .. 1) into DestBitmap; EIEException "Transition has not
    // been prepared!" before any preparation.
    void CreateTransitionBitmap(float TransitionProgress, platform::TBitmap* DestBitmap);

    // ---- Pixel scrambling, field and local filters, noise, histogram comparison ----------------
    // Pixel scrambling (ieproc_encrypt.cpp; ieencrypt.h): obfuscation, not protection. The whole
    // image and its alpha channel, any pixel format; undo captions "Encrypt" and "Decrypt". A byte
    // key shorter than 16 bytes raises EIEException before anything changes; a text is hashed to
    // a key. The wrong key or algorithm gives a scrambled picture, undetected.
    void Encrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm);
    void Encrypt(std::string_view Passkey, TIEEncryptionAlgorithm Algorithm);
    void Decrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm);
    void Decrypt(std::string_view Passkey, TIEEncryptionAlgorithm Algorithm);
    // Field, edge and motion filters, local threshold, noise, histogram comparison
    // (ieproc_localfilters.cpp). Deinterlace (ie24RGB, whole image; iedeinterlace.h): iedIntelliMerge
    // discards a field only when the picture looks interlaced, and beeps otherwise (iebeep.h).
    void Deinterlace(TIEDeinterlaceMode mode);
    // Any format, whole image: it becomes the ie8g edge magnitude (iesobel.h).
    void EdgeDetect_Sobel();
    // ie8g or ie24RGB, the selection through the frame (iemotionblur.h); sigma below 1 changes
    // nothing. Undo caption "MotionBlur <angle with 2 decimals>, <radius>, <sigma>".
    void MotionBlur(double angle, int32_t radius, int32_t sigma);
    // ie24RGB, whole image: it becomes ie1g (ielocalthreshold.h). WinSize below 2 does nothing.
    void ConvertToBWLocalThreshold(int32_t WinSize, TIEThreshMode Mode, int32_t Offset);
    // ie8g or ie24RGB, the selection: Gaussian noise with mean and stdDev as fractions of full scale
    // (ienoise.h). Undo caption "Random <mean>, <stdDev>", 2 decimals each.
    void Random(double mean, double stdDev);
    // The similarity (1 for equal histograms) of the ie24RGB image and SecondImage
    // (iehistcompare.h); 0 when the format check fails or SecondImage is nullptr. No undo entry.
    double CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale);
    // ---- Analysis and special effects (ieproc_fourier.cpp, ieproc_measure.cpp, ieproc_morphology.cpp,
    // ieproc_distort.cpp, ieproc_edges.cpp, ieproc_hidden.cpp) ---------------------------------------
    // Fourier transform (iefft.h). The transform of the ie24RGB image, owned by the caller (nullptr
    // when the format check fails); with NewWidth and NewHeight both negative the image as it is,
    // else a copy of that size (a negative side follows the aspect ratio).
    std::unique_ptr<TIEFtImage> FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth, int32_t NewHeight);
    // The picture transformed back, or the spectrum, replaces the image (no undo entry).
    void FTConvertFrom(TIEFtImage* ft);
    void FTDisplayFrom(TIEFtImage* ft);
    // ie24RGB, the working image: the inclusive zone (tx1, ty1)-(tx2, ty2) of the spectrum as the
    // preview shows it (IEFTDisplayScale) set to zero, then transformed back (grey with GrayScale).
    // A picture of at most 2 x 2 pixels (no transform) keeps its pixels. Undo caption "FTClearZone".
    void FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale);
    // Comparison, profiles, gamma and the dot grid (ieproc_measure.cpp; iecompare.h, iedensity.h,
    // iegamma.h, iedotgrid.h). The measuring members change nothing and make no undo entry.
    // False (outputs untouched) without image, when either picture is not ie24RGB or the sizes
    // differ; else the statistics and whether the pictures are identical.
    bool ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                              double& mse_max, double& rmse_min, double& rmse_max, double& pae_min, double& pae_max,
                              double& mae_min, double& mae_max);
    // The grey-level similarity (IECompareImages); 0 without image or common area.
    double CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap = nullptr);
    // Row (VertHist) and column (HorizHist) profiles of the selection's box or the whole image.
    void CalcDensityHistogram(std::span<int32_t> VertHist, std::span<int32_t> HorizHist, int32_t norm_vert,
                              int32_t norm_horiz);
    // ie24RGB and ie48RGB; nothing at all (no undo entry) for a Gamma of 0 or less.
    void GammaCorrect(double Gamma, TIEChannels Channel = {TIEChannel::iecRed, TIEChannel::iecGreen,
                                                           TIEChannel::iecBlue});
    void PaintMark(int32_t Frequency, TRGB Color);
    // Morphology and noise removal (ieproc_morphology.cpp; iemorphology.h, ienoisefill.h), ie1g and
    // ie24RGB for the rank filters, ie1g for the others. Undo captions "Maximum %d" and so on.
    void Maximum(int32_t WindowSize);
    void Minimum(int32_t WindowSize);
    void Opening(int32_t WindowSize);
    void Closing(int32_t WindowSize);
    // NoiseColor non-zero: white specks; nothing at all for PixelsCount 0.
    void RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount);
    // Nothing for Iterations 0 (after the format check, which may convert the image).
    void RemoveNoise(int32_t Iterations, bool InvertImage);
    // Distortions (ieproc_distort.cpp; ielens.h, iewave.h), ie24RGB, undo captions "Lens", "Wave".
    // A lens of Width x Height centred at (cx, cy); |Refraction| >= 1, negative for a concave lens.
    void Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction);
    // amplitude and wavelength in pixels (either 0: no change), phase in degrees.
    void Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective);
    // Edges and skew (ieproc_edges.cpp; ieshencastan.h, ieskew.h). The edge map replaces the whole
    // image (ie24RGB in, ie1g out; undo caption "EdgeDetect").
    void EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor,
                               bool DoHysteresis);
    // The rotation of the text lines in degrees (IESkewDetect): the turn (counter-clockwise
    // positive, as Rotate takes it) that makes them horizontal. The image is not changed.
    double SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect);
    // Hidden data (ieproc_hidden.cpp; iehiddendata.h), ie24RGB (the format check may convert the
    // image). Writing returns the data bytes stored, less than count when the picture is too small
    // (count -1 erases and returns -1); undo caption "WriteHiddenData". Reading returns the length a
    // valid header announces and copies at most maxlen bytes (data may be nullptr for maxlen 0).
    int32_t WriteHiddenData(const void* data, int32_t count);
    int32_t ReadHiddenData(void* data, int32_t maxlen);
    int32_t WriteHiddenText(const std::string& text);
    std::string ReadHiddenText();
    // The data bytes the picture holds after the header.
    int32_t GetHiddenDataSpace();
    // Overwrites the whole space with zeros, then announces length 0.
    void ClearHiddenText();

    // ---- Rotate and crop, tiles, reflection and perspective drawing (ieproc_geometry.cpp) ------
    // Rotates by Angle (Rotate), then cuts the centre to the size IERotateCropSize finds
    // (ImageResize); each step saves its own undo entry under AutoUndo, after one captioned
    // "RotateAndCrop". Angle 0 leaves the whole picture as it is; when no size matches, the rotated
    // picture is kept uncropped. AntiAlias false rotates with ierNone.
    void RotateAndCrop(double Angle, TIEAntialiasMode AntiAliasMode);
    void RotateAndCrop(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode);
    // The whole image repeated columns x rows times (ietile.h); nothing below one column or row.
    // Undo caption "MakeTile %d, %d".
    void MakeTile(int32_t columns, int32_t rows);
    // Crops away the columns and rows whose alpha is 0 everywhere (through Crop, without an undo
    // entry). Nothing without an alpha channel, or when the alpha channel is 0 everywhere.
    void CropTransparentBorder();
    // ie24RGB: a fading mirror image added below (iereflection.h); undo caption
    // "Reflection %d, %d, %d".
    void Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage);
    // ie24RGB: Source drawn so that its corners land on the four points (iequaddraw.h); alphaMin
    // and alphaMax both 0 or above fade it along its height. Undo caption "PerspectiveDraw".
    void PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha);
    // ie24RGB: Source fitted into destWidth x destHeight (or scaled by scale), turned and drawn in
    // perspective around (centerDestX, centerDestY); specularAlphaMin and specularAlphaMax both 0 or
    // above add a fading reflection below. Returns where the corners went (also when nothing could be
    // drawn). Undo caption "ProjectDraw".
    TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                              int32_t destHeight, double depth, int32_t translateX, int32_t translateY, double rotateX,
                              double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);
    TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale, double depth,
                              int32_t translateX, int32_t translateY, double rotateX, double rotateY,
                              int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);

    // ---- Object separation (ieproc_contours.cpp) ----------------------------------------------
    // The inclusive boxes of the objects of the image or of the selection's box (ieseparateobjects.h):
    // ie24RGB pixels darker than the average colour, or (second form) outside the background range
    // BackgroundColorBegin..BackgroundColorEnd per channel. Quality is the tracing scale (3 traces
    // at three times the size). No list without image or for a Quality below 1.
    std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas);
    std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas, TRGB BackgroundColorBegin,
                                                      TRGB BackgroundColorEnd);

    // ---- Text orientation and fine skew (ieproc_orientation.cpp; engines in ieskewfine.h) -------
    // 0 when the text of the whole image runs horizontally, 90 when vertically; 0 without image.
    int32_t CalcOrientation();
    // The angle (StartingAngle plus a correction within range / 2 degrees, in steps of resolution)
    // that Rotate needs to straighten the text lines of the ie1g or ie24RGB image or selection's box.
    // StartingAngle without image, for another format, a resolution not above 0 or a range below 1.
    double SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality);

    // ---- Rounded corners, radial stretch and morphing (ieproc_warp.cpp) -------------------------
    // The image's or selection box's corners made transparent along curves (ieroundimage.h); every
    // pixel format; nothing for a round size below 1. Undo caption "RoundImage %d, %d".
    void RoundImage(int32_t RoundWidth, int32_t RoundHeight);
    // ie24RGB: each channel remapped by A r^3 + B r^2 + C r + D of the distance from the centre
    // (ieradialstretch.h); all A, B, C 0 and D 1 leave the image as it is. Undo caption "RadialStretch".
    void RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                       double DGreen, double ABlue, double BBlue, double CBlue, double DBlue);
    // ie24RGB: appends the Steps - 1 frames that warp the image (or the selection's box) so that the
    // SourceLines move onto the TargetLines (iemorph.h, line i with line i); the image is unchanged.
    void MorphSequence(std::span<const TIEMorphLine> SourceLines, std::span<const TIEMorphLine> TargetLines,
                       int32_t Steps, std::vector<std::unique_ptr<TIEBitmap>>& Frames);
    // ---- Pasting into the selection, text, effect previews ----------------------------------------
    // Pasting into the selection (ieproc_clipboard.cpp); without a selection PasteFromClipboard.
    // The clipboard's picture scaled by the nearest pixel to the selection's box (keeping its
    // aspect, fitted at the box's corner, with MaintainAspectRatio) goes in through the mask; with
    // MergeAlpha the raw form's alpha limits the selection first. Another program's picture goes
    // over the whole box with the stretch form. Undo captions "SelPasteFromClipStretch" and
    // "SelPasteFromClip".
    void SelPasteFromClipStretch(bool MergeAlpha);
    void SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio);
    // Text (ieproc_text.cpp; ietext.h), every pixel format, in the selection. X and Y are pixels of
    // the working image or position codes (kTextMargin ...); Angle in degrees counter-clockwise.
    // AFont nullptr: TFont{}. Undo caption "TextOut". Needs the application's QGuiApplication
    // (EIEException without one).
    void TextOut(int32_t X, int32_t Y, const std::string& sText, const TFont* AFont, int32_t Angle, bool bAntiAlias);
    void TextOut(int32_t X, int32_t Y, const std::string& sText, const std::string& sFontName, int32_t iFontSize,
                 platform::TColor cFontColor, TFontStyles Style, int32_t Angle, bool bAntiAlias);
    // The effect-preview dialog on the selection's box (ieproc_previews.cpp; iepreviews.h). On OK
    // the dialog's result replaces the image (no mask) or goes in through the mask, as one undo
    // entry under the dialog's caption; true. False without image, below 2 x 2 pixels, on Cancel
    // and without an installed dialog. FormWidth/FormHeight below 1: the stored size, else the
    // dialog's default; FormLeft and FormTop both negative: centred.
    bool DoPreviews(TPreviewEffects pe, bool IsResizeable = true, int32_t FormWidth = -1, int32_t FormHeight = -1,
                    int32_t FormLeft = -1, int32_t FormTop = -1);
    const TFont& GetPreviewFont() const { return fPreviewFont; }
    void SetPreviewFont(const TFont& Value) { fPreviewFont = Value; }
    bool GetPreviewFontEnabled() const { return fPreviewFontEnabled; }
    void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
    // The preview dialogs show their reset button and reset hard until the owner says otherwise.
    TPreviewsParams PreviewsParams{TPreviewsParam::prppShowResetButton, TPreviewsParam::prppHardReset};
    // Called with the dialog (a QDialog*) before it is shown.
    std::function<void(void* Sender, void* Dialog)> OnPreview;

protected:
    TIEUndoStack fUndo;
    TIEUndoStack fRedo;
    TIELocation fUndoLocation = TIELocation::ieFile;
    int32_t fUndoLimit = 1;

private:
    // Makes a new own empty image the current one (the previous own one is freed).
    void ResetToOwnBitmap();
    void FreeOwnBitmap();
    void UnregisterViewHandler();
    // Takes the attached view's image: borrowed, or an own one wrapping the view's system bitmap.
    void TakeViewBitmap();
    void OnViewBitmapChange(void* Sender, bool destroying);
    // Forgets the view and the image control, cancelling their free notifications.
    void ForgetControls();
    // The entry that SaveUndo or SaveRedo would push for Source; Source ieuUnknown when none.
    TIEUndoEntry MakeEntry(TIEUndoSource Source);
    void Restore(TIEUndoEntry& Entry);
    // Begin of both frames; WithUndo and CopyAlpha tell the two apart.
    bool BeginFrame(TIEPixelFormatSet allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                    const std::string* OpName, bool CopyAlpha, TIEBitmap*& ProcBitmap, TIEMask*& mask);

    void* fOwner = nullptr;
    bool fAutoUndo = false;
    bool fAutoConvertFormat = true;
    platform::TColor fBackground = 0;
    TIEView* fRovodErView = nullptr;
    TIEView::TBitmapChangeHandle fRovodErViewBitmapChangeHandle = 0;
    TIEImageControl* fTImage = nullptr;
    TIEBitmap* fIEBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnBitmap;  // set while the component owns fIEBitmap
    platform::TBitmap* fBitmap = nullptr;   // the system bitmap fIEBitmap wraps, or nullptr
    // The selection work copy between Begin and End of a frame (freed by the next frame or the
    // destructor when an operation raised in between).
    std::unique_ptr<TIEBitmap> fWorkBitmap;
    TIPDialogParams fIPDialogParams;
    std::shared_ptr<platform::TTransitionEngine> fTransition;  // made on first use

    // Pasting into the selection, text, effect previews.
    void SelPaste(bool MergeAlpha, bool MaintainAspectRatio, bool Stretch);
    TFont fPreviewFont;
    bool fPreviewFontEnabled = false;
};

} // namespace imaging
