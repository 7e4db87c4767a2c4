// The generic entry points of TRovodErIO: which format a file, stream or memory block is in, and
// which load, parameter or save road it takes. The format comes from the file name's extension,
// from the content, or from an explicit file type; built-in formats go to their per-format methods
// (ieio_formats.cpp), plug-in formats through the procedures of their registry row.
#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iefiles.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/params/ioparams.h"

#include <memory>

namespace imaging {

namespace {

// The branches of SaveToFile, in the order they are tried: the first whose type equals the asked
// format or whose list holds the extension wins, so ".jpg" with the PNG type still writes JPEG.
// The TGA list names ".win" although the registry row lists "PIX": a ".pix" name reaches the
// registry road instead.
struct TSaveBranch {
    int32_t FileType;
    const char* Extensions;
};
constexpr TSaveBranch kSaveBranches[] = {
    {ieftJPEG, ".jpg;.jpeg;.jpe;.jif"},
    {ieftTIFF, ".tif;.tiff;.fax;.g3f;.g3n"},
    {ieftGIF, ".gif"},
    {ieftPCX, ".pcx"},
    {ieftBMP, ".bmp;.dib;.rle"},
    {ieftICO, ".ico"},
    {ieftPNG, ".png"},
    {ieftTGA, ".tga;.targa;.vda;.icb;.vst;.win"},
    {ieftPXM, ".pxm;.pbm;.pgm;.ppm"},
    {ieftJP2, ".jp2"},
    {ieftJ2K, ".j2k;.jpc;.j2c"},
    {ieftWBMP, ".wbmp"},
    {ieftPS, ".ps;.eps"},
    {ieftPDF, ".pdf"},
    {ieftDCX, ".dcx"},
    {ieftPSD, ".psd;.psb"},
    // ".all" (27) and ".lyr" (26) belong to an attached view's own savers; this library attaches no
    // view, so the search always goes on past them.
    {ieftDICOM, ".dcm;.dic;.dicom;.v2"},
    {ieftHDP, ".hdp;.wdp;.jxr"},
};

constexpr const char* kMediaExtensions = "*.mpe;*.mpg;*.mpeg;*.wmv;";
constexpr int32_t kParamsBufferSize = 8192;

bool IsViewFormat(int32_t FileType) { return FileType >= ieftIEV && FileType <= ieftALL; }

// Whether a built-in type has an entry in the load-from-file or load-from-stream column. The raw
// pixel data (21), and from a stream the wireless bitmap (16), are reached only with an explicit
// type. The view formats (25-27) have an entry, which fails without a view.
bool InLoadFileColumn(int32_t FileType, bool Explicit) {
    if (FileType == ieftBMPRAW) return Explicit;
    return IsViewFormat(FileType) || IEFindLoadMethod(FileType) != nullptr;
}
bool InLoadStreamColumn(int32_t FileType, bool Explicit) {
    if (FileType == ieftBMPRAW || FileType == ieftWBMP) return Explicit;
    return IsViewFormat(FileType) || IEFindLoadMethod(FileType) != nullptr;
}

// The format a file named for a plug-in's format holds when the plug-in does not take its content
// (a TIFF named ".nef"); 0 when the plug-in takes it (its failure stands) or it cannot be read.
int32_t HeldFormat(const std::string& FileName, const TIEFileFormatInfo& PluginRow) {
    try {
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        if (!PluginRow.TryFunction || PluginRow.TryFunction(file, PluginRow.FileType)) return ieftUnknown;
        file.SetPosition(0);
        return IEDetectStreamFormat(file);
    } catch (...) {
        return ieftUnknown;
    }
}

} // namespace

// ---- Loads ----------------------------------------------------------------------------------------------

bool TRovodErIO::LoadFromFile(const std::string& FileName, int32_t ImageFormat) {
    if (StartAsync([this, FileName, ImageFormat] { LoadFromFile(FileName, ImageFormat); })) return true;
    if (fIEBitmap == nullptr) return false;
    if (FileName.empty()) {
        fAborting = true;
        DoFinishWork();
        return false;
    }
    if (IEGetURLType(FileName) != 0) return LoadFromURL(FileName);
    const std::string ext = IEExtractFileExt(FileName, true);
    // A frame that cannot be decoded fails the load (Aborting set), not only a file that does not open.
    if (ext == ".avi") {
        OpenAVIFile(FileName);
        if (fAborting) return false;
        LoadFromAVI(Params().ImageIndex());
        CloseAVIFile();
        Params().FileName = FileName;
        Params().FileType = ieftAVI;
        return !fAborting;
    }
    if (ImageFormat > 0) return LoadFromFileFormat(FileName, ImageFormat);

    const TIEFileFormatInfo* row = IEFormatRegistryFindByExt(ext);
    if (row == nullptr) {
        if (IEExtInList(ext, kMediaExtensions)) {
            OpenMediaFile(FileName);
            if (fAborting) return false;
            LoadFromMediaFile(Params().ImageIndex());
            CloseMediaFile();
            Params().FileName = FileName;
            Params().FileType = IEMediaFileType(FileName);
            return !fAborting;
        }
        fAborting = true;
        DoFinishWork();
        return false;
    }
    if (row->InternalFormat && row->FileType == ieftRAW) return LoadFromFileRAW(FileName);
    if (row->InternalFormat && InLoadFileColumn(row->FileType, false))
        return TIEFormatMethods::LoadFile(*this, row->FileType, FileName) >= 0 && !fAborting;
    if (TIEFormatMethods::LoadPlugin(*this, *row, TIEFormatMethods::TPluginRoad::ByExtension, nullptr, FileName))
        return true;
    // A file named for a plug-in's format that holds another one loads as what it holds.
    const int32_t held = HeldFormat(FileName, *row);
    const TIEFileFormatInfo* heldRow = held != ieftUnknown && held != row->FileType ? IEFormatRegistryFind(held) : nullptr;
    if (heldRow == nullptr || !heldRow->InternalFormat) return false;
    return LoadFromFileFormat(FileName, held);
}

bool TRovodErIO::LoadFromFileAuto(const std::string& FileName) {
    const int32_t fileType = IEDetectFileFormat(FileName, false);
    return fileType != ieftUnknown ? LoadFromFileFormat(FileName, fileType) : LoadFromFile(FileName, -1);
}

bool TRovodErIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
    if (StartAsync([this, FileName, FileFormat] { LoadFromFileFormat(FileName, FileFormat); })) return true;
    const TIEFileFormatInfo* row = IEFormatRegistryFind(FileFormat);
    if (row == nullptr) return false;
    if (!row->InternalFormat)
        return TIEFormatMethods::LoadPlugin(*this, *row, TIEFormatMethods::TPluginRoad::ByType, nullptr, FileName);
    if (FileFormat == ieftRAW) return LoadFromFileRAW(FileName);
    if (FileFormat == ieftBMPRAW) return LoadFromFileBMPRAW(FileName);
    if (InLoadFileColumn(FileFormat, true))
        return TIEFormatMethods::LoadFile(*this, FileFormat, FileName) >= 0 && !fAborting;
    return LoadFromFile(FileName, -1);  // PostScript, PDF: by the extension
}

