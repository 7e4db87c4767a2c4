#pragma once
// The one object that holds every library-wide default of the image library: memory and
// temporary-file policy of TIEBitmap, default resolution, grey weights, colour reduction, the
// default resampling filter, the replaceable LZW coders and colour converter, the format registry,
// and values that only the view and dialog components read.
//
// Created on first use, destroyed by the library's last shut-down (ielibrary.h). The fields are read
// from any thread and written only while the library starts (the input/output start-up fills
// FileFormats and the LZW hooks) or by the host program before it starts work.
#include "imaging/container/iebase.h"
#include "imaging/container/iefont.h"
#include "imaging/io/ieconvertcolor.h"
#include "imaging/processing/resample.h"
#include "imaging/processing/rotate.h"
#include "platform/graphics/canvas.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

class TIOParamsVals;
class TIEFileFormatInfo;

enum class TMsgLanguage : uint8_t {
    msSystem, msEnglish, msItalian, msGerman, msSpanish, msFrench, msPortuguese, msGreek, msRussian, msDutch,
    msSwedish, msPolish, msJapanese, msCzech, msFinnish, msFarsi, msChinese, msChineseTraditional,
    msChineseTraditionalBig5, msDanish, msTurkish, msKorean, msHungarian, msArabic, msSerbian, msNorwegian, msUser,
};

// Operating-system versions that version-dependent code may ask for; this system is always ieosUnknown.
enum class TIEOpSys : uint8_t {
    ieosWin95, ieosWin98, ieosWinME, ieosWinNT4, ieosWin2000, ieosWinXP, ieosWin2003, ieosWinVista, ieosWin7,
    ieosWin8, ieosUnknown,
};

enum class TIEEXIFInteroperabilityIndexUsage : uint8_t { ieiiNone, ieiiApplyOnly, ieiiApplyAndReset };

enum class TIEMemoShortCut : uint8_t {
    iesLEFTALIGN, iesCENTERALIGN, iesRIGHTALIGN, iesJUSTIFIED, iesCOPY, iesCUT, iesPASTE, iesFONTSELECT, iesBOLD,
    iesITALIC, iesUNDERLINE, iesBACKCOLORSELECT,
};

// A keyboard shortcut: the key's code in the low byte, modifier bits above.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

struct TIEWordTransitionParams {
    std::string Word = "A";
    std::string FontName = "Arial";
    TFontStyles Style{TFontStyle::fsBold};
    int16_t Quality = 200;
};

// The replaceable coders, installed by the input/output start-up.
// GIF: decodes the LZW data at the stream position into one index byte per pixel (Width x Height).
using TGIFLZWDecompFunc = void (*)(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                   uint8_t* FData);
using TGIFLZWCompFunc = void (*)(platform::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                 const uint8_t* FData, int32_t BitsPerPixel);
// TIFF: the next decoded row of LineSize bytes (nil on corrupt data); state kept in Id between rows.
// CompLen is the number of bytes at CompBuf: the decoder never reads past them. CompBuf nil
// releases the state.
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* CompBuf, int64_t CompLen, int32_t LineSize, void*& Id,
                                        int32_t FillOrder);
using TTIFFLZWCompFunc = void (*)(const uint8_t* indata, int32_t inputlen, platform::TStream& outstream, void*& id);

// Converts one row between colour-space layouts (used by the JPEG and TIFF codecs).
using TIEConvertColorFunction = void (*)(const void* InputScanline, TIEColorSpace InputColorSpace, void* OutputScanline,
                                         TIEColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams);

class TIERovodErGlobalSettings {
public:
    TIERovodErGlobalSettings();  // every default, see the fields

    // Stores V, then lets the host program's open dialogs reload their texts (OnMsgLanguageChange).
    void SetMsgLanguage(TMsgLanguage V);
    TMsgLanguage GetMsgLanguage() const { return fMsgLanguage; }
    // Called after every change of the message language; the host program walks its dialogs here.
    std::function<void()> OnMsgLanguageChange;

