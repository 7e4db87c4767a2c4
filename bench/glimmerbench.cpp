// The benchmarks' work as whole processes, from file to file, so that the comparison scripts can time
// ours the way they time the other tools: process start, reading the input, the work and writing the
// result. Each sub-command does what the in-memory benchmark of the same name does. Pictures are read
// and written as binary PPM (PGM for an alpha channel); all cores take part, as in the program.
// It links only the libraries (no program, no Qt widgets), so that it starts about as fast as the
// other tools; the commands that drive the program's windows run in glimmerbench-app (appcommands.h).
#include "bench/appcommands.h"
#include "bench/benchphoto.h"
#include "bench/tiffsave.h"
#include "imaging/codecs/dicom/dicomwriter.h"
#include "imaging/codecs/gif/gif.h"
#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/codecs/pdf/pdfwriter.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/ielibrary.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ieplugins.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iemedian.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/iesharpen.h"
#include "imaging/processing/ieconvolve.h"
#include "imaging/processing/iehistogram.h"
#include "imaging/processing/ietone.h"
#include "metadata/exif_data.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/dngfixture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace imaging;

namespace {

// The first argument picks a function from a table in main, which gets the remaining arguments.
// That function checks their number, brings the picture into a TIEBitmap or a TRovodErIO, does its
// one piece of work and writes the result. Nothing is returned: trouble is thrown through Fail,
// and main turns it into a message and exit status 1. Commands that load through TRovodErIO call
// IELibraryStartup first, directly or through StartRaw. Names that IsAppBenchCommand recognises
// never reach the table, because RunAppBench replaces the process with the other driver.
const char* const kUsage =
    "usage: glimmerbench COMMAND ARGS...\n"
    "  jpeg full|eighth-fast IN.jpg OUT.ppm      decode (ISLOW full size, or 1/8 with the fast transform)\n"
    "  gif all|first|N IN.gif OUT.ppm            the last frame (or frame N) with every frame composed before\n"
    "                                            it, or the first frame alone\n"
    "  j2000 IN.jp2 OUT.ppm                      decode a JPEG 2000 file (colour)\n"
    "  exifthumb OUTDIR IN.jpg...                each photo's Exif thumbnail, as OUTDIR/<name>.ppm\n"
    "  rawthumb PLUGIN OUTDIR IN...              each raw photo's embedded preview, as OUTDIR/<name>.ppm\n"
    "  rawhalf PLUGIN IN OUT.ppm                 a raw photo decoded at half size\n"
    "  makedng W H OUT.dng                       a W x H 16-bit sensor image as DNG (bench input)\n"
    "  metadata caption|all IN...                the Exif caption values, or every tag as text, printed\n"
    "  rate STARS IN...                          the star rating (0 to 5) written into each file in place\n"
    "  quantize mediancut|neuquant IN.ppm OUT.ppm   256 colours: palette, index of every pixel, mapped picture\n"
    "  render lanczos3|nearest IN.ppm [ALPHA.pgm] OUT.ppm   drawn scaled onto a 1920 x 1080 canvas\n"
    "                                            (background red 40, green 90, blue 160)\n"
    "  resample lanczos3|bicubic|fastlinear WIDTH IN.ppm OUT.ppm   to WIDTH, proportions kept\n"
    "  rotate ANGLE fast|bilinear|bicubic IN.ppm OUT.ppm\n"
    "  tone bcs|saturation IN.ppm OUT.ppm        brightness 10, contrast 20, saturation 30; or saturation 30\n"
    "  filter median|unsharp IN.ppm OUT.ppm      3 x 3 median (every pixel replaced); or unsharp mask of\n"
    "                                            radius 0.5, amount 1, threshold 0\n"
    "  fft IN.ppm OUT.raw                        forward Fourier transform (zero frequency centred): the red,\n"
    "                                            green and blue complex planes as floats, row by row\n"
    "  convolve IN.ppm OUT.ppm                   a 5 x 5 box kernel (weights 1, divided by 25)\n"
    "  histogram IN.ppm OUT.txt                  red, green, blue and grey histograms, 256 counts each\n"
    "  tiff lzw|deflate IN.ppm OUT.tif           saved as TIFF (LZW with the horizontal predictor, or deflate)\n"
    "  psd IN.psd OUT.ppm                        a Photoshop file's merged picture\n"
    "  dicom IN.dcm OUT.pgm                      a 16-bit grey DICOM file loaded as the program loads it (its\n"
    "                                            values stretched to the full range), written as 8-bit PGM\n"
    "  makedicom W H OUT.dcm                     a W x H 16-bit grey picture as DICOM, native (bench input)\n"
    "  pdf none|lzw IN.ppm OUT.pdf               saved as a one-page PDF (uncompressed, or LZW)\n"
    "  gifsave BITS IN.ppm OUT.gif               saved as GIF with a table of 2^BITS entries (1 to 8)\n"
    "  load IN OUT.ppm                           any picture the library reads, loaded as the program loads\n"
    "                                            a file (by content), written as 8-bit colour\n";

// Throwing lets a command give up at any depth and still run the destructors of its bitmaps and
// streams. The noreturn mark tells the compiler that code after a call runs only in the good case.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// T cannot be deduced from a braced list, so callers spell it out, as in Choice<bool>. The
// commands look their word up before they load a picture, so a mistyped one costs no decoding. It
// ends with the usage text and status 1, unlike an unknown command, which gives 2.
template <typename T>
T Choice(const std::map<std::string, T>& choices, const std::string& word) {
    const auto it = choices.find(word);
    if (it == choices.end()) Fail("unknown choice \"" + word + "\"\n" + kUsage);
    return it->second;
}

void Load(const std::string& path, TIEBitmap& b) {
    // The setting goes in before the bitmap gets its pixels. Commands that fill a bitmap with a
    // codec instead of Load keep the same order.
    b.SetMinFileSize(kBenchInMemory);
    if (!ReadPPM(path.c_str(), b)) Fail(path + ": cannot be read as a binary PPM with maxval 255");
}

void Save(const std::string& path, TIEBitmap& b) {
    if (!WritePPM(path.c_str(), b)) Fail(path + ": cannot be written");
}

// Reads Path with the JPEG reader as a load does; false when it is aborted or yields nothing.
bool ReadJpeg(const std::string& path, TIEBitmap& b, const std::function<void(TIOParamsVals&)>& set) {
    // The stream and the parameters live only for this call, so nothing carries over from one
    // photo to the next. The caller's set runs just before the read and is the only place where
    // options are chosen.
    platform::TFileStream stream(path, platform::TFileMode::fmOpenRead);
    auto params = std::make_unique<TIOParamsVals>();
    set(*params);
    // The reader returns no result that is used here; it reports trouble through this flag. The
    // progress record holds only its address, so the flag must outlive the call.
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    ReadJpegStream(stream, nullptr, &b, *params, progress, {});
    // A read can end without an abort and still leave the bitmap empty, so the width is tested as
    // well.
    return !aborted && b.GetWidth() > 0;
}

void Jpeg(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    // One word sets both the scale and the transform, so the two cannot be mixed. At one eighth, a
    // 6000 x 4000 photo comes out as 750 x 500.
    const bool eighth = Choice<bool>({{"full", false}, {"eighth-fast", true}}, a[0]);
    TIEBitmap b;
    b.SetMinFileSize(kBenchInMemory);
    const bool ok = ReadJpeg(a[1], b, [eighth](TIOParamsVals& p) {
        p.JPEG_Scale = eighth ? TIOJPEGScale::ioJPEG_EIGHTH : TIOJPEGScale::ioJPEG_FULLSIZE;
        p.JPEG_DCTMethod = eighth ? TIOJPEGDctMethod::ioJPEG_IFAST : TIOJPEGDctMethod::ioJPEG_ISLOW;
    });
    if (!ok) Fail(a[1] + ": did not decode");
    Save(a[2], b);
}

// As the viewer loads an animation's last frame (every frame decoded in turn onto the logical screen)
// and as a thumbnail reads its first.
void Gif(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    IELibraryStartup();
    // Frame N is asked for as a user names it; only the last frame's index needs the count, which
    // walks the whole file.
    const bool numbered = !a[0].empty() && std::all_of(a[0].begin(), a[0].end(), [](char c) { return c >= '0' && c <= '9'; });
    // The order matters: a number such as "12" is not in the map, and Choice would reject it if it
    // were asked first. An empty word is not a number, so it does reach Choice and fails there.
    const bool composed = numbered || Choice<bool>({{"all", true}, {"first", false}}, a[0]);
    // Indexes count from 0. For a file of 10 frames "all" gives 10 - 1 = 9, "first" gives 0 and
    // "3" gives the fourth frame. A count of 0 gives -1, which the test after the load turns into
    // a failure.
    const int32_t index = numbered ? std::stoi(a[0]) : composed ? IEGetGIFImageCountFromFile(a[1]) - 1 : 0;
    TRovodErIO io;
    io.Params().SetGIF_ImageIndex(index);
    const int32_t loaded = io.LoadFromFileGIF(a[1]);
    // The load returns the number of frames in the file, so index 9 needs at least 10. This also
    // catches a number beyond the end of the animation.
    if (index < 0 || loaded <= index || io.GetAborting()) Fail(a[1] + ": did not decode");
    TIEBitmap& b = *io.GetIEBitmap();
    // A PPM pixel is three bytes, so a frame held in another format is converted first. The bitmap
    // belongs to io, and b is only a reference to it.
    if (b.GetPixelFormat() != TIEPixelFormat::ie24RGB) b.SetPixelFormat(TIEPixelFormat::ie24RGB);
    Save(a[2], b);
    IELibraryShutdown();
}

void J2000(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    platform::TFileStream stream(a[0], platform::TFileMode::fmOpenRead);
    TIEBitmap b;
    b.SetMinFileSize(kBenchInMemory);
    auto params = std::make_unique<TIOParamsVals>();
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    ReadJ2000Stream(stream, &b, *params, progress, false);
    // A grey JPEG 2000 file is refused here, not converted, so the time measured is that of a
    // colour decode alone.
    if (aborted || b.GetPixelFormat() != TIEPixelFormat::ie24RGB) Fail(a[0] + ": did not decode to colour");
    Save(a[1], b);
}

void ExifThumb(const std::vector<std::string>& a) {
    if (a.size() < 2) Fail(kUsage);
    // The first argument is the output folder; the photos start at index 1. The first one that
    // fails ends the run, and the thumbnails saved before it stay.
    for (size_t i = 1; i < a.size(); ++i) {
        TIEBitmap b;
        // More than 400 pixels across is taken to be the main image and not the embedded preview:
        // a width of 160 passes, 6000 fails. The same limit is used in BM_ExifThumbnailLoad.
        if (!ReadJpeg(a[i], b, [](TIOParamsVals& p) { p.SetGetThumbnail(true); }) || b.GetWidth() > 400)
            Fail(a[i] + ": no Exif thumbnail");
        // The stem drops folder and extension, so photos/a.jpg becomes OUTDIR/a.ppm. Inputs that
        // share a stem share an output name.
        Save((std::filesystem::path(a[0]) / std::filesystem::path(a[i]).stem()).string() + ".ppm", b);
    }
}

void Metadata(const std::vector<std::string>& a) {
    if (a.size() < 2) Fail(kUsage);
    const bool all = Choice<bool>({{"caption", false}, {"all", true}}, a[0]);
    for (size_t i = 1; i < a.size(); ++i) {
        // A new object for each file keeps the tags of one photo from showing up under the next.
        metadata::TExifData exif;
        exif.LoadFromGraphic(a[i]);
        std::printf("%s\n", a[i].c_str());
        if (all) {
            // Every tag is turned into text, section by section, so this mode measures the
            // formatting as well as the parsing. The caption mode below asks for six values only.
            for (metadata::TExifSection& section : exif)
                for (int t = 0; t < section.Count(); ++t) std::printf("  %s\n", section[t]->AsString().c_str());
            continue;
        }
        std::printf("  %.6f %d x %d f/%.1f %.6f s ISO %d\n", exif.DateTime().Value(),
                    static_cast<int>(exif.ExifImageWidth().Value()), static_cast<int>(exif.ExifImageHeight().Value()),
                    static_cast<double>(exif.FNumber().Quotient()), static_cast<double>(exif.ExposureTime().Quotient()),
                    static_cast<int>(exif.ISOSpeedRatings().Items(0)));
    }
}

void Rate(const std::vector<std::string>& a) {
    if (a.size() < 2) Fail(kUsage);
    const auto stars = platform::ParseInt32(a[0]);
    // The parse result is tested before it is dereferenced, since a word that is not a number
    // leaves it empty.
    if (!stars || *stars < 0 || *stars > 5) Fail(kUsage);
    // Saved in batches: each file is still replaced atomically, but the flushes to the disk overlap.
    constexpr size_t kBatch = 64;  // open temporary files at a time
    // The batch spans the whole loop and collects the saves of many files. A file counts as done
    // only once Commit has run for its batch.
    platform::TAtomicFileBatch batch;
    for (size_t i = 1; i < a.size(); ++i) {
        metadata::TExifData exif;
        if (!exif.LoadFromGraphic(a[i])) Fail(a[i] + ": not a JPEG, PSD or TIFF file");
        exif.SetUserRating(static_cast<metadata::TWindowsStarRating>(*stars));
        exif.SaveToGraphic(a[i], batch);
        if (batch.Count() == kBatch) batch.Commit();
    }
    // Commits what the loop left over. With 150 files the loop commits after 64 and after 128, and
    // this call takes the last 22.
    batch.Commit();
}

void Quantize(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    // The algorithm is a global setting and not an argument of the quantizer, so it has to be in
    // place before q is constructed.
    GlobalSettingsInstance()->ColorReductionAlgorithm = Choice<int32_t>({{"neuquant", 0}, {"mediancut", 1}}, a[0]);
    GlobalSettingsInstance()->ColorReductionQuality = -1;
    TIEBitmap src;
    Load(a[1], src);
    // The quantizer is given this table to fill, and GetRGBIndex later returns positions in it. It
    // must therefore stay alive and unchanged while the rows are mapped.
    std::array<TRGB, 256> colorMap{};
    TIEQuantizer q(&src, colorMap, 256);
    // One row buffer serves the whole picture. WritePPM asks for the rows through the function
    // below, which overwrites the buffer at each call, so a row must be written before the next is
    // requested.
    std::vector<TRGB> mapped(static_cast<size_t>(src.GetWidth()));
    const bool ok = WritePPM(a[2].c_str(), src.GetWidth(), src.GetHeight(), [&](int32_t y) {
        const auto* row = reinterpret_cast<const TRGB*>(src.GetScanLine(y));
        for (int32_t x = 0; x < src.GetWidth(); ++x) mapped[x] = colorMap[q.GetRGBIndex(row[x])];
        return mapped.data();
    });
    if (!ok) Fail(a[2] + ": cannot be written");
}

void Render(const std::vector<std::string>& a) {
    if (a.size() != 3 && a.size() != 4) Fail(kUsage);
    constexpr int32_t kCanvasW = 1920, kCanvasH = 1080;
    const auto filter = Choice<TResampleFilter>({{"lanczos3", TResampleFilter::rfLanczos3},
                                                 {"nearest", TResampleFilter::rfNone}}, a[0]);
    TIEBitmap picture;
    Load(a[1], picture);
    // The optional mask comes before the output name, so the output is the third or the fourth
    // argument and is taken with a.back() below.
    if (a.size() == 4) {
        TIEBitmap* alpha = picture.GetAlphaChannel();
        // The mask is read straight into the picture's alpha channel, one value for each pixel,
        // and so must have exactly the picture's size.
        if (!ReadPGM(a[2].c_str(), *alpha, picture.GetWidth(), picture.GetHeight()))
            Fail(a[2] + ": not a binary PGM of the picture's size");
        // The channel now holds values from the file, so it may no longer be marked as full.
        alpha->SetFull(false);
    }
    platform::TBitmap screen;
    // With 24 bits a pixel is three bytes, which is what lets the finished rows be handed to
    // WritePPM as TRGB without conversion.
    screen.SetPixelFormat(platform::TPixelFormat::pf24bit);
    screen.SetSize(kCanvasW, kCanvasH);
    platform::TCanvas& canvas = screen.Canvas();
    // The colour has red in its lowest byte: 0x28 is 40, 0x5A is 90 and 0xA0 is 160, the
    // background the usage text promises.
    canvas.Brush().Color = 0xA05A28;
    canvas.FillRect({0, 0, kCanvasW, kCanvasH});
    // The whole picture is stretched over the whole canvas and its proportions are not kept. A
    // 6000 x 4000 photo is scaled by 0.32 across and 0.27 down.
    picture.RenderToCanvasWithAlpha(&canvas, 0, 0, kCanvasW, kCanvasH, 0, 0, picture.GetWidth(), picture.GetHeight(),
                                    255, filter);
    const std::string& out = a.back();
    if (!WritePPM(out.c_str(), kCanvasW, kCanvasH,
                  [&screen](int32_t y) { return reinterpret_cast<const TRGB*>(screen.ScanLine(y)); }))
        Fail(out + ": cannot be written");
}

void Resample(const std::vector<std::string>& a) {
    if (a.size() != 4) Fail(kUsage);
    const auto filter = Choice<TResampleFilter>({{"lanczos3", TResampleFilter::rfLanczos3},
                                                 {"bicubic", TResampleFilter::rfBicubic},
                                                 {"fastlinear", TResampleFilter::rfFastLinear}}, a[0]);
    TIEBitmap src;
    Load(a[2], src);
    // A height of -1 asks IECalcResampleSize to work it out from the source. For a 6000 x 4000
    // picture and a width of 1500 it becomes 1000.
    int32_t w = std::stoi(a[1]), h = -1;
    IECalcResampleSize(w, h, src.GetWidth(), src.GetHeight(), false);
    TIEBitmap dst;
    dst.SetMinFileSize(kBenchInMemory);
    // IEResampleTo gets no size of its own, so the target is allocated at its final size and
    // format before the call.
    if (!dst.Allocate(w, h, TIEPixelFormat::ie24RGB)) Fail("no memory for the result");
    IEResampleTo(&src, &dst, filter, nullptr, nullptr);
    Save(a[3], dst);
}

void Rotate(const std::vector<std::string>& a) {
    if (a.size() != 4) Fail(kUsage);
    const auto mode = Choice<TIEAntialiasMode>({{"fast", TIEAntialiasMode::ierFast},
                                                {"bilinear", TIEAntialiasMode::ierBilinear},
                                                {"bicubic", TIEAntialiasMode::ierBicubic}}, a[1]);
    TIEBitmap b;
    Load(a[2], b);
    // The angle is read as a floating-point number, so fractions and negative angles are accepted.
    // A word that is no number makes std::stod throw, which main reports.
    b.RotateEx(std::stod(a[0]), mode, 0, nullptr, nullptr);
    Save(a[3], b);
}

void Tone(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    const bool all = Choice<bool>({{"bcs", true}, {"saturation", false}}, a[0]);
    TIEBitmap b;
    Load(a[1], b);
    if (all) {
        // All three adjustments are made in one call, while the other branch runs the saturation
        // step by itself.
        IEAdjustBrightnessContrastSaturation(&b, 10, 20, 30, nullptr, nullptr);
    } else {
        IEAdjustSaturationPass(&b, 30, 1.0, 0, nullptr, nullptr);
    }
    Save(a[2], b);
}

void Filter(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    const bool median = Choice<bool>({{"median", true}, {"unsharp", false}}, a[0]);
    TIEBitmap b;
    Load(a[1], b);
    if (median) {
        // These arguments, and those of the unsharp mask below, equal the ones in BM_Median3 and
        // BM_UnsharpMask. Change them in both places, or the timings no longer describe the same
        // work.
        IEMedianFilter(&b, 3, 3, 50, 50, 0, 0, TIEMedFilType::mfMedianFilter, nullptr, nullptr);
    } else {
        IEUnsharpMask(&b, 0.5, 1.0, 0);
    }
    Save(a[2], b);
}

void Convolve(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    TIEBitmap b;
    Load(a[0], b);
    const std::vector<double> box(25, 1.0);
    // The 25 weights of 1 add up to 25 and the factor brings the sum back into range: where all
    // pixels are 200, 5000 / 25 gives 200 again. The factor is written 1.0 / 25 because the
    // integer division 1 / 25 would be 0.
    IEConvolve(&b, 0, 0, b.GetWidth(), b.GetHeight(), box, 5, 5, 1.0 / 25, nullptr, nullptr);
    Save(a[1], b);
}

void Histogram(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    TIEBitmap b;
    Load(a[0], b);
    TIEHistogram hist;
    IECalcHistogram(&b, 0, 0, b.GetWidth(), b.GetHeight(), nullptr, hist);
    std::FILE* f = std::fopen(a[1].c_str(), "w");
    if (f == nullptr) Fail("cannot write " + a[1]);
    // Each line is one level, starting with level 0. In every column the counts add up to the
    // number of pixels, 24,000,000 for a 6000 x 4000 picture.
    for (const THistogramItem& h : hist) std::fprintf(f, "%u %u %u %u\n", h.R, h.G, h.B, h.Gray);
    std::fclose(f);
}

void Tiff(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    const auto compression = Choice<TIOTIFFCompression>(
        {{"lzw", TIOTIFFCompression::ioTIFF_LZW}, {"deflate", TIOTIFFCompression::ioTIFF_DEFLATE}}, a[0]);
    TIEBitmap b;
    Load(a[1], b);
    // The output is created only after the input has loaded, so an unreadable PPM leaves no empty
    // TIFF behind.
    platform::TFileStream out(a[2], platform::TFileMode::fmCreate);
    if (!BenchSaveTiff(b, out, compression)) Fail(a[2] + ": cannot be written");
}

void Psd(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    IELibraryStartup();
    TRovodErIO io;
    io.GetIEBitmap()->SetMinFileSize(kBenchInMemory);
    // A load can fail by its return value or by the abort flag, so both are tested before the
    // picture is used.
    if (!io.LoadFromFilePSD(a[0]) || io.GetAborting()) Fail(a[0] + ": did not decode");
    Save(a[1], *io.GetIEBitmap());
    IELibraryShutdown();
}

// Writes the file Path with Write (a codec's stream writer); fails when the writer sets the abort flag.
void WriteWith(const std::string& Path, const std::function<void(platform::TStream&, TProgressRec&)>& Write) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    {
        // The inner block closes the file before the abort flag is looked at, so the stream is
        // gone by the time success or failure is decided.
        platform::TFileStream out(Path, platform::TFileMode::fmCreate);
        Write(out, progress);
    }
    if (aborting) Fail(Path + ": cannot be written");
}

