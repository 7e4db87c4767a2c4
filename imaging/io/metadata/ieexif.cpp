// Moving a whole Exif block between bytes or streams and a parameter record. The block is a small TIFF
// structure, so reading runs the TIFF reader over it (parameters only for the fields, then page 1 for
// the thumbnail) and writing lays out its directories with the tag table of ieexiftags.
#include "imaging/io/metadata/ieexif.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/tiff/tiffreader.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iemask.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/metadata/iemarkerlist.h"
#include "imaging/io/metadata/ieexiftags.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/ierotate.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace imaging {

namespace {

constexpr int64_t kExifHeaderSize = 6;  // "Exif", 0, 0
constexpr int64_t kTIFFHeaderSearch = 131072;

// One run of the TIFF reader with an abort flag of its own; true when it did not abort.
bool RunTIFFReader(TIEBitmap* Bitmap, platform::TStream& Stream, TIOParamsVals& Params, int32_t& ImageCount,
                   const TTIFFReadOptions& Options) {
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> alpha;
    ReadTIFFStream(Bitmap, Stream, ImageCount, Params, progress, alpha, Options);
    return !aborting;
}

void CreateOrEmptyThumbnail(TIOParamsVals& Params) {
    if (!Params.EXIF_Bitmap)
        Params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
    else
        Params.EXIF_Bitmap->FreeImage(true);
}

// Candidate is a usable thumbnail beside Other: it has pixels, is narrower than Other (or Other has
// none) and is not wholly black.
bool BetterThumbnail(TIEBitmap& Candidate, TIEBitmap& Other) {
    return Candidate.GetWidth() > 0 && (Other.GetWidth() == 0 || Candidate.GetWidth() < Other.GetWidth()) &&
           !Candidate.IsAllBlack();
}

// The thumbnail as a JPEG datastream, stored the way the main image is (Orientation says how both are
// turned upright); empty when it cannot be encoded. The record holds the thumbnail upright (the
// loader turns it), so writing it unturned would have the next load turn it a second time.
std::vector<uint8_t> EncodeThumbnail(TIEBitmap& Thumbnail, int32_t Orientation, int32_t& Width, int32_t& Height) {
    TIEBitmap converted;
    TIEBitmap* source = &Thumbnail;
    const TIEPixelFormat pf = Thumbnail.GetPixelFormat();
    const bool turn = Orientation >= 2 && Orientation <= 8;
    if (turn || (pf != TIEPixelFormat::ie24RGB && pf != TIEPixelFormat::ie8g)) {
        converted.Assign(&Thumbnail);
        if (pf != TIEPixelFormat::ie24RGB && pf != TIEPixelFormat::ie8g) converted.SetPixelFormat(TIEPixelFormat::ie24RGB);
        // Each orientation undoes itself except the two quarter turns, which undo each other.
        if (turn) IEApplyExifOrientation(&converted, Orientation == 6 ? 8 : Orientation == 8 ? 6 : Orientation);
        source = &converted;
    }
    platform::TMemoryStream jpeg;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    WriteJpegStream(jpeg, *source, params, progress);
    if (aborting) return {};
    Width = source->GetWidth();
    Height = source->GetHeight();
    return jpeg.Data();
}

void PutLE32At(platform::TStream& Stream, int64_t At, uint32_t Value, bool& Aborting) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                              static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
    const int64_t keep = Stream.GetPosition();
    Stream.Seek(At, platform::TSeekOrigin::soBeginning);
    IEWriteChecked(Stream, Aborting, bytes, 4);
    Stream.Seek(keep, platform::TSeekOrigin::soBeginning);
}

} // namespace