bool TRovodErIO::LoadFromStream(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStream(Stream); })) return true;
    const int64_t position = Stream.GetPosition();
    const int32_t fileType = IEDetectStreamFormat(Stream);
    const TIEFileFormatInfo* row = IEFormatRegistryFind(fileType);
    if (fileType == ieftUnknown || row == nullptr) {
        fAborting = true;
        return false;
    }
    Stream.Seek(position, platform::TSeekOrigin::soBeginning);
    if (!row->InternalFormat)
        return TIEFormatMethods::LoadPlugin(*this, *row, TIEFormatMethods::TPluginRoad::Stream, &Stream, {});
    if (!InLoadStreamColumn(fileType, false)) return false;
    if (fileType == ieftRAW) return LoadFromStreamRAW(Stream);
    return TIEFormatMethods::LoadStream(*this, fileType, Stream) >= 0 && !fAborting;
}

bool TRovodErIO::LoadFromStreamFormat(platform::TStream& Stream, int32_t FileFormat) {
    if (StartAsync([this, &Stream, FileFormat] { LoadFromStreamFormat(Stream, FileFormat); })) return true;
    if (FileFormat == ieftUnknown) return LoadFromStream(Stream);
    const TIEFileFormatInfo* row = IEFormatRegistryFind(FileFormat);
    if (row == nullptr) return false;
    if (!row->InternalFormat)
        return TIEFormatMethods::LoadPlugin(*this, *row, TIEFormatMethods::TPluginRoad::Stream, &Stream, {});
    if (FileFormat == ieftWMF || FileFormat == ieftEMF) return LoadFromStream(Stream);
    if (!InLoadStreamColumn(FileFormat, true)) return false;
    if (FileFormat == ieftRAW) return LoadFromStreamRAW(Stream);
    if (FileFormat == ieftBMPRAW) return LoadFromStreamBMPRAW(Stream);
    return TIEFormatMethods::LoadStream(*this, FileFormat, Stream) >= 0 && !fAborting;
}

void TRovodErIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
    if (Buffer == nullptr || BufferSize <= 0) {
        fAborting = true;
        return;
    }
    TIEMemStream stream(Buffer, BufferSize);  // reads the caller's memory, no copy
    // A type the stream road refuses returns false without touching the flag; the flag is this
    // method's only outcome, so it must say so.
    const bool loaded = Format != ieftUnknown ? LoadFromStreamFormat(stream, Format) : LoadFromStream(stream);
    if (!loaded) fAborting = true;
}

bool TIEFormatMethods::LoadPlugin(TRovodErIO& IO, const TIEFileFormatInfo& Row, TPluginRoad Road,
                                  platform::TStream* Stream, const std::string& FileName) {
    TIOParamsVals& params = IO.Params();
    params.ResetInfo();
    params.FileName.clear();
    params.FileType = ieftUnknown;
    // A built-in row carries only the do-nothing reader: "reading" with it would report an empty
    // image as a successful load.
    if (!Row.ReadFunction || Row.InternalFormat) {
        IO.fAborting = true;
        IO.DoFinishWork();
        return false;
    }
    const bool byExtension = Road == TPluginRoad::ByExtension;
    IO.fAborting = Road != TPluginRoad::Stream;
    TProgressRec progress = IO.ProgressRec();
    if (byExtension && !IO.MakeConsistentBitmap({})) return false;
    TRovodErIO::TFinishWorkOnExit finish(IO);
    if (!byExtension && !IO.MakeConsistentBitmap({})) return false;
    std::unique_ptr<TIEWideFileStream> file;
    if (Road != TPluginRoad::Stream) {
        file = std::make_unique<TIEWideFileStream>(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        Stream = file.get();
        params.FileName = FileName;
    }
    IO.fAborting = false;
    params.FileType = Row.FileType;
    if (byExtension) {
        try {
            Row.ReadFunction(*Stream, IO.fIEBitmap, params, progress, false);
        } catch (...) {
            IO.fAborting = true;  // a plug-in's failure is a failed load, not the caller's exception
        }
    } else {
        Row.ReadFunction(*Stream, IO.fIEBitmap, params, progress, false);
    }
    if (!byExtension || !IO.fAborting) {
        if (IO.fAutoAdjustDPI) IO.AdjustDPI();
        IO.UpdateViewDPI();
    }
    const bool result = !IO.fAborting;
    IO.Update();
    return result;
}

// ---- Parameters only --------------------------------------------------------------------------------------

void TRovodErIO::ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
    if (Buffer == nullptr || BufferSize <= 0) {
        fAborting = true;
        return;
    }
    TIEMemStream stream(Buffer, BufferSize);
    if (Format != ieftUnknown)
        ParamsFromStreamFormat(stream, Format);
    else
        ParamsFromStream(stream);
}

void TRovodErIO::ParamsFromFile(const std::string& FileName) {
    try {
        ParamsFromFileFormat(FileName, IEDetectFileFormat(FileName, true));
    } catch (...) {
        Params().FileType = ieftUnknown;
    }
}