    // -1: the processor count is not determined yet (IEGetCoresCount does it once).
    std::atomic<int32_t> DefaultCoresCount{-1};
    TIEOpSys OpSys = TIEOpSys::ieosUnknown;
    bool UnicodeOS = true;  // OpSys > ieosWinME
    TResampleFilter DefaultPreviewsZoomFilter = TResampleFilter::rfFastLinear;
    TResampleFilter DefaultResampleFilter = TResampleFilter::rfFastLinear;
    TIEAntialiasMode DefaultRotateAntiAlias = TIEAntialiasMode::ierFast;
    std::function<void(void* Wnd)> DefDialogCenter;
    // The library's dialog font, made by IEGetDefaultDialogFont on first use.
    std::unique_ptr<TFont> DefaultDialogFont;
    int64_t DefMinFileSize = -1;  // -1: each TIEBitmap derives its in-memory limit from physical memory
    bool AutoLocateOnDisk = true;
    bool AutoFragmentBitmap = true;
    bool UseGDIPlus = true;
    TIEBackgroundStyle PreviewImageBackgroundStyle = TIEBackgroundStyle::iebsSolid;
    uint32_t PreviewImageBackgroundColor = 0xF0F0F0;  // colours are 0x00BBGGRR; this is the button face
    std::string PreviewAdditionalMultipageExts = "mpg,mpeg,wmv,avi";
    // Screen values; a library without a display assumes a common desktop, the host program may set them.
    int32_t SystemColors = 32;
    bool IsRemoteSession = false;
    int32_t SystemDPIX = 96, SystemDPIY = 96;
    int32_t DefaultDPIX = 300, DefaultDPIY = 300;  // when a file gives no resolution
    bool MMX = false;
    int32_t EdgeX = 2, EdgeY = 2, BorderX = 1, BorderY = 1;
    int32_t VScrollWidth = 17, HScrollHeight = 17;
    int32_t MinZoomDisplayGrid = 400;
    platform::TPen GridPen;  // the pixel grid of a zoomed view
    uint32_t SelectionGridColor = 0xA0A0A0;
    std::string MViewExplorerThumbnailExts =
        "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;";
    TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = nullptr;
    TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = nullptr;
    TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = nullptr;
    TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = nullptr;
    // The start (at most 15 characters) of the Software tag of a capture program whose 16-bit grey
    // TIFF pages hold 12-bit samples; such pages are scaled by 16 instead of 256. Empty: no program.
    std::string TIFFTwelveBitSoftware;
    // The format registry, built and freed by the input/output start-up and shut-down.
    std::vector<TIEFileFormatInfo*>* FileFormats = nullptr;
    bool UseCMYKProfile = true;
    bool UseDefaultFileExists = false;
    int32_t MaxImageEMFSize = 8000;
    std::string DefTempPath;  // empty: the per-user temporary folder (iefiles.h)
    TIEConvertColorFunction ConvertColorFunction = IEDefaultConvertColor;
    bool EnableCMS = false;
    int32_t ColorReductionAlgorithm = -1;  // -1: automatic
    int32_t ColorReductionQuality = -1;
    int32_t ObjectsTIFFTag = 40101;
    bool UseRelativeStreams = false;
    TResampleFilter PanZoomQualityFilter = TResampleFilter::rfNone;
    // Percent weights of red, green and blue in conversions to grey; they add up to 100.
    int32_t RedToGrayCoef = 21, GreenToGrayCoef = 71, BlueToGrayCoef = 8;
    TIEEXIFInteroperabilityIndexUsage EXIFInteroperabilityIndexUsage =
        TIEEXIFInteroperabilityIndexUsage::ieiiApplyAndReset;
    double PrintDialogMarginsIncrement = 0.01;
    double PrintDialogMarginsMinValue = 0.0;
    TIEWordTransitionParams WordTransitionParams;
    bool TransitionsDrawAlternative = false;
    bool ApplyColorProfileOnRendering = true;
    std::string ColorDialogCustomColors;
    std::array<TShortCut, 12> MemoShortCuts = {
        scCtrl + 'L', scCtrl + 'E', scCtrl + 'R', scCtrl + 'J', scCtrl + 'C', scCtrl + 'X',
        scCtrl + 'V', scCtrl + 'F', scCtrl + 'B', scCtrl + 'I', scCtrl + 'U', scCtrl + 'G',
    };  // indexed by TIEMemoShortCut
    std::array<std::string, 11> MeasureUnits = {
        "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles",
    };  // indexed by TIEUnits

private:
    TMsgLanguage fMsgLanguage = TMsgLanguage::msSystem;
};

// The settings object; created on the first call, the same object until DestroySingletonInstance.
TIERovodErGlobalSettings* GlobalSettingsInstance();
// Frees the settings object; a later GlobalSettingsInstance creates a fresh one.
void DestroySingletonInstance();

} // namespace imaging
