#include "imaging/codecs/tiff/tiffstrips.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg/jpegmarkers.h"
#include "imaging/codecs/tiff/tiffblockreader.h"
#include "imaging/codecs/tiff/tiffcontext.h"
#include "imaging/codecs/tiff/tiffreadsession.h"
#include "imaging/codecs/tiff/tiffrows.h"
#include "imaging/codecs/tiff/tiffsamples.h"
#include "imaging/codecs/tiff/tiffuprightband.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iememstream.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// A stored row longer than this is refused: no real page has one, and the row buffers follow it.
constexpr int64_t kMaxRowBytes = int64_t{1} << 30;
constexpr int32_t kMaxPlanes = 10;

int64_t SatMul(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    return a > std::numeric_limits<int64_t>::max() / b ? std::numeric_limits<int64_t>::max() : a * b;
}

int64_t SatAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

int64_t EntryOr0(const std::vector<int64_t>& v, size_t i) { return i < v.size() ? v[i] : 0; }

int32_t StripRows(const TTIFFReaderContext& C) {
    return C.RowsPerStrip > 0 ? std::min(C.RowsPerStrip, C.ImageHeight) : C.ImageHeight;
}

// ---- JPEG blocks --------------------------------------------------------------------------------

// The most pixels the JPEG frame of a block of Width x Rows may declare: the block itself, each side
// rounded up to whole 16-pixel units (the largest MCU, which some writers code whole), and never more
// than the context's own bound (an Exif thumbnail's). The decoder allocates for the frame it is told
// of, so a few bytes declaring 65,000 x 65,000 in a small strip are refused before that.
int64_t JpegBlockFramePixels(const TTIFFReaderContext& C, int64_t Width, int64_t Rows) {
    const auto wholeUnits = [](int64_t v) { return v <= 0 ? 16 : SatMul((v + 15) / 16, 16); };
    const int64_t block = SatMul(wholeUnits(Width), wholeUnits(Rows));
    return C.MaxJpegFramePixels > 0 ? std::min(block, C.MaxJpegFramePixels) : block;
}

// Decodes the JPEG blocks (compression 7) of a page, each into a scratch bitmap copied into place.
// Each block is BlockWidth x BlockRows pixels (a strip or a tile).
class TJpegBlocks {
public:
    TJpegBlocks(TTIFFReaderContext& C, TIEBitmap& Bitmap, TProgressRec& Progress, TTIFFBlockReader& Reader,
                int64_t Blocks, int64_t BlockWidth, int64_t BlockRows)
        : C(C), fBitmap(Bitmap), fProgress(Progress), fReader(Reader), fBlocks(Blocks),
          fMaxFramePixels(JpegBlockFramePixels(C, BlockWidth, BlockRows)) {
        if (!C.JPEGTables.empty()) fTables = std::make_unique<TIEMemStream>(C.JPEGTables.data(), C.JPEGTables.size());
    }

