// Reading and writing the Wang annotation block and the library's own signed block.
#include "imaging/io/ieannot.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iesettings.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/iedibimport.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/streams.h"

#include <cmath>
#include <cstring>
#include <map>

namespace imaging {

namespace {

// Record types of the standard block. A kMark record carries the fixed attributes of one object,
// and the kMarkNamed records after it belong to that object until the next kMark.
constexpr int32_t kDefaultNamed = 2, kMark = 5, kMarkNamed = 6;
constexpr int32_t kScale = 7500;  // the creation scale text heights are kept at

int32_t ReadLE(const uint8_t* p) { return static_cast<int32_t>(IEGetDWord(p, true)); }
void WriteLE(uint8_t* p, int32_t v) { IEPutDWord(p, static_cast<uint32_t>(v), true); }

using TStorage = std::map<std::string, std::vector<uint8_t>>;

// The bounds-checked view of the block being read.
class TReader {
public:
    TReader(const uint8_t* Data, size_t Size) : fData(Data), fSize(Size) {}
    // Compares by subtraction so that a huge Count cannot wrap Pos + Count; the first test keeps
    // fSize - Pos from going below zero. With 10 bytes, Pos 8 and Count 4 fail because only 2
    // remain.
    bool Has(size_t Pos, size_t Count) const { return Pos <= fSize && Count <= fSize - Pos; }
    // Does no check of its own: the caller must have established that four bytes are there.
    int32_t Int(size_t Pos) const { return ReadLE(fData + Pos); }
    const uint8_t* At(size_t Pos) const { return fData + Pos; }
    size_t Size() const { return fSize; }

private:
    const uint8_t* fData;
    size_t fSize;
};

// A named block at Pos (name, data size, data) into Storage; false when it does not fit.
bool ReadNamed(const TReader& R, size_t& Pos, bool WideSizes, TStorage& Storage) {
    // The size field follows the 8-byte name and takes 4 or 8 bytes, so the header is 12 or 16
    // bytes long.
    const size_t sizeBytes = WideSizes ? 8 : 4;
    if (!R.Has(Pos, 8 + sizeBytes)) return false;
    const char* name = reinterpret_cast<const char*>(R.At(Pos));
    // A name of eight characters, such as OiAnoDat, fills the field and has no terminating zero,
    // hence the bounded length.
    const std::string key(name, strnlen(name, 8));
    const int32_t size = R.Int(Pos + 8);
    // Of a wide size only the low half is used, so a nonzero high half is refused, as is a
    // negative low half.
    if (size < 0 || (WideSizes && R.Int(Pos + 12) != 0)) return false;
    Pos += 8 + sizeBytes;
    if (!R.Has(Pos, static_cast<size_t>(size))) return false;
    // A repeated name replaces the earlier data, so the last block of that name counts.
    Storage[key].assign(R.At(Pos), R.At(Pos) + size);
    Pos += static_cast<size_t>(size);
    return true;
}

// The pointer refers into Storage and ends when that entry is erased or the map is cleared.
const std::vector<uint8_t>* Find(const TStorage& Storage, const char* Name) {
    const auto it = Storage.find(Name);
    return it == Storage.end() ? nullptr : &it->second;
}

// Turns the attributes of a mark and the named blocks gathered since into an object. It runs one
// step late, when the next mark starts or the input ends, because the named blocks follow their
// mark. Objects with a type below 1 are dropped; data that is missing or malformed leaves only the
// matching member empty.
void FinishMark(const std::array<uint8_t, TIEImagingObject::kAttribSize>& Attrib, const TStorage& Current,
                std::vector<std::unique_ptr<TIEImagingObject>>& Objects) {
    auto obj = std::make_unique<TIEImagingObject>();
    obj->attrib = Attrib;
    if (obj->Type() < 1) return;
    switch (obj->Type()) {
        case TIEImagingObject::kImage:
            if (const auto* dib = Find(Current, "OiDIB"); dib != nullptr && !dib->empty()) {
                auto image = std::make_unique<TIEBitmap>();
                // The bitmap is attached only after a nonzero result; otherwise the object is kept
                // without an image.
                if (IECopyDIBToIEBitmap(dib->data(), static_cast<int64_t>(dib->size()), image.get()) != 0)
                    obj->image = std::move(image);
            }
            break;
        case TIEImagingObject::kStraightLine:
        case TIEImagingObject::kFreehandLine:
            if (const auto* dat = Find(Current, "OiAnoDat"); dat != nullptr && dat->size() >= 8) {
                const int64_t count = ReadLE(dat->data() + 4);
                // The points start after two 32-bit counts and take 8 bytes each, so a 24-byte
                // block holds at most (24 - 8) / 8 = 2. A count of 3 there gives no points at all
                // rather than a shortened line.
                if (count >= 0 && count <= static_cast<int64_t>((dat->size() - 8) / 8)) {
                    for (int64_t i = 0; i < count; ++i) {
                        const uint8_t* p = dat->data() + 8 + i * 8;
                        obj->points.push_back({ReadLE(p), ReadLE(p + 4)});
                    }
                }
            }
            break;
        case TIEImagingObject::kTypedText:
        case TIEImagingObject::kTextFromFile:
        case TIEImagingObject::kTextStamp:
        case TIEImagingObject::kAttachANote:
            if (const auto* txt = Find(Current, "OiAnText"); txt != nullptr && txt->size() >= 16) {
                int32_t scale = ReadLE(txt->data() + 8);
                // The scale is a divisor below, so zero must be replaced.
                if (scale == 0) scale = kScale;
                const int64_t length = ReadLE(txt->data() + 12);
                const size_t available = txt->size() - 16;
                // The stored length is limited to the bytes present: 100 with 20 bytes left takes
                // 20, a negative one takes none. The text then ends at its first zero, if there is
                // one.
                const size_t take = length < 0 ? 0 : std::min(static_cast<size_t>(length), available);
                const char* text = reinterpret_cast<const char*>(txt->data() + 16);
                obj->text.assign(text, strnlen(text, take));
                // Heights from the file are untrusted: saturate rather than overflow.
                const int32_t h = platform::RoundHalfEven32(1000.0L * obj->FontHeight() / scale);
                // The height goes through a whole number at scale 1000 before it is brought to
                // kScale. A height of 12 at scale 1000 becomes 90; 92 at scale 7500 gives 12.27,
                // rounds to 12 and also becomes 90.
                obj->SetFontHeight(platform::RoundHalfEven32(static_cast<long double>(h) * 7.5L));
            }
            break;
        default: break;
    }
    Objects.push_back(std::move(obj));
}

// Appends blocks to a growing buffer.
class TWriter {
public:
    void Int(int32_t v) {
        const size_t at = fBytes.size();
        fBytes.resize(at + 4);
        WriteLE(fBytes.data() + at, v);
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        fBytes.insert(fBytes.end(), b, b + n);
    }
    // Writes the narrow form that ReadNamed expects without WideSizes. The 12 counts the name and
    // size fields, not the data. Shorter names are padded with zeros and longer ones cut at eight
    // bytes.
    void Named(int32_t Type, const char* Name, const std::vector<uint8_t>& Data) {
        Int(Type);
        Int(12);
        char name[8] = {};
        std::memcpy(name, Name, std::min<size_t>(8, std::strlen(Name)));
        Bytes(name, 8);
        Int(static_cast<int32_t>(Data.size()));
        Bytes(Data.data(), Data.size());
    }
    // The terminating zero is part of the data and its size, so "0" is stored as two bytes.
    void NamedText(int32_t Type, const char* Name, const std::string& Text) {
        std::vector<uint8_t> data(Text.begin(), Text.end());
        data.push_back(0);
        Named(Type, Name, data);
    }
    // Moves the buffer out, so it is the last call on a writer.
    std::vector<uint8_t> Take() { return std::move(fBytes); }

private:
    std::vector<uint8_t> fBytes;
};

std::vector<uint8_t> Ints(std::initializer_list<int32_t> Values) {
    std::vector<uint8_t> out(Values.size() * 4);
    size_t at = 0;
    for (int32_t v : Values) WriteLE(out.data() + (at++) * 4, v);
    return out;
}

} // namespace

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

// The image is owned through a unique pointer, so it is duplicated into a new bitmap and the two
// objects can change independently.
TIEImagingObject::TIEImagingObject(const TIEImagingObject& Source)
    : attrib(Source.attrib), points(Source.points), text(Source.text) {
    if (Source.image) {
        image = std::make_unique<TIEBitmap>();
        image->Assign(Source.image.get());
    }
}

// Offset counts bytes into attrib, not fields, and must leave four bytes before its end.
int32_t TIEImagingObject::Get(size_t Offset) const { return ReadLE(attrib.data() + Offset); }
void TIEImagingObject::Set(size_t Offset, int32_t Value) { WriteLE(attrib.data() + Offset, Value); }

void TIEImagingObject::SetBounds(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    Set(4, Left);
    Set(8, Top);
    Set(12, Right);
    Set(16, Bottom);
}

TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Assign(const TIEImagingAnnot& Source) {
    // Without this test Clear would empty the source before it is copied.
    if (&Source == this) return;
    Clear();
    for (const auto& obj : Source.fObjects) fObjects.push_back(std::make_unique<TIEImagingObject>(*obj));
}

// Each object has its own allocation, so the reference survives later additions to the list and
// ends when the object is removed.
TIEImagingObject& TIEImagingAnnot::AddObject() {
    fObjects.push_back(std::make_unique<TIEImagingObject>());
    return *fObjects.back();
}

// Replaces the objects by those in the buffer. The loop walks the records and gathers named data
// in current, and FinishMark turns it into an object at each mark boundary. The old objects are
// gone even when the buffer is null or too short.
void TIEImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int64_t BufLen) {
    Clear();
    fUserChanged = false;
    if (Buffer == nullptr || BufLen < 8) return;
    const TReader r(static_cast<const uint8_t*>(Buffer), static_cast<size_t>(BufLen));
    // The second header word selects the width of the size fields: zero means 8 bytes, anything
    // else 4.
    const bool wideSizes = r.Int(4) == 0;
    TStorage defaults, current;
    std::array<uint8_t, TIEImagingObject::kAttribSize> attrib{};
    size_t pos = 8;
    while (r.Has(pos, 8)) {
        const int32_t type = r.Int(pos);
        // Steps over the type and the length word after it; that length is not used, since the
        // record headers have fixed sizes.
        pos += 8;
        bool fits = true;
        if (type == kDefaultNamed) {
            fits = ReadNamed(r, pos, wideSizes, defaults);
        } else if (type == kMarkNamed) {
            fits = ReadNamed(r, pos, wideSizes, current);
        } else if (type == kMark) {
            // The previous mark must be completed before its named data and attributes are reset
            // for the new one.
            FinishMark(attrib, current, fObjects);
            current.clear();
            attrib = {};
            fits = r.Has(pos, attrib.size());
            if (fits) {
                std::memcpy(attrib.data(), r.At(pos), attrib.size());
                pos += attrib.size();
            }
        }
        // A record that does not fit ends the walk, but the objects completed before it are kept.
        if (!fits) break;
    }
    // The last mark has no successor to trigger its completion.
    FinishMark(attrib, current, fObjects);
}

