#pragma once
// Annotations that travel with a picture: the marks of the Wang imaging block (TIFF tag 32932)
// and the library's own signed block of vector objects.
#include "imaging/io/ieannotvector.h"
#include "imaging/processing/ieview.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// One Wang mark: its 164 attribute bytes as stored in the file, the points of a line, the text of
// a text mark and the picture of an embedded image.
class TIEImagingObject {
public:
    static constexpr size_t kAttribSize = 164;
    // Mark types with content of their own.
    enum : int32_t {
        kImage = 1, kStraightLine = 3, kFreehandLine = 4, kHollowRect = 5, kFilledRect = 6,
        kTypedText = 7, kTextFromFile = 8, kTextStamp = 9, kAttachANote = 10
    };
    struct TPoint {
        int32_t X = 0, Y = 0;  // relative to the top-left of the bounds
        bool operator==(const TPoint&) const = default;
    };

    std::array<uint8_t, kAttribSize> attrib{};
    std::vector<TPoint> points;
    std::string text;
    std::unique_ptr<TIEBitmap> image;

    TIEImagingObject();
    ~TIEImagingObject();
    TIEImagingObject(const TIEImagingObject& Source);

    // Fields of the attributes (little-endian in the bytes).
    int32_t Type() const { return Get(0); }
    void SetType(int32_t Value) { Set(0, Value); }
    // Left, top, right, bottom.
    std::array<int32_t, 4> Bounds() const { return {Get(4), Get(8), Get(12), Get(16)}; }
    void SetBounds(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    uint32_t Color1() const { return static_cast<uint32_t>(Get(20)); }  // RGBQUAD: blue, green, red, 0
    void SetColor1(uint32_t Value) { Set(20, static_cast<int32_t>(Value)); }
    uint32_t Color2() const { return static_cast<uint32_t>(Get(24)); }
    void SetColor2(uint32_t Value) { Set(24, static_cast<int32_t>(Value)); }
    bool Highlighting() const { return Get(28) != 0; }
    void SetHighlighting(bool Value) { Set(28, Value ? 1 : 0); }
    int32_t LineSize() const { return Get(36); }
    void SetLineSize(int32_t Value) { Set(36, Value); }
    // The first field of the font record.
    int32_t FontHeight() const { return Get(48); }
    void SetFontHeight(int32_t Value) { Set(48, Value); }
    bool Visible() const { return Get(116) != 0; }
    void SetVisible(bool Value) { Set(116, Value ? 1 : 0); }

    int32_t Get(size_t Offset) const;
    void Set(size_t Offset, int32_t Value);
};

class TIEImagingAnnot {
public:
    // Parent: the parameter record holding the marks (not owned), or nullptr.
    explicit TIEImagingAnnot(TIOParamsVals* Parent = nullptr) : fParent(Parent) {}
    ~TIEImagingAnnot();
    TIEImagingAnnot(const TIEImagingAnnot&) = delete;
    TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

    void Clear() { fObjects.clear(); }
    // Copies every object (attributes, points, text and picture).
    void Assign(const TIEImagingAnnot& Source);
    int32_t ObjectsCount() const { return static_cast<int32_t>(fObjects.size()); }
    TIEImagingObject& GetObject(int32_t idx) { return *fObjects.at(static_cast<size_t>(idx)); }
    TIEImagingObject& AddObject();

    // Replaces the marks with those of a Wang block. The block comes from files: anything that does
    // not fit the buffer ends the reading (the marks complete so far are kept); unknown blocks are
    // skipped. Leaves UserChanged false.
    void LoadFromStandardBuffer(const void* Buffer, int64_t BufLen);
    // The Wang block of the marks; empty when there are none.
    std::vector<uint8_t> SaveToStandardBuffer() const;

    // The marks as vector objects, one per mark of a type with a drawing (image, lines, rectangles
    // and texts), and back: the objects replace the marks.
    std::vector<TIEVectorObject> CopyToVectorObjects() const;
    void CopyFromVectorObjects(const std::vector<TIEVectorObject>& Objects);
    // Draws the marks onto target through their vector objects (target becomes ie24RGB).
    void DrawToBitmap(TIEBitmap* target, bool Antialias) const;

    bool GetUserChanged() const { return fUserChanged; }
    void SetUserChanged(bool Value) { fUserChanged = Value; }
    TIOParamsVals* Parent() const { return fParent; }

private:
    TIOParamsVals* fParent;
    bool fUserChanged = false;
    std::vector<std::unique_ptr<TIEImagingObject>> fObjects;
};

// The library's own annotation block: the signature "ROVODERANNOT" and an opaque object stream.
class TIERovodErAnnot {
public:
    static constexpr char kSignature[] = "ROVODERANNOT";
    static constexpr size_t kSignatureSize = 12;

    // Parent: the parameter record holding the block (not owned), or nullptr.
    explicit TIERovodErAnnot(TIOParamsVals* Parent = nullptr) : fParent(Parent) {}
    TIERovodErAnnot(const TIERovodErAnnot&) = delete;
    TIERovodErAnnot& operator=(const TIERovodErAnnot&) = delete;
    TIOParamsVals* Parent() const { return fParent; }

    void Clear() { fData.clear(); }
    bool IsEmpty() const { return fData.empty(); }
    void Assign(const TIERovodErAnnot& Source) { fData = Source.fData; }
    const std::vector<uint8_t>& Data() const { return fData; }
    void SetData(std::vector<uint8_t> Value) { fData = std::move(Value); }

    static bool BufferContainsRovodErAnnot(const void* Buffer, int64_t BufLen);
    // Clears; keeps the bytes after the signature when the buffer starts with it.
    void LoadFromBuffer(const void* Buffer, int64_t BufLen);
    // Signature and data; empty when there is no data.
    std::vector<uint8_t> SaveToBuffer() const;
    // The data is the display component's own object stream, which this library does not read:
    // raises EIEException.
    void DrawToBitmap(TIEBitmap* target, bool Antialias) const;

    // The block is the object stream of a vector view: Copy-To adds its objects to the view's,
    // Copy-From replaces the block with all of the view's objects. A nullptr Target means the view
    // attached to the component that owns the parent record; without a view nothing happens.
    void CopyToTRovodErVect(TIEVectorView* Target = nullptr) const;
    void CopyFromTRovodErVect(TIEVectorView* Target = nullptr);

private:
    TIEVectorView* VectorView(TIEVectorView* Target) const;

    TIOParamsVals* fParent;
    std::vector<uint8_t> fData;
};

} // namespace imaging
