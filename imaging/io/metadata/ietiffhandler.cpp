/*
 * Reads a TIFF stream into pages of tags held in memory, lets callers edit the pages and tags, and
 * writes them back as a new TIFF. Reading goes through ReadPages and TIFDReader, which copy tag
 * values, image blocks and nested directories out of the stream; writing goes through Build and
 * TIFDWriter, which lay the data out afresh and compute new offsets. Tag values stay in the byte
 * order of the file they came from, so fBigEndian governs each number read or stored, and pages or
 * tags move between two handlers only when their byte orders match. Tag indexes are positions in a
 * page's list, so they shift when a tag is set, copied or deleted.
 */
#include "imaging/io/metadata/ietiffhandler.h"

#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/metadata/ietiffifd.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace imaging {

namespace {

// The value of these tags is the offset of another directory, which the reader loads into Sub
// instead of keeping the number.
constexpr uint16_t kExifIFD = 34665, kGpsIFD = 34853, kInteropIFD = 40965;

bool IsSubIFD(uint16_t code) { return code == kExifIFD || code == kGpsIFD || code == kInteropIFD; }

// The strip-like pairs: offset tag and byte-count tag.
std::vector<std::pair<uint16_t, uint16_t>> StripPairs(uint16_t Version) {
    std::vector<std::pair<uint16_t, uint16_t>> pairs = {{273, 279}, {324, 325}, {513, 514}};
    // The two extra pairs count as image blocks only when the header's version field is 444;
    // otherwise these codes are read as plain tags.
    if (Version == 444) pairs.insert(pairs.end(), {{48320, 48321}, {48322, 48323}});
    return pairs;
}

// Takes no version, unlike StripPairs, so 48320 and 48322 count as offset tags here whatever the
// header says.
bool IsStripOffsetTag(uint16_t code) { return code == 273 || code == 324 || code == 513 || code == 48320 || code == 48322; }

// Bytes per value; unknown types are kept byte by byte.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case kTIFFShort:
        case kTIFFSShort: return 2;
        case kTIFFLong:
        case kTIFFSLong:
        case kTIFFFloat:
        case kTIFFIFD: return 4;
        case kTIFFRational:
        case kTIFFSRational:
        case kTIFFDouble: return 8;
        default: return 1;
    }
}

// Assembles an unsigned number from bytes in either order: 01 02 gives 0x0102 when big is set and
// 0x0201 when it isn't. There is no bounds check, so the caller must know that the bytes exist.
uint64_t Get(const uint8_t* p, int bytes, bool big) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[big ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return v;
}