    void Decode(const std::vector<uint8_t>& Data, int32_t X, int32_t Y) {
        // Each block's decoder parses the page's tables again.
        if (fTables && !fReader.Charge(fTables->GetSize())) return;
        TIOParamsVals local;
        TIOParamsVals& P = C.RefParams != nullptr ? *C.RefParams : local;
        TIEMemStream block(Data.data(), static_cast<int64_t>(Data.size()));
        TIEBitmap scratch;
        const bool raw = fTables != nullptr && C.PhotometricInterpretation == 2;
        TJpegReadOptions o;
        o.Raw = raw;
        o.ReadMetaTags = false;
        o.InvertCMYK = true;
        o.ApplyICC = false;
        o.ReadICC = true;
        o.NativePixelFormat = P.IsNativePixelFormat;
        o.MaxFramePixels = fMaxFramePixels;

        // The page's own size, resolution and count survive the decoder; blocks are never scaled.
        const int32_t dpiX = P.DpiX(), dpiY = P.DpiY(), w = P.Width, h = P.Height, ow = P.OriginalWidth,
                      oh = P.OriginalHeight, count = P.ImageCount();
        const bool dpiStated = P.DpiStated();
        const TIOJPEGScale scale = P.JPEG_Scale;
        P.JPEG_Scale = TIOJPEGScale::ioJPEG_FULLSIZE;
        if (fBlocks == 1) {
            if (fTables) fTables->Seek(0, platform::TSeekOrigin::soBeginning);
            ReadJpegStream(block, fTables.get(), &scratch, P, fProgress, o);
        } else {
            ++fProgress.val;
            const auto per = static_cast<int32_t>(platform::Trunc(fProgress.val * fProgress.per2));
            if (fProgress.fOnProgress && per != fLast) {
                fLast = per;
                fProgress.Report(per);
            }
            TProgressRec quiet;
            quiet.Aborting = fProgress.Aborting;
            if (fTables) fTables->Seek(0, platform::TSeekOrigin::soBeginning);
            ReadJpegStream(block, fTables.get(), &scratch, P, quiet, o);
        }
        const bool rawRGB = raw && P.JPEG_ColorSpace == TIOJPEGColorspace::ioJPEG_YCbCr;
        P.JPEG_Scale = scale;
        P.SetDpiX(dpiX);
        P.SetDpiY(dpiY);
        if (!dpiStated) P.SetDpiUnstated();
        P.Width = w;
        P.Height = h;
        P.OriginalWidth = ow;
        P.OriginalHeight = oh;
        P.SetImageCount(count);
        if (fProgress.IsAborting()) return;
        // A block the JPEG decoder gave nothing for leaves no hole in a page reported as read.
        if (scratch.GetWidth() <= 0) return fProgress.SetAborting();
        if (rawRGB && scratch.GetPixelFormat() == TIEPixelFormat::ie24RGB)
            for (int32_t y = 0; y < scratch.GetHeight(); ++y) {
                uint8_t* row = scratch.GetScanLine(y);
                for (int32_t x = 0; x < scratch.GetWidth(); ++x) std::swap(row[3 * x], row[3 * x + 2]);
            }
        if (scratch.GetPixelFormat() != fBitmap.GetPixelFormat()) scratch.ConvertToPixelFormat(fBitmap.GetPixelFormat());
        scratch.CopyRectTo(&fBitmap, 0, 0, X, Y, scratch.GetWidth(), scratch.GetHeight());
    }

private:
    TTIFFReaderContext& C;
    TIEBitmap& fBitmap;
    TProgressRec& fProgress;
    TTIFFBlockReader& fReader;
    int64_t fBlocks;
    int64_t fMaxFramePixels;
    std::unique_ptr<TIEMemStream> fTables;
    int32_t fLast = -1;
};

// ---- Strips -------------------------------------------------------------------------------------

// Whether Blocks blocks of Rows rows reach the page's last row; when they do not, rows would stay as
// allocated in a page reported as read, and the abort flag is set instead.
bool CoverThePage(size_t Blocks, int64_t Rows, int64_t Height, TProgressRec& Progress) {
    if (SatMul(static_cast<int64_t>(Blocks), Rows) >= Height) return true;
    Progress.SetAborting();
    return false;
}

// The layout the rows are converted to: the page's own, or with a band, the band's alpha in place of
// the page's (Banded holds it).
const TTIFFPageLayout& LayoutFor(const TTIFFPageLayout& L, TTIFFUprightBand* Band, TTIFFPageLayout& Banded) {
    if (Band == nullptr) return L;
    Banded = L;
    Banded.Alpha = Band->Mask();
    return Banded;
}

