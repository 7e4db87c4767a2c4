#include "app/copyresize/copybudget.h"

#include "app/copyresize/scaledcopy.h"

#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <atomic>

namespace app {

namespace {

// Pictures: every picture of a file takes some bytes of its own (a page's directory and a block, a
// frame's descriptor and codes), and every one costs its reading, parameters and writing however
// small it is. Any file may hold kPicturesAnyFileHolds (a scanned archive of thousands of pages, an
// icon of every size and depth); past that, one more for every kLeastPictureBytes of the file (tens of
// thousands of one-pixel pages or frames are no document).
constexpr int64_t kPicturesAnyFileHolds = 16384;
constexpr int64_t kLeastPictureBytes = 1024;
constexpr int64_t kPictureShare = 48 << 10;  // the work of a picture, however small

// Packing: compressed data holds only so many pixels a byte. A bilevel page in G4 holds a hundred to
// a few hundred pixels a byte (a blank one more, hence the spare bytes every file has); byte-wise
// coders (LZW, deflate, run lengths) of grey, colour and palette pictures pack a flat area a few
// hundred times at most. Pictures that unpack to more share their data (DCX entries or TIFF pages
// at one page, a GIF frame of one colour repeated over and over) or are crafted.
constexpr int64_t kBilevelPacking = 512;  // bytes of pixels at their stored depth for one byte of the file
constexpr int64_t kPacking = 256;

// Work: the bytes reading, composing and scaling the pictures make bound the copy's time. Any file
// may make kWorkMargin (SetMostDecodedBytes), and kWorkPerFileByte more for each of its bytes: an
// animation whose frames change a small part of a large screen is composed and scaled whole for
// every frame, some thousands of times what its bytes unpack to, but not the millions of times of
// a one-pixel frame on a vast screen.
constexpr int64_t kWorkMargin = int64_t{192} << 20;
constexpr int64_t kWorkPerFileByte = 16 << 10;
std::atomic<int64_t> gWorkMargin{kWorkMargin};

// The spare bytes of packed pictures every file has, a part of what any file may do: 256 KiB, some
// hundred blank bilevel pages of A4 or 64 MiB of flat grey.
int64_t SparePackedBytes() { return gWorkMargin.load() / 768; }

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

[[noreturn]] void Refuse(const QString& Reason) { throw platform::Exception(Reason.toStdString()); }

// A size for a refusal's text: kilobytes below ten megabytes, megabytes above, rounded up.
QString Amount(int64_t Bytes) {
    if (Bytes < int64_t{10} << 20) return Tr("%1 KB").arg((Bytes + 1023) >> 10);
    return Tr("%1 MB").arg((Bytes + (1 << 20) - 1) >> 20);
}

// A picture's pixels, at most 2^40: any picture of more is refused, and the sums of bytes made of
// them (up to 4,096 bits a stored pixel) stay within 64 bits whatever sides a file claims.
int64_t Pixels(platform::TSize Size) {
    return std::min(int64_t(std::max(Size.cx, 0)) * std::max(Size.cy, 0), int64_t{1} << 40);
}

std::vector<TStoredPicture> TIFFPages(platform::TStream& File) {
    uint8_t head[8];
    if (File.Read(head, 8) != 8) return {};
    const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    if (!little && !big) return {};  // BigTIFF pages are charged as they are read
    File.SetPosition(0);
    imaging::TIEBufferedReadStream buffered(File, 4096);  // a directory and its few values
    imaging::TIETIFFIFDReader ifd;
    ifd.LittleEndian = little;
    ifd.Stream = &buffered;
    int32_t count = 0;
    imaging::TIETIFFIFDReader::TChainList chain;
    ifd.ReadIFD(0, imaging::IEGetDWord(head + 4, little), count, &chain);
    std::vector<TStoredPicture> pages;
    for (size_t i = 0; i < size_t(std::max(count, 0)) && i < chain.size(); ++i) {
        if (!ifd.ReadIFDAt(chain[i].first, chain[i].second)) break;
        const auto side = [&](uint16_t Tag) { return int32_t(std::clamp<int64_t>(ifd.ReadInteger(Tag, 0, 0), 0, INT32_MAX)); };
        const int64_t bits = std::clamp<int64_t>(ifd.ReadInteger(258, 0, 1), 1, 64);
        const int64_t samples = std::clamp<int64_t>(ifd.ReadInteger(277, 0, 1), 1, 64);
        pages.push_back({{side(256), side(257)}, int32_t(bits * samples)});
    }
    return pages;
}

std::vector<TStoredPicture> GIFFrames(platform::TStream& File) {
    const imaging::TGIFBytes bytes = imaging::GIFReadRest(File);
    imaging::TGIFMap map;
    if (!imaging::MapGIF(bytes.Buffer.get(), int64_t(bytes.Size), map)) return {};
    std::vector<TStoredPicture> frames;
    frames.reserve(map.Frames.size());
    for (const imaging::TGIFFrame& frame : map.Frames) frames.push_back({{frame.Width, frame.Height}, 8});
    return frames;
}

} // namespace

int64_t SetMostDecodedBytes(int64_t Bytes) { return gWorkMargin.exchange(Bytes); }

std::vector<TStoredPicture> StoredPictures(const QString& FileName, int32_t FileType) {
    if (FileType != imaging::ieftTIFF && FileType != imaging::ieftGIF) return {};
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    return FileType == imaging::ieftTIFF ? TIFFPages(file) : GIFFrames(file);
}

int64_t DecodedBytes(imaging::TIEBitmap& Bitmap) {
    const platform::TSize size{Bitmap.GetWidth(), Bitmap.GetHeight()};
    return (Pixels(size) * imaging::IEBitsPerPixelOf(Bitmap.GetPixelFormat()) + 7) / 8 +
           (Bitmap.HasAlphaChannel() ? Pixels(size) : 0);
}

int64_t ScaledBytes(imaging::TIEBitmap& Bitmap, platform::TSize Target) {
    if (Target.cx == Bitmap.GetWidth() && Target.cy == Bitmap.GetHeight()) return 0;
    using F = imaging::TIEPixelFormat;
    const F format = Bitmap.GetPixelFormat();
    const int64_t depth = format == F::ie8g ? 1 : format == F::ie16g ? 2 : 3;
    return Pixels(Target) * (depth + (Bitmap.HasAlphaChannel() ? 1 : 0));
}

int64_t ComposedBytes(platform::TSize Screen, platform::TSize Target) {
    return 4 * (Pixels(Screen) + (Target == Screen ? 0 : Pixels(Target)));
}

int64_t PageBytes(TStoredPicture Page, platform::TSize Target) {
    const int64_t read = Page.Bits == 1 ? (Pixels(Page.Size) + 7) / 8 : 3 * Pixels(Page.Size);
    return read + (Target == Page.Size ? 0 : 3 * Pixels(Target));
}

TCopyBudget::TCopyBudget(const QString& FileName, int64_t FileBytes)
    : fFileName(FileName), fFileBytes(std::max<int64_t>(FileBytes, 0)) {}

void TCopyBudget::CheckCount(int32_t Pictures) const {
    const int64_t most = kPicturesAnyFileHolds + fFileBytes / kLeastPictureBytes;
    if (Pictures > most)
        Refuse(Tr("\"%1\" holds too many pictures for a scaled copy: %2, of which a file of %3 holds at most %4")
                   .arg(fFileName)
                   .arg(Pictures)
                   .arg(Amount(fFileBytes))
                   .arg(most));
}

void TCopyBudget::Charge(platform::TSize Stored, int32_t Bits, int64_t Work) {
    if (Bits > 0) {
        const int64_t unpacked = (Pixels(Stored) * Bits + 7) / 8;
        const int64_t packing = Bits == 1 ? kBilevelPacking : kPacking;
        fPacked += (unpacked + packing - 1) / packing;
        if (fPacked > fFileBytes + SparePackedBytes())
            Refuse(Tr("The pictures of \"%1\" hold more pixels than a file of %2 can: packed as tightly as pictures "
                      "are, they would take more than %3 (pages or frames that share their data, or a crafted file)")
                       .arg(fFileName, Amount(fFileBytes), Amount(fPacked)));
    }
    fWork += Work + kPictureShare;
    const int64_t most = gWorkMargin.load() + std::min<int64_t>(fFileBytes, INT64_MAX / 2 / kWorkPerFileByte) * kWorkPerFileByte;
    if (fWork > most)
        Refuse(Tr("The pictures of \"%1\" take too much work for a scaled copy of a file of %2: reading, composing and "
                  "scaling them makes more than %3")
                   .arg(fFileName, Amount(fFileBytes), Amount(most)));
}

void CheckDCXEntriesApart(const QString& FileName) {
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    if (!imaging::DCXPagesLieApart(file))
        Refuse(Tr("\"%1\" lists one page as several: its entries share their data").arg(FileName));
}

} // namespace app
