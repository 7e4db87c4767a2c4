// The DICOM writer. Values are written as the tag list holds them (little-endian), so the writer
// produces only little-endian transfer syntaxes; every length it cannot know in advance (group
// length, items, sequences, pixel data) is written as a placeholder and filled in afterwards.
#include "imaging/codecs/dicom/dicomwriter.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/codecs/jpeg2000/iej2000.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/hugepages.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace imaging {

namespace {

using PF = TIEPixelFormat;

constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr const char* kJpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* kJ2000 = "1.2.840.10008.1.2.4.91";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";

std::string Trim(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    size_t a = 0;
    while (a < s.size() && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    return s.substr(a);
}

void SetUS(TIEDICOMTags& Tags, uint16_t Group, uint16_t Element, uint16_t Value) {
    Tags.DeleteTag(Group, Element, true);
    Tags.AddTag(Group, Element, "US", {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)});
}

} // namespace

class TIEDICOMWriteContext {
public:
    TIEDICOMWriteContext(platform::TStream& S, TIOParamsVals& P, TProgressRec& R, int32_t Count)
        : Stream(S), Params(P), Progress(R), ImagesCount(Count) {}

    platform::TStream& Stream;
    TIOParamsVals& Params;
    TProgressRec& Progress;
    int32_t ImagesCount = 0;
    int32_t AddedImages = 0;
    std::string TransferSyntax;
    bool IsCompressed = false;
    int64_t ImageTagLengthPos = -1;
    int64_t FrameIndexPos = 0;
    int64_t FirstImagePos = 0;
    int64_t GroupLengthPos = -1;
    int32_t LProgress = -1;
    // iedrStored: the samples are stored values of Bits bits (signed ones with their sign bit
    // flipped); 0 when they are written as the bitmap holds them.
    int32_t Bits = 0;
    bool Signed = false;

    // A grey sample as the file stores it: cut to the bits stored (a resample may have overshot),
    // a signed one sign-extended through the word.
    uint16_t StoredSample(uint16_t v) const {
        if (Bits == 0) return v;
        const uint32_t largest = (uint32_t{1} << Bits) - 1;
        uint32_t s = std::min<uint32_t>(v, largest);
        if (Signed) {
            s ^= uint32_t{1} << (Bits - 1);
            if ((s >> (Bits - 1)) & 1) s |= ~largest;
        }
        return static_cast<uint16_t>(s);
    }

    void Put(const void* Data, size_t Count) {
        if (Count != 0 && Stream.Write(Data, static_cast<int64_t>(Count)) != static_cast<int64_t>(Count))
            Progress.SetAborting();
    }
    void Put16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        Put(b, 2);
    }
    void Put32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        Put(b, 4);
    }
    // Writes a 32-bit value at At and comes back.
    void Patch32(int64_t At, uint32_t v) {
        const int64_t here = Stream.GetPosition();
        Stream.SetPosition(At);
        Put32(v);
        Stream.SetPosition(here);
    }
    void CloseGroupLength() {
        if (GroupLengthPos < 0) return;
        Patch32(GroupLengthPos, static_cast<uint32_t>(Stream.GetPosition() - GroupLengthPos - 4));
        GroupLengthPos = -1;
    }
    void Report(int32_t Per) {
        if (Per != LProgress) Progress.Report(Per), LProgress = Per;
    }

    void WriteTag(const TIEDICOMTag& Tag) {
        if (Tag.Group == 0xFFFE) return;  // item marks belong to sequences, which are written whole
        if (Tag.Group != 0x0002) CloseGroupLength();
        std::string vr(Tag.DataType, 2);
        if (Tag.Childs) vr = "SQ";
        else if (vr == "xs" || vr == "!!" || !std::isupper(static_cast<unsigned char>(vr[0])) ||
                 !std::isupper(static_cast<unsigned char>(vr[1])))
            vr = "UN";
        std::vector<uint8_t> data = Tag.Data;
        if (data.size() % 2 != 0) data.push_back(vr == "UI" || vr == "OB" || vr == "UN" ? 0 : ' ');
        if (!IEDICOMLongLengthVR(vr) && data.size() > 0xFFFE) vr = "UN";  // a value too long for a 16-bit length
        Put16(Tag.Group), Put16(Tag.Element);
        Put(vr.data(), 2);
        if (Tag.Childs) {
            Put16(0);
            const int64_t seqLengthPos = Stream.GetPosition();
            Put32(0);
            Put16(0xFFFE), Put16(0xE000);
            const int64_t itemLengthPos = Stream.GetPosition();
            Put32(0);
            for (int32_t i = 0; i < Tag.Childs->Count(); ++i) WriteTag(*Tag.Childs->GetTag(i));
            const int64_t end = Stream.GetPosition();
            Patch32(itemLengthPos, static_cast<uint32_t>(end - itemLengthPos - 4));
            Patch32(seqLengthPos, static_cast<uint32_t>(end - seqLengthPos - 4));
            return;
        }
        if (IEDICOMLongLengthVR(vr)) Put16(0), Put32(static_cast<uint32_t>(data.size()));
        else Put16(static_cast<uint16_t>(data.size()));
        if (Tag.Group == 0x0002 && Tag.Element == 0x0000) GroupLengthPos = Stream.GetPosition();
        Put(data.data(), data.size());
    }

    void Native(TIEBitmap& B);
    void RLE(TIEBitmap& B);
};

