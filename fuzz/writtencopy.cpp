/*
 * Builds the fixed inputs of the copy step's fuzz targets and runs the step on them. Written
 * encodes an 8 x 8 bitmap in memory, Facts describes a copy of that same size, and Carry passes
 * both streams and those facts to CarryPhotoMetadata. The size is written out separately in
 * Written and Facts, so a change to one needs the other.
 */
#include "fuzz/writtencopy.h"

#include "imaging/codecs/dicom/dicomwriter.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/png/iepng.h"
#include "imaging/codecs/tiff/tiffwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"

#include <cstdlib>

namespace fuzzcopy {

std::vector<uint8_t> Written(TWriter Writer) {
    if (Writer == TWriter::Gif) {
        // The static's initializer runs the startup once per process, at the first Gif call.
        static const bool started = (imaging::IELibraryStartup(), true);  // the GIF writer's palette
        (void)started;
    }
    imaging::TIEBitmap bitmap(8, 8, Writer == TWriter::Dicom ? imaging::TIEPixelFormat::ie8g : imaging::TIEPixelFormat::ie24RGB);
    imaging::TIOParamsVals params;
    bool aborting = false;
    imaging::TProgressRec progress;
    progress.Aborting = &aborting;
    platform::TMemoryStream out;
    switch (Writer) {
    case TWriter::Gif: imaging::WriteGIFStream(out, &bitmap, params, progress); break;
    case TWriter::Jpeg: imaging::WriteJpegStream(out, bitmap, params, progress); break;
    case TWriter::Png: imaging::WritePNGStream(out, &bitmap, params, progress, nullptr); break;
    case TWriter::Tiff:
        params.TIFF_Compression = imaging::TIOTIFFCompression::ioTIFF_UNCOMPRESSED;
        imaging::WriteTIFFStream(out, false, &bitmap, params, progress);
        break;
    case TWriter::TiffTwoPages: {
        imaging::WriteTIFFStream(out, false, &bitmap, params, progress);
        int64_t link = -1;
        imaging::AppendTIFFPage(out, link, &bitmap, params, progress);
        break;
    }
    case TWriter::Jp2:
        params.BitsPerSample = 8;
        imaging::WriteJ2000Stream(out, &bitmap, params, progress, imaging::TIEJ2000Format::JP2);
        break;
    case TWriter::Dicom:
        // These repeat the bitmap made above: 8 x 8, one grey sample of 8 bits.
        params.Width = params.Height = 8;
        params.BitsPerSample = 8, params.SamplesPerPixel = 1;
        imaging::WriteDICOMStream(out, &bitmap, params, progress);
        break;
    }
    // No fuzz input reaches the writers, so a set flag or empty output is a failure of the writer
    // itself and must not pass as a refused input.
    if (aborting || out.GetSize() == 0) std::abort();
    return out.Data();
}

app::TScaledPictureFacts Facts() {
    app::TScaledPictureFacts facts;
    facts.Width = facts.Height = 8;
    facts.LoadedWidth = facts.LoadedHeight = 16;
    return facts;
}

bool Carry(platform::TStream& Source, platform::TMemoryStream& Copy) {
    try {
        app::CarryPhotoMetadata(Source, Copy, Facts());
    } catch (const platform::Exception&) {
        // Only the library's own exception type counts as a refusal; others leave this function
        // and reach the fuzzer.
        return false;
    }
    return true;
}

} // namespace fuzzcopy