void Dicom(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    IELibraryStartup();
    TRovodErIO io;
    io.GetIEBitmap()->SetMinFileSize(kBenchInMemory);
    if (!io.LoadFromFile(a[0]) || io.GetAborting()) Fail(a[0] + ": did not decode");
    TIEBitmap& b = *io.GetIEBitmap();
    // The loop below reads each row as 16-bit values, so any other pixel format has to be turned
    // away first.
    if (b.GetPixelFormat() != TIEPixelFormat::ie16g) Fail(a[0] + ": not 16-bit grey");
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    std::FILE* f = std::fopen(a[1].c_str(), "wb");
    if (f == nullptr) Fail(a[1] + ": cannot be written");
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    std::vector<uint8_t> grey(static_cast<size_t>(w));
    bool written = true;
    for (int32_t y = 0; y < h && written; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(b.GetScanLine(y));
        // The high byte is kept: 65535 becomes 255, 32768 becomes 128, and anything below 256
        // becomes 0.
        for (int32_t x = 0; x < w; ++x) grey[x] = static_cast<uint8_t>(row[x] >> 8);
        written = std::fwrite(grey.data(), 1, grey.size(), f) == grey.size();
    }
    // fclose comes first in the test so that the file is closed even after a failed write. It also
    // catches an error that shows only when the buffered data is flushed.
    if (std::fclose(f) != 0 || !written) Fail(a[1] + ": cannot be written");
    IELibraryShutdown();
}