namespace {

// Samples of one picture as DICOM holds them: 1-bit pictures packed without row padding, the first
// pixel in the lowest bit.
std::vector<uint8_t> PackedBits(TIEBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    std::vector<uint8_t> out((static_cast<size_t>(w) * h + 7) / 8, 0);
    size_t i = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = B.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x, ++i)
            if ((row[x >> 3] & (0x80 >> (x & 7))) != 0) out[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
    }
    return out;
}

} // namespace

void TIEDICOMWriteContext::Native(TIEBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    const PF f = B.GetPixelFormat();
    if (f == PF::ie1g) {
        const std::vector<uint8_t> bits = PackedBits(B);
        Put(bits.data(), bits.size());
        if (bits.size() % 2 != 0) Put("", 1);
        return;
    }
    const int64_t bytes = static_cast<int64_t>(w) * h * (f == PF::ie16g ? 2 : f == PF::ie24RGB ? 3 : 1);
    // A file built in memory is given room for the rows at once (in huge pages), not in steps that
    // each move what it holds.
    if (auto* memory = dynamic_cast<platform::TMemoryStream*>(&Stream)) {
        const int64_t position = memory->GetPosition(), end = position + bytes + bytes % 2;
        if (memory->GetSize() < end) {
            std::vector<uint8_t> room;
            room.reserve(static_cast<size_t>(end));
            platform::AdviseHugePages(room.data(), room.capacity());
            room.assign(memory->Data().begin(), memory->Data().end());
            *memory = platform::TMemoryStream(std::move(room));
            memory->SetPosition(position);
        }
    }
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < h && !Progress.IsAborting(); ++y) {
        const uint8_t* src = B.GetScanLine(y);
        row.clear();
        switch (f) {
            case PF::ie8g:
                for (int32_t x = 0; x < w; ++x) row.push_back(static_cast<uint8_t>(StoredSample(src[x])));
                break;
            case PF::ie16g:
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = StoredSample(reinterpret_cast<const uint16_t*>(src)[x]);
                    row.push_back(static_cast<uint8_t>(v)), row.push_back(static_cast<uint8_t>(v >> 8));
                }
                break;
            default:
                for (int32_t x = 0; x < w; ++x) row.insert(row.end(), {src[3 * x + 2], src[3 * x + 1], src[3 * x]});
        }
        Put(row.data(), row.size());
        Report(static_cast<int32_t>(static_cast<int64_t>(y) * 100 / h));
    }
    // the value's length must be even
    if (bytes % 2 != 0) Put("", 1);
}

