/*
 * Keeps the list of known file formats, one heap-allocated row per format, in the global settings.
 * Start-up appends the built-in rows and plug-ins add theirs through IEFormatRegistryAdd; lookups
 * by type or extension then walk the list from the front, so the earliest matching row wins. The
 * list owns its rows: pointers handed out stay valid until the row is removed or the registry is
 * freed. Whether a row's read or write function is empty tells the rest of the library what the
 * format can do.
 */
#include "imaging/io/ieformats.h"

#include "imaging/codecs/camraw/decoder/rawextensions.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestrutils.h"

#include <utility>

namespace imaging {

namespace {

using List = std::vector<TIEFileFormatInfo*>;

// Null before the first row is added and again after IEFormatRegistryFree, so callers must test
// it.
List* Rows() { return GlobalSettingsInstance()->FileFormats; }

// The Index-th ";"-separated item of Extensions; empty past the end. An empty item ends the list.
std::string_view ExtItem(std::string_view Extensions, int32_t Index) {
    // For "TIF;TIFF;FAX" and index 1, the first pass cuts off "TIF;" and the second returns
    // "TIFF". The result points into the caller's text and must not outlive it.
    for (int32_t i = 0;; ++i) {
        const size_t sep = Extensions.find(';');
        const std::string_view item = Extensions.substr(0, sep);
        if (item.empty()) return {};
        if (i == Index) return item;
        if (sep == std::string_view::npos) return {};
        Extensions.remove_prefix(sep + 1);
    }
}

// CanRead and CanWrite only decide whether the row gets a function or an empty one; callers test
// for emptiness and never see the flags.
void AddBuiltIn(int32_t FileType, const char* FullName, const char* Extensions, const char* SuitableExtension,
                TPreviewParams DialogPage, bool CanRead, bool CanWrite) {
    IEFormatRegistryAdd(std::make_unique<TIEFileFormatInfo>(
        FileType, FullName, Extensions, SuitableExtension, true, DialogPage,
        CanRead ? TIEReadImageStream(IEInternalFormatRead) : TIEReadImageStream(),
        CanWrite ? TIEWriteImageStream(IEInternalFormatWrite) : TIEWriteImageStream(),
        TIETryImageStream(IEInternalFormatTry)));
}

} // namespace

TIEFileFormatInfo::TIEFileFormatInfo(int32_t FileType_, std::string FullName_, std::string Extensions_,
                                     std::string SuitableExtension_, bool InternalFormat_, TPreviewParams DialogPage_,
                                     TIEReadImageStream ReadFunction_, TIEWriteImageStream WriteFunction_,
                                     TIETryImageStream TryFunction_)
    : FileType(FileType_), FullName(std::move(FullName_)), Extensions(std::move(Extensions_)),
      SuitableExtension(std::move(SuitableExtension_)), InternalFormat(InternalFormat_), DialogPage(DialogPage_),
      ReadFunction(std::move(ReadFunction_)), WriteFunction(std::move(WriteFunction_)),
      TryFunction(std::move(TryFunction_)) {}

// Rows are appended without looking for existing ones, so a second call needs IEFormatRegistryFree
// first, or the formats would be listed twice. The order matters only where two rows share a type
// or an extension.
void IEFormatRegistryRegisterBuiltIns(bool HDPhotoAvailable) {
    using P = TPreviewParam;
    if (Rows() == nullptr) GlobalSettingsInstance()->FileFormats = new List();
    AddBuiltIn(ieftTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", "tiff", {P::ppTIFF}, true, true);
    AddBuiltIn(ieftGIF, "CompuServe Bitmap", "GIF", "gif", {P::ppGIF}, true, true);
    AddBuiltIn(ieftJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", "jpeg", {P::ppJPEG}, true, true);
    AddBuiltIn(ieftPCX, "PaintBrush", "PCX", "pcx", {P::ppPCX}, true, true);
    AddBuiltIn(ieftBMP, "Windows Bitmap", "BMP;DIB;RLE", "bmp", {P::ppBMP}, true, true);
    // With no extensions, this row can be found by type only and stays out of the file filter.
    AddBuiltIn(ieftBMPRAW, "Raw Bitmap", "", "", {}, true, true);
    AddBuiltIn(ieftICO, "Windows Icon", "ICO", "ico", {}, true, true);
    AddBuiltIn(ieftCUR, "Windows Cursor", "CUR", "cur", {}, true, false);
    AddBuiltIn(ieftPNG, "Portable Network Graphics", "PNG", "png", {P::ppPNG}, true, true);
    AddBuiltIn(ieftDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", "dicom", {}, true, true);
    AddBuiltIn(ieftWMF, "Windows Metafile", "WMF", "wmf", {}, true, false);
    AddBuiltIn(ieftEMF, "Enhanced Windows Metafile", "EMF", "emf", {}, true, false);
    AddBuiltIn(ieftTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", "targa", {P::ppTGA}, true, true);
    AddBuiltIn(ieftPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", "pxm", {}, true, true);
    AddBuiltIn(ieftWBMP, "Wireless Bitmap", "WBMP", "wbmp", {}, true, true);
    AddBuiltIn(ieftJP2, "JPEG2000", "JP2", "jp2", {P::ppJ2000}, true, true);
    AddBuiltIn(ieftJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", "j2k", {P::ppJ2000}, true, true);
    // PostScript and PDF are write-only: their empty read function keeps them out of a read-only
    // filter.
    AddBuiltIn(ieftPS, "PostScript Level 2", "PS;EPS", "eps", {}, false, true);
    AddBuiltIn(ieftPDF, "Adobe PDF", "PDF", "pdf", {}, false, true);
    AddBuiltIn(ieftDCX, "Multipage PCX", "DCX", "dcx", {}, true, true);
    AddBuiltIn(ieftRAW, "Camera RAW", camraw::kExtensions, "raw", {}, true, false);
    AddBuiltIn(ieftPSD, "Photoshop PSD", "PSD;PSB", "psd", {}, true, true);
    AddBuiltIn(ieftIEV, "Vectorial objects", "IEV", "iev", {}, true, true);
    AddBuiltIn(ieftLYR, "Layers", "LYR", "lyr", {}, true, true);
    AddBuiltIn(ieftALL, "Layers and objects", "ALL", "all", {}, true, true);
    if (HDPhotoAvailable) AddBuiltIn(ieftHDP, "Microsoft HD Photo", "WDP;HDP;JXR", "hdp", {}, true, true);
}

// Deletes the rows before the list that holds them. Clearing the pointer lets lookups see an empty
// registry afterwards and makes a second call harmless.
void IEFormatRegistryFree() {
    TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    if (settings->FileFormats == nullptr) return;
    for (TIEFileFormatInfo* row : *settings->FileFormats) delete row;
    delete settings->FileFormats;
    settings->FileFormats = nullptr;
}

const std::vector<TIEFileFormatInfo*>& IEFormatRegistryRows() {
    // Static, so that the returned reference stays valid when there is no list.
    static const List empty;
    const List* rows = Rows();
    return rows != nullptr ? *rows : empty;
}

// Takes ownership and returns a plain pointer for the caller to use but not delete; a null Info
// gives null.
TIEFileFormatInfo* IEFormatRegistryAdd(std::unique_ptr<TIEFileFormatInfo> Info) {
    if (Info == nullptr) return nullptr;
    // Falls back to the first extension: "PSD;PSB" gives "PSD", and a list without a semicolon is
    // taken whole.
    if (Info->SuitableExtension.empty()) Info->SuitableExtension = Info->Extensions.substr(0, Info->Extensions.find(';'));
    TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    if (settings->FileFormats == nullptr) settings->FileFormats = new List();
    // Ownership is released only after push_back has succeeded; if it throws, Info still frees the
    // row.
    settings->FileFormats->push_back(Info.get());
    return Info.release();
}

// Removes the first row of the type only; a later duplicate then becomes the one that lookups
// find.
void IEFormatRegistryRemove(int32_t FileType) {
    List* rows = Rows();
    if (rows == nullptr) return;
    for (auto it = rows->begin(); it != rows->end(); ++it) {
        if ((*it)->FileType == FileType) {
            delete *it;
            rows->erase(it);
            // Leaving at once is required, as erase has invalidated the iterator.
            return;
        }
    }
}

TIEFileFormatInfo* IEFormatRegistryFind(int32_t FileType) {
    for (TIEFileFormatInfo* row : IEFormatRegistryRows())
        if (row->FileType == FileType) return row;
    return nullptr;
}

// "PSD;PSB" counts 2. An unknown type gives 0, just like a row without extensions.
int32_t IEFormatRegistryExtCount(int32_t FileType) {
    const TIEFileFormatInfo* row = IEFormatRegistryFind(FileType);
    if (row == nullptr) return 0;
    int32_t count = 0;
    while (!ExtItem(row->Extensions, count).empty()) ++count;
    return count;
}

std::string IEFormatRegistryExt(int32_t FileType, int32_t Index) {
    const TIEFileFormatInfo* row = IEFormatRegistryFind(FileType);
    if (row == nullptr || Index < 0) return {};
    // Copied into a string, so the result survives removal of the row.
    return std::string(ExtItem(row->Extensions, Index));
}

// Accepts the extension with or without its leading dot and in any case: ".JPG" becomes "jpg" and
// matches the JPEG row. Since the first row wins, a plug-in added after the built-ins cannot take
// over an extension they already list.
TIEFileFormatInfo* IEFormatRegistryFindByExt(std::string_view Ext) {
    if (!Ext.empty() && Ext.front() == '.') Ext.remove_prefix(1);
    if (Ext.empty()) return nullptr;
    const std::string wanted = IELowerCaseA(Ext);
    for (TIEFileFormatInfo* row : IEFormatRegistryRows()) {
        for (int32_t i = 0;; ++i) {
            const std::string_view ext = ExtItem(row->Extensions, i);
            // An empty item marks the end of this row's list; the search goes on with the next
            // row.
            if (ext.empty()) break;
            if (IELowerCaseA(ext) == wanted) return row;
        }
    }
    return nullptr;
}

std::string IEFormatRegistryExtFilter(bool ForRead, bool ForWrite, bool WithMedia) {
    std::string filter;
    for (const TIEFileFormatInfo* row : IEFormatRegistryRows()) {
        if (row->Extensions.empty()) continue;
        // A row qualifies when it supports at least one of the requested directions, not
        // necessarily both.
        if (!((ForWrite && row->WriteFunction) || (ForRead && row->ReadFunction))) continue;
        for (int32_t i = 0;; ++i) {
            const std::string_view ext = ExtItem(row->Extensions, i);
            if (ext.empty()) break;
            filter += "*." + IELowerCaseA(ext) + ";";
        }
    }
    // The wider set of video extensions is offered for reading; otherwise only AVI is.
    if (WithMedia) filter += ForRead ? "*.avi;*.mpe;*.mpg;*.mpeg;*.wmv;" : "*.avi;";
    // Each piece ends in a semicolon, so the last one is cut: "*.psd;*.psb;" becomes
    // "*.psd;*.psb". The test is needed because pop_back on an empty string is undefined.
    if (!filter.empty()) filter.pop_back();
    return filter;
}

// Brings the GIF row in line with the LZW functions in the settings: with only a decompressor set,
// GIF can be read but not written. It has to be called again after either function changes, since
// the row does not follow the settings by itself.
void IEFormatRegistryUpdateGIF() {
    TIEFileFormatInfo* row = IEFormatRegistryFind(ieftGIF);
    if (row == nullptr) return;
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    row->ReadFunction = settings->DefGIF_LZWDECOMPFUNC != nullptr ? TIEReadImageStream(IEInternalFormatRead)
                                                                  : TIEReadImageStream();
    row->WriteFunction = settings->DefGIF_LZWCOMPFUNC != nullptr ? TIEWriteImageStream(IEInternalFormatWrite)
                                                                 : TIEWriteImageStream();
}

// Does nothing itself: built-in readers are reached through the codec table (iecodecs.h). Its
// presence makes the row's ReadFunction non-empty, which marks the format as readable.
void IEInternalFormatRead(platform::TStream&, TIEBitmap*, TIOParamsVals&, TProgressRec&, bool) {}

// The counterpart for writing, marking the row as writable.
void IEInternalFormatWrite(platform::TStream&, TIEBitmap*, TIOParamsVals&, TProgressRec&) {}

// Always no, so that a built-in row never claims a stream when detection walks the registry for
// plug-ins; built-in formats are recognised by their codec tests.
bool IEInternalFormatTry(platform::TStream&, int32_t) { return false; }

} // namespace imaging