// A grey picture like a scan: a broad ramp over a fine texture, using 12 bits of the 16.
void MakeDicom(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    IELibraryStartup();
    const int32_t w = std::stoi(a[0]), h = std::stoi(a[1]);
    TIEBitmap b;
    b.Allocate(w, h, TIEPixelFormat::ie16g);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(b.GetScanLine(y));
        // The ramp stays below 3000 and the texture adds at most 96 * 9 = 864, so no value exceeds
        // 200 + 2999 + 864 = 4063, which fits in 12 bits. In a 1000 x 1000 picture the pixel at
        // 500, 500 gets 200 + 1500 + 9 * 9 = 1781.
        for (int32_t x = 0; x < w; ++x)
            row[x] = static_cast<uint16_t>(200 + (x + y) * 3000 / (w + h) + ((x * 7 + y * 13) % 97) * 9);
    }
    TIOParamsVals params;
    // The parameters describe the same picture as the bitmap, one 16-bit sample per pixel at its
    // width and height, and must change along with it.
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 16;
    params.Width = w;
    params.Height = h;
    WriteWith(a[2], [&](platform::TStream& out, TProgressRec& progress) { WriteDICOMStream(out, &b, params, progress); });
    IELibraryShutdown();
}

void Pdf(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    const auto compression = Choice<TIOPDFCompression>(
        {{"none", TIOPDFCompression::ioPDF_UNCOMPRESSED}, {"lzw", TIOPDFCompression::ioPDF_LZW}}, a[0]);
    TIEBitmap b;
    Load(a[1], b);
    TIOParamsVals params;
    params.PDF_Compression = compression;
    // The LZW compressor is passed in as a function. It is set for both choices; the compression
    // field decides which kind of file is asked for.
    params.TIFF_LZWCompFunc = TIFFLZWCompress;
    WriteWith(a[2], [&](platform::TStream& out, TProgressRec& progress) { WritePDFStream(out, &b, params, progress); });
}