// Writes the header, two default named blocks, then for each object its mark record followed by
// its named blocks, the order LoadFromStandardBuffer relies on. An empty list gives an empty
// buffer without a header.
std::vector<uint8_t> TIEImagingAnnot::SaveToStandardBuffer() const {
    if (fObjects.empty()) return {};
    TWriter w;
    w.Int(0);
    // A nonzero second word announces 4-byte sizes, which is what TWriter writes.
    w.Int(1);
    w.NamedText(kDefaultNamed, "OiGroup", "0");
    w.NamedText(kDefaultNamed, "OiIndex", "1");
    for (size_t i = 0; i < fObjects.size(); ++i) {
        const TIEImagingObject& obj = *fObjects[i];
        w.Int(kMark);
        w.Int(static_cast<int32_t>(TIEImagingObject::kAttribSize));
        w.Bytes(obj.attrib.data(), obj.attrib.size());
        switch (obj.Type()) {
            case TIEImagingObject::kImage: {
                // The rotation record: the screen resolution of the view, then as originally placed.
                const int32_t dpiX = GlobalSettingsInstance()->SystemDPIX, dpiY = GlobalSettingsInstance()->SystemDPIY;
                w.Named(kMarkNamed, "OiAnoDat", Ints({1, 1000, dpiX, dpiY, dpiX, dpiY, 0, 0, 0, 0, 0, 0, 0, 0}));
                std::vector<uint8_t> dib;
                if (obj.image) dib = IECopyBitmapToDIBEx(obj.image.get(), 0, 0, 0, 0, 200, 200);
                // Without an image the block is written with no data, and FinishMark reads that
                // back as an object without one.
                w.Named(kMarkNamed, "OiDIB", dib);
                break;
            }
            case TIEImagingObject::kStraightLine:
            case TIEImagingObject::kFreehandLine: {
                const auto count = static_cast<int32_t>(obj.points.size());
                // Two equal counts precede the points; FinishMark reads the second. Two points
                // make 8 + 16 = 24 bytes.
                std::vector<uint8_t> data = Ints({count, count});
                for (const auto& p : obj.points) {
                    const auto xy = Ints({p.X, p.Y});
                    data.insert(data.end(), xy.begin(), xy.end());
                }
                w.Named(kMarkNamed, "OiAnoDat", data);
                break;
            }
            case TIEImagingObject::kTypedText:
            case TIEImagingObject::kTextFromFile:
            case TIEImagingObject::kTextStamp:
            case TIEImagingObject::kAttachANote: {
                // The scale lands at offset 8 and the length at offset 12, where FinishMark looks
                // for them. The length includes the terminating zero: "abc" is stored as 4.
                std::vector<uint8_t> data = Ints({0, 1000, kScale, static_cast<int32_t>(obj.text.size() + 1)});
                data.insert(data.end(), obj.text.begin(), obj.text.end());
                data.push_back(0);
                w.Named(kMarkNamed, "OiAnText", data);
                break;
            }
            default: break;
        }
        w.NamedText(kMarkNamed, "OiGroup", "0");
        // The index is the position in the list at the time of saving, so it changes when objects
        // before it are removed.
        w.NamedText(kMarkNamed, "OiIndex", std::to_string(i));
    }
    return w.Take();
}

