// Wang marks to vector objects and back, by the mark type and the object kind.
#include "imaging/io/ieannot.h"

#include "imaging/container/iebase.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iehelpers.h"
#include "platform/graphics/logfont.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace imaging {

namespace {

// Offsets in the mark attributes: the font record and what follows it.
constexpr size_t kFontRecord = 48, kFontWeight = 64, kFontItalic = 68, kFontUnderline = 69, kFontStrikeOut = 70, kFontFace = 76,
                 kFontFaceSize = 32, kReserved4 = 120;
// Turns a stored font height into points as height * 1000 / 7500. CopyFromVectorObjects multiplies
// by 7.5 for the way back, so the two must change together.
constexpr int32_t kScale = 7500;
constexpr int32_t kDefaultReserved4 = 0xFF83F;

// RGBQUAD (blue, green, red, 0) and the colour numbers (0x00BBGGRR) hold the same bytes reversed.
platform::TColor ToColor(uint32_t Quad) {
    // Swaps the outer bytes and drops the top one: 0x112233 becomes 0x332211.
    return ((Quad >> 16) & 0xFF) | (Quad & 0xFF00) | (Quad & 0xFF) << 16;
}
// The reverse of ToColor, with the same swap: 0x332211 becomes 0x112233. ColorToRGB comes first
// because the mark stores plain blue, green and red bytes.
uint32_t ToQuad(platform::TColor Color) {
    const uint32_t c = platform::ColorToRGB(Color);
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
}

// Coordinates come from files: sums and differences saturate instead of overflowing.
int32_t Offset(int32_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// A face name from a file may fill all 32 bytes without a terminating zero, so the search for the
// end stops at the field size.
std::string Face(const TIEImagingObject& Mark) {
    const char* face = reinterpret_cast<const char*>(Mark.attrib.data() + kFontFace);
    return std::string(face, strnlen(face, kFontFaceSize));
}

} // namespace

// Builds the objects in mark order, which is also the drawing order. Marks of other types are
// skipped, so an index into the result need not match the index passed to GetObject.
std::vector<TIEVectorObject> TIEImagingAnnot::CopyToVectorObjects() const {
    using K = TIEVectorObject::TKind;
    std::vector<TIEVectorObject> out;
    for (const auto& markPtr : fObjects) {
        const TIEImagingObject& m = *markPtr;
        TIEVectorObject o;
        const auto b = m.Bounds();
        o.Left = b[0], o.Top = b[1], o.Right = b[2], o.Bottom = b[3];
        // Shared by both line types. Mark points are relative to the stored left and top, while
        // object points are absolute: with left 100, a point at X 5 becomes 105. Highlighting
        // becomes an opacity of 127, which blends the line half and half with the picture.
        const auto linePen = [&] {
            o.PenColor = ToColor(m.Color1());
            o.PenWidth = m.LineSize();
            o.Transparency = m.Highlighting() ? 127 : 255;
            for (const auto& p : m.points) o.Points.push_back({Offset(p.X, b[0]), Offset(p.Y, b[1])});
        };
        switch (m.Type()) {
            case TIEImagingObject::kImage:
                o.Kind = K::iekBITMAP;
                // The mark stays the sole owner of its image, so the object gets a bitmap of its
                // own. A mark without a picture still yields an object, with a null Bitmap that
                // drawing skips.
                if (m.image) o.Bitmap = std::make_shared<TIEBitmap>(m.image.get());
                break;
            case TIEImagingObject::kStraightLine:
                o.Kind = K::iekLINE;
                linePen();
                // A straight line has two ends; further points from the file are dropped.
                if (o.Points.size() > 2) o.Points.resize(2);
                break;
            case TIEImagingObject::kFreehandLine:
                o.Kind = K::iekPOLYLINE;
                linePen();
                break;
            case TIEImagingObject::kHollowRect:
                o.Kind = K::iekBOX;
                o.PenColor = ToColor(m.Color1());
                o.PenWidth = m.LineSize();
                o.BoxHighlight = m.Highlighting();
                break;
            case TIEImagingObject::kFilledRect:
                o.Kind = K::iekBOX;
                // A filled rectangle keeps its colour in the same field as the outline colour of a
                // hollow one. Here it goes to the brush and the pen is switched off, since the
                // object's defaults are an outline and no filling.
                o.BrushColor = ToColor(m.Color1());
                o.BrushClear = false;
                o.PenClear = true;
                o.BoxHighlight = m.Highlighting();
                break;
            case TIEImagingObject::kTypedText:
            case TIEImagingObject::kTextFromFile:
            case TIEImagingObject::kTextStamp:
            case TIEImagingObject::kAttachANote:
                o.Kind = K::iekMEMO;
                o.MemoBorderStyle = 5;
                // Halves to even: -Round(x) = Round(-x), without overflowing at the limit.
                o.FontHeight = platform::RoundHalfEven32(-(m.FontHeight() * 1000.0L / kScale));
                o.FontName = Face(m);
                {
                    const platform::TLogFont font = platform::LogFontFromRecord(
                        std::span<const uint8_t, platform::LogFontRecordSize>(m.attrib.data() + kFontRecord,
                                                                              platform::LogFontRecordSize));
                    // Bold, italic, underline and strikeout come from the record at offset 48, the
                    // same bytes that CopyFromVectorObjects fills in.
                    const TFontStyles styles = IELogFontToStyles(&font);
                    o.Bold = styles.Contains(TFontStyle::fsBold);
                    o.Italic = styles.Contains(TFontStyle::fsItalic);
                    o.Underline = styles.Contains(TFontStyle::fsUnderline);
                    o.StrikeOut = styles.Contains(TFontStyle::fsStrikeOut);
                }
                o.FontLocked = true;
                o.Text = m.text;
                // A note uses Color1 for its paper and Color2 for its text; the other text types
                // have no paper and use Color1 for the text. PenColor must end up as the text
                // colour in both cases, because DrawText takes it from there.
                if (m.Type() == TIEImagingObject::kAttachANote) {
                    o.PenColor = ToColor(m.Color2());
                    o.BrushColor = ToColor(m.Color1());
                    o.BrushClear = false;
                } else {
                    o.PenColor = ToColor(m.Color1());
                }
                break;
            default: continue;  // kept with their attributes only
        }
        out.push_back(std::move(o));
    }
    return out;
}

// Every existing mark is removed first, including those of types that CopyToVectorObjects leaves
// out, so converting to objects and back does not preserve them.
void TIEImagingAnnot::CopyFromVectorObjects(const std::vector<TIEVectorObject>& Objects) {
    using K = TIEVectorObject::TKind;
    Clear();
    for (const TIEVectorObject& o : Objects) {
        auto mark = std::make_unique<TIEImagingObject>();
        TIEImagingObject& m = *mark;
        m.Set(kReserved4, kDefaultReserved4);
        m.SetVisible(true);
        // The sorted corner is both the stored top-left and the origin of the points below. With
        // Left 50 and Right 20 the origin is 20, and a point at X 30 is stored as 10.
        const int32_t l = std::min(o.Left, o.Right), t = std::min(o.Top, o.Bottom);
        m.SetBounds(l, t, std::max(o.Left, o.Right), std::max(o.Top, o.Bottom));
        switch (o.Kind) {
            case K::iekLINE:
            case K::iekPOLYLINE:
                m.SetType(o.Kind == K::iekLINE ? TIEImagingObject::kStraightLine : TIEImagingObject::kFreehandLine);
                // The origin is widened before it is negated, since the lowest 32-bit value has no
                // positive counterpart. Points outside the bounds simply get negative offsets.
                for (const auto& p : o.Points) m.points.push_back({Offset(p.X, -int64_t(l)), Offset(p.Y, -int64_t(t))});
                if (o.Kind == K::iekLINE && m.points.size() > 2) m.points.resize(2);
                m.SetColor1(ToQuad(o.PenColor));
                m.SetLineSize(o.PenWidth);
                // A mark has only a yes or no here, so opacity is split at 200: the 127 and 255
                // written by CopyToVectorObjects return to their own side, and a value such as 150
                // comes back as 127.
                m.SetHighlighting(o.Transparency < 200);
                break;
            case K::iekBOX:
                // The filling decides the type. A filled mark receives only the brush colour, so
                // the outline colour and width of an object that has both are not stored.
                if (o.BrushClear) {
                    m.SetType(TIEImagingObject::kHollowRect);
                    m.SetColor1(ToQuad(o.PenColor));
                    m.SetLineSize(o.PenWidth);
                } else {
                    m.SetType(TIEImagingObject::kFilledRect);
                    m.SetColor1(ToQuad(o.BrushColor));
                }
                m.SetHighlighting(o.BoxHighlight);
                break;
            case K::iekBITMAP:
                m.SetType(TIEImagingObject::kImage);
                if (o.Bitmap) m.image = std::make_unique<TIEBitmap>(o.Bitmap.get());
                break;
            case K::iekTEXT:
            case K::iekMEMO: {
                // The text type also follows from the filling alone, so marks that began as text
                // from a file or as a stamp come back as typed text.
                if (o.BrushClear) {
                    m.SetType(TIEImagingObject::kTypedText);
                    m.SetColor1(ToQuad(o.PenColor));
                } else {
                    m.SetType(TIEImagingObject::kAttachANote);
                    m.SetColor1(ToQuad(o.BrushColor));
                    m.SetColor2(ToQuad(o.PenColor));
                }
                // The reverse of the conversion to points: 12 becomes -90. Halves go to the even
                // number, so 3 points give -22.5 and then -22, which still reads back as 3.
                m.SetFontHeight(platform::RoundHalfEven32(-(o.FontHeight * 7.5L)));
                m.Set(kFontWeight, o.Bold ? 700 : 400);
                m.attrib[kFontItalic] = o.Italic, m.attrib[kFontUnderline] = o.Underline;
                m.attrib[kFontStrikeOut] = o.StrikeOut;
                // Copies at most 31 bytes, leaving the last one of the field for the terminating
                // zero; longer names are cut.
                std::memcpy(m.attrib.data() + kFontFace, o.FontName.data(),
                            std::min(o.FontName.size(), kFontFaceSize - 1));
                for (const char c : o.Text) {
                    if (c == '\n') m.text.push_back('\r');
                    m.text.push_back(c);
                }
                break;
            }
        }
        fObjects.push_back(std::move(mark));
    }
}

// Draws from temporary objects, so the marks themselves stay unchanged; a null target is ignored.
void TIEImagingAnnot::DrawToBitmap(TIEBitmap* target, bool Antialias) const {
    if (target == nullptr) return;
    IEDrawVectorObjects(CopyToVectorObjects(), *target, Antialias);
}

// Throws even for a null target or an empty block, unlike the drawing of the Wang marks, so code
// that draws both kinds must be ready for the exception.
void TIERovodErAnnot::DrawToBitmap(TIEBitmap*, bool) const {
    throw EIEException("Drawing the display component's annotation objects is not available in this build");
}

} // namespace imaging