// The writer's whole work on a true-colour picture: its table, every pixel's entry, the LZW codes.
void GifSave(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    const auto bits = platform::ParseInt32(a[0]);
    // A GIF colour table has at most 256 entries, which is 2 to the power of 8; one bit gives the
    // smallest, with 2.
    if (!bits || *bits < 1 || *bits > 8) Fail(kUsage);
    IELibraryStartup();
    TIEBitmap b;
    Load(a[1], b);
    TIOParamsVals params;
    params.BitsPerSample = *bits;
    WriteWith(a[2], [&](platform::TStream& out, TProgressRec& progress) { WriteGIFStream(out, &b, params, progress); });
    IELibraryShutdown();
}

// The image library with the camera-raw plug-in at PLUGIN in place of its own camera-raw row.
void StartRaw(const std::string& Plugin) {
    IELibraryStartup();
    // This has to come after the startup, which sets up the registry, and before the plug-in is
    // added, so that the plug-in is the one that answers for camera-raw files.
    IEFormatRegistryRemove(ieftRAW);
    std::string error;
    // A result of 0 means that nothing was registered, and error then carries the reason to the
    // user.
    if (IERegisterIOPlugin(Plugin, &error) == 0) Fail(error);
}

void RawThumb(const std::vector<std::string>& a) {
    if (a.size() < 3) Fail(kUsage);
    StartRaw(a[0]);
    // The plug-in and the output folder come first, so the photos start at index 2. The plug-in is
    // registered once for all of them, while each photo gets its own io.
    for (size_t i = 2; i < a.size(); ++i) {
        TRovodErIO io;
        io.Params().SetGetThumbnail(true);
        if (!io.LoadFromFile(a[i])) Fail(a[i] + ": no preview");
        // The full file name is kept here, unlike in ExifThumb: a.cr2 becomes a.cr2.ppm, so raw
        // files that differ only in their extension do not collide.
        Save((std::filesystem::path(a[1]) / std::filesystem::path(a[i]).filename()).string() + ".ppm", *io.GetIEBitmap());
    }
}