// Band: the page is turned upright while read (TIFFReadStripsUpright); each strip, or each band of
// rows of a page read a row at a time, is decoded into the band and placed.
void ReadChunkyStrips(TTIFFReaderContext& C, const TTIFFPageLayout& L, TIEBitmap& Bitmap, TProgressRec& Progress,
                      TTIFFBlockReader& Reader, TTIFFUprightBand* Band) {
    const int32_t perStrip = StripRows(C);
    const int64_t bpr = TIFFBytesPerRow(L, L.Width, false);
    const size_t strips = C.StripOffsets.size();
    if (!CoverThePage(strips, perStrip, L.Height, Progress)) return;
    TTIFFPageLayout banded;
    const TTIFFPageLayout& layout = LayoutFor(L, Band, banded);
    TIEBitmap& target = Band != nullptr ? Band->Bitmap() : Bitmap;
    std::unique_ptr<TJpegBlocks> jpeg;
    if (L.Compression == kTIFFCompJPEG)
        jpeg = std::make_unique<TJpegBlocks>(C, target, Progress, Reader, strips, L.Width, perStrip);
    // A single uncompressed strip is read a row at a time: the page never sits in memory twice.
    const bool byRow = L.Compression == kTIFFCompNone && perStrip >= L.Height;
    std::vector<uint8_t> data;
    int32_t bandY = 0, bandCount = 0;  // the stored rows the band holds
    const auto placeBand = [&] {
        if (Band != nullptr && bandCount > 0) Band->Place(bandY, bandCount);
        bandCount = 0;
    };
    // The band row for Rows stored rows from StoredY, placing what the band holds when they do not fit.
    const auto bandRow = [&](int32_t StoredY, int32_t Rows) {
        if (bandCount > 0 && bandCount + Rows > Band->Rows()) placeBand();
        if (bandCount == 0) {
            Band->Clear();
            bandY = StoredY;
        }
        const int32_t at = bandCount;
        bandCount += Rows;
        return at;
    };
    for (size_t i = 0; i < strips && !IEAbortingOrStopAsked(Progress); ++i) {
        const int64_t y = SatMul(static_cast<int64_t>(i), perStrip);
        if (y >= L.Height) break;
        const auto rows = static_cast<int32_t>(std::min<int64_t>(perStrip, L.Height - y));
        int64_t count = EntryOr0(C.StripByteCounts, i);
        if (L.Compression == kTIFFCompNone) count = std::max(count, SatMul(bpr, perStrip));
        TTIFFBlock block;
        block.Width = block.VisibleWidth = L.Width;
        if (byRow) {
            for (int32_t r = 0; r < rows && !IEAbortingOrStopAsked(Progress); ++r) {
                const int64_t offset = SatAdd(C.StripOffsets[i], SatMul(bpr, r));
                if (!Reader.Read(offset, bpr, data) || data.empty()) {
                    if (L.Bits != 1 || L.Samples != 1) Progress.SetAborting();  // bilevel rows end quietly
                    break;
                }
                block.Data = data.data();
                block.Length = static_cast<int64_t>(data.size());
                block.Rows = block.VisibleRows = 1;
                block.Y0 = static_cast<int32_t>(y) + r;
                if (Band != nullptr) block.Y0 = bandRow(block.Y0, 1);
                TIFFConvertBlock(layout, target, Progress, block);
            }
            continue;
        }
        if (!Reader.Read(C.StripOffsets[i], count, data)) {
            Progress.SetAborting();
            break;
        }
        const auto y0 = Band != nullptr ? bandRow(static_cast<int32_t>(y), rows) : static_cast<int32_t>(y);
        if (jpeg) {
            jpeg->Decode(data, 0, y0);
        } else {
            block.Data = data.data();
            block.Length = static_cast<int64_t>(data.size());
            block.Rows = block.VisibleRows = rows;
            block.Y0 = y0;
            TIFFConvertBlock(layout, target, Progress, block);
        }
    }
    placeBand();
}

// The blocks of one block position of a planar page: block Index + s x PerPlane of the list for each
// plane s, read whole and bit-reversed for fill order 2.
class TPlaneBlocks {
public:
    explicit TPlaneBlocks(int32_t Planes)
        : fData(static_cast<size_t>(Planes)), fPointers(static_cast<size_t>(Planes)),
          fLengths(static_cast<size_t>(Planes)) {}

    // False when a block lies outside the stream or the page's budget is spent.
    bool Read(TTIFFBlockReader& Reader, const TTIFFPageLayout& L, const std::vector<int64_t>& Offsets,
              const std::vector<int64_t>& Counts, size_t Index, size_t PerPlane) {
        for (size_t s = 0; s < fData.size(); ++s) {
            const size_t i = Index + s * PerPlane;
            auto& bytes = fData[s];
            if (i >= Offsets.size() || !Reader.Read(Offsets[i], EntryOr0(Counts, i), bytes)) return false;
            if (L.FillOrder == 2) TIFFReverseBits(bytes.data(), static_cast<int64_t>(bytes.size()));
            fPointers[s] = bytes.data();
            fLengths[s] = static_cast<int64_t>(bytes.size());
        }
        return true;
    }