// Stores the lowest bytes of v and drops the higher ones. 10000 is 0x2710, so four little-endian
// bytes become 10 27 00 00; negative numbers passed as uint64_t come out in two's complement.
void Put(uint8_t* p, uint64_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) p[big ? bytes - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// Values of a SHORT or LONG tag (the count tags of strips); empty for other types.
std::vector<uint64_t> UnsignedValues(const TIETIFFHandler::TEntry& e, bool big) {
    std::vector<uint64_t> out;
    const int size = e.Type == kTIFFShort ? 2 : e.Type == kTIFFLong ? 4 : 0;
    if (size == 0) return out;
    // Stops before an incomplete last value, so Get can't run past the end.
    for (size_t i = 0; i + size <= e.Value.size(); i += size) out.push_back(Get(&e.Value[i], size, big));
    return out;
}

// Parses directories from a byte buffer it only refers to, so the buffer must outlive the reader.
// The resulting pages hold copies and don't depend on the buffer afterwards.
class TIFDReader {
public:
    TIFDReader(const std::vector<uint8_t>& Data, bool Big, uint16_t Version) : d(Data), big(Big), version(Version) {}

    // Reads the directory at At into Page; Next gets its next-IFD offset. False when nothing usable
    // was there (the page is then not kept).
    bool Read(uint64_t At, TIETIFFHandler::TPage& Page, int32_t Depth, uint64_t& Next) {
        // Set first, so that each early return also ends the caller's chain of directories.
        Next = 0;
        const uint64_t size = d.size();
        // The first eight bytes are the file header, so no directory can start there, and the
        // two-byte entry count must fit in the data.
        if (At < 8 || At + 2 > size) return false;
        const uint64_t n = Get(&d[At], 2, big);
        for (uint64_t i = 0; i < n; ++i) {
            // An entry takes 12 bytes: code (2), type (2), count (4), then the value itself or its
            // offset (4). The entries follow the two-byte count.
            const uint64_t p = At + 2 + 12 * i;
            // A directory cut off by the end of the data still yields the entries read so far, if
            // there are any. Next stays 0, because the field behind the entries is out of reach.
            if (p + 12 > size) return !Page.empty() && Finish(Page);
            TIETIFFHandler::TEntry e;
            e.Code = static_cast<uint16_t>(Get(&d[p], 2, big));
            e.Type = static_cast<uint16_t>(Get(&d[p + 2], 2, big));
            e.Count = static_cast<uint32_t>(Get(&d[p + 4], 4, big));
            // Widened to 64 bits before multiplying, since a 32-bit count times 8 could wrap round
            // and pass the range check below.
            const uint64_t v = static_cast<uint64_t>(e.Count) * TypeSize(e.Type);
            // Values of up to four bytes sit in the entry itself, longer ones elsewhere: two
            // SHORTs (4 bytes) are inline, three (6 bytes) are reached through the offset. A value
            // out of range ends the loop, but the earlier entries are kept and the next-directory
            // offset is still read.
            if (v > 4) {
                const uint64_t off = Get(&d[p + 8], 4, big);
                // Both the size and the end of the value must lie inside the stream.
                if (v >= size || off + v > size) break;
                e.Value.assign(d.begin() + static_cast<std::ptrdiff_t>(off), d.begin() + static_cast<std::ptrdiff_t>(off + v));
            } else {
                e.Value.assign(d.begin() + static_cast<std::ptrdiff_t>(p + 8), d.begin() + static_cast<std::ptrdiff_t>(p + 8 + v));
            }
            // Each continue in this block leaves out just this tag; the rest of the directory is
            // still read.
            if (IsSubIFD(e.Code)) {
                // A directory nested too deep (or pointing back at itself) is dropped.
                if (Depth >= TIETIFFHandler::kMaxSubIFDDepth || e.Count == 0) continue;
                const uint64_t at = Get(&d[p + 8], 4, big);
                auto sub = std::make_shared<TIETIFFHandler::TPage>();
                // A nested directory's own next-directory offset isn't followed.
                uint64_t ignored = 0;
                if (!Read(at, *sub, Depth + 1, ignored)) continue;
                e.Sub = std::move(sub);
                e.Type = kTIFFLong;
                e.Count = 1;
                // A placeholder the size of one LONG. The old offset means nothing once the
                // directory is loaded, and the writer fills in the new position because it tests
                // Sub before Value.
                e.Value.assign(4, 0);
            }
            Page.push_back(std::move(e));
        }
        // If the field lies past the end of the data, Next remains 0 and the chain ends here.
        if (At + 2 + 12 * n + 4 <= size) Next = Get(&d[At + 2 + 12 * n], 4, big);
        return Finish(Page);
    }

private:
    // Gives the first match when a code occurs twice. The pointer is valid only until Page gains,
    // loses or reorders entries.
    TIETIFFHandler::TEntry* Find(TIETIFFHandler::TPage& Page, uint16_t code) {
        for (auto& e : Page)
            if (e.Code == code) return &e;
        return nullptr;
    }

    // Strips into blocks; old-style JPEG clean-up; entries sorted. False when a strip lies outside.
    bool Finish(TIETIFFHandler::TPage& Page) {
        for (const auto& [offTag, countTag] : StripPairs(version)) {
            TIETIFFHandler::TEntry* off = Find(Page, offTag);
            TIETIFFHandler::TEntry* cnt = Find(Page, countTag);
            if (off == nullptr) continue;
            const std::vector<uint64_t> offsets = UnsignedValues(*off, big);
            const std::vector<uint64_t> counts = cnt != nullptr ? UnsignedValues(*cnt, big) : std::vector<uint64_t>{};
            // Offsets and byte counts must pair up one to one. A missing count tag, or one that is
            // neither SHORT nor LONG, gives an empty list and so rejects the page as well.
            if (offsets.empty() || counts.size() != offsets.size()) return false;
            std::vector<std::vector<uint8_t>> strips;
            for (size_t i = 0; i < offsets.size(); ++i) {
                // Compares the count with the room left behind the offset: with 1000 bytes of
                // data, offset 900 and count 200, only 100 bytes remain and the page is rejected.
                if (offsets[i] > d.size() || counts[i] > d.size() - offsets[i]) return false;
                strips.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
                                    d.begin() + static_cast<std::ptrdiff_t>(offsets[i] + counts[i]));
            }
            off->Strips = std::move(strips);
            // The writer stores new positions as 32-bit numbers, so a tag that came in as SHORT
            // must change type. Count still equals the number of blocks, and the old offsets are
            // dropped as they are no longer valid.
            off->Type = kTIFFLong;
            off->Value.clear();
        }
        const TIETIFFHandler::TEntry* comp = Find(Page, 259);
        // With compression 6 and a whole JPEG stream under 513, the separate strip offsets and the
        // table tags 519 to 521 are dropped. TIFDWriter::Write later makes a new tag 273 that
        // points into that stream.
        if (comp != nullptr && UnsignedValues(*comp, big) == std::vector<uint64_t>{6} && Find(Page, 273) != nullptr &&
            Find(Page, 513) != nullptr)
            std::erase_if(Page, [](const TIETIFFHandler::TEntry& e) {
                return e.Code == 273 || e.Code == 519 || e.Code == 520 || e.Code == 521;
            });
        // TIFF wants entries in ascending code order; the stable sort keeps entries with equal
        // codes in the order they were read.
        std::stable_sort(Page.begin(), Page.end(), [](const auto& a, const auto& b) { return a.Code < b.Code; });
        return true;
    }

    const std::vector<uint8_t>& d;
    bool big;
    uint16_t version;
};

// Appends directories and their data to a growing buffer. Positions are kept as indexes into out,
// never as pointers, because each append may move the storage.
class TIFDWriter {
public:
    TIFDWriter(std::vector<uint8_t>& Out, bool Big) : out(Out), big(Big) {}

