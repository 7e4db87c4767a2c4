/*
 * Finds metadata and embedded JPEGs in a CIFF file by walking its nested directories. The walk
 * passes each plain record to a callback as a stream offset and a size, without loading its data.
 * The two readers pick the tags they want and fetch the bytes through a bounds-checked reader of
 * their own on the same stream. Sharing it works because each read sets the position first, so a
 * callback may read in the middle of the walk. JPEG candidates are only measured during the walk,
 * and the one kept is decoded afterwards.
 */
#include "imaging/codecs/camraw/crwheap.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iememstream.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace imaging {

namespace {

// Records are matched after their top two bits are masked off, so tags here must stay below
// 0x4000.
constexpr uint16_t kDescription = 0x0805, kMakeModel = 0x080A, kFirmware = 0x080B;
constexpr uint16_t kMakerNote4 = 0x102A, kMakerNote1 = 0x102D, kImageSize = 0x1810;
constexpr uint16_t kJpeg1 = 0x2007, kJpeg2 = 0x2008;
// Records with these tags hold another heap. A tag absent from the list reaches the visitor as
// plain data and is not descended into.
constexpr uint16_t kSubHeaps[] = {0x2800, 0x2807, 0x3000, 0x3002, 0x3003, 0x3004, 0x300A, 0x300B};
constexpr uint16_t kInlineBit = 0x4000;
// Bounds the allocation for a text, whose 32-bit size comes from the file.
constexpr uint32_t kMaxText = 65536;
// Applies to everything RecordBytes loads, so to the maker-note arrays as well as the JPEGs.
constexpr int64_t kMaxJpeg = 256 * 1024 * 1024;

class TReader {
public:
    // The length is taken once, so the stream must not shrink while the reader is in use.
    TReader(platform::TStream& Stream, bool BigEndian) : fStream(Stream), fBig(BigEndian), fSize(Stream.GetSize()) {}
    int64_t Size() const { return fSize; }
    // Count bytes at Offset, all within the stream; false otherwise.
    bool Bytes(int64_t Offset, void* Buffer, int64_t Count) {
        // Comparing Count with the bytes left avoids the sum Offset + Count, which could overflow.
        // Testing Offset first keeps that difference from going negative.
        if (Offset < 0 || Count < 0 || Offset > fSize || Count > fSize - Offset) return false;
        fStream.SetPosition(Offset);
        return fStream.Read(Buffer, Count) == Count;
    }
    bool U16(int64_t Offset, uint16_t& Value) {
        uint8_t b[2];
        if (!Bytes(Offset, b, 2)) return false;
        Value = fBig ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
        return true;
    }
    bool U32(int64_t Offset, uint32_t& Value) {
        uint8_t b[4];
        if (!Bytes(Offset, b, 4)) return false;
        // The bytes are widened before the shift because a byte of 0x80 or more, shifted by 24 as
        // an int, would not fit.
        Value = fBig ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                     : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
        return true;
    }

private:
    platform::TStream& fStream;
    bool fBig;
    int64_t fSize;
};

// State of one walk. It holds references only, so the reader and the visitor must outlive it.
struct TWalk {
    TReader& Reader;
    int32_t MaxEntries;
    const std::function<void(const TIECIFFRecord&)>& Visit;
    std::set<std::pair<int64_t, int64_t>> Visited;  // start and length: a sub-heap may share its parent's start

    // The last four bytes of a heap give its directory's offset from the heap's start. For a heap
    // at 26 with length 1000 they lie at 1022; a value of 900 there puts the directory at 926.
    void Heap(int64_t Start, int64_t Length, int32_t Depth) {
        if (Depth > IECIFFMaxDepth || Length < 4 || !Visited.insert({Start, Length}).second) return;
        uint32_t directory = 0;
        if (!Reader.U32(Start + Length - 4, directory)) return;
        const int64_t at = Start + directory;
        uint16_t count = 0;
        // Only the directory's start is held to the heap. The entries after it are checked against
        // the stream.
        if (directory >= Length || !Reader.U16(at, count)) return;
        const int32_t entries = MaxEntries > 0 ? std::min<int32_t>(count, MaxEntries) : count;
        for (int32_t i = 0; i < entries; ++i) {
            // An entry takes ten bytes (tag 2, size 4, offset 4) after the two-byte count: entry 3
            // of a directory at 926 starts at 958.
            const int64_t entry = at + 2 + 10 * static_cast<int64_t>(i);
            uint16_t tag = 0;
            uint32_t size = 0, offset = 0;
            // A cut-off entry ends this directory, but the records before it have already been
            // visited.
            if (!Reader.U16(entry, tag) || !Reader.U32(entry + 2, size) || !Reader.U32(entry + 6, offset)) return;
            TIECIFFRecord record{static_cast<uint16_t>(tag & 0x3FFF), Start + offset, size};
            // An inline record has its data where size and offset would be, so the values just
            // read from there mean nothing as such.
            if (tag & kInlineBit) {
                record.Offset = entry + 2;
                record.Size = 8;
            } else if (record.Offset >= Reader.Size()) {
                return;  // data at or beyond the end ends the directory
            }
            // Clamping matters because the directory offset is sought at the heap's end: for a
            // cut-off heap it is taken from the last four bytes of the stream.
            if (std::find(std::begin(kSubHeaps), std::end(kSubHeaps), record.Tag) != std::end(kSubHeaps))
                Heap(record.Offset, std::min<int64_t>(record.Size, Reader.Size() - record.Offset), Depth + 1);
            else
                Visit(record);
        }
    }
};

// Text running past the stream is shortened, not refused. Without a NUL the whole text is kept.
std::string Text(TReader& Reader, int64_t Offset, uint32_t Size) {
    std::string s(std::min(Size, kMaxText), '\0');
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(s.size()), Reader.Size() - Offset);
    if (n <= 0 || !Reader.Bytes(Offset, s.data(), n)) return {};
    s.resize(static_cast<size_t>(n));
    return s.substr(0, s.find('\0'));
}

