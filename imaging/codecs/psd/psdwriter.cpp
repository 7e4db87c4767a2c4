// The document writer: the layout the reader takes, assembled in memory (lengths are patched once
// their sections are complete) and written to the stream in one piece.
#include "imaging/codecs/psd/iepsd.h"

#include "imaging/codecs/jpeg/jpegcodec.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iebits.h"
#include "imaging/container/iepackedrow.h"
#include "imaging/container/iestreamroutines.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

class TOut {
public:
    std::vector<uint8_t> Data;
    void Put(uint64_t V, int Bytes) {
        for (int i = Bytes - 1; i >= 0; --i) Data.push_back(uint8_t(V >> (8 * i)));
    }
    void Raw(const void* P, size_t N) {
        const auto* b = static_cast<const uint8_t*>(P);
        Data.insert(Data.end(), b, b + N);
    }
    size_t Pos() const { return Data.size(); }
    void Patch(size_t At, uint64_t V, int Bytes) {
        for (int i = Bytes - 1; i >= 0; --i) Data[At + size_t(Bytes - 1 - i)] = uint8_t(V >> (8 * i));
    }
};

// Colour mode of a pixel format, or -1 when the format has none.
int ModeOf(TIEPixelFormat Pf) {
    switch (Pf) {
    case TIEPixelFormat::ie1g: return 0;
    case TIEPixelFormat::ie8p: return 2;
    case TIEPixelFormat::ie8g: case TIEPixelFormat::ie16g: return 1;
    case TIEPixelFormat::ie24RGB: case TIEPixelFormat::ie48RGB: case TIEPixelFormat::ie32RGB: return 3;
    case TIEPixelFormat::ieCMYK: return 4;
    case TIEPixelFormat::ieCIELab: return 9;
    default: return -1;
    }
}

// A colour sample of a partly transparent pixel laid over white, as a document's merged picture holds
// it (readers take the colours back out of the white); opaque and wholly transparent pixels keep theirs.
uint32_t OverWhite(uint32_t Sample, uint32_t Alpha, uint32_t White) {
    if (Alpha == 0 || Alpha >= 255) return Sample;
    return (Sample * Alpha + White * (255 - Alpha) + 127) / 255;
}

// One channel row: Role is the colour channel index, -1 the alpha channel. With Matte the colours of
// an RGB picture's partly transparent pixels are laid over white (grey ones are read as stored).
void ChannelRow(TIEBitmap& B, int32_t Y, int Role, int Depth, std::vector<uint8_t>& Row, bool Matte = false) {
    const int32_t w = B.GetWidth();
    Row.assign(size_t((int64_t(w) * Depth + 7) / 8), 0);
    const TIEPixelFormat pf = B.GetPixelFormat();
    if (Role < 0) {
        if (Depth == 1) return;
        const uint8_t* a = B.GetAlphaChannel()->GetScanLine(Y);
        for (int32_t x = 0; x < w; ++x) {
            if (Depth == 16) Row[2 * size_t(x)] = Row[2 * size_t(x) + 1] = a[x];  // x 257
            else Row[size_t(x)] = a[x];
        }
        return;
    }
    const uint8_t* src = B.GetScanLine(Y);
    const uint8_t* alpha = Matte && B.HasAlphaChannel() ? B.GetAlphaChannel()->GetScanLine(Y) : nullptr;
    auto over8 = [&](int32_t X, uint8_t V) { return alpha ? uint8_t(OverWhite(V, alpha[X], 255)) : V; };
    auto over16 = [&](int32_t X, uint16_t V) { return alpha ? uint16_t(OverWhite(V, alpha[X], 65535)) : V; };
    switch (pf) {
    case TIEPixelFormat::ie1g:
        for (size_t i = 0; i < Row.size(); ++i) Row[i] = uint8_t(~src[i]);
        IEClearPackedRowTail(Row.data(), w, 1);
        break;
    case TIEPixelFormat::ie8g: case TIEPixelFormat::ie8p:
        std::memcpy(Row.data(), src, size_t(w));
        break;
    case TIEPixelFormat::ie16g:
        for (int32_t x = 0; x < w; ++x) IEPutWord(Row.data() + 2 * x, reinterpret_cast<const uint16_t*>(src)[x], false);
        break;
    case TIEPixelFormat::ie24RGB:
        for (int32_t x = 0; x < w; ++x) Row[size_t(x)] = over8(x, src[3 * x + 2 - Role]);
        break;
    case TIEPixelFormat::ie48RGB:
        for (int32_t x = 0; x < w; ++x)
            IEPutWord(Row.data() + 2 * x, over16(x, reinterpret_cast<const uint16_t*>(src)[3 * x + Role]), false);
        break;
    case TIEPixelFormat::ieCMYK:
        for (int32_t x = 0; x < w; ++x) Row[size_t(x)] = src[4 * x + Role];
        break;
    case TIEPixelFormat::ieCIELab:
        for (int32_t x = 0; x < w; ++x) Row[size_t(x)] = uint8_t(Role == 0 ? src[3 * x] : src[3 * x + Role] + 128);
        break;
    default:
        break;
    }
}

