#pragma once
// The format registry: one row per image format the library knows, kept in the settings object
// (FileFormats). A row maps a file type to its name, its extensions, the pages of the parameter
// dialog that apply to it and three procedures: read, write and content test.
//
// Built-in rows carry do-nothing procedures: they only say that the format can be read or written,
// and the input/output component dispatches those formats itself by file type. Rows of external
// plug-ins carry the procedures that do the work.
//
// The rows are not locked: change the registry only while no load or save runs (in practice at
// start-up).
#include "imaging/container/iebase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// File types of the built-in formats. 0 means that no format was recognised; 15 (video) and the
// media-file types have no registry row; plug-in formats get 4096 and up.
inline constexpr int32_t ieftUnknown = 0;
inline constexpr int32_t ieftTIFF = 1;
inline constexpr int32_t ieftGIF = 2;
inline constexpr int32_t ieftJPEG = 3;
inline constexpr int32_t ieftPCX = 4;
inline constexpr int32_t ieftBMP = 5;
inline constexpr int32_t ieftICO = 6;
inline constexpr int32_t ieftCUR = 7;
inline constexpr int32_t ieftPNG = 8;
inline constexpr int32_t ieftWMF = 9;
inline constexpr int32_t ieftEMF = 10;
inline constexpr int32_t ieftTGA = 11;
inline constexpr int32_t ieftPXM = 12;
inline constexpr int32_t ieftJP2 = 13;
inline constexpr int32_t ieftJ2K = 14;
inline constexpr int32_t ieftAVI = 15;
inline constexpr int32_t ieftWBMP = 16;
inline constexpr int32_t ieftPS = 17;
inline constexpr int32_t ieftPDF = 18;
inline constexpr int32_t ieftDCX = 19;
inline constexpr int32_t ieftRAW = 20;
inline constexpr int32_t ieftBMPRAW = 21;
inline constexpr int32_t ieftWMV = 22;   // Windows Media video (frames only, no registry row)
inline constexpr int32_t ieftMPEG = 23;  // MPEG video (frames only, no registry row)
inline constexpr int32_t ieftPSD = 24;
inline constexpr int32_t ieftIEV = 25;
inline constexpr int32_t ieftLYR = 26;
inline constexpr int32_t ieftALL = 27;
inline constexpr int32_t ieftDICOM = 28;
inline constexpr int32_t ieftHDP = 29;

// Pages of the parameter dialog that apply to a format.
enum class TPreviewParam : uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = TIEEnumSet<TPreviewParam, uint16_t>;

// The shapes every format reader, writer and content test follows.
//
// A reader reads the image at the stream's position into Bitmap and fills IOParams; with Preview
// it fills IOParams only. A writer writes Bitmap at the stream's position with the options of
// IOParams. Neither raises for data it cannot handle: it sets the abort flag of Progress and
// returns; the caller tests the flag. Progress is reported only when Progress.fOnProgress is set.
//
// A content test answers whether the stream holds the format of file type TryingFormat; the
// caller restores the stream position afterwards.
using TIEReadImageStream = std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                                              TProgressRec& Progress, bool Preview)>;
using TIEWriteImageStream =
    std::function<void(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress)>;
using TIETryImageStream = std::function<bool(platform::TStream& Stream, int32_t TryingFormat)>;

// One row of the registry. An empty procedure means "not possible" (no reader, no writer, no test).
class TIEFileFormatInfo {
public:
    TIEFileFormatInfo() = default;
    TIEFileFormatInfo(int32_t FileType, std::string FullName, std::string Extensions, std::string SuitableExtension,
                      bool InternalFormat, TPreviewParams DialogPage, TIEReadImageStream ReadFunction,
                      TIEWriteImageStream WriteFunction, TIETryImageStream TryFunction);

    int32_t FileType = 0;
    std::string FullName;
    // Without dots, separated by ";" (upper case for the built-in rows).
    std::string Extensions;
    // Proposed when saving; becomes the first of Extensions when registered empty.
    std::string SuitableExtension;
    // True for the formats the input/output component dispatches itself by file type.
    bool InternalFormat = false;
    TPreviewParams DialogPage;
    TIEReadImageStream ReadFunction;
    TIEWriteImageStream WriteFunction;
    TIETryImageStream TryFunction;
};

// Creates the list in the settings object and adds the built-in rows in their fixed order. The HD
// Photo row is added only when an HD Photo codec is available.
void IEFormatRegistryRegisterBuiltIns(bool HDPhotoAvailable);
// Frees every row and the list, and clears the settings' reference.
void IEFormatRegistryFree();

// The rows in list order; empty when the registry is not built.
const std::vector<TIEFileFormatInfo*>& IEFormatRegistryRows();

// Fills an empty SuitableExtension with the first extension, then appends the row (creating the
// list when there is none). Returns the row, which the registry owns from now on.
TIEFileFormatInfo* IEFormatRegistryAdd(std::unique_ptr<TIEFileFormatInfo> Info);
// Removes and frees the first row with that file type; nothing when there is none.
void IEFormatRegistryRemove(int32_t FileType);
// The first row with that file type, or nullptr.
TIEFileFormatInfo* IEFormatRegistryFind(int32_t FileType);
// Number of extensions of the first row with that file type; counting stops at the first empty
// item, so "A;;B" counts 1. 0 when there is no row.
int32_t IEFormatRegistryExtCount(int32_t FileType);
// The Index-th extension (from 0, in stored case); empty past the end or without a row.
std::string IEFormatRegistryExt(int32_t FileType, int32_t Index);
// The first row (in list order) listing Ext; letter case ignored, one leading "." allowed.
// nullptr for an empty Ext or when no row lists it.
TIEFileFormatInfo* IEFormatRegistryFindByExt(std::string_view Ext);
// A filter for file dialogs: "*.ext;" for every extension of every row that can be read (ForRead)
// or written (ForWrite), then the video extensions with WithMedia; without the final ";".
std::string IEFormatRegistryExtFilter(bool ForRead, bool ForWrite, bool WithMedia);
// The GIF row can be read while the settings hold a GIF LZW decoder and written while they hold
// an encoder.
void IEFormatRegistryUpdateGIF();

// The procedures of the built-in rows: they do nothing (no reading, no writing, abort flag
// untouched); the test answers false.
void IEInternalFormatRead(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                          TProgressRec& Progress, bool Preview);
void IEInternalFormatWrite(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                           TProgressRec& Progress);
bool IEInternalFormatTry(platform::TStream& Stream, int32_t TryingFormat);

} // namespace imaging