    // Keeps directories, blocks and long values at even positions, the word boundary TIFF asks
    // for.
    void Pad() {
        if (out.size() % 2 != 0) out.push_back(0);
    }
    size_t Append(const std::vector<uint8_t>& bytes) {
        const size_t at = out.size();
        out.insert(out.end(), bytes.begin(), bytes.end());
        return at;
    }
    void Put32(size_t at, uint64_t v) {
        // Offsets in this format have 32 bits, so a larger position raises an exception rather
        // than being cut short.
        if (v > 0xFFFFFFFFu) throw platform::EWriteError("The TIFF file would exceed 4 GiB");
        Put(&out[at], v, 4, big);
    }

    // Writes the directory and its data; the position of its next-IFD field.
    size_t Write(const TIETIFFHandler::TPage& Source) {
        // Sorts pointers and leaves Source as it is. The sort is needed because edited tags are
        // appended at the end of a page, whatever their code.
        std::vector<const TIETIFFHandler::TEntry*> entries;
        for (const auto& e : Source) entries.push_back(&e);
        std::stable_sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->Code < b->Code; });
        const TIETIFFHandler::TEntry* jpeg = nullptr;
        bool hasStrips = false;
        for (auto e : entries) {
            if (e->Code == 513 && !e->Strips.empty()) jpeg = e;
            if (e->Code == 273) hasStrips = true;
        }
        // An old-style JPEG page gets strip offsets pointing at the start of scan of its stream.
        TIETIFFHandler::TEntry jpegStrip;
        // jpegStrip is declared outside this block because entries keeps its address, which the
        // loop below also uses to recognise it.
        if (jpeg != nullptr && !hasStrips) {
            jpegStrip.Code = 273;
            jpegStrip.Type = kTIFFLong;
            jpegStrip.Count = 1;
            entries.push_back(&jpegStrip);
            std::stable_sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->Code < b->Code; });
        }
        Pad();
        const size_t at = out.size();
        // Reserves the whole directory before any data, so that its slots can be filled in as
        // positions become known. Ten entries take 2 + 120 + 4 = 126 bytes; the zero fill makes
        // the next-directory field mean "last" until a caller changes it.
        out.resize(at + 2 + 12 * entries.size() + 4, 0);
        Put(&out[at], entries.size(), 2, big);
        size_t jpegSlot = 0, jpegAt = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TIETIFFHandler::TEntry& e = *entries[i];
            const size_t slot = at + 2 + 12 * i;
            Put(&out[slot], e.Code, 2, big);
            Put(&out[slot + 2], e.Type, 2, big);
            Put(&out[slot + 4], e.Count, 4, big);
            // Only the slot is noted here. Code 273 sorts before 513, so the JPEG block has no
            // position yet.
            if (&e == &jpegStrip) {
                jpegSlot = slot + 8;
            } else if (!e.Strips.empty()) {
                std::vector<uint64_t> positions;
                for (const auto& strip : e.Strips) {
                    Pad();
                    positions.push_back(Append(strip));
                }
                if (e.Code == 513) jpegAt = positions[0];
                // One position fits in the entry. For several, say three, a separate array of 3 *
                // 4 = 12 bytes is written and the entry points to that.
                if (positions.size() == 1) {
                    Put32(slot + 8, positions[0]);
                } else {
                    Pad();
                    const size_t array = out.size();
                    out.resize(array + 4 * positions.size());
                    for (size_t k = 0; k < positions.size(); ++k) Put32(array + 4 * k, positions[k]);
                    Put32(slot + 8, array);
                }
            } else if (e.Sub) {
                // Padding must come before the position is taken. The nested call pads too, but
                // then has nothing to add, so subAt is exactly where the nested directory starts.
                Pad();
                const size_t subAt = out.size();
                const size_t next = Write(*e.Sub);
                Put32(next, 0);
                Put32(slot + 8, subAt);
            } else if (e.Value.size() > 4) {
                Pad();
                Put32(slot + 8, Append(e.Value));
            } else if (!e.Value.empty()) {
                // Short values are copied to the front of the four-byte field and the rest stays
                // zero. No conversion is needed, as Value is already in the byte order being
                // written.
                std::memcpy(&out[slot + 8], e.Value.data(), e.Value.size());
            }
        }
        // Points the added strip tag at the first FF DA marker of the JPEG block: a block at 200
        // with the marker 623 bytes in gives 823. If there is no marker, sos stays 0 and the tag
        // points at the start of the block.
        if (jpegSlot != 0) {
            const std::vector<uint8_t>& stream = jpeg->Strips[0];
            size_t sos = 0;
            for (size_t k = 0; k + 1 < stream.size(); ++k)
                if (stream[k] == 0xFF && stream[k + 1] == 0xDA) {
                    sos = k;
                    break;
                }
            Put32(jpegSlot, jpegAt + sos);
        }
        // Where the next-directory offset goes. Build links the following page through it; for
        // nested directories the callers write zero.
        return at + 2 + 12 * entries.size();
    }

private:
    std::vector<uint8_t>& out;
    bool big;
};