bool IELoadEXIFFromBuffer(const void* Buffer, int64_t BufferLength, TIOParamsVals& Params) {
    // The payload is untrusted: its length is checked before the header is looked at.
    if (Buffer == nullptr || BufferLength < 5) return false;
    const std::string_view payload(static_cast<const char*>(Buffer), static_cast<size_t>(BufferLength));
    if (!IEHasEXIFHeader(payload)) return false;

    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    platform::TMemoryStream stream(
        std::vector<uint8_t>(bytes + std::min(BufferLength, kExifHeaderSize), bytes + BufferLength));
    auto scratch = std::make_unique<TIOParamsVals>(Params.RovodErIO());
    CreateOrEmptyThumbnail(Params);

    TTIFFReadOptions options;
    options.Preview = true;
    options.ExifData = true;
    int32_t pages = 0;
    RunTIFFReader(nullptr, stream, *scratch, pages, options);
    IECopyEXIF(*scratch, Params, false);
    Params.EXIF_HasEXIFData = true;

    // The thumbnail is page 1 (IFD1); a block without one is common and costs no second pass.
    if (pages > 1) {
        scratch->SetImageIndex(1);
        stream.Seek(0, platform::TSeekOrigin::soBeginning);
        options.Preview = false;
        options.ExifThumbnail = true;
        if (!RunTIFFReader(Params.EXIF_Bitmap.get(), stream, *scratch, pages, options))
            Params.EXIF_Bitmap->FreeImage(true);
    }
    if (!Params.EXIF_Bitmap->IsEmpty()) IEApplyExifOrientation(Params.EXIF_Bitmap.get(), Params.TIFF_Orientation());
    return true;
}

std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& Params, bool WriteHeader) {
    bool aborting = false;
    platform::TMemoryStream s;
    static constexpr uint8_t kHeader[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};  // IFD0 offset patched below
    IEWriteChecked(s, aborting, kHeader, sizeof kHeader);

    // Values first (IFD0's, the sub-IFDs whole, the thumbnail's bytes), then IFD0 and IFD1 at the end,
    // when their entry counts are known.
    TIETIFFIFDWriter ifd0;
    IEWriteEXIFMainTags(s, ifd0, Params, aborting);
    IEWriteEXIFSubIFDs(s, ifd0, Params, aborting);

    TIETIFFIFDWriter ifd1;
    if (Params.EXIF_Bitmap && !Params.EXIF_Bitmap->IsEmpty()) {
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> jpeg = EncodeThumbnail(*Params.EXIF_Bitmap, Params.TIFF_Orientation(), width, height);
        if (!jpeg.empty()) {
            const int64_t at = IEStreamPadToWord(s, aborting);
            IEWriteChecked(s, aborting, jpeg.data(), static_cast<int64_t>(jpeg.size()));
            ifd1.WriteSingleLong(256, static_cast<uint32_t>(width));
            ifd1.WriteSingleLong(257, static_cast<uint32_t>(height));
            ifd1.WriteSingleShort(259, 6);  // old-style JPEG: the datastream named by 513 and 514
            ifd1.WriteSingleRational(s, 282, 72, aborting);
            ifd1.WriteSingleRational(s, 283, 72, aborting);
            ifd1.WriteSingleShort(296, 2);
            ifd1.WriteSingleLong(513, static_cast<uint32_t>(at));
            ifd1.WriteSingleLong(514, static_cast<uint32_t>(jpeg.size()));
        }
    }
    const int64_t ifd0At = IEStreamPadToWord(s, aborting);
    const int64_t ifd1At = ifd1.Count() > 0 ? ifd0At + 12 * static_cast<int64_t>(ifd0.Count()) + 6 : 0;
    IEWriteIFDDirectory(s, ifd0, static_cast<uint32_t>(ifd1At), aborting);
    if (ifd1.Count() > 0) IEWriteIFDDirectory(s, ifd1, 0, aborting);
    PutLE32At(s, 4, static_cast<uint32_t>(ifd0At), aborting);
    // A short write of a memory stream cannot happen short of memory; what was written is returned.

    std::vector<uint8_t> block;
    block.reserve(static_cast<size_t>(s.GetSize() + kExifHeaderSize));
    if (WriteHeader) block.insert(block.end(), {'E', 'x', 'i', 'f', 0, 0});
    block.insert(block.end(), s.Data().begin(), s.Data().end());
    return block;
}

