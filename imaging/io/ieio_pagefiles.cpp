// Multi-page files by name: counting the pages of TIFF, DCX and icon files, removing a TIFF page and
// adding a DCX page. A file that changes is rebuilt in memory and replaces the old one in one atomic
// step, so a failure never leaves it half written.
#include "imaging/io/ieio.h"

#include "imaging/codecs/ico/ieico.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/container/iestreams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace imaging {

namespace {

// Count of the file opened for reading; the counters' own header words are taken only from a file of
// their kind, so any other file counts 0 pages.
template <class TCount>
int32_t CountOfFile(const std::string& FileName, TCount Count) {
    TIEWideFileStream file(FileName, IEfmOpenRead | IEfmShareDenyWrite);
    return Count(file);
}

} // namespace

int32_t IEGetTIFFImageCountFromFile(const std::string& FileName) {
    return CountOfFile(FileName, [](platform::TStream& s) { return GetTIFFImageCount(s); });
}

int32_t IEGetDCXImageCountFromFile(const std::string& FileName) {
    return CountOfFile(FileName, [](platform::TStream& s) { return IsDCX(s) ? GetDCXImageCount(s) : 0; });
}

int32_t IEGetICOImageCountFromFile(const std::string& FileName) {
    return CountOfFile(FileName, [](platform::TStream& s) { return IsICO(s) ? GetICOImageCount(s) : 0; });
}

int32_t IEDeleteTIFFImageFromFile(const std::string& FileName, int32_t Index) {
    return DeleteTIFFImages(FileName, {Index});
}

void TRovodErIO::InsertToFileDCX(const std::string& FileName) {
    if (StartAsync([this, FileName] { InsertToFileDCX(FileName); })) return;
    fAborting = true;
    platform::TMemoryStream copy;
    copy.LoadFromFile(FileName);
    copy.SetPosition(0);
    TFinishWorkOnExit finish(*this);
    fAborting = false;
    if (!MakeConsistentBitmap({})) {
        fAborting = true;  // nothing to insert
        return;
    }
    TProgressRec progress = ProgressRec();
    WriteDCXStream(copy, fIEBitmap, Params(), progress);
    if (fAborting) return;
    try {
        platform::TAtomicFileStream file(FileName);
        file.WriteBuffer(copy.Memory(), copy.GetSize());
        file.Commit();
    } catch (const platform::EWriteError&) {
        fAborting = true;
    }
}

} // namespace imaging