// Reads from the current position, so TIFF offsets count from there and not from the start of the
// stream. The buffer shrinks to what Read delivered, and a negative result leaves it empty.
std::vector<uint8_t> ReadRest(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    std::vector<uint8_t> d(static_cast<size_t>(std::max<int64_t>(Stream.GetSize() - start, 0)));
    d.resize(static_cast<size_t>(std::max<int64_t>(Stream.Read(d.data(), static_cast<int64_t>(d.size())), 0)));
    return d;
}

constexpr std::pair<int32_t, const char*> kDescriptions[] = {
    {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"}, {263, "Thresholding"},
    {264, "CellWidth"}, {265, "CellHeight"}, {266, "FillOrder"}, {269, "DocumentName"},
    {270, "ImageDescription"}, {271, "Manufacturer"}, {272, "Model"}, {273, "StripOffsets"},
    {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"}, {279, "StripByteCounts"},
    {280, "MinSampleValue"}, {281, "MaxSampleValue"}, {282, "XResolution"}, {283, "YResolution"},
    {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
    {288, "FreeOffsets"}, {289, "FreeByteCounts"}, {290, "GratResponseUnit"}, {291, "GrayResponseCurve"},
    {292, "T4Options"}, {293, "T6Options"}, {296, "ResolutionUnit"}, {297, "PageNumber"},
    {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"}, {315, "Artist"}, {316, "HostComputer"},
    {317, "Predictor"}, {318, "WhitePoint"}, {319, "PrimaryChromaticities"}, {320, "ColorMap"},
    {321, "HalftoneHints"}, {322, "TileWidth"}, {323, "TileLength"}, {324, "TileOffsets"},
    {325, "TileByteCounts"}, {326, "BadFaxLines"}, {327, "CleanFaxData"}, {328, "ConsecutiveBadFaxLines"},
    {330, "SubIFDs"}, {332, "InkSet"}, {333, "InkNames"}, {334, "NumberOfInks"}, {336, "DotRange"},
    {337, "TargetPrinter"}, {338, "ExtraSamples"}, {339, "SampleFormat"}, {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"}, {342, "TransferRange"}, {347, "JPEGTables"}, {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"}, {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"}, {519, "JPEGQTables"}, {520, "JPEGDCTables"},
    {521, "JPEGACTables"}, {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"}, {700, "XMP"}, {32932, "Imaging Wang annot."}, {33432, "Copyright"},
    {33723, "IPTC info"}, {34377, "PhotoshopTags"}, {34665, "Sub EXIF"}, {34675, "ICC Color Profile"},
    {34853, "GPS IFD"}, {37398, "EP Standard"}, {40965, "Interoperability IFD"}, {50706, "DNGVersion"},
};

} // namespace

// Copying the struct alone would share the nested directory through its pointer, and an edit in
// one copy would show in the other. Each level is therefore cloned in turn.
TIETIFFHandler::TEntry TIETIFFHandler::TEntry::Clone() const {
    TEntry e = *this;
    if (Sub) {
        e.Sub = std::make_shared<TPage>();
        for (const TEntry& s : *Sub) e.Sub->push_back(s.Clone());
    }
    return e;
}

TIETIFFHandler::TIETIFFHandler() = default;
// The result of ReadFile isn't passed on: a missing file or data without a TIFF byte-order mark
// simply leaves the object without pages.
TIETIFFHandler::TIETIFFHandler(const std::string& FileName) { ReadFile(FileName); }
TIETIFFHandler::TIETIFFHandler(platform::TStream& Stream) { ReadStream(Stream); }
TIETIFFHandler::~TIETIFFHandler() = default;

bool TIETIFFHandler::ReadPages(platform::TStream& Stream, std::vector<TPage>& Pages, bool& BigEndian,
                               uint16_t& Version) const {
    const std::vector<uint8_t> d = ReadRest(Stream);
    // The header is eight bytes: II (little-endian) or MM (big-endian), a two-byte version and the
    // offset of the first directory. The version is stored without being checked.
    if (d.size() < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) return false;
    BigEndian = d[0] == 'M';
    Version = static_cast<uint16_t>(Get(&d[2], 2, BigEndian));
    TIFDReader reader(d, BigEndian, Version);
    std::set<uint64_t> visited;
    uint64_t at = Get(&d[4], 4, BigEndian);
    // The visited set stops a chain that loops, such as 8 to 200 and back to 8. Both callers pass
    // an empty Pages, so the page limit applies to one stream.
    while (at != 0 && at < d.size() && visited.insert(at).second && Pages.size() < kIEMaxTIFFPages) {
        TPage page;
        uint64_t next = 0;
        // An unreadable directory ends the chain, but the pages before it are kept and the result
        // is still true, which only vouches for the header.
        if (!reader.Read(at, page, 0, next)) break;
        Pages.push_back(std::move(page));
        at = next;
    }
    return true;
}

bool TIETIFFHandler::ReadFile(const std::string& FileName) {
    std::error_code ec;
    // Returns before ReadStream clears anything, so a wrong file name leaves the loaded pages in
    // place.
    if (!std::filesystem::is_regular_file(FileName, ec)) return false;
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return ReadStream(file);
}

bool TIETIFFHandler::ReadStream(platform::TStream& Stream) {
    // The old pages go first, so they are lost even when the stream turns out not to be a TIFF.
    // Byte order and version then keep their former values.
    FreeData();
    return ReadPages(Stream, fPages, fBigEndian, fVersion);
}

bool TIETIFFHandler::InsertTIFFStream(platform::TStream& Stream, int32_t pageIndex) {
    // Parsed into a separate list first, so that a failure leaves this object unchanged.
    std::vector<TPage> pages;
    bool big = false;
    uint16_t version = 42;
    if (!ReadPages(Stream, pages, big, version)) return false;
    // An empty object takes over the byte order and version of the incoming file; once there are
    // pages, its own settings stay.
    if (fPages.empty()) {
        fBigEndian = big;
        fVersion = version;
    } else if (big != fBigEndian) {
        return false;  // the values are kept in the file's byte order
    }
    // New pages go in front of pageIndex; a negative index or one past the last page appends them.
    const size_t at = pageIndex >= 0 && pageIndex < GetPagesCount() ? static_cast<size_t>(pageIndex) : fPages.size();
    fPages.insert(fPages.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(pages.begin()),
                  std::make_move_iterator(pages.end()));
    return true;
}

bool TIETIFFHandler::InsertTIFFFile(const std::string& FileName, int32_t pageIndex) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec)) return false;
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return InsertTIFFStream(file, pageIndex);
}

bool TIETIFFHandler::InsertPageAsStream(platform::TStream& Stream, int32_t pageIndex) {
    TRovodErIO io;
    if (!io.LoadFromStream(Stream) || io.GetAborting()) return false;
    // A JPEG source is also stored JPEG-compressed in its TIFF page.
    if (io.Params().FileType == ieftJPEG) io.Params().TIFF_Compression = TIOTIFFCompression::ioTIFF_JPEG;
    return InsertPageAsImage(io, pageIndex);
}

bool TIETIFFHandler::InsertPageAsFile(const std::string& FileName, int32_t pageIndex) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec)) return false;
    platform::TFileStream file(FileName, platform::TFileMode::fmOpenRead);
    return InsertPageAsStream(file, pageIndex);
}