    void Convert(const TTIFFPageLayout& L, TIEBitmap& Bitmap, TProgressRec& Progress, const TTIFFBlock& Block) const {
        TIFFConvertPlanarBlock(L, Bitmap, Progress, Block, fPointers.data(), fLengths.data(),
                               static_cast<int32_t>(fData.size()));
    }

private:
    std::vector<std::vector<uint8_t>> fData;
    std::vector<const uint8_t*> fPointers;
    std::vector<int64_t> fLengths;
};

// The blocks of one plane of a planar page, which lists every plane's blocks one plane after the other;
// 0 (with the abort flag set) when the page has more samples than planes are read, or too few blocks.
size_t BlocksPerPlane(const TTIFFPageLayout& L, size_t Blocks, TProgressRec& Progress) {
    const size_t perPlane = L.Samples > kMaxPlanes ? 0 : Blocks / static_cast<size_t>(L.Samples);
    if (perPlane == 0) Progress.SetAborting();
    return perPlane;
}

// One strip of each plane per strip position; the planes are converted together.
void ReadPlanarStrips(TTIFFReaderContext& C, const TTIFFPageLayout& L, TIEBitmap& Bitmap, TProgressRec& Progress,
                      TTIFFBlockReader& Reader, TTIFFUprightBand* Band) {
    const size_t perPlane = BlocksPerPlane(L, C.StripOffsets.size(), Progress);
    const int32_t perStrip = StripRows(C);
    if (!CoverThePage(perPlane, perStrip, L.Height, Progress)) return;
    TTIFFPageLayout banded;
    const TTIFFPageLayout& layout = LayoutFor(L, Band, banded);
    TIEBitmap& target = Band != nullptr ? Band->Bitmap() : Bitmap;
    TPlaneBlocks planes(L.Samples);
    for (size_t i = 0; i < perPlane && !IEAbortingOrStopAsked(Progress); ++i) {
        const int64_t y = SatMul(static_cast<int64_t>(i), perStrip);
        if (y >= L.Height) break;
        if (!planes.Read(Reader, L, C.StripOffsets, C.StripByteCounts, i, perPlane)) {
            Progress.SetAborting();
            break;
        }
        TTIFFBlock block;
        block.Width = block.VisibleWidth = L.Width;
        block.Rows = block.VisibleRows = static_cast<int32_t>(std::min<int64_t>(perStrip, L.Height - y));
        if (Band != nullptr) {
            Band->Clear();
            block.Y0 = 0;
            planes.Convert(layout, target, Progress, block);
            Band->Place(static_cast<int32_t>(y), block.Rows);
        } else {
            block.Y0 = static_cast<int32_t>(y);
            planes.Convert(layout, target, Progress, block);
        }
    }
}

// A page of one sample per pixel is stored the same way in either planar configuration.
bool IsPlanar(const TTIFFPageLayout& L) { return L.Planar == 2 && L.Samples > 1; }

// Whether the page's stored row, or its samples spread to a byte each, is too long to decode (the
// abort flag is then set).
bool RowTooLong(const TTIFFPageLayout& L, int32_t Width, TProgressRec& Progress) {
    if (TIFFBytesPerRow(L, Width, false) <= kMaxRowBytes && SatMul(Width, std::max(L.Samples, 1)) <= kMaxRowBytes)
        return false;
    Progress.SetAborting();
    return true;
}

} // namespace

TTIFFPageLayout TIFFLayoutOf(const TTIFFReaderContext& C) {
    TTIFFPageLayout L;
    L.Width = C.ImageWidth;
    L.Height = C.ImageHeight;
    L.Samples = C.SamplesPerPixel;
    L.Bits = C.BitsPerSample;
    L.Photometric = C.PhotometricInterpretation;
    L.Compression = C.Compression;
    L.Predictor = C.Predictor;
    L.FillOrder = C.FillOrder == 2 ? 2 : 1;
    L.T4Options = C.T4Options;
    L.SampleFormat = C.SampleFormat;
    L.Planar = C.PlanarConfiguration;
    L.YCbCrSubSampling = C.YCbCrSubSampling;
    L.LittleEndian = C.LittleEndian;
    L.IgnoreAlpha = C.IgnoreAlpha || C.AlphaChannel == nullptr;
    L.ExtraSamples = C.ExtraSamples;
    L.ExtraSamplesCount = std::clamp(C.ExtraSamplesCount, 0, 10);
    L.ExtraSamplesVal = C.ExtraSamplesVal;
    L.ColorMap = C.ColorMap;
    L.Software = C.Software;
    L.LZWDecomp = C.LZWDecompFunc;
    L.Params = C.RefParams;
    L.Alpha = C.AlphaChannel;
    return L;
}

