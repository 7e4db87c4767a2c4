#include "app/copyresize/carrieddicomelements.h"

#include "app/copyresize/carriedbudget.h"
#include "imaging/codecs/dicom/dicom.h"
#include "imaging/codecs/streambytes.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/hugepages.h"
#include "platform/rtl/numformat.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace app {

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr int kMaxDepth = 16;  // sequences within sequences; real data sets nest a few levels
constexpr size_t kPreamble = 132;

constexpr uint32_t Key(uint16_t Group, uint16_t Element) { return uint32_t(Group) << 16 | Element; }

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

[[noreturn]] void Unreadable() {
    throw platform::Exception(Tr("its DICOM data set cannot be read whole").toStdString());
}

void Put16(TBytes& Out, uint16_t v) { Out.insert(Out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(TBytes& Out, uint32_t v) { Put16(Out, uint16_t(v)), Put16(Out, uint16_t(v >> 16)); }

// The byte size of one value unit that a big-endian source stores swapped; 1 for text and bytes.
size_t SwapUnit(const std::string& VR) {
    if (VR == "US" || VR == "SS" || VR == "OW" || VR == "AT") return 2;
    if (VR == "UL" || VR == "SL" || VR == "FL" || VR == "OF" || VR == "OL") return 4;
    if (VR == "FD" || VR == "OD" || VR == "SV" || VR == "UV" || VR == "OV") return 8;
    return 1;
}

bool ExplicitVR(const std::string& VR) {
    return VR.size() == 2 && VR[0] >= 'A' && VR[0] <= 'Z' && VR[1] >= 'A' && VR[1] <= 'Z';
}

struct THeader {
    uint16_t Group = 0, Element = 0;
    std::string VR;
    uint32_t Length = 0;
    size_t Start = 0, Value = 0;  // of the element and of its value
};

// A source file in memory, read only where its walk looks: the old pixels it walks over are never
// read, and the memory kept for them (not cleared) is never touched, so a large picture's pixel data
// costs its copy neither the time to read it nor the memory to hold it.
class TSourceReads {
public:
    explicit TSourceReads(platform::TStream& Source) : fSource(Source) {
        const int64_t size = std::max<int64_t>(Source.GetSize(), 0);
        if (size > 0) fBytes.Buffer.reset(static_cast<uint8_t*>(platform::AllocUncleared(size_t(size))));
        fBytes.Size = size_t(size);
        fRead.resize((fBytes.Size + kChunk - 1) / kChunk);
    }

    std::span<const uint8_t> Data() const { return fBytes.View(); }

    // Reads the chunks under [At, At + Length) not read yet, each run of them in one piece; the range
    // lies within the data.
    void Need(size_t At, size_t Length) {
        if (Length == 0) return;
        const size_t last = (At + Length - 1) / kChunk;
        for (size_t chunk = At / kChunk; chunk <= last; ++chunk) {
            if (fRead[chunk]) continue;
            size_t end = chunk + 1;
            while (end <= last && !fRead[end]) ++end;
            const size_t from = chunk * kChunk, to = std::min(end * kChunk, fBytes.Size);
            fSource.SetPosition(int64_t(from));
            if (fSource.Read(fBytes.Buffer.get() + from, int64_t(to - from)) != int64_t(to - from)) Unreadable();
            std::fill(fRead.begin() + std::ptrdiff_t(chunk), fRead.begin() + std::ptrdiff_t(end), true);
            chunk = end - 1;
        }
    }

private:
    static constexpr size_t kChunk = size_t{1} << 20;
    platform::TStream& fSource;
    imaging::TStreamBytes fBytes;
    std::vector<bool> fRead;  // one flag a chunk
};

// Elements converted one after another into one buffer, with where each lies: a data set of many
// small elements costs little more than its bytes. An element already in the encoding of the copy
// (the pixel data a copy's writer made) stays where it is in the walked data, which outlives the list.
struct TElementList {
    TBytes Bytes;
    std::span<const uint8_t> Walked;
    struct TEntry {
        uint32_t Key;
        size_t Offset, Size;
        bool InWalked = false;
    };
    std::vector<TEntry> Entries;

    std::span<const uint8_t> At(const TEntry& E) const {
        return (E.InWalked ? Walked : std::span<const uint8_t>(Bytes)).subspan(E.Offset, E.Size);
    }
    // The last element of Key; empty when there is none.
    std::span<const uint8_t> Find(uint32_t Key) const {
        for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
            if (it->Key == Key) return At(*it);
        return {};
    }
};

// Rewrites elements of one encoding as explicit VR little endian. Every read is checked against
// the end of the enclosing value; sequences and items are written with undefined lengths, so that
// no length has to be known in advance.
class TConverter {
public:
    // Reads, when given, brings in the parts of Data that the walk looks at (the source's).
    TConverter(std::span<const uint8_t> Data, bool Implicit, bool Big, TSourceReads* Reads = nullptr)
        : fData(Data), fImplicit(Implicit), fBig(Big), fReads(Reads) {}

    // The top-level elements from Pos to the end of the data, each encoded on its own, charged to
    // Budget when there is one (the source's). The source's old pixels are walked over: a copy never
    // takes them, and they may be far larger than anything it carries. The pixel data of a copy in
    // explicit VR little endian stays where it is in the data.
    void TopLevel(size_t Pos, TElementList& Out, TCarriedBudget* Budget) {
        Out.Walked = fData;
        fBudget = Budget;
        while (Pos < fData.size()) {
            const THeader h = Header(Pos, fData.size(), fImplicit, fBig);
            const uint32_t key = Key(h.Group, h.Element);
            if (Budget && OldPixels(key)) {
                fBudget = nullptr;  // nothing of them is carried
                Pos = Past(h, fData.size());
                fBudget = Budget;
                continue;
            }
            if (!Budget && key == Key(0x7FE0, 0x0010) && !fImplicit && !fBig && (h.VR == "OB" || h.VR == "OW") &&
                (h.Length == kUndefined || h.Length % 2 == 0)) {
                Pos = Past(h, fData.size());
                Out.Entries.push_back({key, h.Start, Pos - h.Start, true});
                continue;
            }
            const size_t offset = Out.Bytes.size();
            Pos = Element(h, fData.size(), 0, fImplicit, fBig, Out.Bytes);
            const size_t size = Out.Bytes.size() - offset;
            if (Budget) Budget->Charge(int64_t(size));
            Out.Entries.push_back({key, offset, size});
        }
    }

private:
    uint16_t U16(size_t At, bool Big) const {
        return Big ? uint16_t(fData[At] << 8 | fData[At + 1]) : uint16_t(fData[At] | fData[At + 1] << 8);
    }
    uint32_t U32(size_t At, bool Big) const {
        return Big ? uint32_t(U16(At, true)) << 16 | U16(At + 2, true) : U16(At, false) | uint32_t(U16(At + 2, false)) << 16;
    }

    // Length, when the Length bytes from At lie before End; they are read to be looked at.
    size_t Within(size_t At, uint64_t Length, size_t End) const {
        Spanned(At, Length, End);
        if (fReads) fReads->Need(At, size_t(Length));
        return static_cast<size_t>(Length);
    }

    // The same for bytes that are passed over, not looked at: they are not read.
    static size_t Spanned(size_t At, uint64_t Length, size_t End) {
        if (At > End || Length > End - At) Unreadable();
        return static_cast<size_t>(Length);
    }

    THeader Header(size_t Pos, size_t End, bool Implicit, bool Big) const {
        THeader h;
        h.Start = Pos;
        Within(Pos, 8, End);
        // the file meta group is explicit little endian in every file
        const bool meta = U16(Pos, false) == 0x0002;
        if (meta) Implicit = false, Big = false;
        h.Group = U16(Pos, Big), h.Element = U16(Pos + 2, Big);
        // An element of an explicit-VR data set without a representation is read as implicit, as
        // the reader does: some writers put implicit data sets under explicit transfer syntaxes.
        if (!Implicit && h.Group != 0xFFFE && !ExplicitVR(std::string(reinterpret_cast<const char*>(&fData[Pos + 4]), 2)))
            Implicit = true;
        if (h.Group == 0xFFFE || Implicit) {
            h.Length = U32(Pos + 4, Big);
            h.Value = Pos + 8;
            if (h.Group != 0xFFFE) {
                h.VR = std::string(imaging::IEDICOMDictionaryVR(h.Group, h.Element));
                if (h.Element == 0x0000) h.VR = "UL";
                if (!ExplicitVR(h.VR)) h.VR = "UN";
            }
            return h;
        }
        h.VR.assign(reinterpret_cast<const char*>(&fData[Pos + 4]), 2);
        if (imaging::IEDICOMLongLengthVR(h.VR)) {
            Within(Pos, 12, End);
            h.Length = U32(Pos + 8, Big);
            h.Value = Pos + 12;
        } else {
            h.Length = U16(Pos + 6, Big);
            h.Value = Pos + 8;
        }
        return h;
    }

    // Writes the element into Out; the position after it.
    size_t Element(const THeader& H, size_t End, int Depth, bool Implicit, bool Big, TBytes& Out) {
        if (H.Group == 0xFFFE) Unreadable();  // an item or delimiter outside a sequence
        const bool meta = H.Group == 0x0002;
        if (H.Group == 0x7FE0 && H.Element == 0x0010 && H.Length == kUndefined) {
            // encapsulated pixel data (of the picture or an icon): its fragments go as they are
            if (Big) Unreadable();
            const size_t end = SkipItems(H.Value, End);
            Within(H.Value, end - H.Value, End);
            Put16(Out, H.Group), Put16(Out, H.Element);
            Out.insert(Out.end(), {'O', 'B', 0, 0});
            Put32(Out, kUndefined);
            Out.insert(Out.end(), fData.begin() + static_cast<std::ptrdiff_t>(H.Value), fData.begin() + static_cast<std::ptrdiff_t>(end));
            return end;
        }
        if (H.VR == "SQ" || (H.Length == kUndefined && H.VR == "UN")) {
            // an explicit UN of undefined length holds its items in implicit VR little endian
            const bool implicit = H.VR == "UN" ? true : Implicit && !meta;
            const bool big = H.VR == "UN" ? false : Big && !meta;
            return Sequence(H, End, Depth, implicit, big, Out);
        }
        if (H.Length == kUndefined) Unreadable();
        const size_t length = Within(H.Value, H.Length, End);
        TBytes value(fData.begin() + static_cast<std::ptrdiff_t>(H.Value), fData.begin() + static_cast<std::ptrdiff_t>(H.Value + length));
        const size_t unit = SwapUnit(H.VR);
        if (Big && !meta && unit > 1)
            for (size_t i = 0; i + unit <= value.size(); i += unit) std::reverse(value.begin() + static_cast<std::ptrdiff_t>(i), value.begin() + static_cast<std::ptrdiff_t>(i + unit));
        std::string vr = H.VR;
        if (value.size() % 2 != 0) value.push_back(vr == "UI" || vr == "OB" || vr == "UN" ? 0 : ' ');
        if (!imaging::IEDICOMLongLengthVR(vr) && value.size() > 0xFFFE) vr = "UN";
        Put16(Out, H.Group), Put16(Out, H.Element);
        Out.insert(Out.end(), vr.begin(), vr.end());
        if (imaging::IEDICOMLongLengthVR(vr)) Put16(Out, 0), Put32(Out, uint32_t(value.size()));
        else Put16(Out, uint16_t(value.size()));
        Out.insert(Out.end(), value.begin(), value.end());
        return H.Value + length;
    }

    size_t Sequence(const THeader& H, size_t End, int Depth, bool Implicit, bool Big, TBytes& Out) {
        if (Depth >= kMaxDepth) Unreadable();
        const bool defined = H.Length != kUndefined;
        const size_t end = defined ? H.Value + Within(H.Value, H.Length, End) : End;
        Put16(Out, H.Group), Put16(Out, H.Element);
        Out.insert(Out.end(), {'S', 'Q', 0, 0});
        Put32(Out, kUndefined);
        size_t pos = H.Value;
        for (;;) {
            if (defined && pos == end) break;
            Within(pos, 8, end);
            const uint16_t g = U16(pos, Big), e = U16(pos + 2, Big);
            const uint32_t length = U32(pos + 4, Big);
            pos += 8;
            if (!defined && g == 0xFFFE && e == 0xE0DD) break;
            if (g != 0xFFFE || e != 0xE000) Unreadable();
            if (fBudget) fBudget->ChargeInner();
            Put16(Out, 0xFFFE), Put16(Out, 0xE000), Put32(Out, kUndefined);
            if (length == kUndefined) {
                pos = DataSet(pos, end, true, Depth + 1, Implicit, Big, Out);
            } else {
                const size_t itemEnd = pos + Within(pos, length, end);
                pos = DataSet(pos, itemEnd, false, Depth + 1, Implicit, Big, Out);
            }
            Put16(Out, 0xFFFE), Put16(Out, 0xE00D), Put32(Out, 0);
        }
        Put16(Out, 0xFFFE), Put16(Out, 0xE0DD), Put32(Out, 0);
        return pos;
    }

    // The elements of an item up to End, or up to its delimiter; the position after them.
    size_t DataSet(size_t Pos, size_t End, bool UntilDelimiter, int Depth, bool Implicit, bool Big, TBytes& Out) {
        while (Pos < End) {
            Within(Pos, 8, End);
            if (UntilDelimiter && U16(Pos, Big) == 0xFFFE && U16(Pos + 2, Big) == 0xE00D) return Pos + 8;
            if (fBudget) fBudget->ChargeInner();
            Pos = Element(Header(Pos, End, Implicit, Big), End, Depth, Implicit, Big, Out);
        }
        if (UntilDelimiter) Unreadable();
        return Pos;
    }

    // The old pixels, which a copy's own replace: the pixel data (of any format: group 7FE0), and
    // the icon of the old picture.
    static bool OldPixels(uint32_t Key) { return Key >> 16 == 0x7FE0 || Key == 0x00880200u; }

    // Past a top-level element that is walked over, not converted: its value is checked to lie
    // within End as a converted one's would be.
    size_t Past(const THeader& H, size_t End) {
        if (H.Group == 0x7FE0 && H.Element == 0x0010 && H.Length == kUndefined) {
            if (fBig) Unreadable();
            return SkipItems(H.Value, End);
        }
        if (H.VR == "SQ" || (H.Length == kUndefined && H.VR == "UN")) {
            TBytes unused;  // a sequence is walked as a converted one is
            return Element(H, End, 0, fImplicit, fBig, unused);
        }
        if (H.Length == kUndefined) Unreadable();
        return H.Value + Spanned(H.Value, H.Length, End);
    }

    // Past the items of encapsulated pixel data and their delimiter, which lie before End.
    size_t SkipItems(size_t Pos, size_t End) const {
        for (;;) {
            Within(Pos, 8, End);
            const uint16_t g = U16(Pos, false), e = U16(Pos + 2, false);
            const uint32_t length = U32(Pos + 4, false);
            Pos += 8;
            if (g == 0xFFFE && e == 0xE0DD) return Pos;
            if (g != 0xFFFE || e != 0xE000 || length == kUndefined) Unreadable();
            Pos += Spanned(Pos, length, End);
        }
    }

    std::span<const uint8_t> fData;
    bool fImplicit, fBig;
    TSourceReads* fReads;
    TCarriedBudget* fBudget = nullptr;  // the source's, which counts the elements within sequences too
};

struct TDataSet {
    TElementList Meta, Elements;
    bool BigEndian = false;  // the data set's encoding
};

// Where the file meta group (explicit little endian in every file) ends.
size_t MetaEnd(std::span<const uint8_t> Data, TSourceReads* Reads) {
    const auto need = [&](size_t At, size_t Length) {
        if (Reads) Reads->Need(At, Length);
    };
    auto le = [&](size_t At, int Bytes) {
        uint32_t v = 0;
        for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | Data[At + size_t(i)];
        return v;
    };
    size_t p = kPreamble;
    while (p + 8 <= Data.size() && (need(p, 8), le(p, 2) == 0x0002)) {
        const std::string vr(reinterpret_cast<const char*>(&Data[p + 4]), 2);
        const bool longForm = imaging::IEDICOMLongLengthVR(vr);
        if (longForm && p + 12 > Data.size()) Unreadable();
        if (longForm) need(p, 12);
        const uint64_t length = longForm ? le(p + 8, 4) : le(p + 6, 2);
        if (length > Data.size()) Unreadable();
        p += (longForm ? 12 : 8) + length;
    }
    if (p > Data.size()) Unreadable();
    return p;
}

// The file meta group and the data set of a DICOM file with the preamble; their elements are charged
// to Budget when there is one. Reads: those of the source's Data, when it is read as it is walked.
TDataSet Walk(std::span<const uint8_t> Data, TCarriedBudget* Budget, TSourceReads* Reads = nullptr) {
    TDataSet d;
    const size_t metaEnd = MetaEnd(Data, Reads);
    TConverter(Data.first(metaEnd), false, false, Reads).TopLevel(kPreamble, d.Meta, Budget);
    std::string ts;
    if (const auto syntax = d.Meta.Find(Key(0x0002, 0x0010)); syntax.size() > 8) ts.assign(syntax.begin() + 8, syntax.end());
    while (!ts.empty() && (ts.back() == '\0' || ts.back() == ' ')) ts.pop_back();
    if (ts == "1.2.840.10008.1.2.1.99") Unreadable();  // deflated
    d.BigEndian = ts == "1.2.840.10008.1.2.2";
    TConverter(Data, ts == "1.2.840.10008.1.2", d.BigEndian, Reads).TopLevel(metaEnd, d.Elements, Budget);
    return d;
}

// What becomes of an element of the image pixel group (0028) in the copy. The copy's writer makes the
// elements of its own pixels (samples, photometric interpretation, planar configuration, number of
// frames, rows and columns, bits, pixel representation): the source's stay behind.
enum class TPixelGroup { Kept, ValueMeaning, LeftBehind };

TPixelGroup PixelGroupElement(uint16_t Element) {
    switch (Element) {
        // Facts of the picture whatever its grid: the spacing and aspect of its pixels (both restated
        // for the copy's afterwards), quality control, burned-in annotation and recognisable features,
        // how the spacing was calibrated (a geometry or a fiducial: the scaled spacing keeps that
        // origin), the corrections applied to the values, the viewing mode, a breast implant, a partial
        // view, whether spatial locations were preserved (a "YES" becomes "NO" afterwards), its colour
        // profile and colour space, earlier lossy compression, and comments.
        case 0x0030: case 0x0034: case 0x0051: case 0x0300: case 0x0301: case 0x0302: case 0x0A02: case 0x0A04:
        case 0x1090: case 0x1300: case 0x1350: case 0x1351: case 0x1352: case 0x135A: case 0x2000: case 0x2002:
        case 0x2110: case 0x2112: case 0x2114: case 0x4000:
        // Frames of the picture: the copy holds each frame of its source (a source of several is
        // copied whole or refused), so the frame increment pointer, the representative frame, frames of
        // interest, masks and R waves name the same frames. The mask subtraction's sub-pixel shift is
        // scaled with the pixels.
        case 0x0009: case 0x6010: case 0x6020: case 0x6022: case 0x6023: case 0x6030: case 0x6040: case 0x6100:
            return TPixelGroup::Kept;
        // What the stored values mean: padding, the intensity relationship and its sign, rescale,
        // window (with its explanation and function), the modality and VOI lookup tables.
        case 0x0120: case 0x0121: case 0x1040: case 0x1041: case 0x1050: case 0x1051: case 0x1052: case 0x1053:
        case 0x1054: case 0x1055: case 0x1056: case 0x3000: case 0x3010:
            return TPixelGroup::ValueMeaning;
        // Everything else describes the old pixels or the old sample layout: samples used (0003), the
        // smallest and largest values of the old pixels (0104-0111: a resampled copy holds other values,
        // its resampling's overshoot clamped to the stored bits, and the copy's writer states none), palettes, their descriptors and the
        // blending tables (1101-1223, 1230, 1401-140F), which resampled samples cannot index, the
        // retired compression and image location elements, data points of spectroscopy, and group 0028
        // elements this list does not know, which may describe the old pixels too.
        default:
            return TPixelGroup::LeftBehind;
    }
}

// Whether an element of the source's data set goes into the copy.
bool Carried(uint16_t Group, uint16_t Element) {
    // group lengths, which the new sizes change, and the meta group, which is the copy's
    if (Element == 0x0000 || Group == 0x0002) return false;
    if (Group == 0x0028) return PixelGroupElement(Element) == TPixelGroup::Kept;
    // overlays are rebuilt on the copy's grid (ScaledOverlay)
    if (Group >= 0x6000 && Group <= 0x601E && Group % 2 == 0) return false;
    const uint32_t key = Key(Group, Element);
    // The icon is of the old pixels and the signatures are over the old data. The presentation states
    // that apply to the picture place their annotations and displayed area on the old grid and name the
    // source's instance, which the copy is not.
    return Group != 0x7FE0 && key != Key(0x0088, 0x0200) && key != Key(0xFFFA, 0xFFFA) && key != Key(0xFFFC, 0xFFFC) &&
           key != Key(0x0008, 0x9237);
}

// Elements that say what the stored values mean.
bool ValueMeaning(uint16_t Group, uint16_t Element) {
    return Group == 0x0028 && PixelGroupElement(Element) == TPixelGroup::ValueMeaning;
}

// Whether the copy stores its values as the source did (bits stored, pixel representation,
// photometric interpretation): then the elements of their meaning hold for it too.
bool ValuesKept(const TElementList& From, const TElementList& Copy) {
    auto value = [](const TElementList& Elements, uint32_t Key) {
        const std::span<const uint8_t> e = Elements.Find(Key);
        std::string v = e.size() >= 8 ? std::string(e.begin() + 8, e.end()) : "";
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        return v;
    };
    for (uint32_t key : {Key(0x0028, 0x0101), Key(0x0028, 0x0103), Key(0x0028, 0x0004)})
        if (value(From, key) != value(Copy, key)) return false;
    return true;
}

} // namespace

namespace {

// A decimal's text without the zeros after its point that say nothing, nor a bare point.
std::string WithoutTrailingZeros(std::string Mantissa) {
    if (Mantissa.find('.') == std::string::npos) return Mantissa;
    while (Mantissa.back() == '0') Mantissa.pop_back();
    if (Mantissa.back() == '.') Mantissa.pop_back();
    return Mantissa;
}

// Whether Text reads as a finite number: a value rounded past the largest double reads as infinity.
bool ReadsFinite(const std::string& Text) {
    const auto v = platform::ParseFloat(Text);
    return v && std::isfinite(*v);
}

// V with Digits significant digits in exponent form ("-1.25E-7"), correctly rounded, or rounded
// toward zero where that rounding reaches past the largest double. (to_chars is the locale-free
// formatter the number formatters are built on; they have no form of a given number of digits.)
std::string ExponentForm(double V, int Digits) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, V, std::chars_format::scientific, Digits - 1);
    std::string s(text, r.ptr);
    if (!ReadsFinite(s)) {
        // the first Digits of the 17 that tell every double apart
        r = std::to_chars(text, text + sizeof text, V, std::chars_format::scientific, 16);
        s.assign(text, r.ptr);
        const size_t point = s.find('.');
        s.erase(point + size_t(Digits), s.find('e') - point - size_t(Digits));
    }
    const size_t e = s.find('e');
    const int exponent = platform::ParseInt32(s.substr(e + 1)).value_or(0);
    return WithoutTrailingZeros(s.substr(0, e)) + "E" + std::to_string(exponent);
}

} // namespace