// The JPEG of a record, when it lies within the stream.
std::vector<uint8_t> RecordBytes(TReader& Reader, const TIECIFFRecord& Record) {
    if (Record.Size == 0 || Record.Size > kMaxJpeg) return {};
    std::vector<uint8_t> bytes(Record.Size);
    if (!Reader.Bytes(Record.Offset, bytes.data(), Record.Size)) return {};
    return bytes;
}

// Empty Bytes mean that nothing has been chosen yet.
struct TJpegChoice {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0, Height = 0;
};

// Keeps the JPEG of Record when Better says its size beats the one kept.
template <typename Better>
void ConsiderJpeg(TReader& Reader, const TIECIFFRecord& Record, TJpegChoice& Best, Better IsBetter) {
    std::vector<uint8_t> bytes = RecordBytes(Reader, Record);
    if (bytes.empty()) return;
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    TRovodErIO io;
    io.ParamsFromStreamFormat(stream, ieftJPEG);
    if (io.Params().FileType != ieftJPEG) return;
    const int32_t w = io.Params().Width, h = io.Params().Height;
    if (w <= 0 || h <= 0) return;
    // The first usable JPEG is taken without comparison: no width is below the initial 0, so a
    // search for the smallest would otherwise keep nothing.
    if (Best.Bytes.empty() || IsBetter(w, h, Best)) Best = {std::move(bytes), w, h};
}

bool DecodeJpeg(const TJpegChoice& Choice, TIEBitmap& Bitmap) {
    if (Choice.Bytes.empty()) return false;
    TIEMemStream stream(Choice.Bytes.data(), static_cast<int64_t>(Choice.Bytes.size()));
    auto io = TRovodErIO::CreateFromBitmap(&Bitmap);
    return io->LoadFromStreamFormat(stream, ieftJPEG);
}

// The maker note: a little-endian IFD of the two arrays of 16-bit values, data areas after it.
void BuildMakerNote(TIOParamsVals& IOParams, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Arrays) {
    // Cleared before the early return, so that a file without arrays does not keep an earlier
    // note.
    IOParams.EXIF_MakerNote.Clear();
    if (Arrays.empty()) return;
    std::vector<uint8_t> note;
    auto put16 = [&](uint32_t v) { note.push_back(uint8_t(v)); note.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put16(static_cast<uint32_t>(Arrays.size()));
    // Offsets count from the start of the note. With two arrays the first data lie at 2 + 24 = 26,
    // and if they take 100 bytes the second start at 126.
    uint32_t data = 2 + 12 * static_cast<uint32_t>(Arrays.size());
    for (const auto& [tag, bytes] : Arrays) {
        put16(tag);
        put16(3);
        put32(static_cast<uint32_t>(bytes.size() / 2));
        put32(data);
        data += static_cast<uint32_t>(bytes.size());
    }
    // The data must follow in the order of the entries, since the offsets were given out in that
    // order.
    for (const auto& [tag, bytes] : Arrays) note.insert(note.end(), bytes.begin(), bytes.end());
    platform::TMemoryStream& stream = IOParams.EXIF_MakerNote.Data();
    stream.SetSize(0);
    stream.WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
    IOParams.EXIF_MakerNote.Update();
}

} // namespace

// Moves the stream's position, and leaves BigEndian untouched when the answer is false.
bool IEIsCIFF(platform::TStream& Stream, bool* BigEndian) {
    uint8_t header[14];
    Stream.SetPosition(0);
    if (Stream.Read(header, 14) != 14) return false;
    const bool little = header[0] == 'I' && header[1] == 'I', big = header[0] == 'M' && header[1] == 'M';
    if (!(little || big) || std::memcmp(header + 6, "HEAPCCDR", 8) != 0) return false;
    if (BigEndian != nullptr) *BigEndian = big;
    return true;
}

