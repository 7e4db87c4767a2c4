// The DICOM element walker: one element after the other into DICOM_Tags, the first item of each
// sequence as children, the image pixel description of group 0028 into the context, and the pixel
// data handed to the decoder. Data from files is untrusted: values are read only when they fit in the
// stream, sequences nest to a bounded depth and the number of elements is capped.
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/dicom/dicomcontext.h"
#include "imaging/codecs/dicom/dicomreadsession.h"
#include "imaging/codecs/dicom/dicomwriter.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/container/iesettings.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/iecodecs.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr int kMaxDepth = 16;
constexpr int32_t kMaxElements = 50000;  // beyond any picture's data set; keeps sorted insertion affordable


std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (static_cast<unsigned char>(s[a]) <= ' ')) ++a;
    while (b > a && (static_cast<unsigned char>(s[b - 1]) <= ' ')) --b;
    return std::string(s.substr(a, b - a));
}

std::string Text(const std::vector<uint8_t>& Data) {
    const auto end = std::find(Data.begin(), Data.end(), 0);
    return std::string(Data.begin(), end);
}

// The first value of a decimal string (point or comma as separator), Default when unreadable or no
// finite number ("inf" and "nan" are no decimal strings).
double FirstDecimal(const std::vector<uint8_t>& Data, double Default) {
    const std::string t = Trim(Text(Data));
    const double v = platform::ParseFloat(Trim(t.substr(0, t.find('\\')))).value_or(Default);
    return std::isfinite(v) ? v : Default;
}

// The size of one value of a binary representation; 1 for text and byte strings.
int ValueSizeOf(std::string_view VR) {
    if (VR == "SS" || VR == "US") return 2;
    if (VR == "UL" || VR == "SL" || VR == "FL") return 4;
    if (VR == "FD") return 8;
    return 1;
}

using TPending = std::vector<std::unique_ptr<TIEDICOMTag>>;

std::unique_ptr<TIEDICOMTag> Tag(uint16_t Group, uint16_t Element, const std::string& VR, std::vector<uint8_t> Data,
                                 std::unique_ptr<TIEDICOMTags> Childs) {
    auto t = std::make_unique<TIEDICOMTag>();
    t->Group = Group;
    t->Element = Element;
    if (VR.size() == 2) std::memcpy(t->DataType, VR.data(), 2);
    t->Data = std::move(Data);
    t->Childs = std::move(Childs);
    return t;
}

class TWalker {
public:
    explicit TWalker(TDICOMContext& C) : c(C), s(C.Stream) {}

    // Parses elements into List until the end of the stream, the pixel data, or Until (a position;
    // -1 none).
    void ParseList(TIEDICOMTags& List, int Depth, bool Top, int64_t Until) {
        TPending pending;
        while (Until < 0 || s.GetPosition() < Until)
            if (ParseElement(pending, Depth, Top) <= 0) break;
        List.AddTags(std::move(pending));
    }