// Encodes the image as a TIFF in memory and reads that back through InsertTIFFStream, so the page
// gets the same form as one read from a file and the byte-order check there applies as well.
bool TIETIFFHandler::InsertPageAsImage(TRovodErIO& IO, int32_t pageIndex) {
    platform::TMemoryStream tiff;
    IO.SaveToStreamTIFF(tiff);
    if (IO.GetAborting() || tiff.GetSize() == 0) return false;
    // ReadRest starts at the current position, which is at the end after saving.
    tiff.SetPosition(0);
    return InsertTIFFStream(tiff, pageIndex);
}

// Lays out a complete file: the one page if the index is valid, otherwise all pages, so -1 means
// the whole document.
std::vector<uint8_t> TIETIFFHandler::Build(int32_t page) const {
    std::vector<uint8_t> out(8, 0);
    out[0] = out[1] = fBigEndian ? 'M' : 'I';
    Put(&out[2], fVersion, 2, fBigEndian);
    TIFDWriter writer(out, fBigEndian);
    // Position of the offset field to fill in next: first the header's at 4, then the
    // next-directory field of the page just written. The last page's field keeps its zero, which
    // ends the chain.
    size_t link = 4;
    const bool one = page >= 0 && page < GetPagesCount();
    for (int32_t i = one ? page : 0; i < (one ? page + 1 : GetPagesCount()); ++i) {
        // The padding has to precede out.size(), or the link would miss the directory by one byte
        // after data of odd length.
        writer.Pad();
        writer.Put32(link, out.size());
        link = writer.Write(fPages[static_cast<size_t>(i)]);
    }
    if (fPages.empty()) Put(&out[4], 0, 4, fBigEndian);
    return out;
}

