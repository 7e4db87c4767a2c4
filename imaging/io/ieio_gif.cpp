// The frame editing members of TRovodErIO for GIF files. The insertion and the replacement run on
// a copy of the file in memory and replace the file once, atomically.
#include "imaging/io/ieio.h"

#include "imaging/codecs/gif/gif.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <algorithm>

namespace imaging {

namespace {

platform::TMemoryStream ReadWholeFile(const std::string& FileName) {
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    platform::TMemoryStream memory;
    memory.LoadFromStream(file);
    memory.SetPosition(0);
    return memory;
}

} // namespace

int32_t TRovodErIO::InsertToFileGIF(const std::string& FileName) {
    if (StartAsync([this, FileName] { InsertToFileGIF(FileName); })) return -1;
    return EditFileGIF(FileName, false);
}

int32_t TRovodErIO::ReplaceFileGIF(const std::string& FileName) { return EditFileGIF(FileName, true); }

int32_t TRovodErIO::EditFileGIF(const std::string& FileName, bool Replace) {
    fAborting = false;
    TFinishWorkOnExit finish(*this);
    if (!MakeConsistentBitmap({})) {
        fAborting = true;  // nothing to insert: a failure, as for a save without an image
        return 0;
    }
    TIOParamsVals& params = Params();
    params.GIF_WinWidth = std::max(params.GIF_WinWidth, fIEBitmap->GetWidth() + params.GIF_XPos);
    params.GIF_WinHeight = std::max(params.GIF_WinHeight, fIEBitmap->GetHeight() + params.GIF_YPos);

    platform::TMemoryStream memory = ReadWholeFile(FileName);
    // An animation keeps the number of times it plays: a new frame does not make it loop forever.
    // A file without a looping block gets one that loops (0).
    const int32_t loopCount = IEGetGIFLoopCount(memory);
    if (Replace) {
        DeleteGIFImage(memory, params.GIF_ImageIndex());
        memory.SetPosition(0);
    }
    TProgressRec progress = ProgressRec();
    const int32_t count = InsertGIFImage(memory, fIEBitmap, params, progress);
    if (fAborting) return 0;
    memory.SetPosition(0);
    UpdateGIFHeader(memory, static_cast<uint16_t>(std::max(loopCount, 0)), params.GIF_WinWidth, params.GIF_WinHeight);
    try {
        platform::TAtomicFileStream file(FileName);
        file.WriteBuffer(memory.Memory(), memory.GetSize());
        file.Commit();
    } catch (const platform::EWriteError&) {
        fAborting = true;
        return 0;
    }
    return count;
}

int32_t IEGetGIFImageCountFromFile(const std::string& FileName) {
    try {
        return DeleteGIFImage(FileName, -1, false);
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t IEDeleteGIFImageFromFile(const std::string& FileName, int32_t Index) {
    return DeleteGIFImage(FileName, Index, true);
}

} // namespace imaging
