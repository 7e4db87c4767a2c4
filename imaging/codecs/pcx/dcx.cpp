// DCX containers: the magic, a table of up to 1024 page offsets ended by 0, then the PCX pages. And
// the PCX and DCX rows of the codec table.
#include "imaging/codecs/pcx/iepcx.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging {

namespace {

constexpr uint32_t kMagic = 0x3ADE68B1;
constexpr int kMaxPages = kMaxDCXPages;

// The offsets of the table; empty when the magic is missing. The table is read in one piece: a copy
// reads it once a page, and a read call for each offset made that the square of the pages.
std::vector<uint32_t> ReadTable(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    std::vector<uint32_t> offsets;
    uint8_t table[4 * (1 + kMaxPages)];
    const int64_t got = std::max<int64_t>(Stream.Read(table, int64_t(sizeof table)), 0);
    if (got >= 4 && IEGetDWord(table, true) == kMagic) {
        for (int64_t at = 4; at + 4 <= got; at += 4) {
            const uint32_t v = IEGetDWord(table + at, true);
            if (v == 0) break;
            offsets.push_back(v);
        }
    }
    Stream.SetPosition(pos);
    return offsets;
}

bool HasMagic(platform::TStream& Stream) {
    const int64_t pos = Stream.GetPosition();
    uint8_t b[4];
    const bool ok = Stream.Read(b, 4) == 4 && IEGetDWord(b, true) == kMagic;
    Stream.SetPosition(pos);
    return ok;
}

// The size of page i: up to the nearest greater offset, or to the end of the stream.
int64_t PageSize(const std::vector<uint32_t>& Offsets, size_t i, int64_t StreamSize) {
    int64_t end = StreamSize;
    for (uint32_t o : Offsets)
        if (o > Offsets[i]) end = std::min<int64_t>(end, o);
    return end - Offsets[i];
}

// Pages of a sound container lie apart, after the table: each runs to the next greater offset, so
// two pages at one offset would each be copied whole by an insertion (a thousand of them multiply the
// file a thousand times), and a page inside the table overlaps it.
bool PagesLieApart(std::vector<uint32_t> Offsets) {
    const int64_t tableEnd = 4 + 4 * int64_t(Offsets.size());
    std::sort(Offsets.begin(), Offsets.end());
    return (Offsets.empty() || Offsets.front() >= tableEnd) &&
           std::adjacent_find(Offsets.begin(), Offsets.end()) == Offsets.end();
}

} // namespace

bool IsDCX(platform::TStream& Stream) {
    if (!HasMagic(Stream)) return false;
    const int64_t size = Stream.GetSize();
    const std::vector<uint32_t> offsets = ReadTable(Stream);
    return std::all_of(offsets.begin(), offsets.end(), [&](uint32_t o) { return o < size; });
}

int32_t GetDCXImageCount(platform::TStream& Stream) { return int32_t(ReadTable(Stream).size()); }

bool DCXPagesLieApart(platform::TStream& Stream) { return PagesLieApart(ReadTable(Stream)); }

// The page offsets count from the start of the stream, where the container begins.
void ReadDCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool Preview) {
    Stream.SetPosition(0);
    if (!IsDCX(Stream)) return Progress.SetAborting();
    const std::vector<uint32_t> offsets = ReadTable(Stream);
    if (offsets.empty()) return Progress.SetAborting();  // no page to read
    const int32_t index = std::clamp<int32_t>(IOParams.DCX_ImageIndex(), 0, int32_t(offsets.size()) - 1);
    IOParams.SetDCX_ImageIndex(index);
    Stream.SetPosition(offsets[size_t(index)]);
    ReadPCXStream(Stream, Bitmap, IOParams, PageSize(offsets, size_t(index), Stream.GetSize()), Progress, Preview);
    IOParams.SetImageCount(int32_t(offsets.size()));
}

void WriteDCXStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    const int64_t size = Stream.GetSize();
    Stream.SetPosition(0);
    if (size > 0 && !IsDCX(Stream)) return Progress.SetAborting();
    const std::vector<uint32_t> offsets = size > 0 ? ReadTable(Stream) : std::vector<uint32_t>{};
    if (!PagesLieApart(offsets)) return Progress.SetAborting();  // a damaged container stays as it is
    const size_t pages = offsets.size() + 1;
    if (pages > size_t(kMaxPages)) return Progress.SetAborting();  // readers see 1024 pages at most
    // An index past the last page appends the new page.
    const size_t at = size_t(std::clamp<int32_t>(IOParams.DCX_ImageIndex(), 0, int32_t(offsets.size())));

    platform::TMemoryStream out;
    std::vector<uint8_t> table(4 * (pages + 2), 0);
    IEPutDWord(table.data(), kMagic, true);
    out.WriteBuffer(table.data(), int64_t(table.size()));
    std::vector<uint32_t> written;
    for (size_t i = 0; i <= offsets.size(); ++i) {
        if (i == at) {
            written.push_back(uint32_t(out.GetPosition()));
            WritePCXStream(out, Bitmap, IOParams, Progress);
            if (Progress.IsAborting()) return;  // the stream is left as it was
        }
        if (i == offsets.size()) break;
        written.push_back(uint32_t(out.GetPosition()));
        Stream.SetPosition(offsets[i]);
        const int64_t pageSize = PageSize(offsets, i, size);
        std::vector<uint8_t> page(static_cast<size_t>(pageSize));
        if (Stream.Read(page.data(), pageSize) != pageSize) return Progress.SetAborting();
        out.WriteBuffer(page.data(), pageSize);
    }
    for (size_t i = 0; i < written.size(); ++i) IEPutDWord(out.Memory() + 4 + 4 * i, written[i], true);

    // The old container is overwritten only now, with a container longer than itself.
    Stream.SetPosition(0);
    bool failed = false;
    IEWriteChecked(Stream, failed, out.Memory(), out.GetSize());
    if (failed) return Progress.SetAborting();
    if (Stream.GetSize() > out.GetSize()) Stream.SetSize(out.GetSize());
}

void AppendDCXPage(platform::TStream& Stream, int32_t Pages, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress) {
    const int64_t size = Stream.GetSize();
    Stream.SetPosition(0);
    if (size > 0 && !IsDCX(Stream)) return Progress.SetAborting();
    const std::vector<uint32_t> offsets = size > 0 ? ReadTable(Stream) : std::vector<uint32_t>{};
    if (!PagesLieApart(offsets)) return Progress.SetAborting();
    const size_t pages = offsets.size() + 1;
    if (pages > size_t(kMaxPages)) return Progress.SetAborting();
    platform::TMemoryStream page;
    WritePCXStream(page, Bitmap, IOParams, Progress);
    if (Progress.IsAborting()) return;  // the stream is left as it was

    // The table holds the magic, the offsets and a 0 after the last; the pages follow it.
    const int64_t firstPage = offsets.empty() ? size : *std::min_element(offsets.begin(), offsets.end());
    if (firstPage < 4 * (int64_t(pages) + 2)) {
        // No room for one more offset: the table is made anew with room for every page to come, and
        // the pages move behind it, once.
        const size_t slots = std::clamp<size_t>(size_t(std::max(Pages, 0)), pages, size_t(kMaxPages));
        const int64_t tableEnd = 4 * (int64_t(slots) + 2);
        std::vector<uint8_t> rebuilt(size_t(tableEnd + size - firstPage), 0);
        IEPutDWord(rebuilt.data(), kMagic, true);
        for (size_t i = 0; i < offsets.size(); ++i)
            IEPutDWord(rebuilt.data() + 4 + 4 * i, uint32_t(offsets[i] - firstPage + tableEnd), true);
        Stream.SetPosition(firstPage);
        if (size > firstPage && Stream.Read(rebuilt.data() + tableEnd, size - firstPage) != size - firstPage)
            return Progress.SetAborting();
        Stream.SetPosition(0);
        bool failed = false;
        IEWriteChecked(Stream, failed, rebuilt.data(), int64_t(rebuilt.size()));
        if (failed) return Progress.SetAborting();
    }
    const int64_t at = Stream.GetSize();
    if (at > int64_t(UINT32_MAX)) return Progress.SetAborting();  // beyond what an offset holds
    Stream.SetPosition(at);
    bool failed = false;
    IEWriteChecked(Stream, failed, page.Memory(), page.GetSize());
    uint8_t offset[4];
    IEPutDWord(offset, uint32_t(at), true);
    Stream.SetPosition(4 + 4 * int64_t(offsets.size()));
    if (!failed) IEWriteChecked(Stream, failed, offset, 4);
    if (failed) return Progress.SetAborting();
}

void IERegisterPcxCodecs() {
    IERegisterCodec(ieftPCX, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            const int64_t size = Context.DataSize > 0 ? Context.DataSize : Stream.GetSize() - Stream.GetPosition();
            ReadPCXStream(Stream, Bitmap, IOParams, size, Progress, Preview);
            if (!Progress.IsAborting()) Context.ImageCount = 1;
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WritePCXStream(Stream, Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsPCX(Stream); },
    });
    IERegisterCodec(ieftDCX, TIECodecEntry{
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview,
           TIECodecReadContext& Context) {
            ReadDCXStream(Stream, Bitmap, IOParams, Progress, Preview);
            if (!Progress.IsAborting()) Context.ImageCount = IOParams.ImageCount();
        },
        [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
           const TIEMask*) { WriteDCXStream(Stream, Bitmap, IOParams, Progress); },
        [](platform::TStream& Stream) { return IsDCX(Stream); },
    });
}

} // namespace imaging