    bool Stopped = false;  // the pixel data was reached (ImagePos)

private:
    // 1: parsed; 0: end of the data; -1: stop.
    int ParseElement(TPending& List, int Depth, bool Top) {
        if (c.Progress.IsAborting()) return -1;
        if (++c.Elements > kMaxElements) {
            c.Progress.SetAborting();
            return -1;
        }
        uint16_t group, element;
        if (!DICOMRead16(s, group) || !DICOMRead16(s, element)) return 0;
        const bool swap = group != 0x0002 && !c.LittleEndian;
        if (swap) group = IESwapWord(group), element = IESwapWord(element);
        std::string vr(IEDICOMDictionaryVR(group, element));
        if (vr.empty()) vr = "xs";
        char b[2];
        if (s.Read(b, 2) != 2) return 0;
        const bool explicitVR = b[0] >= 'A' && b[0] <= 'Z' && b[1] >= 'A' && b[1] <= 'Z';
        const std::string fileVR(b, 2);
        uint32_t length = 0;
        bool longForm = true;
        if (group == 0x0002 || explicitVR) {
            if (vr == "xs") vr = fileVR;
            if ((!c.Implicit || explicitVR) && vr != "!!") {
                longForm = IEDICOMLongLengthVR(fileVR);
                if (longForm) {
                    if (s.Seek(2, platform::TSeekOrigin::soCurrent) < 0) return 0;
                } else {
                    uint16_t l16;
                    if (!DICOMRead16(s, l16)) return 0;
                    length = swap ? IESwapWord(l16) : l16;
                }
            } else {
                s.Seek(-2, platform::TSeekOrigin::soCurrent);
            }
        } else {
            s.Seek(-2, platform::TSeekOrigin::soCurrent);
        }
        if (longForm) {
            if (!DICOMRead32(s, length)) return 0;
            if (swap) length = IESwapDWord(length);
        }
        const int size = ValueSizeOf(vr);
        const uint32_t count = length == kUndefined ? 0 : length / static_cast<uint32_t>(size);
        const int64_t valueStart = s.GetPosition();

        if (group == 0x7FE0 && element == 0x0010 && Top) {
            uint8_t head[4] = {};
            const int64_t got = s.Read(head, 4);
            s.SetPosition(valueStart);
            static const uint8_t jfif[4] = {0xFF, 0xD8, 0xFF, 0xE0}, jfifSwapped[4] = {0xD8, 0xFF, 0xE0, 0xFF};
            if (got == 4 && (std::memcmp(head, jfif, 4) == 0 || std::memcmp(head, jfifSwapped, 4) == 0)) {
                c.ThumbPos = valueStart;
            } else {
                c.ImagePos = valueStart;
                c.PixelVR = vr;
                Stopped = true;
                return -1;
            }
        }

        std::vector<uint8_t> data;
        std::unique_ptr<TIEDICOMTags> childs;
        uint32_t single = 0;
        bool haveSingle = false;
        const bool readable = length != kUndefined && length > 0 && static_cast<int64_t>(length) < c.StreamSize;
        if (readable || (length == kUndefined && vr == "SQ")) {
            if (count == 1 && (size == 1 || size == 2 || size == 4)) {
                uint8_t v[4] = {};
                if (s.Read(v, size) == size) {
                    haveSingle = true;
                    single = size == 1 ? v[0] : size == 2 ? (v[0] | v[1] << 8) : (v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24);
                    if (swap) single = size == 2 ? IESwapWord(static_cast<uint16_t>(single)) : size == 4 ? IESwapDWord(single) : single;
                }
                s.SetPosition(valueStart);
            }
            int64_t seqLength = length == kUndefined ? int64_t{-1} : int64_t{length};
            if (vr == "SQ" && Depth < kMaxDepth) childs = ReadFirstItem(valueStart, seqLength, Depth);
            if (Stopped || c.Progress.IsAborting()) return -1;
            if (childs) {
                s.SetPosition(valueStart + std::max<int64_t>(seqLength, 0));
                length = 0;
            } else if (readable) {
                data.resize(length);
                const int64_t got = s.Read(data.data(), length);
                if (got != static_cast<int64_t>(length)) {
                    data.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
                    List.push_back(Tag(group, element, vr, std::move(data), nullptr));
                    return 0;
                }
            }
        }
        if (group == 0x0002 && element == 0x0010) {
            c.TransferSyntax = Trim(Text(data));
            if (c.TransferSyntax == "1.2.840.10008.1.2.2") c.LittleEndian = false;
        }
        const std::vector<uint8_t> kept = Top && group == 0x0028 ? data : std::vector<uint8_t>{};
        List.push_back(Tag(group, element, vr, std::move(data), std::move(childs)));
        if (Top && group == 0x0028) Describe(element, kept, haveSingle, single);
        return 1;
    }