void TIETIFFHandler::WriteStream(platform::TStream& Stream, int32_t page) {
    const std::vector<uint8_t> bytes = Build(page);
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TIETIFFHandler::WriteFile(const std::string& FileName, int32_t page) {
    // Built before the file is opened, so the exception for more than 4 GiB comes while the target
    // is still untouched.
    const std::vector<uint8_t> bytes = Build(page);
    platform::TAtomicFileStream file(FileName);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    file.Commit();
}

void TIETIFFHandler::FreeData() { fPages.clear(); }

int32_t TIETIFFHandler::InsertPage(int32_t pageIndex) {
    const size_t at = pageIndex >= 0 && pageIndex < GetPagesCount() ? static_cast<size_t>(pageIndex) : fPages.size();
    fPages.insert(fPages.begin() + static_cast<std::ptrdiff_t>(at), TPage{});
    return static_cast<int32_t>(at);
}

// The new page is inserted in any case. It stays empty if the source page doesn't exist or the
// byte orders differ, since the copied values would be misread.
int32_t TIETIFFHandler::InsertPage(int32_t pageIndex, const TIETIFFHandler& Source, int32_t sourcePage) {
    const int32_t at = InsertPage(pageIndex);
    const TPage* src = Source.PageOrNull(sourcePage);
    if (src != nullptr && Source.fBigEndian == fBigEndian)
        for (const TEntry& e : *src) fPages[static_cast<size_t>(at)].push_back(e.Clone());
    return at;
}

namespace {
void CheckIndex(int64_t index, size_t count) {
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw platform::EListError("List index out of bounds (" + std::to_string(index) + ")");
}
} // namespace

void TIETIFFHandler::DeletePage(int32_t pageIndex) {
    CheckIndex(pageIndex, fPages.size());
    fPages.erase(fPages.begin() + pageIndex);
}

void TIETIFFHandler::ExchangePage(int32_t Index1, int32_t Index2) {
    CheckIndex(Index1, fPages.size());
    CheckIndex(Index2, fPages.size());
    std::swap(fPages[static_cast<size_t>(Index1)], fPages[static_cast<size_t>(Index2)]);
}

// NewIndex is the position the page has afterwards. Moving 0 to 2 in A B C D first leaves B C D,
// then gives B C A D.
void TIETIFFHandler::MovePage(int32_t CurIndex, int32_t NewIndex) {
    CheckIndex(CurIndex, fPages.size());
    CheckIndex(NewIndex, fPages.size());
    TPage page = std::move(fPages[static_cast<size_t>(CurIndex)]);
    fPages.erase(fPages.begin() + CurIndex);
    fPages.insert(fPages.begin() + NewIndex, std::move(page));
}

// A negative index raises, while one past the end gives null: with three pages, -1 throws and 5
// returns nullptr. Many getters rely on this to return a default for a page that isn't there.
const TIETIFFHandler::TPage* TIETIFFHandler::PageOrNull(int32_t pageIndex) const {
    if (pageIndex < 0) CheckIndex(pageIndex, fPages.size());
    return pageIndex < GetPagesCount() ? &fPages[static_cast<size_t>(pageIndex)] : nullptr;
}

TIETIFFHandler::TPage* TIETIFFHandler::PageOrNull(int32_t pageIndex) {
    return const_cast<TPage*>(std::as_const(*this).PageOrNull(pageIndex));
}

const TIETIFFHandler::TEntry& TIETIFFHandler::Entry(int32_t pageIndex, int32_t tagIndex) const {
    const TPage* page = PageOrNull(pageIndex);
    // A missing page counts as having no tags, so the check raises before page is dereferenced.
    CheckIndex(tagIndex, page != nullptr ? page->size() : 0);
    return (*page)[static_cast<size_t>(tagIndex)];
}

int32_t TIETIFFHandler::GetTagsCount(int32_t pageIndex) const {
    const TPage* page = PageOrNull(pageIndex);
    return page != nullptr ? static_cast<int32_t>(page->size()) : 0;
}

// Returns the first match or -1. GetString accepts that -1 and gives an empty string, but getters
// that go through Entry raise on it.
int32_t TIETIFFHandler::FindTag(int32_t pageIndex, int32_t tagCode) const {
    const TPage* page = PageOrNull(pageIndex);
    if (page == nullptr) return -1;
    for (size_t i = 0; i < page->size(); ++i)
        if ((*page)[i].Code == tagCode) return static_cast<int32_t>(i);
    return -1;
}

int32_t TIETIFFHandler::GetTagCode(int32_t pageIndex, int32_t tagIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return -1;
    return Entry(pageIndex, tagIndex).Code;
}

TIETagType TIETIFFHandler::GetTagType(int32_t pageIndex, int32_t tagIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return TIETagType::ttUnknown;
    const uint16_t t = Entry(pageIndex, tagIndex).Type;
    // Type numbers above 13 have no counterpart in the enumeration and are reported as unknown.
    return t <= 13 ? static_cast<TIETagType>(t) : TIETagType::ttUnknown;
}

int32_t TIETIFFHandler::GetTagLength(int32_t pageIndex, int32_t tagIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return 0;
    return static_cast<int32_t>(Entry(pageIndex, tagIndex).Count);
}

int32_t TIETIFFHandler::GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return 0;
    const TEntry& e = Entry(pageIndex, tagIndex);
    // Count is a number of values, so three rationals give 24 bytes; the product is capped to fit
    // the result type. For a strip offset tag this measures the offsets, not the image data.
    return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(e.Count) * TypeSize(e.Type), INT32_MAX));
}

std::string TIETIFFHandler::GetTagDescriptionOf(int32_t tagCode) {
    for (const auto& [code, text] : kDescriptions)
        if (code == tagCode) return text;
    return "Unknown";
}

std::string TIETIFFHandler::GetTagDescription(int32_t pageIndex, int32_t tagIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return {};
    return GetTagDescriptionOf(Entry(pageIndex, tagIndex).Code);
}

// Unlike ChangeTagCode, this raises for a page past the end, because Entry is called without a
// null check first.
void TIETIFFHandler::DeleteTag(int32_t pageIndex, int32_t tagIndex) {
    Entry(pageIndex, tagIndex);  // checks the indexes
    TPage& page = *PageOrNull(pageIndex);
    page.erase(page.begin() + tagIndex);
}

void TIETIFFHandler::ChangeTagCode(int32_t pageIndex, int32_t tagIndex, int32_t newCode) {
    if (PageOrNull(pageIndex) == nullptr) return;
    const TEntry& e = Entry(pageIndex, tagIndex);
    // These entries carry a nested directory or image blocks that belong to their code, so the
    // code must stay; the call then does nothing.
    if (e.Sub || IsSubIFD(e.Code) || IsStripOffsetTag(e.Code)) return;
    (*PageOrNull(pageIndex))[static_cast<size_t>(tagIndex)].Code = static_cast<uint16_t>(newCode);
}