void TRovodErIO::ParamsFromStream(platform::TStream& Stream) {
    try {
        ParamsFromStreamFormat(Stream, IEDetectStreamFormat(Stream));
    } catch (...) {
        Params().FileType = ieftUnknown;
    }
}

namespace {
// The parameter reader of the type: the built-in one, else a registry row's reader; nothing for a
// type without either.
void ReadParamsOf(TRovodErIO& IO, TIOParamsVals& Params, TIEBitmap* Target, platform::TStream& Stream,
                  TProgressRec& Progress) {
    if (TIEFormatMethods::ReadParams(IO, Params.FileType, Stream, Progress)) return;
    const TIEFileFormatInfo* row = IEFormatRegistryFind(Params.FileType);
    if (row != nullptr && row->ReadFunction) row->ReadFunction(Stream, Target, Params, Progress, true);
}
} // namespace

// Every failure, an exception included, ends with FileType 0; nothing reaches the caller.
void TRovodErIO::ParamsFromFileFormat(const std::string& FileName, int32_t Format) {
    TIOParamsVals& params = Params();
    params.FileType = Format;
    try {
        params.ResetInfo();
        fAborting = true;
        TProgressRec progress = SilentProgressRec();
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        TIEBufferedReadStream buffered(file, kParamsBufferSize, GlobalSettingsInstance()->UseRelativeStreams);
        fAborting = false;
        ReadParamsOf(*this, params, fIEBitmap, buffered, progress);
    } catch (...) {
        params.FileType = ieftUnknown;
    }
    if (fAborting) params.FileType = ieftUnknown;
    params.FileName = FileName;
    DoFinishWork();
}

void TRovodErIO::ParamsFromStreamFormat(platform::TStream& Stream, int32_t Format) {
    TIOParamsVals& params = Params();
    params.FileType = Format;
    try {
        params.ResetInfo();
        fAborting = false;
        TProgressRec progress = SilentProgressRec();
        TIEBufferedReadStream buffered(Stream, kParamsBufferSize, GlobalSettingsInstance()->UseRelativeStreams);
        ReadParamsOf(*this, params, fIEBitmap, buffered, progress);
    } catch (...) {
        params.FileType = ieftUnknown;
    }
    if (fAborting) params.FileType = ieftUnknown;
    DoFinishWork();
}

// ---- Saves ------------------------------------------------------------------------------------------------

void TRovodErIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
    if (StartAsync([this, FileName, ImageFormat] { SaveToFile(FileName, ImageFormat); })) return;
    if (FileName.empty()) return;
    const std::string ext = IEExtractFileExt(FileName, true);
    for (const TSaveBranch& branch : kSaveBranches) {
        if (ImageFormat == branch.FileType || IEExtInList(ext, branch.Extensions)) {
            if (branch.FileType == ieftPSD)
                SaveToFilePSD(FileName);  // the name chooses between the two document forms
            else
                TIEFormatMethods::SaveFile(*this, branch.FileType, FileName);
            return;
        }
    }
    const TIEFileFormatInfo* row =
        ImageFormat >= 0 ? IEFormatRegistryFind(ImageFormat) : IEFormatRegistryFindByExt(ext);
    // A built-in row here (xif, pix, iev; raw pixel data, view files) has only the do-nothing
    // writer: an empty file reported as saved. It fails like a format without writer, creating nothing.
    if (row == nullptr || !row->WriteFunction || row->InternalFormat) {
        fAborting = true;
        return;
    }
    TIEFormatMethods::SavePlugin(*this, *row, nullptr, &FileName);
}

void TRovodErIO::SaveToStream(platform::TStream& Stream, int32_t FileType) {
    if (StartAsync([this, &Stream, FileType] { SaveToStream(Stream, FileType); })) return;
    if (IEFindSaveMethod(FileType) != nullptr) {
        TIEFormatMethods::SaveStream(*this, FileType, Stream);
        return;
    }
    const TIEFileFormatInfo* row = IEFormatRegistryFind(FileType);
    if (row == nullptr || !row->WriteFunction || row->InternalFormat) {
        fAborting = true;
        return;
    }
    TIEFormatMethods::SavePlugin(*this, *row, &Stream, nullptr);
}

} // namespace imaging
