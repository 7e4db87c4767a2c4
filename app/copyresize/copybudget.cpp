#include "app/copyresize/copybudget.h"

#include "imaging/codecs/gif/gifblocks.h"
#include "imaging/codecs/pcx/iepcx.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <atomic>

namespace app {

namespace {

// Pictures: every picture of a file takes some bytes of its own (a page's directory and a block, a
// frame's descriptor and codes). Any file may hold kPicturesAnyFileHolds (a scanned archive of
// thousands of pages, an icon of every size and depth); past that, one more for every
// kLeastPictureBytes of the file (tens of thousands of one-pixel pages or frames are no document).
constexpr int64_t kPicturesAnyFileHolds = 16384;
constexpr int64_t kLeastPictureBytes = 1024;

// Packing: compressed data holds only so many pixels a byte. A bilevel page in G4 holds a hundred to
// a few hundred pixels a byte (a blank one more, hence the spare bytes every file has); byte-wise
// coders (LZW, deflate, run lengths) of grey, colour and palette pictures pack a flat area a few
// hundred times at most. Pictures that unpack to more share their data (DCX entries or TIFF pages
// at one page, a GIF frame of one colour repeated over and over) or are crafted.
constexpr int64_t kBilevelPacking = 512;  // bytes of pixels at their stored depth for one byte of the file
constexpr int64_t kPacking = 256;
std::atomic<int64_t> gSparePackedBytes{256 << 10};

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

[[noreturn]] void Refuse(const QString& Reason) { throw platform::Exception(Reason.toStdString()); }

// A picture's pixels, at most 2^40: the sums of bytes made of them (up to 4,096 bits a stored pixel)
// stay within 64 bits whatever sides a file claims.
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

int64_t SetSparePackedBytes(int64_t Bytes) { return gSparePackedBytes.exchange(Bytes); }

std::vector<TStoredPicture> StoredPictures(const QString& FileName, int32_t FileType) {
    if (FileType != imaging::ieftTIFF && FileType != imaging::ieftGIF) return {};
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    return FileType == imaging::ieftTIFF ? TIFFPages(file) : GIFFrames(file);
}

int32_t StoredBits(const imaging::TIOParamsVals& Read) {
    const int32_t samples = std::max(Read.SamplesPerPixel, 1);
    int32_t bits = Read.BitsPerSample;
    if (Read.FileType == imaging::ieftDICOM) {
        // Bits Allocated (0028,0100): what each sample takes in the frame's data, whatever part of it
        // the values use (Bits Stored, the reader's BitsPerSample).
        const double allocated = Read.DICOM_Tags.GetTagNumeric(0x0028, 0x0100, 0);
        if (allocated >= 1 && allocated <= 64) bits = std::max(bits, int32_t(allocated));
    }
    return bits > 0 ? std::min(bits, 64) * samples : 24;
}

TCopyBudget::TCopyBudget(int64_t FileBytes) : fFileBytes(std::max<int64_t>(FileBytes, 0)) {}

void TCopyBudget::CheckCount(int32_t Pictures) const {
    if (Pictures > kPicturesAnyFileHolds + fFileBytes / kLeastPictureBytes)
        Refuse(Tr("It claims %1 pictures, more than a file of its size can hold: the file is damaged or was made "
                  "to mislead")
                   .arg(Pictures));
}

void TCopyBudget::Charge(platform::TSize Stored, int32_t Bits) {
    if (Bits <= 0) return;
    const int64_t unpacked = (Pixels(Stored) * Bits + 7) / 8;
    const int64_t packing = Bits == 1 ? kBilevelPacking : kPacking;
    fPacked += (unpacked + packing - 1) / packing;
    if (fPacked > fFileBytes + gSparePackedBytes.load())
        Refuse(Tr("Its pictures claim more pixels than its data can hold: pages or frames share their data, or "
                  "the file is damaged or was made to mislead"));
}

void CheckDCXEntriesApart(const QString& FileName) {
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    if (!imaging::DCXPagesLieApart(file))
        Refuse(Tr("It lists one page as several: its entries share their data"));
}

} // namespace app
