#include "app/copyresize/carrieddicomelements.h"

#include "imaging/codecs/dicom/dicom.h"
#include "imaging/io/metadata/iedicomtags.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"
#include "platform/ui/gettext.h"

#include <algorithm>
#include <cstring>
#include <map>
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

// Rewrites elements of one encoding as explicit VR little endian. Every read is checked against
// the end of the enclosing value; sequences and items are written with undefined lengths, so that
// no length has to be known in advance.
class TConverter {
public:
    TConverter(std::span<const uint8_t> Data, bool Implicit, bool Big) : fData(Data), fImplicit(Implicit), fBig(Big) {}

    // The top-level elements from Pos to the end of the data, each encoded on its own.
    std::map<uint32_t, TBytes> TopLevel(size_t Pos) {
        std::map<uint32_t, TBytes> out;
        while (Pos < fData.size()) {
            const THeader h = Header(Pos, fData.size(), fImplicit, fBig);
            TBytes& bytes = out[Key(h.Group, h.Element)];
            bytes.clear();
            Pos = Element(h, fData.size(), 0, fImplicit, fBig, bytes);
        }
        return out;
    }

private:
    uint16_t U16(size_t At, bool Big) const {
        return Big ? uint16_t(fData[At] << 8 | fData[At + 1]) : uint16_t(fData[At] | fData[At + 1] << 8);
    }
    uint32_t U32(size_t At, bool Big) const {
        return Big ? uint32_t(U16(At, true)) << 16 | U16(At + 2, true) : U16(At, false) | uint32_t(U16(At + 2, false)) << 16;
    }

    // Length, when the Length bytes from At lie before End.
    static size_t Within(size_t At, uint64_t Length, size_t End) {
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
            Pos = Element(Header(Pos, End, Implicit, Big), End, Depth, Implicit, Big, Out);
        }
        if (UntilDelimiter) Unreadable();
        return Pos;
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
            Pos += Within(Pos, length, End);
        }
    }

    std::span<const uint8_t> fData;
    bool fImplicit, fBig;
};

struct TDataSet {
    std::map<uint32_t, TBytes> Meta, Elements;
};

// Where the file meta group (explicit little endian in every file) ends.
size_t MetaEnd(std::span<const uint8_t> Data) {
    auto le = [&](size_t At, int Bytes) {
        uint32_t v = 0;
        for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | Data[At + size_t(i)];
        return v;
    };
    size_t p = kPreamble;
    while (p + 8 <= Data.size() && le(p, 2) == 0x0002) {
        const std::string vr(reinterpret_cast<const char*>(&Data[p + 4]), 2);
        const bool longForm = imaging::IEDICOMLongLengthVR(vr);
        if (longForm && p + 12 > Data.size()) Unreadable();
        const uint64_t length = longForm ? le(p + 8, 4) : le(p + 6, 2);
        if (length > Data.size()) Unreadable();
        p += (longForm ? 12 : 8) + length;
    }
    if (p > Data.size()) Unreadable();
    return p;
}

// The file meta group and the data set of a DICOM file with the preamble.
TDataSet Walk(std::span<const uint8_t> Data) {
    TDataSet d;
    const size_t metaEnd = MetaEnd(Data);
    d.Meta = TConverter(Data.first(metaEnd), false, false).TopLevel(kPreamble);
    std::string ts;
    if (auto it = d.Meta.find(Key(0x0002, 0x0010)); it != d.Meta.end() && it->second.size() > 8)
        ts.assign(it->second.begin() + 8, it->second.end());
    while (!ts.empty() && (ts.back() == '\0' || ts.back() == ' ')) ts.pop_back();
    if (ts == "1.2.840.10008.1.2.1.99") Unreadable();  // deflated
    d.Elements = TConverter(Data, ts == "1.2.840.10008.1.2", ts == "1.2.840.10008.1.2.2").TopLevel(metaEnd);
    return d;
}

// Whether an element of the source's data set goes into the copy.
bool Carried(uint16_t Group, uint16_t Element) {
    // group lengths, which the new sizes change, and the meta group, which is the copy's
    if (Element == 0x0000 || Group == 0x0002) return false;
    if (Group == 0x0028)  // of the image pixel group only what holds for any pixels of the picture
        return Element == 0x0030 || Element == 0x0034 || Element == 0x0300 || Element == 0x0301 || Element == 0x0302 ||
               Element == 0x0A02 || Element == 0x0A04 || Element == 0x2110 || Element == 0x2112 || Element == 0x2114;
    if (Group >= 0x6000 && Group <= 0x601E && Group % 2 == 0) return false;  // overlays on the old grid
    const uint32_t key = Key(Group, Element);
    return Group != 0x7FE0 && key != Key(0x0088, 0x0200) && key != Key(0x5200, 0x9229) && key != Key(0x5200, 0x9230) &&
           key != Key(0xFFFA, 0xFFFA) && key != Key(0xFFFC, 0xFFFC);
}

// Elements that say what the stored values mean: pixel padding, rescale, window (with its
// explanation and function) and the modality and VOI lookup tables.
bool ValueMeaning(uint16_t Group, uint16_t Element) {
    return Group == 0x0028 && (Element == 0x0120 || Element == 0x0121 || (Element >= 0x1050 && Element <= 0x1056) ||
                               Element == 0x3000 || Element == 0x3010);
}