    // The first item of a sequence as a child list; SeqLength (-1: undefined) becomes the distance to
    // the end of what was read. Nil when the sequence holds no usable item (an empty one, or no item
    // tag at all): the stream is then back at the value start, for the caller to read or skip the
    // value whole.
    std::unique_ptr<TIEDICOMTags> ReadFirstItem(int64_t ValueStart, int64_t& SeqLength, int Depth) {
        uint16_t g, e;
        uint32_t itemLength;
        const bool header = DICOMRead16(s, g) && DICOMRead16(s, e) && DICOMRead32(s, itemLength);
        if (header && !c.LittleEndian) g = IESwapWord(g), e = IESwapWord(e), itemLength = IESwapDWord(itemLength);
        if (!header || g != 0xFFFE || e != 0xE000 || itemLength == 0) {
            s.SetPosition(ValueStart);
            // a sequence of undefined length is walked over to its delimiter; one of defined length
            // is the caller's to read or skip
            if (SeqLength < 0 && header && g == 0xFFFE) PastItems(Depth);
            return nullptr;
        }
        auto childs = std::make_unique<TIEDICOMTags>();
        if (itemLength != kUndefined) {
            const int64_t end = ValueStart + 8 + itemLength;
            ParseList(*childs, Depth + 1, false, std::min(end, c.StreamSize));
            if (SeqLength < 0) {
                if (Stopped || c.Progress.IsAborting()) return nullptr;
                s.SetPosition(end);
                if (!PastItems(Depth)) return nullptr;
                SeqLength = s.GetPosition() - ValueStart;
            }
            return childs;
        }
        TPending pending;
        for (;;) {  // until the item delimitation
            const int64_t at = s.GetPosition();
            if (!DICOMRead16(s, g) || !DICOMRead16(s, e)) break;
            if (!c.LittleEndian) g = IESwapWord(g), e = IESwapWord(e);
            if (g == 0xFFFE && e == 0xE00D) {
                s.Seek(4, platform::TSeekOrigin::soCurrent);
                break;
            }
            s.SetPosition(at);
            const int r = ParseElement(pending, Depth + 1, false);
            if (r < 0) return nullptr;
            if (r == 0) break;
        }
        childs->AddTags(std::move(pending));
        // a sequence of defined length ends where it says, whatever follows the item
        if (SeqLength >= 0) return childs;
        if (!PastItems(Depth)) return nullptr;
        SeqLength = s.GetPosition() - ValueStart;
        return childs;
    }

    // Past the items that follow the first of a sequence of undefined length, and past its
    // delimiter. Only the first item becomes tags: the others are walked over header by header, so
    // that a sequence of many items (the functional groups of each of thousands of frames) costs
    // the reading of their headers, neither tags nor the cap on elements. A data set cut short ends
    // the walk at the end of the stream, and something other than an item ends the sequence where it
    // stands (the walk of the elements goes on from there, as without the walk). False, with the
    // abort flag set, for sequences nested past the bound and for a stop asked of this thread's reads.
    bool PastItems(int Depth) {
        if (fPast) return WalkItems(Depth);
        // through a buffer of its own: the stream may be the file itself, and the walk reads a few
        // bytes at a time; once the buffer goes, the stream stands after the last byte walked
        TIEBufferedReadStream buffered(s, 65536);
        fPast = &buffered;
        const bool walked = WalkItems(Depth);
        fPast = nullptr;
        return walked;
    }

    bool WalkItems(int Depth) {
        if (Depth >= kMaxDepth) return Damaged();
        for (int64_t items = 0;; ++items) {
            // a flood of items is seconds of headers: every 4096th asks the stop
            if (items % 4096 == 0 && IEAbortingOrStopAsked(c.Progress)) return false;
            const int64_t at = fPast->GetPosition();
            uint16_t g, e;
            uint32_t length;
            if (!Read16(g) || !Read16(e) || !Read32(length)) return AtEnd();
            if (g == 0xFFFE && e == 0xE0DD) return true;
            if (g != 0xFFFE || e != 0xE000) {
                fPast->SetPosition(at);
                return true;
            }
            if (length != kUndefined ? !Skip(length) : !WalkElements(Depth + 1)) return false;
        }
    }

    // Past the elements of an item of undefined length, and past its delimiter.
    bool WalkElements(int Depth) {
        if (Depth >= kMaxDepth) return Damaged();
        for (;;) {
            const int64_t at = fPast->GetPosition();
            uint16_t g, e;
            if (!Read16(g) || !Read16(e)) return AtEnd();
            if (g == 0xFFFE && e == 0xE00D) return Skip(4);
            if (g == 0xFFFE && e == 0xE0DD) {  // the sequence ends without the item's delimiter
                fPast->SetPosition(at);
                return true;
            }
            // the representation and length as ParseElement reads them
            char b[2];
            if (fPast->Read(b, 2) != 2) return AtEnd();
            const bool explicitVR = b[0] >= 'A' && b[0] <= 'Z' && b[1] >= 'A' && b[1] <= 'Z';
            uint32_t length = 0;
            if (explicitVR && !IEDICOMLongLengthVR(std::string(b, 2))) {
                uint16_t l16;
                if (!Read16(l16)) return AtEnd();
                length = l16;
            } else if (!(explicitVR ? Skip(2) : fPast->Seek(-2, platform::TSeekOrigin::soCurrent) >= 0) || !Read32(length)) {
                return AtEnd();
            }
            // a value of undefined length is a sequence (or fragments): items up to its delimiter
            if (length != kUndefined ? !Skip(length) : !WalkItems(Depth)) return false;
        }
    }