void DICOMPackBitsRow(const uint8_t* Row, size_t Count, std::vector<uint8_t>& Out) {
    size_t i = 0;
    while (i < Count) {
        size_t run = 1;
        while (i + run < Count && run < 128 && Row[i + run] == Row[i]) ++run;
        if (run >= 3) {
            Out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            Out.push_back(Row[i]);
            i += run;
            continue;
        }
        // a literal up to the next run of three equal bytes
        size_t n = 0;
        while (i + n < Count && n < 128) {
            if (i + n + 2 < Count && Row[i + n] == Row[i + n + 1] && Row[i + n] == Row[i + n + 2]) break;
            ++n;
        }
        Out.push_back(static_cast<uint8_t>(n - 1));
        Out.insert(Out.end(), Row + i, Row + i + n);
        i += n;
    }
}

void TIEDICOMWriteContext::RLE(TIEBitmap& B) {
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    const PF f = B.GetPixelFormat();
    // Each segment is a plane of the picture, high bytes before low bytes, packed row by row straight
    // from the picture's rows: a plane is never held whole (a large picture's planes are hundreds of
    // megabytes, whose filling alone is a long stretch before the first row).
    const int count = f == PF::ie24RGB ? 3 : f == PF::ie16g ? 2 : 1;
    std::vector<uint8_t> row(static_cast<size_t>(w));
    const auto planeRow = [&](int k, int32_t y) {
        const uint8_t* src = B.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            if (f == PF::ie8g) {
                row[x] = static_cast<uint8_t>(StoredSample(src[x]));
            } else if (f == PF::ie16g) {
                const uint16_t v = StoredSample(reinterpret_cast<const uint16_t*>(src)[x]);
                row[x] = static_cast<uint8_t>(k == 0 ? v >> 8 : v);
            } else {
                row[x] = src[3 * x + 2 - k];
            }
        }
    };
    // The rows of each plane's packing are reported in turn, and each asks the caller's abort (the
    // picture is then left unwritten).
    const int64_t steps = int64_t{h} * count;
    std::array<uint32_t, 16> header{};
    header[0] = static_cast<uint32_t>(count);  // the segments actually written
    std::vector<uint8_t> body;
    for (int k = 0; k < count; ++k) {
        header[k + 1] = static_cast<uint32_t>(64 + body.size());
        for (int32_t y = 0; y < h; ++y) {
            if (Progress.IsAborting()) return;
            Report(static_cast<int32_t>((int64_t{h} * k + y) * 100 / steps));
            planeRow(k, y);
            DICOMPackBitsRow(row.data(), row.size(), body);
        }
        if (body.size() % 2 != 0) body.push_back(0);  // segments start on even offsets
    }
    Report(100);
    for (uint32_t v : header) Put32(v);
    Put(body.data(), body.size());
}

void TIEDICOMWriteContextFree::operator()(TIEDICOMWriteContext* Context) const { delete Context; }

