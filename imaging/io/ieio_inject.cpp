// The members of TRovodErIO that put the record's IPTC or Exif metadata into an existing JPEG or TIFF
// file without recoding its image data, and the TIFF page insertion. A file is rewritten through a
// temporary file beside it that replaces it only once complete, so a failed walk or a failed write
// leaves the user's file as it was.
#include "imaging/io/ieio.h"

#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/codecs/tiff/tiffpages.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

namespace imaging {

namespace {

platform::TMemoryStream ReadWholeFile(const std::string& FileName) {
    platform::TMemoryStream memory;
    memory.LoadFromFile(FileName);
    memory.SetPosition(0);
    return memory;
}

// Replaces the file by Contents; false when the new file could not be written (the old one stays).
bool ReplaceFile(const std::string& FileName, const platform::TMemoryStream& Contents) {
    try {
        platform::TAtomicFileStream file(FileName);
        file.WriteBuffer(Contents.Memory(), static_cast<int64_t>(Contents.Data().size()));
        file.Commit();
        return true;
    } catch (const platform::EWriteError&) {
        return false;
    }
}

// The page count of a little-endian TIFF at the stream's position (the Exif block can only be merged
// into one of the same byte order); 0 for anything else. The position is kept.
int32_t LittleEndianPages(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    uint8_t order[2] = {};
    const bool little = Stream.Read(order, 2) == 2 && order[0] == 'I' && order[1] == 'I';
    Stream.SetPosition(start);
    if (!little) return 0;
    const int32_t pages = GetTIFFImageCount(Stream);
    Stream.SetPosition(start);
    return pages;
}

} // namespace

bool TRovodErIO::InjectJpegIPTC(const std::string& FileName) { return InjectJpegFile(FileName, false); }

bool TRovodErIO::InjectJpegEXIF(const std::string& FileName) { return InjectJpegFile(FileName, true); }

bool TRovodErIO::InjectJpegFile(const std::string& FileName, bool Exif) {
    fAborting = false;
    TFinishWorkOnExit finish(*this);
    platform::TMemoryStream input = ReadWholeFile(FileName);
    platform::TMemoryStream output;
    TProgressRec progress = ProgressRec();
    const bool walked = Exif ? InjectJpegEXIFBlock(input, output, Params(), progress)
                             : InjectJpegIPTCBlock(input, output, Params().IPTC_Info, progress);
    if (!walked || !ReplaceFile(FileName, output)) {
        fAborting = true;
        return false;
    }
    return true;
}

bool TRovodErIO::InjectJpegIPTCStream(platform::TStream& InputStream, platform::TStream& OutputStream) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    return InjectJpegIPTCBlock(InputStream, OutputStream, Params().IPTC_Info, progress) && !aborting;
}

bool TRovodErIO::InjectJpegEXIFStream(platform::TStream& InputStream, platform::TStream& OutputStream) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    return InjectJpegEXIFBlock(InputStream, OutputStream, Params(), progress) && !aborting;
}

bool TRovodErIO::InjectTIFFEXIF(const std::string& FileName, int32_t pageIndex) {
    return InjectTIFFEXIF(FileName, FileName, pageIndex);
}

bool TRovodErIO::InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName,
                                int32_t pageIndex) {
    platform::TMemoryStream input = ReadWholeFile(InputFileName);
    if (pageIndex < 0 || pageIndex >= LittleEndianPages(input)) return false;
    try {
        // The output file is replaced atomically by the block routine.
        return InjectTIFFEXIFBlock(&input, nullptr, "", Params(), pageIndex, OutputFileName);
    } catch (const platform::EWriteError&) {
        return false;
    }
}

bool TRovodErIO::InjectTIFFEXIF(platform::TStream& InputStream, platform::TStream& OutputStream, int32_t pageIndex) {
    if (pageIndex < 0 || pageIndex >= LittleEndianPages(InputStream)) return false;
    return InjectTIFFEXIFBlock(&InputStream, &OutputStream, "", Params(), pageIndex, "");
}

int32_t TRovodErIO::InsertToFileTIFF(const std::string& FileName) {
    if (StartAsync([this, FileName] { InsertToFileTIFF(FileName); })) return -1;
    return EditFileTIFF(FileName, false);
}

int32_t TRovodErIO::ReplaceFileTIFF(const std::string& FileName) { return EditFileTIFF(FileName, true); }

int32_t TRovodErIO::InsertToStreamTIFF(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { InsertToStreamTIFF(Stream); })) return -1;
    fAborting = true;
    TFinishWorkOnExit finish(*this);
    if (!MakeConsistentBitmap({})) return 0;
    fAborting = false;
    Stream.SetPosition(0);
    TProgressRec progress = ProgressRec();
    return WriteTIFFStream(Stream, true, fIEBitmap, Params(), progress);
}

// The removal and the insertion are done on one copy, which replaces the file once both succeeded.
int32_t TRovodErIO::EditFileTIFF(const std::string& FileName, bool Replace) {
    fAborting = true;
    TFinishWorkOnExit finish(*this);
    if (!MakeConsistentBitmap({})) return 0;
    platform::TMemoryStream memory = ReadWholeFile(FileName);
    const int32_t count = EditTIFFCopy(memory, Replace);
    if (fAborting) return 0;
    if (!ReplaceFile(FileName, memory)) {
        fAborting = true;
        return 0;
    }
    return count;
}

int32_t TRovodErIO::EditTIFFCopy(platform::TStream& Copy, bool Replace) {
    fAborting = true;
    if (Replace) {
        Copy.SetPosition(0);
        if (GetTIFFImageCount(Copy) <= 0) return 0;
        Copy.SetPosition(0);
        DeleteTIFFImage(Copy, Params().TIFF_ImageIndex());
    }
    Copy.SetPosition(0);
    fAborting = false;
    TProgressRec progress = ProgressRec();
    const int32_t count = WriteTIFFStream(Copy, true, fIEBitmap, Params(), progress);
    return fAborting ? 0 : count;
}

} // namespace imaging