    bool Read16(uint16_t& v) {
        if (!DICOMRead16(*fPast, v)) return false;
        if (!c.LittleEndian) v = IESwapWord(v);
        return true;
    }
    bool Read32(uint32_t& v) {
        if (!DICOMRead32(*fPast, v)) return false;
        if (!c.LittleEndian) v = IESwapDWord(v);
        return true;
    }
    // Past Bytes more; a value past the end of the stream ends the walk there.
    bool Skip(int64_t Bytes) {
        const int64_t to = fPast->GetPosition() + Bytes;
        return to <= c.StreamSize && fPast->Seek(Bytes, platform::TSeekOrigin::soCurrent) == to ? true : AtEnd();
    }
    bool AtEnd() {
        fPast->SetPosition(c.StreamSize);
        return true;
    }
    bool Damaged() {
        c.Progress.SetAborting();
        return false;
    }

    void Describe(uint16_t Element, const std::vector<uint8_t>& Data, bool HaveSingle, uint32_t Single) {
        const auto v = static_cast<int32_t>(Single);
        switch (Element) {
            case 0x0002: if (HaveSingle) c.SamplesPerPixel = v; break;
            case 0x0004: {
                std::string t = Trim(Text(Data));
                std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::toupper(ch); });
                c.PhotometricInterpretation = t;
                break;
            }
            case 0x0006: if (HaveSingle) c.PlanarConfiguration = v; break;
            case 0x0008: {
                const double n = FirstDecimal(Data, 1);
                c.FrameCount = n >= 1 && n <= 1e7 ? static_cast<int32_t>(n) : 1;
                break;
            }
            case 0x0010: if (HaveSingle) c.Height = v; break;
            case 0x0011: if (HaveSingle) c.Width = v; break;
            case 0x0100:
                if (!HaveSingle) break;
                c.BitsAllocated = v;
                c.BytesPerChannel = std::max(c.BytesPerChannel, (v + 7) / 8);
                if (c.BitsStored == 0) c.BitsStored = v;
                break;
            case 0x0101:
                if (!HaveSingle) break;
                c.BitsStored = v;
                c.BytesPerChannel = std::max(c.BytesPerChannel, (v + 7) / 8);
                if (c.BitsAllocated == 0) c.BitsAllocated = v;
                break;
            case 0x0103: if (HaveSingle) c.PixelRepresentation = v; break;
            case 0x1050: c.WindowCenter = FirstDecimal(Data, kDICOMNoWindow); break;
            case 0x1051: c.WindowWidth = FirstDecimal(Data, kDICOMNoWindow); break;
            case 0x1052: c.RescaleIntercept = FirstDecimal(Data, 0); break;
            case 0x1053: c.RescaleSlope = FirstDecimal(Data, 1); break;
            case 0x1201: Palette(Data, c.RMap); break;
            case 0x1202: Palette(Data, c.GMap); break;
            case 0x1203: Palette(Data, c.BMap); break;
            default: break;
        }
    }

    // 2 to the power BitsAllocated entries; entries beyond the element's data are 0.
    void Palette(const std::vector<uint8_t>& Data, std::vector<uint16_t>& Map) {
        if (Data.empty() || c.BitsAllocated < 1 || c.BitsAllocated > 16) return;
        Map.assign(size_t{1} << c.BitsAllocated, 0);
        for (size_t i = 0; i < Map.size() && 2 * i + 1 < Data.size(); ++i) {
            const auto w = static_cast<uint16_t>(Data[2 * i] | Data[2 * i + 1] << 8);
            Map[i] = c.LittleEndian ? w : IESwapWord(w);
        }
    }

    TDICOMContext& c;
    platform::TStream& s;
    platform::TStream* fPast = nullptr;  // the buffered view a walk over items reads through
};