std::string DicomDecimal(double Value) {
    constexpr size_t kLongest = 16;
    // Each form is as near as it gets with the most digits that fit: the nearer of the two is written,
    // the fixed form where they are as near (it reads more easily).
    std::string fixed, exponent;
    for (int decimals = int(kLongest); decimals >= 0 && fixed.empty(); --decimals)
        if (std::string s = WithoutTrailingZeros(platform::FormatFixed(Value, decimals)); s.size() <= kLongest) fixed = s;
    for (int digits = int(kLongest); digits >= 1 && exponent.empty(); --digits)
        if (std::string s = ExponentForm(Value, digits); s.size() <= kLongest) exponent = s;
    const auto error = [Value](const std::string& Text) {
        const auto v = platform::ParseFloat(Text);
        return v ? std::fabs(static_cast<long double>(*v) - static_cast<long double>(Value)) : HUGE_VALL;
    };
    return !fixed.empty() && error(fixed) <= error(exponent) ? fixed : exponent;
}

namespace {

[[noreturn]] void OutOfDate() {
    throw platform::Exception(
        Tr("its DICOM data set describes the old pixels in a way a scaled copy cannot bring up to date").toStdString());
}

uint16_t LE16(std::span<const uint8_t> D, size_t At) { return uint16_t(D[At] | D[At + 1] << 8); }
uint32_t LE32(std::span<const uint8_t> D, size_t At) { return LE16(D, At) | uint32_t(LE16(D, At + 2)) << 16; }

// One element of the converted encoding (explicit VR little endian; sequences and items of
// undefined length, ended by their delimiters), which the converter made whole.
struct TRaw {
    uint32_t Key = 0;
    bool Sequence = false;
    size_t Start = 0, Value = 0, End = 0;  // of the element, its value (or first item), and past it
};

size_t SkipSequence(std::span<const uint8_t> D, size_t Pos);

TRaw ReadRaw(std::span<const uint8_t> D, size_t Pos) {
    if (Pos + 8 > D.size()) Unreadable();
    TRaw r;
    r.Key = Key(LE16(D, Pos), LE16(D, Pos + 2)), r.Start = Pos;
    const std::string vr(reinterpret_cast<const char*>(&D[Pos + 4]), 2);
    if (!imaging::IEDICOMLongLengthVR(vr)) {
        r.Value = Pos + 8, r.End = r.Value + LE16(D, Pos + 6);
    } else {
        if (Pos + 12 > D.size()) Unreadable();
        r.Value = Pos + 12;
        const uint32_t length = LE32(D, Pos + 8);
        r.Sequence = vr == "SQ";
        if (r.Sequence) {
            r.End = SkipSequence(D, r.Value);
        } else if (length == kUndefined) {  // encapsulated fragments of defined length
            size_t p = r.Value;
            for (; p + 8 <= D.size() && LE16(D, p + 2) != 0xE0DD; p += 8 + LE32(D, p + 4)) {}
            r.End = p + 8;
        } else {
            r.End = r.Value + length;
        }
    }
    if (r.End > D.size()) Unreadable();
    return r;
}

// The items of a sequence from Pos (its first item): calls Visit(start of the item's elements, their
// end) for each; the position past the sequence's delimiter.
template <typename F>
size_t EachItem(std::span<const uint8_t> D, size_t Pos, F Visit) {
    for (;;) {
        if (Pos + 8 > D.size()) Unreadable();
        if (LE16(D, Pos + 2) == 0xE0DD) return Pos + 8;
        size_t end = Pos + 8;
        while (end + 8 <= D.size() && !(LE16(D, end) == 0xFFFE && LE16(D, end + 2) == 0xE00D)) end = ReadRaw(D, end).End;
        if (end + 8 > D.size()) Unreadable();
        Visit(Pos + 8, end);
        Pos = end + 8;
    }
}

size_t SkipSequence(std::span<const uint8_t> D, size_t Pos) {
    return EachItem(D, Pos, [](size_t, size_t) {});
}

// The element Key of the elements from Begin to End; empty when there is none.
std::span<const uint8_t> FindIn(std::span<const uint8_t> D, size_t Begin, size_t End, uint32_t Key) {
    for (size_t p = Begin; p < End;) {
        const TRaw r = ReadRaw(D, p);
        if (r.Key == Key) return D.subspan(r.Start, r.End - r.Start);
        p = r.End;
    }
    return {};
}

// The element Inner of the first item of the sequence Outer among the elements from Begin to End.
std::span<const uint8_t> FindNested(std::span<const uint8_t> D, size_t Begin, size_t End, uint32_t Outer, uint32_t Inner) {
    const std::span<const uint8_t> sequence = FindIn(D, Begin, End, Outer);
    if (sequence.empty() || std::memcmp(&sequence[4], "SQ", 2) != 0) return {};
    const size_t at = size_t(sequence.data() - D.data()) + 12;
    std::span<const uint8_t> found;
    bool first = true;
    EachItem(D, at, [&](size_t b, size_t e) {
        if (first) found = FindIn(D, b, e, Inner);
        first = false;
    });
    return found;
}

// The decimal values of a DS element: exactly Count of them, or none.
template <size_t Count>
std::optional<std::array<double, Count>> Decimals(std::span<const uint8_t> Element) {
    if (Element.size() < 8 || std::memcmp(&Element[4], "DS", 2) != 0) return std::nullopt;
    const std::string text(Element.begin() + 8, Element.end());
    std::array<double, Count> values{};
    size_t from = 0;
    for (size_t i = 0; i < Count; ++i) {
        const size_t split = text.find('\\', from);
        if ((split == std::string::npos) != (i + 1 == Count)) return std::nullopt;
        const auto v = platform::ParseFloat(text.substr(from, split == std::string::npos ? std::string::npos : split - from));
        if (!v || !std::isfinite(*v)) return std::nullopt;  // "nan" and "inf" read, but place nothing
        values[i] = *v;
        from = split + 1;
    }
    return values;
}

template <size_t Count>
TBytes DecimalElement(uint32_t Key, const std::array<double, Count>& Values) {
    std::string value;
    for (size_t i = 0; i < Count; ++i) {
        if (!std::isfinite(Values[i])) OutOfDate();  // grown past what a double holds: it would say "INF"
        value += (i ? "\\" : "") + DicomDecimal(Values[i]);
    }
    if (value.size() % 2 != 0) value.push_back(' ');
    TBytes out;
    Put16(out, uint16_t(Key >> 16)), Put16(out, uint16_t(Key));
    out.insert(out.end(), {'D', 'S'});
    Put16(out, uint16_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// How much larger a pixel of the copy is than one of the source: between rows, between columns.
struct TScale {
    double Row = 1, Column = 1;
};

// A spacing element (row spacing, then column spacing) of the copy's pixels; none when its values do
// not read.
std::optional<TBytes> ScaledSpacing(std::span<const uint8_t> Element, TScale Scale) {
    const auto spacing = Decimals<2>(Element);
    if (!spacing) return std::nullopt;
    return DecimalElement<2>(uint32_t(LE16(Element, 0)) << 16 | LE16(Element, 2),
                             std::array<double, 2>{(*spacing)[0] * Scale.Row, (*spacing)[1] * Scale.Column});
}

// The position of the first pixel's centre in the copy. The copy covers the area the source did:
// their first pixels share their outer corner, so the centre moves by half the growth of a pixel
// along the row and the column. None when the position, the orientation or the source's spacing
// does not read.
std::optional<TBytes> ShiftedPosition(std::span<const uint8_t> Position, std::span<const uint8_t> Orientation,
                                      std::span<const uint8_t> Spacing, TScale Scale) {
    auto position = Decimals<3>(Position);
    const auto orientation = Decimals<6>(Orientation);
    const auto spacing = Decimals<2>(Spacing);
    if (!position || !orientation || !spacing) return std::nullopt;
    const double alongRow = ((*spacing)[1] * Scale.Column - (*spacing)[1]) / 2;  // the row runs from column to column
    const double alongColumn = ((*spacing)[0] * Scale.Row - (*spacing)[0]) / 2;
    for (size_t i = 0; i < 3; ++i) (*position)[i] += alongRow * (*orientation)[i] + alongColumn * (*orientation)[3 + i];
    return DecimalElement<3>(Key(0x0020, 0x0032), *position);
}

// The pixel geometry a frame's functional groups state: its orientation and its pixel spacing.
struct TGeometry {
    std::span<const uint8_t> Orientation, Spacing;
};

TGeometry GeometryOf(std::span<const uint8_t> D, size_t Begin, size_t End, const TGeometry& Otherwise) {
    TGeometry g;
    g.Orientation = FindNested(D, Begin, End, Key(0x0020, 0x9116), Key(0x0020, 0x0037));
    g.Spacing = FindNested(D, Begin, End, Key(0x0028, 0x9110), Key(0x0028, 0x0030));
    if (g.Orientation.empty()) g.Orientation = Otherwise.Orientation;
    if (g.Spacing.empty()) g.Spacing = Otherwise.Spacing;
    return g;
}

// Macros of a frame that state what the pixel values mean (window, rescale): they travel as the
// data set's own window and rescale elements do, where the copy stores its values as the source did.
bool GroupOfOldValues(uint32_t Key) { return Key == 0x00289132 || Key == 0x00289145; }

// Macros of a frame in coordinates of the old pixel grid (a shutter, a pixel shift, a tile's place in
// a whole slide). The others hold for the copy's pixels as they are: the reconstruction's pixel
// spacing (0018,9322) in its macro states what the reconstruction made, beside its diameter and field
// of view, as the kernel does (the pixel measures say what the copy holds); the frame's pixel data
// properties state kinds and distortions in millimetres, no places.
bool GroupOnOldGrid(uint32_t Key) { return Key == 0x00189472 || Key == 0x00289415 || Key == 0x0048021A; }

// The sequence element Sequence with its elements Inner replaced by what Replace makes of them.
template <typename F>
void RewriteNested(std::span<const uint8_t> D, const TRaw& Sequence, uint32_t Inner, F Replace, TBytes& Out) {
    Out.insert(Out.end(), D.begin() + std::ptrdiff_t(Sequence.Start), D.begin() + std::ptrdiff_t(Sequence.Value));
    EachItem(D, Sequence.Value, [&](size_t Begin, size_t End) {
        Out.insert(Out.end(), D.begin() + std::ptrdiff_t(Begin - 8), D.begin() + std::ptrdiff_t(Begin));
        for (size_t p = Begin; p < End;) {
            const TRaw r = ReadRaw(D, p);
            const std::span<const uint8_t> element = D.subspan(r.Start, r.End - r.Start);
            if (r.Key == Inner) {
                const TBytes replaced = Replace(element);
                Out.insert(Out.end(), replaced.begin(), replaced.end());
            } else {
                Out.insert(Out.end(), element.begin(), element.end());
            }
            p = r.End;
        }
        Put16(Out, 0xFFFE), Put16(Out, 0xE00D), Put32(Out, 0);
    });
    Put16(Out, 0xFFFE), Put16(Out, 0xE0DD), Put32(Out, 0);
}

// A functional groups sequence (shared or per frame, converted) brought to the copy's pixels: the
// pixel spacing scaled, the plane position shifted; refused where a group cannot be brought up to date.
TBytes ScaledGroups(std::span<const uint8_t> D, const TGeometry& Shared, TScale Scale, bool KeepValueMacros) {
    const TRaw sequence = ReadRaw(D, 0);
    if (!sequence.Sequence) OutOfDate();
    TBytes out(D.begin(), D.begin() + std::ptrdiff_t(sequence.Value));
    EachItem(D, sequence.Value, [&](size_t Begin, size_t End) {
        const TGeometry frame = GeometryOf(D, Begin, End, Shared);
        Put16(out, 0xFFFE), Put16(out, 0xE000), Put32(out, kUndefined);
        for (size_t p = Begin; p < End;) {
            const TRaw r = ReadRaw(D, p);
            p = r.End;
            if (GroupOnOldGrid(r.Key)) OutOfDate();
            if (!KeepValueMacros && GroupOfOldValues(r.Key)) continue;
            if (r.Key == Key(0x0028, 0x9110) && r.Sequence) {
                RewriteNested(D, r, Key(0x0028, 0x0030), [&](std::span<const uint8_t> Element) {
                    auto spacing = ScaledSpacing(Element, Scale);
                    if (!spacing) OutOfDate();
                    return *spacing;
                }, out);
            } else if (r.Key == Key(0x0020, 0x9113) && r.Sequence) {
                RewriteNested(D, r, Key(0x0020, 0x0032), [&](std::span<const uint8_t> Element) {
                    auto position = ShiftedPosition(Element, frame.Orientation, frame.Spacing, Scale);
                    if (!position) OutOfDate();
                    return *position;
                }, out);
            } else {
                out.insert(out.end(), D.begin() + std::ptrdiff_t(r.Start), D.begin() + std::ptrdiff_t(r.End));
            }
        }
        Put16(out, 0xFFFE), Put16(out, 0xE00D), Put32(out, 0);
    });
    Put16(out, 0xFFFE), Put16(out, 0xE0DD), Put32(out, 0);
    return out;
}

// A new UID of the "2.25." form: a random 128-bit number in decimal.
std::string NewUID() {
    std::random_device random;
    unsigned __int128 v = 0;
    for (int i = 0; i < 4; ++i) v = v << 32 | random();
    std::string digits;
    do digits.insert(digits.begin(), char('0' + int(v % 10))), v /= 10;
    while (v != 0);
    return "2.25." + digits;
}

TBytes UIElement(uint32_t Key, std::span<const uint8_t> Value) {
    TBytes out;
    Put16(out, uint16_t(Key >> 16)), Put16(out, uint16_t(Key));
    out.insert(out.end(), {'U', 'I'});
    Put16(out, uint16_t(Value.size() + Value.size() % 2));
    out.insert(out.end(), Value.begin(), Value.end());
    if (Value.size() % 2 != 0) out.push_back(0);
    return out;
}

// The value of a short-form element.
std::span<const uint8_t> ShortValue(std::span<const uint8_t> Element) {
    if (Element.size() < 8 || imaging::IEDICOMLongLengthVR(std::string(reinterpret_cast<const char*>(&Element[4]), 2))) return {};
    return Element.subspan(8);
}

uint16_t USValue(std::span<const uint8_t> Element) {
    return Element.size() >= 10 ? uint16_t(Element[8] | Element[9] << 8) : 0;
}

// ---- Places on the old grid ---------------------------------------------------------------------
// Elements that state rows, columns or lengths of the source's pixels are brought to the copy's grid,
// or the copy is refused: a shutter or region left on the old grid would blank or measure the wrong
// part of the picture.

// The one value of Size bytes of a binary element (little endian, as converted); none when it holds
// another number of bytes.
std::optional<uint64_t> Binary(std::span<const uint8_t> Element, size_t Size) {
    const TRaw r = ReadRaw(Element, 0);
    if (r.Sequence || r.End - r.Value != Size) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = Size; i-- > 0;) v = v << 8 | Element[r.Value + i];
    return v;
}

// Element (a binary one of one value of Size bytes) holding V instead.
TBytes WithBinary(std::span<const uint8_t> Element, uint64_t V, size_t Size) {
    const TRaw r = ReadRaw(Element, 0);
    TBytes out(Element.begin(), Element.begin() + std::ptrdiff_t(r.Value));
    for (size_t i = 0; i < Size; ++i) out.push_back(uint8_t(V >> (8 * i)));
    return out;
}

// A whole number of the copy's grid from an exact one: refused when it is not finite or outside
// [Low, High].
int64_t Whole(long double V, int64_t Low, int64_t High) {
    if (!std::isfinite(V) || V < static_cast<long double>(Low) - 0.5L || V > static_cast<long double>(High) + 0.5L) OutOfDate();
    return std::clamp<int64_t>(platform::RoundHalfEven(V), Low, High);
}

// The integers of an IS element; none when its value is empty, refused when one does not read.
std::vector<int64_t> Integers(std::span<const uint8_t> Element) {
    const TRaw r = ReadRaw(Element, 0);
    std::string text(Element.begin() + std::ptrdiff_t(r.Value), Element.begin() + std::ptrdiff_t(r.End));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    std::vector<int64_t> values;
    if (text.empty()) return values;
    for (size_t from = 0;;) {
        const size_t split = text.find('\\', from);
        const auto v = platform::ParseInt(text.substr(from, split == std::string::npos ? std::string::npos : split - from));
        if (!v) OutOfDate();
        values.push_back(*v);
        if (split == std::string::npos) return values;
        from = split + 1;
    }
}

// An integer string holds a 32-bit signed value (at most 11 characters, within the 12 it may take).
constexpr int64_t kIntegerLow = INT32_MIN, kIntegerHigh = INT32_MAX;

TBytes IntegerElement(uint32_t Key, const std::vector<int64_t>& Values) {
    std::string value;
    for (size_t i = 0; i < Values.size(); ++i) {
        if (Values[i] < kIntegerLow || Values[i] > kIntegerHigh) OutOfDate();
        value += (i ? "\\" : "") + std::to_string(Values[i]);
    }
    if (value.size() % 2 != 0) value.push_back(' ');
    TBytes out;
    Put16(out, uint16_t(Key >> 16)), Put16(out, uint16_t(Key));
    out.insert(out.end(), {'I', 'S'});
    Put16(out, uint16_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// How the copy's grid lies over the source's. Rows and columns count from 0; a place is a pixel's
// centre, a bound a pixel's edge.
struct TGrid {
    TScale Scale;

    // The place on the copy's grid of the source's pixel centre Index, exactly.
    long double Column(long double Index) const { return (Index + 0.5L) / Scale.Column - 0.5L; }
    long double Row(long double Index) const { return (Index + 0.5L) / Scale.Row - 0.5L; }
};

// Display shutters and collimators: rows and columns counted from 1, and lengths along a row, of the
// source's pixels. What each value is: 'C' a column, 'R' a row, 'L' a length along a row; the pattern
// repeats over the values.
struct TPixelPlaces {
    uint32_t Key;
    const char* Pattern;
};
constexpr TPixelPlaces kPixelPlaces[] = {
    {Key(0x0018, 0x1602), "C"}, {Key(0x0018, 0x1604), "C"}, {Key(0x0018, 0x1606), "R"},  {Key(0x0018, 0x1608), "R"},
    {Key(0x0018, 0x1610), "RC"}, {Key(0x0018, 0x1612), "L"}, {Key(0x0018, 0x1620), "RC"},  // display shutter
    {Key(0x0018, 0x1702), "C"}, {Key(0x0018, 0x1704), "C"}, {Key(0x0018, 0x1706), "R"},  {Key(0x0018, 0x1708), "R"},
    {Key(0x0018, 0x1710), "RC"}, {Key(0x0018, 0x1712), "L"}, {Key(0x0018, 0x1720), "RC"},  // collimator
};

TBytes PlacesOnCopy(const TPixelPlaces& Places, std::span<const uint8_t> Element, const TGrid& Grid) {
    std::vector<int64_t> values = Integers(Element);
    if (values.empty()) return TBytes(Element.begin(), Element.end());
    const size_t period = std::strlen(Places.Pattern);
    for (size_t i = 0; i < values.size(); ++i) {
        const long double v = static_cast<long double>(values[i]);
        switch (Places.Pattern[i % period]) {
            case 'C': values[i] = Whole(Grid.Column(v - 1) + 1, kIntegerLow, kIntegerHigh); break;
            case 'R': values[i] = Whole(Grid.Row(v - 1) + 1, kIntegerLow, kIntegerHigh); break;
            default: values[i] = Whole(v / Grid.Scale.Column, 0, kIntegerHigh);
        }
    }
    return IntegerElement(Places.Key, values);
}

// The sequence element Sequence with the elements of each item replaced as Replace says: it gets the
// item's elements by key and returns the replacements.
template <typename F>
void RewriteItems(std::span<const uint8_t> D, const TRaw& Sequence, F Replace, TBytes& Out) {
    Out.insert(Out.end(), D.begin() + std::ptrdiff_t(Sequence.Start), D.begin() + std::ptrdiff_t(Sequence.Value));
    EachItem(D, Sequence.Value, [&](size_t Begin, size_t End) {
        std::map<uint32_t, std::span<const uint8_t>> item;
        for (size_t p = Begin; p < End;) {
            const TRaw r = ReadRaw(D, p);
            item[r.Key] = D.subspan(r.Start, r.End - r.Start);
            p = r.End;
        }
        const std::map<uint32_t, TBytes> replaced = Replace(item);
        Out.insert(Out.end(), D.begin() + std::ptrdiff_t(Begin - 8), D.begin() + std::ptrdiff_t(Begin));
        for (const auto& [key, element] : item) {
            const auto it = replaced.find(key);
            if (it != replaced.end()) Out.insert(Out.end(), it->second.begin(), it->second.end());
            else Out.insert(Out.end(), element.begin(), element.end());
        }
        Put16(Out, 0xFFFE), Put16(Out, 0xE00D), Put32(Out, 0);
    });
    Put16(Out, 0xFFFE), Put16(Out, 0xE0DD), Put32(Out, 0);
}

TBytes RewrittenSequence(std::span<const uint8_t> Element, const std::function<std::map<uint32_t, TBytes>(
                                                                 const std::map<uint32_t, std::span<const uint8_t>>&)>& Replace) {
    const TRaw r = ReadRaw(Element, 0);
    if (!r.Sequence) OutOfDate();
    TBytes out;
    RewriteItems(Element, r, Replace, out);
    return out;
}

// The regions of an ultrasound picture on the copy's grid. Bounds are pixels from 0 (the region runs
// from the edge before its least to the edge after its greatest); the reference pixel and the Doppler
// and M-mode places count from the region's least corner. The physical size of a pixel grows with it,
// and the physical value of the reference pixel follows the place rounding moved it to.
std::map<uint32_t, TBytes> UltrasoundRegion(const std::map<uint32_t, std::span<const uint8_t>>& Item, const TGrid& Grid) {
    std::map<uint32_t, TBytes> out;
    auto find = [&](uint16_t Element) {
        const auto it = Item.find(Key(0x0018, Element));
        return it != Item.end() ? it->second : std::span<const uint8_t>{};
    };
    constexpr int64_t kUL = 0xFFFFFFFF, kSLLow = INT32_MIN, kSLHigh = INT32_MAX;
    auto unsignedValue = [&](uint16_t Element) -> std::optional<int64_t> {
        const auto e = find(Element);
        if (e.empty()) return std::nullopt;
        const auto v = Binary(e, 4);
        if (!v) OutOfDate();
        return int64_t(*v);
    };
    auto signedValue = [&](uint16_t Element) -> std::optional<int64_t> {
        const auto v = unsignedValue(Element);
        if (!v) return std::nullopt;
        return int64_t(int32_t(uint32_t(*v)));
    };
    auto doubleValue = [&](uint16_t Element) -> std::optional<double> {
        const auto e = find(Element);
        if (e.empty()) return std::nullopt;
        const auto v = Binary(e, 8);
        if (!v || !std::isfinite(std::bit_cast<double>(*v))) OutOfDate();
        return std::bit_cast<double>(*v);
    };
    auto putDouble = [&](uint16_t Element, double V) {
        if (!std::isfinite(V)) OutOfDate();
        out[Key(0x0018, Element)] = WithBinary(find(Element), std::bit_cast<uint64_t>(V), 8);
    };
    auto put = [&](uint16_t Element, int64_t V) { out[Key(0x0018, Element)] = WithBinary(find(Element), uint64_t(V), 4); };

    for (const bool column : {true, false}) {
        const double scale = column ? Grid.Scale.Column : Grid.Scale.Row;
        auto at = [&](long double Index) { return column ? Grid.Column(Index) : Grid.Row(Index); };
        const uint16_t least = column ? 0x6018 : 0x601A, greatest = column ? 0x601C : 0x601E;
        const uint16_t reference = column ? 0x6020 : 0x6022, physical = column ? 0x6028 : 0x602A;
        const uint16_t delta = column ? 0x602C : 0x602E;
        const auto low = unsignedValue(least), high = unsignedValue(greatest);
        const int64_t origin = low.value_or(0);
        const int64_t newOrigin = low ? Whole(*low / static_cast<long double>(scale), 0, kUL) : 0;
        if (low) put(least, newOrigin);
        if (high) put(greatest, std::max(newOrigin, Whole((*high + 1) / static_cast<long double>(scale), 0, kUL + 1) - 1));
        const auto step = doubleValue(delta);
        if (step) putDouble(delta, *step * scale);
        // places within the region: the reference pixel, the Doppler sample volume and the M-mode line
        // (Arrays of their own: the backing array of a list chosen by ?: does not outlive the
        // loop's first line in every compiler.)
        static constexpr std::array<uint16_t, 4> kColumnPlaces{0x6020, 0x6039, 0x603D, 0x6041};
        static constexpr std::array<uint16_t, 4> kRowPlaces{0x6022, 0x603B, 0x603F, 0x6043};
        for (const uint16_t e : column ? kColumnPlaces : kRowPlaces) {
            const auto v = signedValue(e);
            if (!v) continue;
            const long double exact = at(origin + *v) - newOrigin;
            const int64_t rounded = Whole(exact, kSLLow, kSLHigh);
            put(e, rounded);
            if (e == reference && step)
                if (const auto value = doubleValue(physical)) putDouble(physical, *value + double(rounded - exact) * *step * scale);
        }
        // their retired unsigned forms
        static constexpr std::array<uint16_t, 3> kRetiredColumnPlaces{0x6038, 0x603C, 0x6040};
        static constexpr std::array<uint16_t, 3> kRetiredRowPlaces{0x603A, 0x603E, 0x6042};
        for (const uint16_t e : column ? kRetiredColumnPlaces : kRetiredRowPlaces)
            if (const auto v = unsignedValue(e)) put(e, Whole(at(origin + *v) - newOrigin, 0, kUL));
    }
    return out;
}

// The mask subtraction's sub-pixel shift (rows, then columns) in the copy's pixels.
std::map<uint32_t, TBytes> MaskSubtraction(const std::map<uint32_t, std::span<const uint8_t>>& Item, const TGrid& Grid) {
    std::map<uint32_t, TBytes> out;
    const auto it = Item.find(Key(0x0028, 0x6114));
    if (it == Item.end()) return out;
    const auto shift = Binary(it->second, 8);
    if (!shift) OutOfDate();
    const float row = std::bit_cast<float>(uint32_t(*shift)) / float(Grid.Scale.Row);
    const float column = std::bit_cast<float>(uint32_t(*shift >> 32)) / float(Grid.Scale.Column);
    if (!std::isfinite(row) || !std::isfinite(column)) OutOfDate();
    out[it->first] = WithBinary(it->second, std::bit_cast<uint32_t>(row) | uint64_t(std::bit_cast<uint32_t>(column)) << 32, 8);
    return out;
}

// The position of a radiotherapy image's first pixel centre, in the plane of the receptor, where the
// copy's first pixel centre lies: x runs along the rows and y up the picture unless the image's
// orientation says otherwise.
TBytes RTImagePosition(std::span<const uint8_t> Position, std::span<const uint8_t> Orientation,
                       std::span<const uint8_t> Spacing, TScale Scale) {
    auto position = Decimals<2>(Position);
    const auto spacing = Decimals<2>(Spacing);
    if (!position || !spacing) OutOfDate();
    std::array<double, 6> directions{1, 0, 0, 0, -1, 0};
    if (!Orientation.empty()) {
        const auto o = Decimals<6>(Orientation);
        if (!o) OutOfDate();
        directions = *o;
    }
    const double alongRow = ((*spacing)[1] * Scale.Column - (*spacing)[1]) / 2;
    const double alongColumn = ((*spacing)[0] * Scale.Row - (*spacing)[0]) / 2;
    for (size_t i = 0; i < 2; ++i) (*position)[i] += alongRow * directions[i] + alongColumn * directions[3 + i];
    return DecimalElement<2>(Key(0x3002, 0x0012), *position);
}

// The value of an element, without its header; empty for an element of no value.
std::span<const uint8_t> ValueOf(std::span<const uint8_t> Element) {
    if (Element.empty()) return {};
    const TRaw r = ReadRaw(Element, 0);
    return Element.subspan(r.Value, r.End - r.Value);
}

// The elements of one overlay group (60xx) on the copy's grid: its bitmap scaled with the picture
// (a pixel of the copy is set where any source pixel it covers was, so that thin lines stay), its
// size and origin in the copy's pixels. The region statistics of the old pixels stay behind. An
// overlay kept in the pixel data's unused bits (no overlay data of its own) is refused: the copy
// stores only the bits of its values.
std::map<uint32_t, TBytes> ScaledOverlay(uint16_t Group, const std::map<uint32_t, std::span<const uint8_t>>& Elements, TScale Scale) {
    auto find = [&](uint16_t Element) {
        const auto it = Elements.find(Key(Group, Element));
        return it != Elements.end() ? it->second : std::span<const uint8_t>{};
    };
    auto word = [&](uint16_t Element) -> int64_t {
        const auto v = ValueOf(find(Element));
        return v.size() >= 2 ? int64_t(v[0] | v[1] << 8) : -1;
    };
    const int64_t rows = word(0x0010), columns = word(0x0011);
    const auto data = ValueOf(find(0x3000));
    const int64_t allocated = word(0x0100), position = word(0x0102);
    if (rows <= 0 || columns <= 0 || data.empty() || (allocated != -1 && allocated != 1) || (position != -1 && position != 0))
        OutOfDate();
    int64_t frames = 1;
    if (const auto f = find(0x0015); !f.empty()) {
        const std::vector<int64_t> n = Integers(f);
        if (n.size() > 1 || (n.size() == 1 && n[0] < 1)) OutOfDate();
        if (n.size() == 1) frames = n[0];
    }
    const uint64_t bits = uint64_t(rows) * uint64_t(columns);
    if (uint64_t(frames) > data.size() * 8 / bits) Unreadable();  // the bitmap is shorter than its size
    const int64_t newRows = std::max<int64_t>(1, Whole(rows / static_cast<long double>(Scale.Row), 0, 0xFFFF));
    const int64_t newColumns = std::max<int64_t>(1, Whole(columns / static_cast<long double>(Scale.Column), 0, 0xFFFF));
    const uint64_t newBits = uint64_t(newRows) * uint64_t(newColumns);
    TBytes bitmap((newBits * uint64_t(frames) + 15) / 16 * 2, 0);
    // the source rows (columns) a row (column) of the copy covers
    auto span = [](int64_t I, int64_t Count, int64_t NewCount) {
        const int64_t from = I * Count / NewCount, to = std::max(from + 1, ((I + 1) * Count + NewCount - 1) / NewCount);
        return std::pair{from, std::min(to, Count)};
    };
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t y = 0; y < newRows; ++y) {
            const auto [y0, y1] = span(y, rows, newRows);
            for (int64_t x = 0; x < newColumns; ++x) {
                const auto [x0, x1] = span(x, columns, newColumns);
                bool set = false;
                for (int64_t sy = y0; sy < y1 && !set; ++sy)
                    for (int64_t sx = x0; sx < x1 && !set; ++sx) {
                        const uint64_t i = uint64_t(f) * bits + uint64_t(sy) * uint64_t(columns) + uint64_t(sx);
                        set = (data[i / 8] >> (i % 8) & 1) != 0;
                    }
                const uint64_t i = uint64_t(f) * newBits + uint64_t(y) * uint64_t(newColumns) + uint64_t(x);
                if (set) bitmap[i / 8] |= uint8_t(1 << (i % 8));
            }
        }
    std::map<uint32_t, TBytes> out;
    for (const auto& [key, element] : Elements)
        if (uint16_t(key) < 0x1301 || uint16_t(key) > 0x1303) out[key] = TBytes(element.begin(), element.end());
    auto us = [&](uint16_t Element, int64_t V) {
        TBytes e;
        Put16(e, Group), Put16(e, Element);
        e.insert(e.end(), {'U', 'S', 2, 0});
        Put16(e, uint16_t(V));
        out[Key(Group, Element)] = std::move(e);
    };
    us(0x0010, newRows), us(0x0011, newColumns);
    if (const auto origin = ValueOf(find(0x0050)); !origin.empty()) {
        if (origin.size() != 4) OutOfDate();
        TBytes e;
        Put16(e, Group), Put16(e, 0x0050);
        e.insert(e.end(), {'S', 'S', 4, 0});
        const int64_t row = int16_t(origin[0] | origin[1] << 8), column = int16_t(origin[2] | origin[3] << 8);
        Put16(e, uint16_t(Whole((row - 1) / static_cast<long double>(Scale.Row) + 1, INT16_MIN, INT16_MAX)));
        Put16(e, uint16_t(Whole((column - 1) / static_cast<long double>(Scale.Column) + 1, INT16_MIN, INT16_MAX)));
        out[Key(Group, 0x0050)] = std::move(e);
    }
    TBytes e;
    Put16(e, Group), Put16(e, 0x3000);
    e.insert(e.end(), {'O', 'W', 0, 0});
    Put32(e, uint32_t(bitmap.size()));
    e.insert(e.end(), bitmap.begin(), bitmap.end());
    out[Key(Group, 0x3000)] = std::move(e);
    return out;
}

// ---- What held of the old grid, at any depth -----------------------------------------------------

// Calls Visit(element) for Element (converted) and every element within it, at any depth.
template <typename F>
void EachWithin(std::span<const uint8_t> Element, F&& Visit) {
    Visit(Element);
    const TRaw r = ReadRaw(Element, 0);
    if (!r.Sequence) return;
    EachItem(Element, r.Value, [&](size_t Begin, size_t End) {
        for (size_t p = Begin; p < End;) {
            const TRaw inner = ReadRaw(Element, p);
            EachWithin(Element.subspan(inner.Start, inner.End - inner.Start), Visit);
            p = inner.End;
        }
    });
}

// Element (converted) with every element Inner, itself or within it at any depth, replaced by what
// Replace makes of it. Items and sequences keep their undefined lengths, so that no length changes.
template <typename F>
TBytes RewrittenWithin(std::span<const uint8_t> Element, uint32_t Inner, F&& Replace) {
    const TRaw r = ReadRaw(Element, 0);
    if (r.Key == Inner) return Replace(Element);
    if (!r.Sequence) return TBytes(Element.begin(), Element.begin() + std::ptrdiff_t(r.End));
    TBytes out(Element.begin(), Element.begin() + std::ptrdiff_t(r.Value));
    EachItem(Element, r.Value, [&](size_t Begin, size_t End) {
        out.insert(out.end(), Element.begin() + std::ptrdiff_t(Begin - 8), Element.begin() + std::ptrdiff_t(Begin));
        for (size_t p = Begin; p < End;) {
            const TRaw inner = ReadRaw(Element, p);
            const TBytes rewritten = RewrittenWithin(Element.subspan(inner.Start, inner.End - inner.Start), Inner, Replace);
            out.insert(out.end(), rewritten.begin(), rewritten.end());
            p = inner.End;
        }
        Put16(out, 0xFFFE), Put16(out, 0xE00D), Put32(out, 0);
    });
    Put16(out, 0xFFFE), Put16(out, 0xE0DD), Put32(out, 0);
    return out;
}

// A text value without its padding.
std::string TrimmedText(std::span<const uint8_t> Element) {
    const auto v = ValueOf(Element);
    std::string text(v.begin(), v.end());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// Spatial locations preserved (0028,135A), at the top level or in the items naming the pictures this
// one was made from: "YES" says each pixel lies where the same pixel of those pictures did, and
// "REORIENTED_ONLY" that they were only turned or flipped, so that marks placed in their pixels can
// be drawn in this one's. Neither holds for a resampled copy: it says "NO".
constexpr uint32_t kSpatialLocationsPreserved = Key(0x0028, 0x135A);

TBytes LocationsNotPreserved(std::span<const uint8_t> Element) {
    const std::string value = TrimmedText(Element);
    if (value != "YES" && value != "REORIENTED_ONLY") return TBytes(Element.begin(), Element.end());
    TBytes out;
    Put16(out, 0x0028), Put16(out, 0x135A);
    out.insert(out.end(), {'C', 'S', 2, 0, 'N', 'O'});
    return out;
}

// Whether a top-level element names places in the old pixels among annotations an image holds of
// its own (those of presentation states, which place them on a picture): graphics, text boxes and
// anchors in "PIXEL" units (sub-pixel places from the picture's corner) or "MATRIX" units (of a whole
// slide), and a displayed area (its corners are pixels, its magnification is per pixel). They are rare
// in pictures and their items may name the source's instance, which the copy is not; the copy is
// refused rather than draw them over another part of the picture. Annotations in "DISPLAY" units
// (fractions of the displayed area) hold for any grid and travel.
bool AnnotationOnOldGrid(uint32_t Key, std::span<const uint8_t> Element) {
    if (Key == 0x0070005A) return !ValueOf(Element).empty();
    if (Key != 0x00700001) return false;
    bool onGrid = false;
    EachWithin(Element, [&](std::span<const uint8_t> Inner) {
        const uint32_t key = uint32_t(LE16(Inner, 0)) << 16 | LE16(Inner, 2);
        if (key == 0x00700003 || key == 0x00700004 || key == 0x00700005) {
            const std::string units = TrimmedText(Inner);
            onGrid = onGrid || units == "PIXEL" || units == "MATRIX";
        }
    });
    return onGrid;
}

// The pixel aspect ratio (rows to columns, as integers) of the copy's pixels: as the source's when
// the copy's pixels grow alike along rows and columns, else grown as the spacings are. None when it
// does not read.
std::optional<TBytes> ScaledAspect(std::span<const uint8_t> Element, int64_t OldRows, int64_t OldColumns, int64_t Rows,
                                   int64_t Columns) {
    if (OldRows * Columns == OldColumns * Rows) return TBytes(Element.begin(), Element.end());
    const std::vector<int64_t> ratio = Integers(Element);
    if (ratio.size() != 2 || ratio[0] <= 0 || ratio[1] <= 0 || ratio[0] > INT32_MAX || ratio[1] > INT32_MAX) return std::nullopt;
    // exact in 128 bits: each factor is below 2^32
    unsigned __int128 row = static_cast<unsigned __int128>(ratio[0]) * uint64_t(OldRows) * uint64_t(Columns);
    unsigned __int128 column = static_cast<unsigned __int128>(ratio[1]) * uint64_t(OldColumns) * uint64_t(Rows);
    for (unsigned __int128 a = row, b = column;;) {
        if (b == 0) {
            row /= a, column /= a;
            break;
        }
        a %= b;
        std::swap(a, b);
    }
    // an integer string holds 31 bits: a ratio of larger terms is brought within them, as near as they allow
    const unsigned __int128 largest = std::max(row, column);
    if (largest > INT32_MAX) {
        const long double shrink = static_cast<long double>(largest) / INT32_MAX;
        row = std::max<unsigned __int128>(1, static_cast<unsigned __int128>(std::roundl(static_cast<long double>(row) / shrink)));
        column = std::max<unsigned __int128>(1, static_cast<unsigned __int128>(std::roundl(static_cast<long double>(column) / shrink)));
    }
    return IntegerElement(Key(0x0028, 0x0034), {int64_t(row), int64_t(column)});
}

// ---- Retired curves (groups 50xx) ----------------------------------------------------------------
// A curve lists its points as values of each dimension in turn, all of one representation; an axis
// whose unit is "PIXL" counts the picture's pixels. A curve of no such axis (a waveform, a time
// course, sound) says nothing of the grid and travels as it is.

// The axis units of a curve group, each trimmed.
std::vector<std::string> AxisUnits(std::span<const uint8_t> Element) {
    std::vector<std::string> units;
    const auto value = ValueOf(Element);
    std::string text(value.begin(), value.end());
    for (size_t from = 0;;) {
        const size_t split = text.find('\\', from);
        std::string unit = text.substr(from, split == std::string::npos ? std::string::npos : split - from);
        while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\0')) unit.pop_back();
        while (!unit.empty() && unit.front() == ' ') unit.erase(unit.begin());
        units.push_back(unit);
        if (split == std::string::npos) return units;
        from = split + 1;
    }
}

bool CurveInPixels(uint16_t Group, const std::map<uint32_t, std::span<const uint8_t>>& Elements) {
    const auto it = Elements.find(Key(Group, 0x0030));
    if (it == Elements.end()) return false;
    const std::vector<std::string> units = AxisUnits(it->second);
    return std::find(units.begin(), units.end(), "PIXL") != units.end();
}

// The elements of a curve drawn in pixels on the copy's grid: its data rewritten, each point's
// column (the first dimension) and row (the second) taken, as the overlay's origin and the shutter's
// edges are, as places counted from 1 at the first pixel's centre. Integer values go to the nearest
// place of the copy. Its smallest and largest coordinates and their range (0104-0106) are of the
// old places and stay behind: Dropped lists them. Only a two-dimensional curve of "PIXL" on both
// axes, its values all written out in the data in one of the five representations, can be moved;
// any other curve with an axis in pixels (a profile along a line, a pixel axis beside another unit,
// values made from a start and a step) is refused, as is one whose data is shorter than its points
// or that a big-endian source wrote in an order the conversion to little endian did not restore.
struct TScaledCurve {
    std::map<uint32_t, TBytes> Replaced;
    std::vector<uint32_t> Dropped;
};

TScaledCurve ScaledCurve(uint16_t Group, const std::map<uint32_t, std::span<const uint8_t>>& Elements, const TGrid& Grid,
                         bool BigEndianSource) {
    auto find = [&](uint16_t Element) {
        const auto it = Elements.find(Key(Group, Element));
        return it != Elements.end() ? it->second : std::span<const uint8_t>{};
    };
    auto word = [&](uint16_t Element) -> int64_t {
        const auto v = ValueOf(find(Element));
        return v.size() == 2 ? int64_t(v[0] | v[1] << 8) : -1;
    };
    TScaledCurve out;
    for (const uint16_t e : {0x0104, 0x0105, 0x0106})
        if (!find(e).empty()) out.Dropped.push_back(Key(Group, e));
    const std::vector<std::string> units = AxisUnits(find(0x0030));
    const int64_t dimensions = word(0x0005), points = word(0x0010), representation = word(0x0103);
    if (dimensions != 2 || units.size() != 2 || units[0] != "PIXL" || units[1] != "PIXL") OutOfDate();
    for (const uint16_t e : {0x0110, 0x0112, 0x0114})
        if (!find(e).empty()) OutOfDate();
    const auto element = find(0x3000);
    if (points < 0 || element.empty()) OutOfDate();
    // representation: unsigned and signed 16 bits, 32-bit and 64-bit floating point, signed 32 bits
    static constexpr std::array<size_t, 5> kSizes{2, 2, 4, 8, 4};
    if (representation < 0 || representation >= int64_t(kSizes.size())) OutOfDate();
    const size_t size = kSizes[size_t(representation)];
    const TRaw raw = ReadRaw(element, 0);
    const std::string vr(reinterpret_cast<const char*>(&element[4]), 2);
    // a big-endian source's words were swapped as words (OW): values of 2 bytes read, others do not
    if (BigEndianSource && (size != 2 || vr == "OB")) OutOfDate();
    if (raw.Sequence || raw.End - raw.Value < uint64_t(points) * 2 * size) Unreadable();
    TBytes data(element.begin(), element.end());
    constexpr int64_t kLargest = INT32_MAX;
    for (size_t i = 0; i < size_t(points) * 2; ++i) {
        uint8_t* at = &data[raw.Value + i * size];
        uint64_t bits = 0;
        for (size_t b = size; b-- > 0;) bits = bits << 8 | at[b];
        auto place = [&](long double V) { return i % 2 == 0 ? Grid.Column(V - 1) + 1 : Grid.Row(V - 1) + 1; };
        switch (representation) {
            case 0: bits = uint64_t(Whole(place(static_cast<long double>(bits)), 0, 0xFFFF)); break;
            case 1: bits = uint16_t(Whole(place(int16_t(uint16_t(bits))), INT16_MIN, INT16_MAX)); break;
            case 4: bits = uint32_t(Whole(place(int32_t(uint32_t(bits))), -kLargest - 1, kLargest)); break;
            case 2: {
                const float v = float(place(std::bit_cast<float>(uint32_t(bits))));
                if (!std::isfinite(v)) OutOfDate();
                bits = std::bit_cast<uint32_t>(v);
                break;
            }
            default: {
                const double v = double(place(std::bit_cast<double>(bits)));
                if (!std::isfinite(v)) OutOfDate();
                bits = std::bit_cast<uint64_t>(v);
            }
        }
        for (size_t b = 0; b < size; ++b) at[b] = uint8_t(bits >> (8 * b));
    }
    out.Replaced[Key(Group, 0x3000)] = std::move(data);
    return out;
}

} // namespace

void CarryDicomElements(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    Source.SetPosition(0);
    Copy.SetPosition(0);
    const bool dicom = imaging::IsDICOM(Source) && imaging::IsDICOM(Copy);
    if (!dicom) return;
    // A picture's file is mostly its pixel data, which its copy never carries: only the rest is read.
    std::optional<TSourceReads> source(std::in_place, Source);
    // A copy carries all of the source's elements or none.
    TCarriedBudget budget;
    const TDataSet from = Walk(source->Data(), &budget, &*source);
    source.reset();
    Source.SetPosition(0);
    const TDataSet copy = Walk(Copy.Data(), nullptr);

    // The copy's own elements win where they describe its pixels; the source's everywhere else.
    // Elements brought up to date live in edited.
    std::map<uint32_t, std::span<const uint8_t>> elements;
    std::map<uint32_t, TBytes> edited;
    auto replace = [&](uint32_t Key, TBytes Element) { elements[Key] = edited[Key] = std::move(Element); };
    const bool valuesKept = ValuesKept(from.Elements, copy.Elements);
    for (const auto& e : from.Elements.Entries)
        if (Carried(uint16_t(e.Key >> 16), uint16_t(e.Key)) || (valuesKept && ValueMeaning(uint16_t(e.Key >> 16), uint16_t(e.Key))))
            elements[e.Key] = from.Elements.At(e);
    auto find = [&](uint32_t Key) {
        const auto it = elements.find(Key);
        return it != elements.end() ? it->second : std::span<const uint8_t>{};
    };
    const auto lossy = find(Key(0x0028, 0x2110));
    const bool wasLossy = lossy.size() >= 10 && lossy[8] == '0' && lossy[9] == '1';
    for (const auto& e : copy.Elements.Entries)
        if (!elements.contains(e.Key) || e.Key >> 16 == 0x0028 || e.Key >> 16 == 0x7FE0)
            if (!(e.Key == Key(0x0028, 0x2110) && wasLossy)) elements[e.Key] = copy.Elements.At(e);

    const double oldRows = Facts.LoadedHeight > 0 ? Facts.LoadedHeight : USValue(from.Elements.Find(Key(0x0028, 0x0010)));
    const double oldColumns = Facts.LoadedWidth > 0 ? Facts.LoadedWidth : USValue(from.Elements.Find(Key(0x0028, 0x0011)));
    // The overlays, each group's elements apart: rebuilt on the copy's grid below.
    std::map<uint16_t, std::map<uint32_t, std::span<const uint8_t>>> overlays;
    for (const auto& e : from.Elements.Entries)
        if (const uint16_t g = uint16_t(e.Key >> 16); g >= 0x6000 && g <= 0x601E && g % 2 == 0 && uint16_t(e.Key) != 0)
            overlays[g][e.Key] = from.Elements.At(e);
    // The retired curves drawn in pixels, each group's elements apart: moved to the copy's grid below.
    std::map<uint16_t, std::map<uint32_t, std::span<const uint8_t>>> curves;
    for (const auto& [key, element] : elements)
        if (const uint16_t g = uint16_t(key >> 16); g >= 0x5000 && g <= 0x501E && g % 2 == 0 && uint16_t(key) != 0)
            curves[g][key] = element;
    std::erase_if(curves, [](const auto& Curve) { return !CurveInPixels(Curve.first, Curve.second); });
    // A whole slide's total pixel matrix and the places of its tiles in it are counted in the old
    // pixels, and its tiles would no longer fit together.
    if (elements.contains(Key(0x0048, 0x0006)) || elements.contains(Key(0x0048, 0x0007))) OutOfDate();
    for (const auto& [key, element] : elements)
        if (AnnotationOnOldGrid(key, element)) OutOfDate();
    // elements present with a value (an empty one places nothing)
    auto valued = [&](uint32_t Key) {
        const auto e = find(Key);
        return e.empty() || ValueOf(e).empty() ? std::span<const uint8_t>{} : e;
    };
    bool onOldGrid = !overlays.empty() || !curves.empty() || !valued(Key(0x0018, 0x6011)).empty() || !valued(Key(0x0028, 0x6100)).empty() ||
                     !valued(Key(0x3002, 0x0012)).empty();
    for (const TPixelPlaces& places : kPixelPlaces) onOldGrid = onOldGrid || !valued(places.Key).empty();

    if (oldRows > 0 && oldColumns > 0 && Facts.Width > 0 && Facts.Height > 0) {
        const TScale scale{oldRows / Facts.Height, oldColumns / Facts.Width};
        const TGeometry top{find(Key(0x0020, 0x0037)), find(Key(0x0028, 0x0030))};
        if (const auto position = valued(Key(0x0020, 0x0032)); !position.empty()) {
            auto shifted = ShiftedPosition(position, top.Orientation, top.Spacing, scale);
            if (!shifted) OutOfDate();
            replace(Key(0x0020, 0x0032), std::move(*shifted));
        }
        if (const auto position = valued(Key(0x3002, 0x0012)); !position.empty())
            replace(Key(0x3002, 0x0012), RTImagePosition(position, valued(Key(0x3002, 0x0010)), find(Key(0x3002, 0x0011)), scale));
        // Spacings of the picture's pixels: on the patient, at the receptor, on scanned film, in the
        // plane of a radiotherapy image. One that does not read as numbers cannot be brought up to date.
        for (uint32_t key : {Key(0x0028, 0x0030), Key(0x0018, 0x1164), Key(0x0018, 0x2010), Key(0x3002, 0x0011)})
            if (const auto spacing = valued(key); !spacing.empty()) {
                auto scaled = ScaledSpacing(spacing, scale);
                if (!scaled) OutOfDate();
                replace(key, std::move(*scaled));
            }
        const TGrid grid{scale};
        for (const TPixelPlaces& places : kPixelPlaces)
            if (const auto element = valued(places.Key); !element.empty()) replace(places.Key, PlacesOnCopy(places, element, grid));
        if (const auto regions = valued(Key(0x0018, 0x6011)); !regions.empty())
            replace(Key(0x0018, 0x6011), RewrittenSequence(regions, [&](const auto& Item) { return UltrasoundRegion(Item, grid); }));
        if (const auto masks = valued(Key(0x0028, 0x6100)); !masks.empty())
            replace(Key(0x0028, 0x6100), RewrittenSequence(masks, [&](const auto& Item) { return MaskSubtraction(Item, grid); }));
        for (const auto& [group, overlay] : overlays)
            for (auto& [key, element] : ScaledOverlay(group, overlay, scale)) replace(key, std::move(element));
        if (const auto aspect = valued(Key(0x0028, 0x0034)); !aspect.empty()) {
            auto scaled = ScaledAspect(aspect, int64_t(oldRows), int64_t(oldColumns), Facts.Height, Facts.Width);
            if (!scaled) OutOfDate();
            replace(Key(0x0028, 0x0034), std::move(*scaled));
        }
        for (const auto& [group, curve] : curves) {
            TScaledCurve scaled = ScaledCurve(group, curve, grid, from.BigEndian);
            for (auto& [key, element] : scaled.Replaced) replace(key, std::move(element));
            for (const uint32_t key : scaled.Dropped) elements.erase(key);
        }
        // The shared groups hold for every frame unless a frame's own say otherwise.
        TGeometry shared;
        if (const auto groups = find(Key(0x5200, 0x9229)); !groups.empty()) {
            const TRaw r = ReadRaw(groups, 0);
            size_t first = 0, firstEnd = 0;
            if (r.Sequence) EachItem(groups, r.Value, [&](size_t b, size_t e) { if (!firstEnd) first = b, firstEnd = e; });
            shared = GeometryOf(groups, first, firstEnd, {});
            replace(Key(0x5200, 0x9229), ScaledGroups(groups, shared, scale, valuesKept));
        }
        if (const auto groups = find(Key(0x5200, 0x9230)); !groups.empty())
            replace(Key(0x5200, 0x9230), ScaledGroups(groups, shared, scale, valuesKept));
    } else if (onOldGrid || elements.contains(Key(0x5200, 0x9229)) || elements.contains(Key(0x5200, 0x9230))) {
        OutOfDate();
    }

    // (only the sequences that hold the element's tag are rebuilt)
    static constexpr std::array<uint8_t, 4> kLocationsTag{0x28, 0x00, 0x5A, 0x13};
    for (const auto& [key, element] : elements)
        if (key == kSpatialLocationsPreserved ||
            (element.size() > 8 && element[4] == 'S' && element[5] == 'Q' &&
             std::search(element.begin(), element.end(), kLocationsTag.begin(), kLocationsTag.end()) != element.end()))
            replace(key, RewrittenWithin(element, kSpatialLocationsPreserved, LocationsNotPreserved));

    // The copy's pixels are not the source's: it is another object, beside its source or in its place
    // (an archive would otherwise hold two pictures under one identity). The meta group names the SOP
    // class and instance the data set does.
    const std::string uid = NewUID();
    replace(Key(0x0008, 0x0018), UIElement(Key(0x0008, 0x0018), std::span(reinterpret_cast<const uint8_t*>(uid.data()), uid.size())));
    std::map<uint32_t, std::span<const uint8_t>> meta;
    for (const auto& e : copy.Meta.Entries) meta[e.Key] = copy.Meta.At(e);
    for (uint32_t key : {Key(0x0002, 0x0002), Key(0x0002, 0x0003)})
        if (!meta.contains(key) && !from.Meta.Find(key).empty()) meta[key] = from.Meta.Find(key);
    std::map<uint32_t, TBytes> metaEdited;
    for (const auto& [metaKey, key] : {std::pair{Key(0x0002, 0x0002), Key(0x0008, 0x0016)}, std::pair{Key(0x0002, 0x0003), Key(0x0008, 0x0018)}})
        if (const auto value = ShortValue(find(key)); !value.empty() && value.size() < 0xFFFE)
            meta[metaKey] = metaEdited[metaKey] = UIElement(metaKey, value);
    meta.erase(Key(0x0002, 0x0000));
    size_t metaLength = 0;
    for (const auto& [key, bytes] : meta) metaLength += bytes.size();

    size_t dataSetLength = 0;
    for (const auto& [key, bytes] : elements) dataSetLength += bytes.size();
    TBytes out;
    out.reserve(kPreamble + 12 + metaLength + dataSetLength);  // written once, never moved while it grows
    platform::AdviseHugePages(out.data(), out.capacity());
    out.assign(Copy.Data().begin(), Copy.Data().begin() + kPreamble);
    Put16(out, 0x0002), Put16(out, 0x0000);
    out.insert(out.end(), {'U', 'L', 4, 0});
    Put32(out, uint32_t(metaLength));
    for (const auto& [key, bytes] : meta) out.insert(out.end(), bytes.begin(), bytes.end());
    for (const auto& [key, bytes] : elements) out.insert(out.end(), bytes.begin(), bytes.end());
    Copy = platform::TMemoryStream(std::move(out));
}

void TakeDicomProfile(imaging::TIOParamsVals& Loaded) {
    if (Loaded.FileType != imaging::ieftDICOM || (Loaded.HasInputICCProfile() && Loaded.InputICCProfile()->IsValid())) return;
    const imaging::TIEDICOMTag* profile = Loaded.DICOM_Tags.GetTag(0x0028, 0x2000);
    if (!profile || profile->Data.empty() || profile->Data.size() > size_t(INT32_MAX)) return;
    Loaded.InputICCProfile()->LoadFromBuffer(profile->Data.data(), int32_t(profile->Data.size()));
}

} // namespace app
