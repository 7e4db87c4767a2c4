// The camera-raw and raw-pixel-data members of the I/O component, and the loader of the JPEG picture
// kept inside CRW camera files.
#include "imaging/io/ieio.h"

#include "imaging/codecs/camraw/crwheap.h"
#include "imaging/codecs/camraw/rawreader.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iedetect.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieioformats.h"
#include "imaging/io/ieprintlog.h"
#include "imaging/io/params/ioparams.h"

namespace imaging {

namespace {

// The format that reads camera raw: the registry row owning the extension "RAW" (the plug-in once
// the program has replaced the built-in row), 0 when none does.
int32_t CameraRawFormat() {
    const TIEFileFormatInfo* row = IEFormatRegistryFindByExt("raw");
    return row != nullptr ? row->FileType : ieftUnknown;
}

// The format the built-in camera-raw road loads the data from Stream's position in: camera raw when
// the raw decoder takes them (a file named as camera raw may be a sensor dump known by its length),
// else the format of their content when it has a row (a TIFF named ".nef"), else camera raw, which
// then fails as such. The position stays.
int32_t RawOrContentFormat(platform::TStream& Stream) {
    if (RAWDecoderTakes(Stream)) return ieftRAW;
    const int32_t detected = IEDetectStreamFormat(Stream);
    return detected != ieftUnknown && IEFormatRegistryFind(detected) != nullptr ? detected : ieftRAW;
}

int32_t RawOrContentFormat(const std::string& FileName) {
    try {
        TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
        return RawOrContentFormat(file);
    } catch (...) {
        return ieftRAW;  // the raw road reports the file that cannot be read
    }
}

} // namespace

bool TRovodErIO::LoadFromFileRAW(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFileRAW(FileName); })) return true;
    if (CameraRawFormat() == ieftRAW) {
        const int32_t format = RawOrContentFormat(FileName);
        if (format != ieftRAW) return LoadFromFileFormat(FileName, format);
        return TIEFormatMethods::LoadFile(*this, ieftRAW, FileName) >= 0 && !fAborting;
    }
    fAborting = true;  // a file that cannot be opened leaves it set
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    LoadFromStreamRAW(file);
    Params().FileName = FileName;
    return !fAborting;
}

bool TRovodErIO::LoadFromStreamRAW(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamRAW(Stream); })) return true;
    int32_t format = CameraRawFormat();
    // Without one the content decides (the detection keeps the stream's position); content that is
    // camera raw then takes the built-in road below rather than coming back here.
    if (format == ieftUnknown) format = IEDetectStreamFormat(Stream);
    else if (format == ieftRAW) format = RawOrContentFormat(Stream);
    if (format != ieftRAW) return LoadFromStreamFormat(Stream, format) && !fAborting;
    return TIEFormatMethods::LoadStream(*this, ieftRAW, Stream) >= 0 && !fAborting;
}

bool TRovodErIO::LoadFromFileBMPRAW(const std::string& FileName) {
    if (FileName.empty()) return false;
    if (StartAsync([this, FileName] { LoadFromFileBMPRAW(FileName); })) return true;
    return TIEFormatMethods::LoadFile(*this, ieftBMPRAW, FileName) >= 0 && !fAborting;
}

bool TRovodErIO::LoadFromStreamBMPRAW(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { LoadFromStreamBMPRAW(Stream); })) return true;
    return TIEFormatMethods::LoadStream(*this, ieftBMPRAW, Stream) >= 0 && !fAborting;
}

void TRovodErIO::SaveToFileBMPRAW(const std::string& FileName) {
    if (FileName.empty()) return;
    if (StartAsync([this, FileName] { SaveToFileBMPRAW(FileName); })) return;
    TIEFormatMethods::SaveFile(*this, ieftBMPRAW, FileName);
}

void TRovodErIO::SaveToStreamBMPRAW(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { SaveToStreamBMPRAW(Stream); })) return;
    TIEFormatMethods::SaveStream(*this, ieftBMPRAW, Stream);
}

bool TRovodErIO::LoadJpegFromFileCRW(const std::string& FileName) {
    if (FileName.empty()) return false;
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    TFinishWorkOnExit finish(*this);
    fAborting = false;
    // Without a target nothing is loaded, and the result says so.
    if (!MakeConsistentBitmap({})) {
        fAborting = true;
        return false;
    }
    Params().ResetInfo();
    fIEBitmap->RemoveAlphaChannel(false);
    // A file without a JPEG picture is a failed load, not an empty picture.
    if (!ReadCRWEmbeddedJpeg(*fIEBitmap, file)) fAborting = true;
    Params().FileName = FileName;
    Params().FileType = ieftRAW;
    Update();
    return !fAborting;
}

std::string TRovodErIO::GetPrintLogFile() const { return IEPrintLogFile(); }
void TRovodErIO::SetPrintLogFile(const std::string& Value) { IESetPrintLogFile(Value); }

} // namespace imaging