// Writes one channel packed: an own compression field and row table for layers, else only rows
// whose counts go into the shared table at TableAt.
void PutChannel(TOut& O, TIEBitmap& B, int Role, int Depth, bool Large, bool OwnHeader, size_t TableAt,
                bool Matte = false) {
    const int entry = Large ? 4 : 2;
    if (OwnHeader) {
        O.Put(1, 2);
        TableAt = O.Pos();
        O.Data.resize(O.Data.size() + size_t(B.GetHeight()) * size_t(entry));
    }
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        ChannelRow(B, y, Role, Depth, row, Matte);
        const std::vector<uint8_t> packed = IEPackBitsRow(row.data(), row.size());
        O.Patch(TableAt + size_t(y) * size_t(entry), packed.size(), entry);
        O.Raw(packed.data(), packed.size());
    }
}

// The palette index every fully transparent pixel has, or -1 when there is none (or no single one).
int TransparentIndex(TIEBitmap& B) {
    TIEBitmap* a = B.AlphaChannelOpt();
    if (a == nullptr) return -1;
    int index = -1;
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* p = B.GetScanLine(y);
        const uint8_t* q = a->GetScanLine(y);
        for (int32_t x = 0; x < B.GetWidth(); ++x)
            if (q[x] == 0) {
                if (index >= 0 && index != p[x]) return -1;
                index = p[x];
            }
    }
    return index;
}

// The thumbnail resource: its 28-byte header, then the picture as a JPEG with default settings; empty
// when it cannot be encoded.
std::vector<uint8_t> ThumbnailResource(TIEBitmap& Thumbnail) {
    TIEBitmap rgb;
    rgb.Assign(&Thumbnail);
    if (rgb.GetPixelFormat() != TIEPixelFormat::ie24RGB) rgb.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
    platform::TMemoryStream jpeg;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    WriteJpegStream(jpeg, rgb, params, progress);
    if (aborting || jpeg.GetSize() == 0) return {};
    const uint64_t w = uint64_t(rgb.GetWidth()), h = uint64_t(rgb.GetHeight());
    TOut header;
    header.Put(1, 4), header.Put(w, 4), header.Put(h, 4), header.Put(w * 3, 4), header.Put(w * h * 3, 4);
    header.Put(uint64_t(jpeg.GetSize()), 4), header.Put(24, 2), header.Put(1, 2);
    std::vector<uint8_t> resource = header.Data;
    resource.insert(resource.end(), jpeg.Data().begin(), jpeg.Data().end());
    return resource;
}

void PutResource(TOut& O, int Id, const void* Data, size_t Size) {
    if ((O.Pos() & 1) != 0) O.Put(0, 1);
    O.Raw("8BIM", 4);
    O.Put(uint64_t(Id), 2);
    O.Put(0, 2);
    O.Put(Size, 4);
    O.Raw(Data, Size);
}