// The length is tested first so that the comparison stays inside the buffer.
bool TIERovodErAnnot::BufferContainsRovodErAnnot(const void* Buffer, int64_t BufLen) {
    return Buffer != nullptr && BufLen >= static_cast<int64_t>(kSignatureSize) &&
           std::memcmp(Buffer, kSignature, kSignatureSize) == 0;
}

void TIERovodErAnnot::LoadFromBuffer(const void* Buffer, int64_t BufLen) {
    // A buffer without the signature therefore leaves the data empty rather than unchanged.
    Clear();
    if (!BufferContainsRovodErAnnot(Buffer, BufLen)) return;
    const auto* b = static_cast<const uint8_t*>(Buffer);
    // The signature is stripped here and put back by SaveToBuffer; fData holds only the vector
    // stream.
    fData.assign(b + kSignatureSize, b + BufLen);
}

std::vector<uint8_t> TIERovodErAnnot::SaveToBuffer() const {
    // No data gives no block at all, not a bare signature.
    if (fData.empty()) return {};
    std::vector<uint8_t> out(kSignature, kSignature + kSignatureSize);
    out.insert(out.end(), fData.begin(), fData.end());
    return out;
}

// An explicit Target wins. Otherwise the view is reached through the parent's owner, and the
// result is nullptr when a link is absent or the view is of another type; both copy methods then
// do nothing.
TIEVectorView* TIERovodErAnnot::VectorView(TIEVectorView* Target) const {
    if (Target != nullptr) return Target;
    IIEParamsOwner* owner = fParent != nullptr ? fParent->RovodErIO() : nullptr;
    return owner != nullptr ? dynamic_cast<TIEVectorView*>(owner->ParamsView()) : nullptr;
}

void TIERovodErAnnot::CopyToTRovodErVect(TIEVectorView* Target) const {
    TIEVectorView* view = VectorView(Target);
    if (view == nullptr) return;
    platform::TMemoryStream stream;
    if (!fData.empty()) stream.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
    // Writing leaves the position at the end, so the stream is rewound for the view to read from
    // the start.
    stream.SetPosition(0);
    view->LoadFromStreamIEV(stream, true);
}

void TIERovodErAnnot::CopyFromTRovodErVect(TIEVectorView* Target) {
    TIEVectorView* view = VectorView(Target);
    if (view == nullptr) return;
    // Cleared only once a view is known, so a call without one keeps the existing data.
    fData.clear();
    platform::TMemoryStream stream;
    view->SaveToStreamIEV(stream, -3);  // every object
    fData = stream.Data();
}

} // namespace imaging
