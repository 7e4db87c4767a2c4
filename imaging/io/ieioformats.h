#pragma once
// Inside the input/output component (not for callers): the shared cores behind the per-format load
// and save methods and the dispatch that picks one of them by file type.
//
// Every built-in format's load and save has the same shape around one codec entry point
// (iecodecs.h); what differs between formats is data, kept in one row per format: whether the file
// form opens its file before the shared core, which resolution and alpha steps run, the stream
// header tag, the pixel formats a writer keeps. A format whose codec has no entry point fails
// with the abort flag set, as an unknown format does.
#include "imaging/container/iebase.h"

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TRovodErIO;
class TIOParamsVals;
class TIEFileFormatInfo;

// How one format's load methods depart from the shared call protocol.
struct TIELoadMethod {
    int32_t FileType;
    bool OpensFileFirst;      // the file form opens its file before the core: an open failure leaves
                              // Aborting as it was and runs no DoFinishWork
    bool CheckDPI;
    bool TakeAlpha;           // the reader's alpha mask becomes the target's alpha channel
    bool AdjustDPI;           // AdjustDPI when AutoAdjustDPI is set
    bool UpdateViewDPIFile;
    bool UpdateViewDPIStream;
    int32_t BufferSize;       // the reader gets a buffered view of this size (0: the stream itself)
    bool BufferFileOnly;      // ... only in the file form
};

// How one format's save methods depart from the shared call protocol.
struct TIESaveMethod {
    int32_t FileType;
    TIEPixelFormatSet KeepFile;    // pixel formats handed on unchanged by the file form (empty: all);
    TIEPixelFormatSet KeepStream;  // others become ie24RGB
    bool ConsistentToKeep;    // others are converted by MakeConsistentBitmap(Keep) instead
    bool AbortBeforeCreate;   // the file form sets Aborting before it creates the file
    bool CreatesFileFirst;    // the file form creates its file before the core (no DoFinishWork when
                              // that fails)
    bool PassAlpha;           // the writer gets the alpha channel as a mask
};

// The rows of the built-in formats, by file type (nullptr: the format has no such method).
const TIELoadMethod* IEFindLoadMethod(int32_t FileType);
const TIESaveMethod* IEFindSaveMethod(int32_t FileType);

// The JPEG marker list made consistent with the record before a JPEG is written: the Photoshop
// resolution resource follows DpiX/DpiY, edited IPTC datasets replace the IPTC resources of the
// Photoshop block, the Exif block is rebuilt from the Exif fields when EXIF_HasEXIFData is set, the
// XMP packet marker follows XMP_Info and the annotation marker follows RovodErAnnot. False when the
// Exif block, the XMP packet or the annotation block does not fit one JPEG segment, or when the
// Photoshop block that edited IPTC must go into cannot be walked: the save must fail rather than drop
// a block silently or write one that readers cannot follow.
bool IEPrepareJpegMarkers(TIOParamsVals& Params);

// Friend of TRovodErIO: the cores run the component's protected call protocol.
class TIEFormatMethods {
public:
    // The load core. FileName is null for the stream form. The result is the reader's page or frame
    // count, or -1 when Aborting is set (the Boolean members take result >= 0). Stream may be null
    // for a file form that opens its file inside the core.
    static int32_t Load(TRovodErIO& IO, const TIELoadMethod& Method, platform::TStream* Stream,
                        const std::string* FileName);
    static int32_t LoadFile(TRovodErIO& IO, int32_t FileType, const std::string& FileName);
    static int32_t LoadStream(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream);

    static void SaveFile(TRovodErIO& IO, int32_t FileType, const std::string& FileName);
    static void SaveStream(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream);

    // The parameter-only read of a built-in format (Preview true). False when the format has no
    // parameter reader; a format whose codec has no reader sets Aborting.
    static bool ReadParams(TRovodErIO& IO, int32_t FileType, platform::TStream& Stream, TProgressRec& Progress);

    // A registry row's own reader or writer (plug-in formats) under the call protocol. The load
    // roads differ: by extension the reader's exceptions are caught and the resolution steps run only
    // after a successful read, and a failing MakeConsistentBitmap ends without DoFinishWork.
    enum class TPluginRoad { ByExtension, ByType, Stream };
    static bool LoadPlugin(TRovodErIO& IO, const TIEFileFormatInfo& Row, TPluginRoad Road, platform::TStream* Stream,
                           const std::string& FileName);
    // FileName null: the stream form.
    static void SavePlugin(TRovodErIO& IO, const TIEFileFormatInfo& Row, platform::TStream* Stream,
                           const std::string* FileName);

private:
    static void Unavailable(TRovodErIO& IO);
    static void Save(TRovodErIO& IO, const TIESaveMethod& Method, platform::TStream* Stream,
                     const std::string* FileName);
};

} // namespace imaging