// Whether every pixel of a 24-bit picture has equal red, green and blue.
bool AllGrey(TIEBitmap& B) {
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* p = B.GetScanLine(y);
        for (int32_t x = 0; x < B.GetWidth(); ++x, p += 3)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

// The merged picture's transparency is its first channel after the colour ones, written when some
// pixel is less than opaque. Bitmap documents have no such channel, and a palette's transparency is
// its transparent index (resource 1047).
bool WritesAlpha(TIEBitmap& B) {
    const TIEPixelFormat pf = B.GetPixelFormat();
    TIEBitmap* a = B.AlphaChannelOpt();
    if (a == nullptr || pf == TIEPixelFormat::ie1g || pf == TIEPixelFormat::ie8p || a->GetWidth() != B.GetWidth() ||
        a->GetHeight() != B.GetHeight())
        return false;
    for (int32_t y = 0; y < a->GetHeight(); ++y) {
        const uint8_t* row = a->GetScanLine(y);
        if (std::any_of(row, row + a->GetWidth(), [](uint8_t v) { return v != 255; })) return true;
    }
    return false;
}

// Whether some pixel is neither opaque nor wholly transparent.
bool PartlyTransparent(TIEBitmap& B) {
    TIEBitmap* a = B.AlphaChannelOpt();
    if (a == nullptr || a->GetWidth() != B.GetWidth() || a->GetHeight() != B.GetHeight()) return false;
    for (int32_t y = 0; y < a->GetHeight(); ++y) {
        const uint8_t* row = a->GetScanLine(y);
        if (std::any_of(row, row + a->GetWidth(), [](uint8_t v) { return v != 0 && v != 255; })) return true;
    }
    return false;
}

std::unique_ptr<TIEBitmap> Converted(TIEBitmap& Source, TIEPixelFormat Pf) {
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(&Source);
    if (b->GetPixelFormat() != Pf) b->ConvertToPixelFormat(Pf);
    return b;
}

} // namespace

std::vector<uint8_t> IEPackBitsRow(const uint8_t* Row, size_t Length) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> literal;
    auto flush = [&] {
        if (literal.empty()) return;
        out.push_back(uint8_t(literal.size() - 1));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    for (size_t i = 0; i < Length;) {
        size_t run = 1;
        while (i + run < Length && run < 128 && Row[i + run] == Row[i]) ++run;
        if (run >= 4) {
            flush();
            out.push_back(uint8_t(257 - run));
            out.push_back(Row[i]);
            i += run;
        } else {
            literal.push_back(Row[i++]);
            if (literal.size() == 128) flush();
        }
    }
    flush();
    return out;
}