// Whether the copy stores its values as the source did (bits stored, pixel representation,
// photometric interpretation): then the elements of their meaning hold for it too.
bool ValuesKept(const std::map<uint32_t, TBytes>& From, const std::map<uint32_t, TBytes>& Copy) {
    auto value = [](const std::map<uint32_t, TBytes>& Elements, uint32_t Key) {
        const auto it = Elements.find(Key);
        std::string v = it != Elements.end() && it->second.size() >= 8 ? std::string(it->second.begin() + 8, it->second.end()) : "";
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        return v;
    };
    for (uint32_t key : {Key(0x0028, 0x0101), Key(0x0028, 0x0103), Key(0x0028, 0x0004)})
        if (value(From, key) != value(Copy, key)) return false;
    return true;
}

// A decimal string of at most 16 characters.
std::string Decimal(double v) {
    std::string s = platform::FloatToStr(v);
    for (int decimals = 10; s.size() > 16 && decimals >= 0; --decimals) {
        s = platform::FormatFixed(v, decimals);
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
    }
    return s;
}

// A spacing element (row spacing, then column spacing) scaled by the factors; as it was when its
// values do not read.
void ScaleSpacing(TBytes& Element, double RowFactor, double ColumnFactor) {
    if (Element.size() < 8 || std::memcmp(&Element[4], "DS", 2) != 0) return;
    std::string text(Element.begin() + 8, Element.end());
    const size_t split = text.find('\\');
    if (split == std::string::npos || text.find('\\', split + 1) != std::string::npos) return;
    const auto row = platform::ParseFloat(text.substr(0, split)), column = platform::ParseFloat(text.substr(split + 1));
    if (!row || !column) return;
    std::string value = Decimal(*row * RowFactor) + '\\' + Decimal(*column * ColumnFactor);
    if (value.size() % 2 != 0) value.push_back(' ');
    Element.resize(6);
    Put16(Element, uint16_t(value.size()));
    Element.insert(Element.end(), value.begin(), value.end());
}

uint16_t USValue(const std::map<uint32_t, TBytes>& Elements, uint32_t Key) {
    const auto it = Elements.find(Key);
    return it != Elements.end() && it->second.size() >= 10 ? uint16_t(it->second[8] | it->second[9] << 8) : 0;
}

} // namespace

void CarryDicomElements(platform::TStream& Source, platform::TMemoryStream& Copy, const TScaledPictureFacts& Facts) {
    Source.SetPosition(0);
    Copy.SetPosition(0);
    const bool dicom = imaging::IsDICOM(Source) && imaging::IsDICOM(Copy);
    if (!dicom) return;
    TBytes source(static_cast<size_t>(std::max<int64_t>(Source.GetSize(), 0)));
    if (Source.Read(source.data(), int64_t(source.size())) != int64_t(source.size())) Unreadable();
    Source.SetPosition(0);
    TDataSet from = Walk(source);
    source = {};
    TDataSet copy = Walk(Copy.Data());

    // The copy's own elements win where they describe its pixels; the source's everywhere else.
    std::map<uint32_t, TBytes> elements;
    const bool valuesKept = ValuesKept(from.Elements, copy.Elements);
    for (auto& [key, bytes] : from.Elements)
        if (Carried(uint16_t(key >> 16), uint16_t(key)) || (valuesKept && ValueMeaning(uint16_t(key >> 16), uint16_t(key))))
            elements[key] = std::move(bytes);
    const auto lossy = elements.find(Key(0x0028, 0x2110));
    const bool wasLossy = lossy != elements.end() && lossy->second.size() >= 10 && lossy->second[8] == '0' && lossy->second[9] == '1';
    for (auto& [key, bytes] : copy.Elements)
        if (!elements.contains(key) || key >> 16 == 0x0028 || key >> 16 == 0x7FE0)
            if (!(key == Key(0x0028, 0x2110) && wasLossy)) elements[key] = std::move(bytes);

    const double oldRows = Facts.LoadedHeight > 0 ? Facts.LoadedHeight : USValue(from.Elements, Key(0x0028, 0x0010));
    const double oldColumns = Facts.LoadedWidth > 0 ? Facts.LoadedWidth : USValue(from.Elements, Key(0x0028, 0x0011));
    if (oldRows > 0 && oldColumns > 0 && Facts.Width > 0 && Facts.Height > 0)
        for (uint32_t key : {Key(0x0028, 0x0030), Key(0x0018, 0x1164), Key(0x0018, 0x2010)})
            if (auto it = elements.find(key); it != elements.end())
                ScaleSpacing(it->second, oldRows / Facts.Height, oldColumns / Facts.Width);

    // The meta group names the source's SOP class and instance where the copy's does not.
    for (uint32_t key : {Key(0x0002, 0x0002), Key(0x0002, 0x0003)})
        if (!copy.Meta.contains(key) && from.Meta.contains(key)) copy.Meta[key] = from.Meta[key];
    copy.Meta.erase(Key(0x0002, 0x0000));
    size_t metaLength = 0;
    for (const auto& [key, bytes] : copy.Meta) metaLength += bytes.size();

    TBytes out(Copy.Data().begin(), Copy.Data().begin() + kPreamble);
    Put16(out, 0x0002), Put16(out, 0x0000);
    out.insert(out.end(), {'U', 'L', 4, 0});
    Put32(out, uint32_t(metaLength));
    for (const auto& [key, bytes] : copy.Meta) out.insert(out.end(), bytes.begin(), bytes.end());
    for (const auto& [key, bytes] : elements) out.insert(out.end(), bytes.begin(), bytes.end());
    Copy = platform::TMemoryStream(std::move(out));
}

} // namespace app