namespace {

// The most one stored byte decodes to under Compression, for the page layout L: the worst cases of
// each coder (a PackBits pair gives 128 bytes; a deflate byte about 1032; a 12-bit LZW code at most a
// 4094-byte string; a fax row at least one bit; a JPEG block at least a few bits), rounded up.
int64_t MaxExpansion(const TTIFFPageLayout& L) {
    switch (L.Compression) {
    case kTIFFCompNone: return 1;
    case kTIFFCompPackBits: return 64;
    case kTIFFCompDeflate:
    case kTIFFCompAdobeDeflate: return 1100;
    case kTIFFCompLZW: return 2800;
    case kTIFFCompMH:
    case kTIFFCompT4:
    case kTIFFCompT6: return SatMul(8, std::max<int64_t>(TIFFBytesPerRow(L, L.Width, false), 1));
    default: return 4096;
    }
}

// Pages up to this many stored bytes are always decoded: a short or damaged small page still shows
// what it holds, as it always did.
constexpr int64_t kPageMargin = int64_t{16} << 20;

} // namespace

bool TIFFDataCanFillPage(const TTIFFReaderContext& C) {
    if (C.Stream == nullptr) return false;
    const TTIFFPageLayout L = TIFFLayoutOf(C);
    const int64_t pageBytes = SatMul(TIFFBytesPerRow(L, std::max(L.Width, 0), false), std::max(L.Height, 0));
    if (pageBytes <= kPageMargin && C.Session == nullptr) return true;
    // The page's block lists were read from the file, and are sorted and walked below: pages that
    // share one long list would each pay for it again. In a session the lists, as the reader holds
    // them (8 bytes an entry), count against the budget of the file's blocks, as the bytes the
    // blocks read do: lists of their own, which the file holds, stay well within it.
    if (C.Session != nullptr) {
        const size_t entries =
            C.StripOffsets.size() + C.StripByteCounts.size() + C.TileOffsets.size() + C.TileByteCounts.size();
        const int64_t listBytes = SatMul(static_cast<int64_t>(entries), sizeof(int64_t));
        int64_t& spent = C.Session->BlockBytesSpent();
        if (listBytes > TIFFBlockBudget(C) - spent) return false;
        spent += listBytes;
    }
    // A tiled page without tile offsets reads its strip offsets as tiles.
    const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
    const bool tileTags = tiled && !C.TileOffsets.empty();
    const auto& offsets = tileTags ? C.TileOffsets : C.StripOffsets;
    const auto& counts = tileTags ? C.TileByteCounts : C.StripByteCounts;
    const int64_t size = C.Stream->GetSize();
    const int64_t uncompressedBlock =
        tiled ? SatMul(TIFFBytesPerRow(L, std::max(C.TileWidth, 0), false), std::max(C.TileLength, 0))
              : SatMul(TIFFBytesPerRow(L, std::max(L.Width, 0), false), StripRows(C));
    // The stream ranges the blocks may read (to the end of the stream at most).
    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.reserve(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int64_t start = SatAdd(C.StreamBase, offsets[i]);
        if (offsets[i] < 0 || C.StreamBase < 0 || start >= size) continue;
        int64_t count = EntryOr0(counts, i);
        if (L.Compression == kTIFFCompNone) count = std::max(count, uncompressedBlock);
        const int64_t end = count <= 0 ? size : std::min(size, SatAdd(start, count));
        ranges.emplace_back(start, end);
    }
    // The pages of a session share the margin, and bytes an earlier page read back none of theirs.
    if (C.Session != nullptr) return C.Session->TakePage(pageBytes, std::move(ranges), MaxExpansion(L), kPageMargin);
    // Merged, so that shared bytes count once.
    std::sort(ranges.begin(), ranges.end());
    int64_t covered = 0, reach = 0;
    for (const auto& [start, end] : ranges) {
        const int64_t from = std::max(start, reach);
        if (end > from) covered += end - from;
        reach = std::max(reach, end);
    }
    return SatAdd(SatMul(covered, MaxExpansion(L)), kPageMargin) >= pageBytes;
}