TIEDICOMWriteContextPtr OpenDICOMWriteContext(platform::TStream& Stream, TIOParamsVals& IOParams, int32_t ImagesCount,
                                              TProgressRec& Progress) {
    TIEDICOMTags& tags = IOParams.DICOM_Tags;
    std::string ts = Trim(tags.GetTagString(0x0002, 0x0010));
    // big-endian is retired and the list's values are little-endian: it is written as little-endian
    if (ts != kExplicitLittle && ts != kJpegBaseline && ts != kJ2000 && ts != kRLE) ts = kExplicitLittle;

    const int32_t spp = IOParams.SamplesPerPixel, bps = IOParams.BitsPerSample;
    const bool stored = IOParams.DICOM_Range == TIEDICOMRange::iedrStored && spp == 1 && bps >= 1 && bps <= 16;
    bool isSigned = false;
    int32_t allocated = bps;
    const char* photometric = "MONOCHROME2";
    if (spp == 3 && bps == 8) {
        photometric = ts == kJpegBaseline ? "YBR_FULL_422" : "RGB";
    } else if (stored) {
        allocated = bps == 1 ? 1 : bps <= 8 ? 8 : 16;
        if (Trim(tags.GetTagString(0x0028, 0x0004)) == "MONOCHROME1") photometric = "MONOCHROME1";
        const TIEDICOMTag* representation = tags.GetTag(0x0028, 0x0103);
        isSigned = bps > 1 && representation && representation->Data.size() >= 2 && representation->Data[0] == 1 &&
                   representation->Data[1] == 0;
        // The JPEG encoders take unsigned samples of their full depth (baseline 8 bits, JPEG 2000 8 or
        // 16): other stored values go uncompressed rather than changed.
        if ((ts == kJpegBaseline && bps != 8) || (ts == kJ2000 && bps != 8 && bps != 16) ||
            (isSigned && (ts == kJpegBaseline || ts == kJ2000)))
            ts = kExplicitLittle;
    } else if (!(spp == 1 && (bps == 1 || bps == 8 || bps == 16))) {
        throw EIEException("DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample");
    }
    if (IOParams.DICOM_Range == TIEDICOMRange::iedrSetBlackWhite)
        throw EIEException("DICOM_Range = iedrSetBlackWhite not supported for saving");

    TIEDICOMWriteContextPtr c(new TIEDICOMWriteContext(Stream, IOParams, Progress, std::max(ImagesCount, 0)));
    c->TransferSyntax = ts;
    if (stored) c->Bits = bps, c->Signed = isSigned;
    c->IsCompressed = ts != kExplicitLittle;

    tags.DeleteTag(0x0002, 0x0000, true);
    tags.AddTag(0x0002, 0x0000, "UL", {0, 0, 0, 0});
    tags.DeleteTag(0x0002, 0x0001, true);
    tags.AddTag(0x0002, 0x0001, "OB", {0x00, 0x01});
    tags.SetTagString(0x0002, 0x0010, ts);
    tags.SetTagString(0x0028, 0x2110, ts == kJpegBaseline || ts == kJ2000 ? "01" : "00");
    SetUS(tags, 0x0028, 0x0002, static_cast<uint16_t>(spp));
    tags.SetTagString(0x0028, 0x0004, photometric);
    SetUS(tags, 0x0028, 0x0006, spp == 3 && ts == kRLE ? 1 : 0);
    SetUS(tags, 0x0028, 0x0100, static_cast<uint16_t>(allocated));
    SetUS(tags, 0x0028, 0x0101, static_cast<uint16_t>(bps));
    SetUS(tags, 0x0028, 0x0102, static_cast<uint16_t>(bps - 1));
    tags.SetTagString(0x0028, 0x0008, std::to_string(c->ImagesCount));
    SetUS(tags, 0x0028, 0x0011, static_cast<uint16_t>(IOParams.Width));
    SetUS(tags, 0x0028, 0x0010, static_cast<uint16_t>(IOParams.Height));
    SetUS(tags, 0x0028, 0x0103, isSigned ? 1 : 0);
    // window and rescale hold for stored values written back as they were
    if (!stored)
        for (uint16_t e : {0x1050, 0x1051, 0x1052, 0x1053}) tags.DeleteTag(0x0028, e, false);
    for (uint16_t e : {0x1201, 0x1202, 0x1203}) tags.DeleteTag(0x0028, e, false);
    tags.DeleteTag(0x7FE0, 0x0010, false);
    tags.DeleteTag(0xFFFE, 0xE000, false);
    tags.DeleteTag(0xFFFE, 0xE00D, false);
    tags.DeleteTag(0xFFFE, 0xE0DD, true);
    if (tags.IndexOf(0x0008, 0x0016) < 0) tags.SetTagString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");

    const std::array<uint8_t, 128> preamble{};
    c->Put(preamble.data(), preamble.size());
    c->Put("DICM", 4);
    for (int32_t i = 0; i < tags.Count(); ++i) c->WriteTag(*tags.GetTag(i));
    return c;
}