bool IEWalkCIFF(platform::TStream& Stream, int32_t MaxEntries, const std::function<void(const TIECIFFRecord&)>& Visit) {
    bool big = false;
    if (!IEIsCIFF(Stream, &big)) return false;
    TReader reader(Stream, big);
    uint32_t headerLength = 0;
    // The signature has matched, so a header length outside the stream still counts as CIFF, only
    // with no records to visit.
    if (!reader.U32(2, headerLength) || headerLength >= reader.Size()) return true;
    TWalk walk{reader, MaxEntries, Visit, {}};
    // The root heap runs from the end of the header to the end of the stream.
    walk.Heap(headerLength, reader.Size() - headerLength, 0);
    return true;
}

void ReadCRWEXIF(platform::TStream& Stream, TIOParamsVals& IOParams) {
    bool big = false;
    // Checked here as well as in the walk because the reader needs the byte order before the first
    // callback.
    if (!IEIsCIFF(Stream, &big)) return;
    TReader reader(Stream, big);
    TJpegChoice smallest;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> arrays;
    IEWalkCIFF(Stream, 256, [&](const TIECIFFRecord& r) {
        switch (r.Tag) {
        case kDescription: IOParams.EXIF_ImageDescription = Text(reader, r.Offset, r.Size); break;
        case kMakeModel: {
            IOParams.EXIF_Make = Text(reader, r.Offset, r.Size);
            // Make and model are two NUL-terminated texts in a row: after "ABC" the model starts
            // at byte 4. If the make fills the record, skip exceeds its size and the model becomes
            // empty.
            const uint32_t skip = static_cast<uint32_t>(IOParams.EXIF_Make.size()) + 1;
            IOParams.EXIF_Model = skip < r.Size ? Text(reader, r.Offset + skip, r.Size - skip) : std::string();
            break;
        }
        case kFirmware: IOParams.EXIF_Software = Text(reader, r.Offset, r.Size); break;
        case kMakerNote4:
        case kMakerNote1: {
            std::vector<uint8_t> bytes = RecordBytes(reader, r);
            // The note is little-endian: values of a big-endian file are turned around.
            if (big)
                for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
            if (!bytes.empty() && bytes.size() <= 65000) arrays.emplace_back(r.Tag == kMakerNote4 ? 4 : 1, std::move(bytes));
            break;
        }
        case kImageSize: {
            uint32_t w = 0, h = 0;
            // Both values are read before either field is set, so a short record changes neither.
            if (r.Size >= 8 && reader.U32(r.Offset, w) && reader.U32(r.Offset + 4, h)) {
                IOParams.SetEXIF_ExifImageWidth(static_cast<int32_t>(w));
                IOParams.SetEXIF_ExifImageHeight(static_cast<int32_t>(h));
            }
            break;
        }
        case kJpeg1:
        case kJpeg2:
            ConsiderJpeg(reader, r, smallest, [](int32_t w, int32_t h, const TJpegChoice& b) { return w < b.Width && h < b.Height; });
            break;
        default: break;  // other texts and values are not used
        }
    });
    if (!IOParams.EXIF_Bitmap) IOParams.EXIF_Bitmap = std::make_unique<TIEBitmap>();
    IOParams.EXIF_Bitmap->FreeImage(true);
    // Only a frame of a thumbnail's size is decoded as one (the larger JPEG is the preview).
    const bool thumbnailSized = int64_t{smallest.Width} * smallest.Height <= kMaxEmbeddedThumbnailPixels;
    // With no JPEG found the area is 0 and passes the size test; DecodeJpeg then refuses the empty
    // choice. The second FreeImage discards whatever a failed decode left.
    if (!thumbnailSized || !DecodeJpeg(smallest, *IOParams.EXIF_Bitmap)) IOParams.EXIF_Bitmap->FreeImage(true);
    BuildMakerNote(IOParams, arrays);
}

bool ReadCRWEmbeddedJpeg(TIEBitmap& Bitmap, platform::TStream& Stream) {
    bool big = false;
    if (!IEIsCIFF(Stream, &big)) return false;
    TReader reader(Stream, big);
    TJpegChoice largest;
    // No cap on entries here, so a JPEG beyond the 256th entry of a directory is found, unlike in
    // ReadCRWEXIF.
    IEWalkCIFF(Stream, 0, [&](const TIECIFFRecord& r) {
        if (r.Tag == kJpeg1 || r.Tag == kJpeg2)
            ConsiderJpeg(reader, r, largest, [](int32_t w, int32_t h, const TJpegChoice& b) { return w > b.Width && h > b.Height; });
    });
    return DecodeJpeg(largest, Bitmap);
}

} // namespace imaging
