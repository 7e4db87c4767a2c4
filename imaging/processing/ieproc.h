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
#include <span>
#include <string>

#include "imaging/container/iebase.h"
#include "imaging/container/ierect.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/iefilterpresets.h"
#include "imaging/processing/iehistogram.h"
#include "imaging/processing/iepreviews.h"
#include "imaging/processing/ieundo.h"
#include "imaging/processing/ieview.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/rotate.h"
#include "platform/graphics/color.h"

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

// Stored settings of the processing preview dialogs. DialogWidth and DialogHeight below 1 mean
// that no size is stored.
struct TIPDialogParams {
    int32_t DialogWidth = 0;
    int32_t DialogHeight = 0;
};

class TRovodErProc {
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
    void Notification(TIEControl* AComponent);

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
    // (platform/graphics/transitionengine.h). Effect is the viewer's effect number (1 .. 249; other
    // numbers cross-fade). Both bitmaps become 24-bit of iWidth x iHeight (negative: the larger of
    // the two bitmaps' sizes) with the picture fitted and centred on BackgroundColor (-1: the
    // component's background), enlarged only with bStretchSmall, resampled with ResamplingFilter.
    static constexpr platform::TColor kTransitionBackground = 0xFFFFFFFF;  // the "-1" colour
    void PrepareTransitionBitmaps(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap, int32_t Effect,
                                  int32_t iWidth, int32_t iHeight, platform::TColor BackgroundColor,
                                  TResampleFilter ResamplingFilter);
    void PrepareTransitionBitmapsEx(platform::TBitmap* StartBitmap, platform::TBitmap* EndBitmap, int32_t Effect,
                                    int32_t iWidth, int32_t iHeight, bool bStretchSmall,
                                    platform::TColor BackgroundColor, TResampleFilter ResamplingFilter);
    // The frame at TransitionProgress (0 .. 1) into DestBitmap; EIEException "Transition has not
    // been prepared!" before any preparation.
    void CreateTransitionBitmap(float TransitionProgress, platform::TBitmap* DestBitmap);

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
    TPreviewsParams PreviewsParams{TPreviewsParam::prppShowResetButton};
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