namespace {

// The rows of the band through which a page turned upright while read is decoded: whole strips, or
// rows of a page stored as one uncompressed strip (read a row at a time). A band of a few hundred
// rows gives every upright row a run of that many pixels to take at once.
constexpr int32_t kBandRows = 256;

int32_t UprightBandRows(const TTIFFReaderContext& C) {
    // (as ReadChunkyStrips decides; a planar page is read strip by strip)
    const bool byRow = !IsPlanar(TIFFLayoutOf(C)) && C.Compression == kTIFFCompNone && StripRows(C) >= C.ImageHeight;
    if (byRow) return std::min(C.ImageHeight, kBandRows);
    const int32_t strip = StripRows(C);
    return std::min(C.ImageHeight, std::max(strip, kBandRows / strip * strip));
}

void ReadStripsInto(TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress, TTIFFUprightBand* Band) {
    if (Context.Stream == nullptr || Context.ImageWidth <= 0 || Context.ImageHeight <= 0) {
        Progress.SetAborting();
        return;
    }
    const TTIFFPageLayout L = TIFFLayoutOf(Context);
    if (RowTooLong(L, L.Width, Progress)) return;
    TTIFFBlockReader reader(Context, Context.StripOffsets, Progress);
    Progress.per1 = 100.0 / L.Height;
    Progress.per2 = Context.StripOffsets.empty() ? 0 : 100.0 / static_cast<double>(Context.StripOffsets.size());
    Progress.val = 0;
    if (IsPlanar(L))
        ReadPlanarStrips(Context, L, Bitmap, Progress, reader, Band);
    else
        ReadChunkyStrips(Context, L, Bitmap, Progress, reader, Band);
}

} // namespace

void TIFFReadStrips(TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress) {
    ReadStripsInto(Context, Bitmap, Progress, nullptr);
}

bool TIFFStripsTurnWhileRead(const TTIFFReaderContext& Context, TIEPixelFormat Format, int32_t Orientation) {
    if (Context.TileWidth > 0 || Context.TileLength > 0 || Context.StripOffsets.empty() || Context.ImageWidth <= 0 ||
        Context.ImageHeight <= 0)
        return false;
    return TIFFUprightBandFits(Format, Context.ImageWidth, Orientation, UprightBandRows(Context));
}

void TIFFReadStripsUpright(TTIFFReaderContext& Context, TIEBitmap& Upright, int32_t Orientation,
                           TProgressRec& Progress) {
    TIEMask* mask = Context.IgnoreAlpha ? nullptr : Context.AlphaChannel;
    TTIFFUprightBand band(Upright, mask, Context.ImageWidth, Context.ImageHeight, Orientation,
                          UprightBandRows(Context));
    try {
        ReadStripsInto(Context, Upright, Progress, &band);
    } catch (...) {
        band.FillUnplaced();
        throw;
    }
    band.FillUnplaced();
}