void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest, bool WithThumbnail) {
    if (&Source == &Dest) return;
    // The plain fields, EXIF_Tags and EXIF_HasEXIFData in one go; then the fields linked with others
    // through their setters.
    static_cast<TIOExifParams&>(Dest) = static_cast<const TIOExifParams&>(Source);
    Dest.SetEXIF_Orientation(Source.EXIF_Orientation());
    Dest.SetEXIF_XResolution(Source.EXIF_XResolution());
    Dest.SetEXIF_YResolution(Source.EXIF_YResolution());
    if (!Source.DpiStated()) Dest.SetDpiUnstated();
    Dest.EXIF_ImageDescription = Source.TIFF_ImageDescription;
    Dest.EXIF_MakerNote.Assign(Source.EXIF_MakerNote);
    if (WithThumbnail) {
        Dest.EXIF_Bitmap.reset();
        if (Source.EXIF_Bitmap) Dest.EXIF_Bitmap = std::make_unique<TIEBitmap>(Source.EXIF_Bitmap.get());
    }
}

int64_t IEFindTIFFHeader(platform::TStream& Stream) {
    TIEStreamPositionKeeper keep(Stream);
    const int64_t size = Stream.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size - keep.Start(), 0, kTIFFHeaderSearch)));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(0, Stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())))));
    for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
        const uint8_t* p = &bytes[i];
        const bool little = p[0] == 'I' && p[1] == 'I';
        if (!little && !(p[0] == 'M' && p[1] == 'M')) continue;
        const uint32_t magic = little ? p[2] | p[3] << 8 : p[2] << 8 | p[3];
        const uint32_t ifd = little ? static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7]) << 24
                                    : static_cast<uint32_t>(p[7] | p[6] << 8 | p[5] << 16) | static_cast<uint32_t>(p[4]) << 24;
        if (static_cast<int64_t>(ifd) < size && (magic == 42 || magic == 0x4F52 || magic == 0x5352))
            return static_cast<int64_t>(i);
    }
    return -1;
}

bool IELoadEXIFFromRAWStream(platform::TStream& Stream, TIOParamsVals& Params, bool WithXMP) {
    TIEStreamPositionKeeper keep(Stream);
    auto scratch = std::make_unique<TIOParamsVals>(Params.RovodErIO());
    CreateOrEmptyThumbnail(Params);
    TTIFFReadOptions options;
    options.Preview = true;
    int32_t pages = 0;
    RunTIFFReader(nullptr, Stream, *scratch, pages, options);
    IECopyEXIF(*scratch, Params, false);
    Params.EXIF_HasEXIFData = true;
    if (WithXMP) Params.SetXMP_Info(scratch->XMP_Info());

    options.Preview = false;
    // Only pages of a thumbnail's size are candidates: a larger one (a raw file's full-size preview,
    // or a size a damaged header claims) would be allocated and decoded just to lose the comparison.
    options.ExifThumbnail = true;
    TIEBitmap a, b;
    for (const auto& [index, bitmap] : {std::pair{0, &a}, std::pair{1, &b}}) {
        Stream.Seek(keep.Start(), platform::TSeekOrigin::soBeginning);
        scratch->SetImageIndex(index);
        if (!RunTIFFReader(bitmap, Stream, *scratch, pages, options)) bitmap->FreeImage(true);
    }
    if (BetterThumbnail(a, b))
        Params.EXIF_Bitmap->Assign(&a);
    else if (BetterThumbnail(b, a))
        Params.EXIF_Bitmap->Assign(&b);
    return true;
}

bool IELoadEXIFFromTIFFStream(platform::TStream& Stream, TIOParamsVals& Params) {
    TIEStreamPositionKeeper keep(Stream);
    CreateOrEmptyThumbnail(Params);
    TTIFFReadOptions options;
    options.Preview = true;
    int32_t pages = 0;
    RunTIFFReader(nullptr, Stream, Params, pages, options);
    return true;
}

} // namespace imaging