// The parameters of the picture at the stream's position, then its frame decoded.
void PixelStep(TDICOMContext& c) {
    TIOParamsVals& p = c.IOParams;
    p.BitsPerSample = c.BitsStored;
    p.SamplesPerPixel = c.SamplesPerPixel;
    p.Width = p.OriginalWidth = c.Width;
    p.Height = p.OriginalHeight = c.Height;
    p.SetImageCount(c.FrameCount);
    if (!c.Preview && c.Bitmap != nullptr) DecodeDICOMPixels(c);
}

} // namespace

bool DICOMRead16(platform::TStream& Stream, uint16_t& Value) {
    uint8_t b[2];
    if (Stream.Read(b, 2) != 2) return false;
    Value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool DICOMRead32(platform::TStream& Stream, uint32_t& Value) {
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4) return false;
    Value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool IsDICOM(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    char magic[4] = {};
    const bool ok = Stream.Seek(start + 128, platform::TSeekOrigin::soBeginning) == start + 128 &&
                    Stream.Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
    Stream.SetPosition(start);
    return ok;
}

void ReadDICOMStream(platform::TStream& Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, bool Preview,
                     TProgressRec& Progress) {
    TDICOMContext c(IOParams, Bitmap, Progress, Stream);
    c.StreamSize = Stream.GetSize();
    c.Preview = Preview;
    IOParams.DICOM_Tags.Clear();
    // A data set gives the size of its pixels on the patient (pixel spacing), never a resolution to
    // print them at.
    IOParams.SetDpiX(GlobalSettingsInstance()->DefaultDPIX);
    IOParams.SetDpiY(GlobalSettingsInstance()->DefaultDPIY);
    IOParams.SetDpiUnstated();
    const int64_t start = Stream.GetPosition();
    TDICOMReadSession* session = IOParams.DICOM_ReadSession.get();
    if (const TDICOMReadSession::TDataSet* known = session ? session->DataSetOf(c.StreamSize, start) : nullptr) {
        static_cast<TDICOMDataSetFacts&>(c) = known->Facts;
        IOParams.DICOM_Tags.Assign(known->Tags);
    } else {
        char magic[4] = {};
        if (Stream.Seek(start + 128, platform::TSeekOrigin::soBeginning) == start + 128 && Stream.Read(magic, 4) == 4 &&
            std::memcmp(magic, "DICM", 4) == 0) {
            c.Implicit = false;
        } else {
            Stream.SetPosition(start);
            c.Implicit = true;
        }
        TWalker w(c);
        w.ParseList(IOParams.DICOM_Tags, 0, true, -1);
        // Before any frame is decoded: decoding changes the window it was given (iedrSetBlackWhite).
        if (session && !Progress.IsAborting()) session->SetDataSet(start, c, IOParams.DICOM_Tags);
    }
    if (session) c.Frames = &session->Frames();
    // The pixel data, or else a JFIF stream held as a value of it, once the whole data set is read.
    const int64_t pixels = c.ImagePos >= 0 ? c.ImagePos : c.ThumbPos;
    if (pixels >= 0 && !Progress.IsAborting()) {
        Stream.SetPosition(pixels);
        c.ImagePos = pixels;
        PixelStep(c);
    }
    IOParams.SetImageCount(c.FrameCount);
    // A load that asked for a picture and got none (no pixel data, or a layout no decoder handles)
    // is a failure, never an empty success.
    if (!Preview && Bitmap != nullptr && !Progress.IsAborting() &&
        (pixels < 0 || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0))
        Progress.SetAborting();
}

int32_t GetDICOMImageCount(platform::TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMStream(Stream, params, nullptr, true, progress);
    Stream.SetPosition(start);
    return aborting ? 0 : params.ImageCount();
}

int32_t GetDICOMImageCount(const std::string& FileName) {
    platform::TFileStream stream(FileName, platform::TFileMode::fmOpenRead);
    return GetDICOMImageCount(stream);
}

void IERegisterDICOMCodec() {
    TIECodecEntry e;
    e.Read = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview, TIECodecReadContext& Context) {
        ReadDICOMStream(Stream, IOParams, Bitmap, Preview, Progress);
        Context.ImageCount = IOParams.ImageCount();
    };
    e.Write = [](platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 const TIEMask*) { WriteDICOMStream(Stream, Bitmap, IOParams, Progress); };
    e.Test = IsDICOM;
    IERegisterCodec(ieftDICOM, std::move(e));
}

} // namespace imaging