void TIFFReadTiles(TTIFFReaderContext& Context, TIEBitmap& Bitmap, TProgressRec& Progress) {
    const TTIFFPageLayout L = TIFFLayoutOf(Context);
    const int32_t tw = Context.TileWidth, tl = Context.TileLength;
    const TIEPixelFormat pf = Bitmap.GetPixelFormat();
    const bool knownFormat = pf == TIEPixelFormat::ie24RGB || pf == TIEPixelFormat::ie1g ||
                             pf == TIEPixelFormat::ie8g || pf == TIEPixelFormat::ie8p ||
                             pf == TIEPixelFormat::ie16g || pf == TIEPixelFormat::ie48RGB ||
                             pf == TIEPixelFormat::ieCMYK;
    const bool planar = IsPlanar(L);
    if (Context.Stream == nullptr || !knownFormat || (planar && L.Compression == kTIFFCompJPEG) || tw <= 0 ||
        tl <= 0 || L.Width <= 0 || L.Height <= 0 || RowTooLong(L, tw, Progress)) {
        Progress.SetAborting();
        return;
    }
    // A planar page lists the tiles of each plane one plane after the other.
    const size_t tiles = planar ? BlocksPerPlane(L, Context.TileOffsets.size(), Progress) : Context.TileOffsets.size();
    if (Progress.IsAborting()) return;
    const int32_t getTile = Context.RefParams != nullptr ? Context.RefParams->TIFF_GetTile : -1;
    // Every tile of a tile row counts its rows, so the page's rows are counted once per tile column.
    const int64_t across = getTile >= 0 ? 1 : (int64_t{L.Width} + tw - 1) / tw;
    // The tile asked for, or the tile rows down to the page's last row, must be there.
    const bool covered = getTile >= 0 ? static_cast<size_t>(getTile) < tiles
                                      : CoverThePage(tiles / static_cast<size_t>(across), tl, L.Height, Progress);
    if (!covered) return Progress.SetAborting();
    Progress.per1 = 100.0 / static_cast<double>(int64_t{L.Height} * across);
    Progress.per2 = tiles == 0 ? 0 : 100.0 / static_cast<double>(getTile >= 0 ? 1 : tiles);
    Progress.val = 0;
    TTIFFBlockReader reader(Context, Context.TileOffsets, Progress);
    std::unique_ptr<TJpegBlocks> jpeg;
    if (L.Compression == kTIFFCompJPEG)
        jpeg = std::make_unique<TJpegBlocks>(Context, Bitmap, Progress, reader, getTile >= 0 ? 1 : tiles, tw, tl);
    std::unique_ptr<TPlaneBlocks> planes;
    if (planar) planes = std::make_unique<TPlaneBlocks>(L.Samples);
    // Where a tile starts inside a bitmap row.
    const int64_t bytesPerPixel = IEBitsPerPixelOf(pf) / 8;
    std::vector<uint8_t> data;
    int64_t x = 0, y = 0;
    for (size_t i = getTile >= 0 ? static_cast<size_t>(getTile) : 0; i < tiles && !IEAbortingOrStopAsked(Progress); ++i) {
        const bool read = planes ? planes->Read(reader, L, Context.TileOffsets, Context.TileByteCounts, i, tiles)
                                 : reader.Read(Context.TileOffsets[i], EntryOr0(Context.TileByteCounts, i), data);
        if (!read) {
            Progress.SetAborting();
            break;
        }
        if (jpeg) {
            jpeg->Decode(data, static_cast<int32_t>(x), static_cast<int32_t>(y));
        } else {
            TTIFFBlock block;
            block.Data = data.data();
            block.Length = static_cast<int64_t>(data.size());
            block.Rows = tl;
            block.Width = tw;
            block.X0 = static_cast<int32_t>(x);
            block.Y0 = static_cast<int32_t>(y);
            block.VisibleRows = static_cast<int32_t>(std::min<int64_t>(tl, L.Height - y));
            block.VisibleWidth = static_cast<int32_t>(std::min<int64_t>(tw, L.Width - x));
            block.ByteOffset = pf == TIEPixelFormat::ie1g ? x / 8 : x * bytesPerPixel;
            if (planes)
                planes->Convert(L, Bitmap, Progress, block);
            else
                TIFFConvertBlock(L, Bitmap, Progress, block);
        }
        if (getTile >= 0) break;
        x += tw;
        if (x >= L.Width) {
            x = 0;
            y += tl;
            if (y >= L.Height) break;
        }
    }
}