void RawHalf(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    StartRaw(a[0]);
    TRovodErIO io;
    // The option must be set before the load, because the decoding happens inside it. A 6000 x
    // 4000 photo then gives about 3000 x 2000.
    io.Params().RAW_HalfSize = true;
    if (!io.LoadFromFile(a[1])) Fail(a[1] + ": cannot be decoded");
    Save(a[2], *io.GetIEBitmap());
}

void LoadAny(const std::vector<std::string>& a) {
    if (a.size() != 2) Fail(kUsage);
    IELibraryStartup();
    TRovodErIO io;
    if (!io.LoadFromFile(a[0])) Fail(a[0] + ": cannot be decoded");
    TIEBitmap& b = *io.GetIEBitmap();
    // Grey, palette and deep pictures are brought to 8-bit colour here, so the time for such
    // inputs includes the conversion.
    if (b.GetPixelFormat() != TIEPixelFormat::ie24RGB) b.SetPixelFormat(TIEPixelFormat::ie24RGB);
    Save(a[1], b);
    IELibraryShutdown();
}

void MakeDng(const std::vector<std::string>& a) {
    if (a.size() != 3) Fail(kUsage);
    std::FILE* f = std::fopen(a[2].c_str(), "wb");
    if (f == nullptr) Fail(a[2] + ": cannot be written");
    // The whole file is built in memory as a string. Its bytes may include zeros, so it is written
    // by its size and not as text.
    const std::string dng = dngfixture::MakeDNG(std::stoi(a[0]), std::stoi(a[1]), 1);
    const bool written = std::fwrite(dng.data(), 1, dng.size(), f) == dng.size();
    if (std::fclose(f) != 0 || !written) Fail(a[2] + ": cannot be written");
}