// Points straight into the tag's storage, so the bytes are in file order and the pointer holds
// only until the tag or page changes. Strip offset tags loaded from a file have an empty Value and
// give nullptr.
const uint8_t* TIETIFFHandler::GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
    if (PageOrNull(pageIndex) == nullptr) return nullptr;
    const TEntry& e = Entry(pageIndex, tagIndex);
    const uint64_t at = static_cast<uint64_t>(std::max(arrayIndex, 0)) * TypeSize(e.Type);
    // The whole element must lie inside the value: index 2 of a SHORT tag starts at byte 4 and
    // needs six bytes.
    if (arrayIndex < 0 || at + TypeSize(e.Type) > e.Value.size()) return nullptr;
    return e.Value.data() + at;
}

int64_t TIETIFFHandler::GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
    const uint8_t* p = GetValueRAW(pageIndex, tagIndex, arrayIndex);
    if (p == nullptr) return 0;
    switch (Entry(pageIndex, tagIndex).Type) {
        case kTIFFByte:
        case kTIFFAscii:
        case kTIFFUndefined: return p[0];
        case kTIFFShort:
        case kTIFFSShort: return static_cast<int64_t>(Get(p, 2, fBigEndian));
        case kTIFFLong: return static_cast<int64_t>(Get(p, 4, fBigEndian));
        // Narrowing to 32 bits first brings back the sign: FFFFFFFE becomes -2, not 4294967294.
        case kTIFFSLong: return static_cast<int32_t>(Get(p, 4, fBigEndian));
        case kTIFFSByte: return static_cast<int8_t>(p[0]);
        default: return 0;
    }
}

double TIETIFFHandler::GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
    const uint8_t* p = GetValueRAW(pageIndex, tagIndex, arrayIndex);
    if (p == nullptr) return 0;
    switch (Entry(pageIndex, tagIndex).Type) {
        case kTIFFRational: {
            const uint64_t num = Get(p, 4, fBigEndian), den = Get(p + 4, 4, fBigEndian);
            // A zero denominator counts as 1, so 5/0 reads as 5 and no division by zero takes
            // place.
            return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
        }
        case kTIFFSRational: {
            const auto num = static_cast<int32_t>(Get(p, 4, fBigEndian));
            const auto den = static_cast<int32_t>(Get(p + 4, 4, fBigEndian));
            return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
        }
        case kTIFFFloat: {
            const auto bits = static_cast<uint32_t>(Get(p, 4, fBigEndian));
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case kTIFFDouble: {
            const uint64_t bits = Get(p, 8, fBigEndian);
            double f;
            std::memcpy(&f, &bits, 8);
            return f;
        }
        default: return 0;
    }
}

// Drops trailing zero bytes, including the terminator SetValue adds, but keeps zeros inside the
// text. The tag's type isn't checked, so any value can be read as raw text.
std::string TIETIFFHandler::GetString(int32_t pageIndex, int32_t tagIndex) const {
    if (tagIndex < 0 || PageOrNull(pageIndex) == nullptr) return {};
    const TEntry& e = Entry(pageIndex, tagIndex);
    size_t n = e.Value.size();
    while (n > 0 && e.Value[n - 1] == 0) --n;
    return std::string(e.Value.begin(), e.Value.begin() + static_cast<std::ptrdiff_t>(n));
}

// Chooses the getter by the stored type. arrayIndex has no effect on text, and unknown or offset
// types give an empty variant.
TIETagValue TIETIFFHandler::GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
    switch (GetTagType(pageIndex, tagIndex)) {
        case TIETagType::ttAscii: return GetString(pageIndex, tagIndex);
        case TIETagType::ttRational:
        case TIETagType::ttSRational:
        case TIETagType::ttFloat:
        case TIETagType::ttDouble: return GetFloat(pageIndex, tagIndex, arrayIndex);
        case TIETagType::ttUnknown:
        case TIETagType::ttLongOffset: return std::monostate{};
        default: return GetInteger(pageIndex, tagIndex, arrayIndex);
    }
}

void TIETIFFHandler::RemoveTag(TPage& page, uint16_t code) {
    std::erase_if(page, [code](const TEntry& e) { return e.Code == code; });
}