void TIFFReadOldJpeg(TIETIFFIFDReader& /*IFD*/, TTIFFReaderContext& C, TIEBitmap& Bitmap, TProgressRec& Progress) {
    if (C.Stream == nullptr) {
        Progress.SetAborting();
        return;
    }
    // The decoder's metadata stays in a record of its own.
    TIOParamsVals scratchParams;
    TJpegReadOptions o;
    o.ReadMetaTags = false;
    o.InvertCMYK = false;
    o.ApplyICC = true;
    // The datastream (or each strip's, with the shared header) codes the page: a page that states its
    // size bounds the frame by it. An Exif thumbnail keeps its own bound, whatever size its directory
    // states (often none, at times not its picture's).
    o.MaxFramePixels = C.MaxJpegFramePixels;
    if (o.MaxFramePixels == 0 && C.ImageWidth > 0 && C.ImageHeight > 0)
        o.MaxFramePixels = JpegBlockFramePixels(C, C.ImageWidth, C.ImageHeight);

    if (C.StripByteCounts.empty()) {
        const int64_t at = C.JPEGInterchangeFormat != 0 || C.StripOffsets.empty() ? C.JPEGInterchangeFormat
                                                                                    : C.StripOffsets[0];
        // One datastream, which runs on past where the strips begin.
        TTIFFBlockReader reader(C, {}, Progress);
        std::vector<uint8_t> head;
        if (!reader.Read(at, 0, head)) {
            Progress.SetAborting();
            return;
        }
        TIEMemStream rest(head.data(), static_cast<int64_t>(head.size()));
        const int64_t length = JpegStreamLength(rest);
        if (length <= 0 || length > static_cast<int64_t>(head.size())) {
            Progress.SetAborting();
            return;
        }
        TIEMemStream jpeg(head.data(), length);
        o.ReadICC = true;
        ReadJpegStream(jpeg, nullptr, &Bitmap, scratchParams, Progress, o);
        return;
    }

    const int32_t perStrip = StripRows(C);
    if (!CoverThePage(C.StripOffsets.size(), perStrip, C.ImageHeight, Progress)) return;
    if (C.ImageWidth <= 0 || C.ImageHeight <= 0 ||
        !Bitmap.Allocate(C.ImageWidth, C.ImageHeight, TIEPixelFormat::ie24RGB)) {
        Progress.SetAborting();
        return;
    }
    Bitmap.Fill(0);
    o.ReadICC = false;
    o.Lines = perStrip;
    TTIFFBlockReader reader(C, C.StripOffsets, Progress);
    std::vector<uint8_t> header, opener, strip;
    if (C.JPEGInterchangeFormatLength > 0)
        reader.Read(C.JPEGInterchangeFormat, C.JPEGInterchangeFormatLength, header);
    // The marker segment that opens strip 0 (marker, big-endian length L, L - 2 payload bytes), which
    // later strips lack.
    if (!C.StripOffsets.empty() && reader.Read(C.StripOffsets[0], 4, opener) && opener.size() == 4) {
        const int64_t len = (int64_t{opener[2]} << 8) | opener[3];
        reader.Read(C.StripOffsets[0], len + 2, opener);
    } else {
        opener.clear();
    }
    const size_t strips = C.StripOffsets.size();
    for (size_t i = 0; i < strips && !IEAbortingOrStopAsked(Progress); ++i) {
        const int64_t y = SatMul(static_cast<int64_t>(i), perStrip);
        if (y >= C.ImageHeight) break;
        // Every strip's datastream parses the shared header again.
        if (!reader.Read(C.StripOffsets[i], EntryOr0(C.StripByteCounts, i), strip) ||
            !reader.Charge(static_cast<int64_t>(header.size() + (i > 0 ? opener.size() : 0)))) {
            Progress.SetAborting();
            break;
        }
        std::vector<uint8_t> jpeg(header);
        if (i > 0) jpeg.insert(jpeg.end(), opener.begin(), opener.end());
        jpeg.insert(jpeg.end(), strip.begin(), strip.end());
        TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
        TIEBitmap scratch;
        TProgressRec quiet;
        quiet.Aborting = Progress.Aborting;
        const int32_t rows = ReadJpegStream(in, nullptr, &scratch, scratchParams, strips == 1 ? Progress : quiet, o);
        // A strip that gave more than half its rows counts as read.
        if (Progress.IsAborting() && int64_t{rows} * 2 > perStrip) *Progress.Aborting = false;  // set, so not nil
        if (scratch.GetWidth() > 0) {
            if (scratch.GetPixelFormat() != TIEPixelFormat::ie24RGB) scratch.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
            scratch.CopyRectTo(&Bitmap, 0, 0, 0, static_cast<int32_t>(y), scratch.GetWidth(), std::min(rows, perStrip));
        }
        if (strips > 1 && Progress.fOnProgress)
            Progress.Report(static_cast<int32_t>(platform::Trunc(static_cast<double>(i) / strips * 100)));
    }
}

} // namespace imaging
