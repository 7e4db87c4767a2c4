#pragma once
// The TIFF save the benchmarks time (tiffsave_bench in memory, glimmerbench tiff as a process).
#include "imaging/codecs/tiff/tifflzw.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

// One page at the stream's position; false when the writer failed.
inline bool BenchSaveTiff(imaging::TIEBitmap& Picture, platform::TStream& Out, imaging::TIOTIFFCompression Compression) {
    imaging::TIOParamsVals params;
    params.TIFF_Compression = Compression;
    params.TIFF_LZWCompFunc = imaging::TIFFLZWCompress;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    return imaging::WriteTIFFStream(Out, false, &Picture, params, progress) == 1;
}