void AddDICOMImage(TIEDICOMWriteContext& C, TIEBitmap& Bitmap) {
    if (C.AddedImages >= C.ImagesCount || C.Progress.IsAborting()) return;
    const PF f = Bitmap.GetPixelFormat();
    const std::string& ts = C.TransferSyntax;
    const bool supported = ts == kJpegBaseline ? (f == PF::ie8g || f == PF::ie24RGB)
                           : ts == kJ2000 || ts == kRLE ? (f == PF::ie8g || f == PF::ie16g || f == PF::ie24RGB)
                                                        : (f == PF::ie1g || f == PF::ie8g || f == PF::ie16g || f == PF::ie24RGB);
    if (!supported) throw EIEException("DICOM saving: unsupported pixel format");
    // stored values must come in the depth the header announces
    if (C.Bits != 0 && f != (C.Bits == 1 ? PF::ie1g : C.Bits <= 8 ? PF::ie8g : PF::ie16g))
        throw EIEException("DICOM saving: the samples do not have the bits stored");
    ++C.AddedImages;
    if (C.AddedImages == 1) {
        C.CloseGroupLength();
        C.Put16(0x7FE0), C.Put16(0x0010);
        C.Put(!C.IsCompressed && f == PF::ie16g ? "OW" : "OB", 2);
        C.Put16(0);
        C.ImageTagLengthPos = C.Stream.GetPosition();
        C.Put32(0);
        if (C.IsCompressed) {
            C.Put16(0xFFFE), C.Put16(0xE000), C.Put32(static_cast<uint32_t>(4 * C.ImagesCount));
            C.FrameIndexPos = C.Stream.GetPosition();
            for (int32_t i = 0; i < C.ImagesCount; ++i) C.Put32(0);
        }
        C.FirstImagePos = C.Stream.GetPosition();
    }
    if (!C.IsCompressed) return C.Native(Bitmap);

    const int64_t itemPos = C.Stream.GetPosition();
    C.Patch32(C.FrameIndexPos + 4 * static_cast<int64_t>(C.AddedImages - 1), static_cast<uint32_t>(itemPos - C.FirstImagePos));
    C.Put16(0xFFFE), C.Put16(0xE000);
    C.Put32(0);
    if (ts == kRLE) {
        C.RLE(Bitmap);
    } else {
        platform::TMemoryStream encoded;
        TIOParamsVals p;
        const bool grey = f != PF::ie24RGB;
        if (ts == kJpegBaseline) {
            p.JPEG_Quality = C.Params.DICOM_JPEGQuality;
            if (grey) p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
            WriteJpegStream(encoded, Bitmap, p, C.Progress);
        } else {
            p.J2000_Rate = C.Params.DICOM_J2000Rate;
            if (grey) {
                p.BitsPerSample = f == PF::ie16g ? 16 : 8, p.SamplesPerPixel = 1;
                p.J2000_ColorSpace = TIOJ2000ColorSpace::ioJ2000_GRAYLEV;
            }
            WriteJ2000Stream(encoded, &Bitmap, p, C.Progress, TIEJ2000Format::CodeStream);
        }
        C.Put(encoded.Memory(), encoded.Data().size());
    }
    int64_t end = C.Stream.GetPosition();
    if ((end - itemPos - 8) % 2 != 0) C.Put("", 1), ++end;
    C.Patch32(itemPos + 4, static_cast<uint32_t>(end - itemPos - 8));
}

void CloseDICOMWriteContext(TIEDICOMWriteContextPtr C) {
    if (!C) return;
    if (C->AddedImages == 0) {
        // no pixel data element was started: the file is not a picture
        C->Progress.SetAborting();
        return;
    }
    uint32_t length = 0xFFFFFFFFu;
    if (C->IsCompressed) {
        C->Put16(0xFFFE), C->Put16(0xE0DD), C->Put32(0);
    } else {
        length = static_cast<uint32_t>(C->Stream.GetPosition() - C->ImageTagLengthPos - 4);
    }
    C->Patch32(C->ImageTagLengthPos, length);
}

void WriteDICOMStream(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    if (Bitmap == nullptr) return Progress.SetAborting();
    auto c = OpenDICOMWriteContext(Stream, IOParams, 1, Progress);
    AddDICOMImage(*c, *Bitmap);
    CloseDICOMWriteContext(std::move(c));
}

} // namespace imaging