// Runs the program's driver, glimmerbench-app beside this executable, with these arguments in place
// of this process; returns only when it cannot be started.
int RunAppBench(char** argv) {
    std::error_code error;
    // The link names the running executable itself, so the driver is found whatever the current
    // folder or the search path. If the link cannot be read, self is empty and the driver's bare
    // name is tried in the current folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string app = (self.parent_path() / kAppBenchName).string();
    // Only the program name is replaced; argv[1] is still the command, and the null pointer that
    // ends argv is the one execv needs.
    argv[0] = const_cast<char*>(app.c_str());
    ::execv(app.c_str(), argv);
    // execv returns only on failure, so reaching this line is the error case and errno still holds
    // its cause.
    std::fprintf(stderr, "glimmerbench %s: cannot start %s: %s\n", argv[1], app.c_str(), std::strerror(errno));
    return 2;
}

} // namespace

// Declared outside the unnamed namespace on purpose: inside it, this would be a different
// function, local to this source, and the link would fail.
void FFTCommand(const std::vector<std::string>& a);  // fftcommand.cpp

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        // Help that was asked for goes to standard output with status 0. A call without arguments
        // is an error, so the same text goes to standard error with status 2.
        std::FILE* out = args.empty() ? stderr : stdout;
        std::fputs(kUsage, out);
        std::fputs(kAppBenchUsage, out);
        return args.empty() ? 2 : 0;
    }
    // This comes before the threads are set up, since the process is about to be replaced and the
    // other driver starts afresh.
    if (IsAppBenchCommand(args[0])) return RunAppBench(argv);
    const std::map<std::string, void (*)(const std::vector<std::string>&)> commands = {
        {"jpeg", Jpeg},         {"exifthumb", ExifThumb}, {"metadata", Metadata}, {"rate", Rate},
        {"quantize", Quantize}, {"gif", Gif},             {"render", Render},     {"resample", Resample},
        {"rotate", Rotate},     {"tone", Tone},           {"filter", Filter},     {"rawthumb", RawThumb},
        {"rawhalf", RawHalf},   {"makedng", MakeDng},     {"tiff", Tiff},         {"pdf", Pdf},
        {"dicom", Dicom},       {"makedicom", MakeDicom}, {"psd", Psd},           {"load", LoadAny},
        {"j2000", J2000},       {"convolve", Convolve},   {"histogram", Histogram}, {"fft", FFTCommand},
        {"gifsave", GifSave}};
    const auto command = commands.find(args[0]);
    if (command == commands.end()) {
        std::fprintf(stderr, "unknown command \"%s\"\n%s%s", args[0].c_str(), kUsage, kAppBenchUsage);
        return 2;
    }
    // The thread setup is done once, before the command runs, so that it holds for all of its
    // loading, work and saving.
    UseBenchThreads();
    try {
        // The command name is dropped, so a[0] in a command is its first own argument. Failures
        // raised by Fail and by std::stoi or std::stod all end in the handler below.
        command->second({args.begin() + 1, args.end()});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glimmerbench %s: %s\n", args[0].c_str(), e.what());
        return 1;
    }
    return 0;
}