void WritePSDStream(platform::TStream& Stream, TIOParamsVals& IOParams, TProgressRec& Progress, TIEBitmap& Bitmap,
                    const TIEPSDLayers* Layers) {
    if (ModeOf(Bitmap.GetPixelFormat()) < 0) return Progress.SetAborting();
    // Four-channel RGB goes out as three colour channels.
    std::unique_ptr<TIEBitmap> converted;
    TIEBitmap* merged = &Bitmap;
    if (Bitmap.GetPixelFormat() == TIEPixelFormat::ie32RGB)
        merged = (converted = Converted(Bitmap, TIEPixelFormat::ie24RGB)).get();
    // Grey pixels make a grey document when grey is asked for (one or two samples, as the reader
    // reports grey), and when some are partly transparent: an RGB document holds those laid over
    // white, in the fewer levels the fainter they are, and would not give them back as they went.
    if (merged->GetPixelFormat() == TIEPixelFormat::ie24RGB &&
        (IOParams.SamplesPerPixel <= 2 || PartlyTransparent(*merged)) && AllGrey(*merged))
        merged = (converted = Converted(*merged, TIEPixelFormat::ie8g)).get();
    const TIEPixelFormat pf = merged->GetPixelFormat();
    const int mode = ModeOf(pf);
    const int channels = IEChannelsPerPixel[size_t(pf)];
    const bool alpha = WritesAlpha(*merged);
    const int depth = IEBitsPerPixel[size_t(pf)] / channels;
    const bool large = IOParams.PSD_LargeDocumentFormat;
    const int lenBytes = large ? 8 : 4;

    // Layer bitmaps in the document's format, each with an alpha channel.
    struct TPrepared {
        const TIELayer* Layer;
        std::unique_ptr<TIEBitmap> Bitmap;
        const TIELayer* Mask;
    };
    std::vector<TPrepared> layers;
    if (Layers != nullptr)
        for (size_t i = 0; i < Layers->size(); ++i) {
            const TIELayer& l = *(*Layers)[i];
            if (l.IsMask || !l.Bitmap || l.Bitmap->GetWidth() == 0) continue;
            TPrepared p{&l, Converted(*l.Bitmap, pf), nullptr};
            p.Bitmap->GetAlphaChannel();
            if (i + 1 < Layers->size() && (*Layers)[i + 1]->IsMask && (*Layers)[i + 1]->Bitmap)
                p.Mask = (*Layers)[i + 1].get();
            layers.push_back(std::move(p));
        }
    // Readers take the merged picture's first extra channel for its transparency only in a document
    // with layers (a negative layer count tells so); without layers it would be a saved selection. A
    // transparent picture given alone is therefore its own single layer too.
    TIELayer own;
    if (alpha && layers.empty()) {
        own.Name = "Layer 1";
        layers.push_back(TPrepared{&own, Converted(*merged, pf), nullptr});
    }

    TOut o;
    o.Raw("8BPS", 4);
    o.Put(large ? 2 : 1, 2);
    o.Put(0, 6);
    o.Put(uint64_t(channels + (alpha ? 1 : 0)), 2);
    o.Put(uint64_t(merged->GetHeight()), 4);
    o.Put(uint64_t(merged->GetWidth()), 4);
    o.Put(uint64_t(depth), 2);
    o.Put(uint64_t(mode), 2);

    if (pf == TIEPixelFormat::ie8p) {
        o.Put(768, 4);
        uint8_t planes[768] = {};
        for (int i = 0; i < std::min(256, merged->GetPaletteLength()); ++i) {
            const TRGB c = merged->GetPalette(i);
            planes[i] = c.r, planes[256 + i] = c.g, planes[512 + i] = c.b;
        }
        o.Raw(planes, 768);
    } else {
        o.Put(0, 4);
    }

    const size_t resourcesAt = o.Pos();
    o.Put(0, 4);
    // The resource has no unit for "not stated": a picture that states no resolution goes without it.
    if (IOParams.DpiStated()) {
        TOut res;
        res.Put(uint64_t(IOParams.DpiX()) * 65536, 4), res.Put(1, 2), res.Put(1, 2);
        res.Put(uint64_t(IOParams.DpiY()) * 65536, 4), res.Put(1, 2), res.Put(1, 2);
        PutResource(o, 1005, res.Data.data(), res.Data.size());
    }
    if (pf == TIEPixelFormat::ie8p) {
        const int index = TransparentIndex(*merged);
        if (index >= 0) {
            const uint8_t v[2] = {uint8_t(index >> 8), uint8_t(index)};
            PutResource(o, 1047, v, 2);
        }
    }
    if (IOParams.IPTC_Info.Count() > 0) {
        const std::vector<uint8_t> iptc = IOParams.IPTC_Info.SaveToStandardBuffer(false);
        if (!iptc.empty()) PutResource(o, 1028, iptc.data(), iptc.size());
    }
    // A profile already applied to the pixels no longer describes them.
    if (IOParams.HasInputICCProfile() && IOParams.InputICCProfile()->RawLength() > 0 &&
        !IOParams.InputICCProfile()->IsApplied())
        PutResource(o, 1039, IOParams.InputICCProfile()->Raw(), size_t(IOParams.InputICCProfile()->RawLength()));
    if (IOParams.EXIF_Bitmap && !IOParams.EXIF_Bitmap->IsEmpty()) {
        const std::vector<uint8_t> thumbnail = ThumbnailResource(*IOParams.EXIF_Bitmap);
        if (!thumbnail.empty()) PutResource(o, 1036, thumbnail.data(), thumbnail.size());
    }
    if (!IOParams.XMP_Info().empty()) PutResource(o, 1060, IOParams.XMP_Info().data(), IOParams.XMP_Info().size());
    if ((o.Pos() & 1) != 0) o.Put(0, 1);
    o.Patch(resourcesAt, o.Pos() - resourcesAt - 4, 4);

    const size_t sectionAt = o.Pos();
    o.Put(0, lenBytes);
    if (!layers.empty()) {
        const size_t infoAt = o.Pos();
        o.Put(0, lenBytes);
        o.Put(alpha ? uint16_t(-int(layers.size())) : layers.size(), 2);
        std::vector<std::vector<std::pair<int, size_t>>> slots(layers.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            const TPrepared& p = layers[i];
            const TIELayer& l = *p.Layer;
            o.Put(uint32_t(l.PosY), 4), o.Put(uint32_t(l.PosX), 4);
            o.Put(uint32_t(l.PosY + p.Bitmap->GetHeight()), 4), o.Put(uint32_t(l.PosX + p.Bitmap->GetWidth()), 4);
            std::vector<int> ids{-1};
            for (int c = 0; c < channels; ++c) ids.push_back(c);
            if (p.Mask != nullptr) ids.push_back(-2);
            o.Put(ids.size(), 2);
            for (int id : ids) {
                o.Put(uint16_t(int16_t(id)), 2);
                slots[i].push_back({id, o.Pos()});
                o.Put(0, lenBytes);
            }
            o.Raw("8BIMnorm", 8);
            o.Put(uint64_t(std::clamp(std::trunc(l.Opacity * 255), 0.0, 255.0)), 1);
            o.Put(0, 1);
            o.Put(l.Visible ? 0 : 2, 1);
            o.Put(0, 1);
            const size_t extraAt = o.Pos();
            o.Put(0, 4);
            if (p.Mask != nullptr) {
                const TIELayer& m = *p.Mask;
                o.Put(20, 4);
                o.Put(uint32_t(m.PosY), 4), o.Put(uint32_t(m.PosX), 4);
                o.Put(uint32_t(m.PosY + m.Bitmap->GetHeight()), 4), o.Put(uint32_t(m.PosX + m.Bitmap->GetWidth()), 4);
                o.Put(0, 4);
            } else {
                o.Put(0, 4);
            }
            o.Put(0, 4);
            // The length byte holds at most 255 characters.
            const std::string name = l.Name.substr(0, 255);
            o.Put(name.size(), 1);
            o.Raw(name.data(), name.size());
            while ((o.Pos() - extraAt - 4) % 4 != 0) o.Put(1, 1);
            o.Patch(extraAt, o.Pos() - extraAt - 4, 4);
        }
        for (size_t i = 0; i < layers.size(); ++i) {
            TPrepared& p = layers[i];
            for (auto [id, slot] : slots[i]) {
                const size_t start = o.Pos();
                if (id == -2) {
                    std::unique_ptr<TIEBitmap> grey = Converted(*p.Mask->Bitmap, TIEPixelFormat::ie8g);
                    PutChannel(o, *grey, 0, 8, large, true, 0);
                } else {
                    PutChannel(o, *p.Bitmap, id, depth, large, true, 0);
                }
                o.Patch(slot, o.Pos() - start, lenBytes);
            }
            Progress.Report(int(i * 100 / layers.size()));
        }
        if (((o.Pos() - infoAt - lenBytes) & 1) != 0) o.Put(0, 1);
        o.Patch(infoAt, o.Pos() - infoAt - size_t(lenBytes), lenBytes);
        o.Put(0, 4);  // global layer mask information
        o.Patch(sectionAt, o.Pos() - sectionAt - size_t(lenBytes), lenBytes);
    }

    o.Put(1, 2);
    const int entry = large ? 4 : 2;
    const size_t tableAt = o.Pos();
    const int32_t h = merged->GetHeight();
    const int stored = channels + (alpha ? 1 : 0);
    o.Data.resize(o.Data.size() + size_t(stored) * size_t(h) * size_t(entry));
    for (int c = 0; c < stored; ++c) {
        const size_t rowsAt = tableAt + size_t(c) * size_t(h) * size_t(entry);
        PutChannel(o, *merged, c < channels ? c : -1, depth, large, false, rowsAt, alpha);
        if (!layers.empty()) Progress.Report(c * 100 / stored);
    }

    bool failed = false;
    IEWriteChecked(Stream, failed, o.Data.data(), int64_t(o.Data.size()));
    if (failed) Progress.SetAborting();
}

} // namespace imaging
