// The camera-raw and raw-pixel-data members of the I/O component, and the loader of the JPEG picture
// kept inside CRW camera files.
#include "imaging/io/ieio.h"

#include "imaging/codecs/camraw/crwheap.h"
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

} // namespace

bool TRovodErIO::LoadFromFileRAW(const std::string& FileName) {
    if (StartAsync([this, FileName] { LoadFromFileRAW(FileName); })) return true;
    if (CameraRawFormat() == ieftRAW) return TIEFormatMethods::LoadFile(*this, ieftRAW, FileName) >= 0 && !fAborting;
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