// Replaces any tags of this code with a single new value, converted from whatever the variant
// holds. The new entry goes to the end of the page, so tag indexes found earlier may no longer
// fit; the writer restores code order.
void TIETIFFHandler::SetValue(int32_t pageIndex, int32_t tagCode, TIETagType tagType, const TIETagValue& value) {
    TPage* page = PageOrNull(pageIndex);
    // Undefined and unknown values have no count of their own: SetValueRAW writes those.
    if (page == nullptr || tagType == TIETagType::ttUndefined || tagType == TIETagType::ttUnknown) return;
    const auto asInteger = [&value]() -> int64_t {
        if (const auto* i = std::get_if<int64_t>(&value)) return *i;
        if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(std::trunc(*d));
        // Takes the leading digits of a text, so "12abc" gives 12 and text without a number gives
        // 0.
        if (const auto* s = std::get_if<std::string>(&value)) return std::strtoll(s->c_str(), nullptr, 10);
        return 0;
    };
    const auto asDouble = [&value]() -> double {
        if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&value)) return *d;
        if (const auto* s = std::get_if<std::string>(&value)) return platform::ParseLeadingFloat(*s).value_or(0);
        return 0;
    };
    TEntry e;
    e.Code = static_cast<uint16_t>(tagCode);
    e.Type = static_cast<uint16_t>(tagType);
    e.Count = 1;
    const uint32_t size = TypeSize(e.Type);
    switch (tagType) {
        case TIETagType::ttAscii: {
            const std::string text = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                                : std::to_string(asInteger());
            e.Value.assign(text.begin(), text.end());
            e.Value.push_back(0);
            // The count of a text includes its closing zero: "abc" is stored as 4 bytes with count
            // 4.
            e.Count = static_cast<uint32_t>(e.Value.size());
            break;
        }
        case TIETagType::ttRational:
        case TIETagType::ttSRational:
            e.Value.assign(8, 0);
            // Stored as a fraction over 10000: 72 becomes 720000/10000, and 0.33333 becomes
            // 3333/10000. The numerator has 32 bits, so an unsigned value must not exceed
            // 429496.7295.
            Put(e.Value.data(), static_cast<uint64_t>(platform::RoundHalfEven(asDouble() * 10000)), 4, fBigEndian);
            Put(e.Value.data() + 4, 10000, 4, fBigEndian);
            break;
        case TIETagType::ttFloat: {
            const auto f = static_cast<float>(asDouble());
            uint32_t bits;
            // The bit pattern goes through Put, so that the stored bytes follow the file's order
            // and not the machine's.
            std::memcpy(&bits, &f, 4);
            e.Value.assign(4, 0);
            Put(e.Value.data(), bits, 4, fBigEndian);
            break;
        }
        case TIETagType::ttDouble: {
            const double d = asDouble();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            e.Value.assign(8, 0);
            Put(e.Value.data(), bits, 8, fBigEndian);
            break;
        }
        default:
            e.Value.assign(size, 0);
            // Only the low bytes that fit the type are kept, so 70000 stored as SHORT becomes
            // 4464.
            Put(e.Value.data(), static_cast<uint64_t>(asInteger()), static_cast<int>(size), fBigEndian);
            break;
    }
    RemoveTag(*page, e.Code);
    page->push_back(std::move(e));
}

// Writes dataNum values byte for byte, so buffer must hold dataNum times the type's size and
// already be in the file's byte order. A null buffer gives zeros.
void TIETIFFHandler::SetValueRAW(int32_t pageIndex, int32_t tagCode, TIETagType tagType, int32_t dataNum,
                                 const void* buffer) {
    TPage* page = PageOrNull(pageIndex);
    if (page == nullptr || dataNum < 0) return;
    TEntry e;
    e.Code = static_cast<uint16_t>(tagCode);
    e.Type = static_cast<uint16_t>(tagType);
    e.Count = static_cast<uint32_t>(dataNum);
    const size_t bytes = static_cast<size_t>(dataNum) * TypeSize(e.Type);
    e.Value.assign(bytes, 0);
    // Copied before RemoveTag, so buffer may point into the very tag being replaced, as a pointer
    // from GetValueRAW can.
    if (buffer != nullptr && bytes > 0) std::memcpy(e.Value.data(), buffer, bytes);
    RemoveTag(*page, e.Code);
    page->push_back(std::move(e));
}

void TIETIFFHandler::CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, const TIETIFFHandler& source,
                             int32_t dstPageIndex) {
    // Indexes out of range are ignored here instead of raising, and so is a source with the other
    // byte order.
    if (srcPageIndex < 0 || srcPageIndex >= source.GetPagesCount() || dstPageIndex < 0 ||
        dstPageIndex >= GetPagesCount() || srcTagIndex < 0 || srcTagIndex >= source.GetTagsCount(srcPageIndex) ||
        source.fBigEndian != fBigEndian)
        return;
    // Cloned before RemoveTag, since source may be this object and the tag may lie on the
    // destination page.
    TEntry copy = source.Entry(srcPageIndex, srcTagIndex).Clone();
    TPage& page = fPages[static_cast<size_t>(dstPageIndex)];
    RemoveTag(page, copy.Code);
    page.push_back(std::move(copy));
}

void TIETIFFHandler::SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName) const {
    // A negative tag index or a page past the end does nothing, but a tag index past the end
    // raises in Entry.
    if (tagIndex < 0 || PageOrNull(pageIndex) == nullptr) return;
    const TEntry& e = Entry(pageIndex, tagIndex);
    std::vector<uint8_t> out;
    // Image blocks are joined in order without padding, so a one-block tag such as an embedded
    // JPEG is saved as its plain stream.
    if (!e.Strips.empty()) {
        for (const auto& strip : e.Strips) out.insert(out.end(), strip.begin(), strip.end());
    } else if (e.Sub) {
        // Offsets inside the block count from its start; its next-directory field is zero.
        TIFDWriter writer(out, fBigEndian);
        writer.Put32(writer.Write(*e.Sub), 0);
    } else {
        out = e.Value;
    }
    platform::TFileStream file(fileName, platform::TFileMode::fmCreate);
    file.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

} // namespace imaging
