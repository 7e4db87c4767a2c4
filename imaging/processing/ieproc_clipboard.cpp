// Copy and paste of pictures and selections through the desktop's clipboard, and the clearing and
// cropping of the selection.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/ieclipboard.h"
#include "imaging/container/iefit.h"
#include "imaging/container/iemask.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/processing/iefill.h"
#include "imaging/processing/iepixmath.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "platform/graphics/clipboard.h"

namespace imaging {

namespace {

platform::TClipboardImage ToClipboardImage(TIEBitmap& b, int32_t dpiX, int32_t dpiY) {
    platform::TClipboardImage p;
    p.Width = b.GetWidth(), p.Height = b.GetHeight();
    p.HasAlpha = b.HasAlphaChannel() && !b.AlphaChannelOpt()->GetFull();
    p.DpiX = dpiX, p.DpiY = dpiY;
    p.Rgba.resize(size_t(p.Width) * size_t(p.Height) * 4);
    uint8_t* out = p.Rgba.data();
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x, out += 4) {
            const TRGB c = b.GetPixels(x, y);
            out[0] = c.r, out[1] = c.g, out[2] = c.b;
            out[3] = p.HasAlpha ? b.GetAlpha(x, y) : 255;
        }
    return p;
}

// A picture of one bit per pixel stays 1-bit (white where it is white); any other becomes 24-bit.
void FromClipboardImage(const platform::TClipboardImage& p, TIEBitmap& b) {
    b.Allocate(p.Width, p.Height, p.Monochrome ? TIEPixelFormat::ie1g : TIEPixelFormat::ie24RGB);
    b.RemoveAlphaChannel(false);
    const uint8_t* in = p.Rgba.data();
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x, in += 4) {
            if (p.Monochrome) b.SetPixels_ie1g(x, y, in[0] + in[1] + in[2] >= 384);
            else b.SetPixels_ie24RGB(x, y, IEMakeRGB(in[0], in[1], in[2]));
            if (p.HasAlpha) b.GetAlphaChannel()->SetPixels_ie8(x, y, in[3]);
        }
    if (p.HasAlpha) b.AlphaChannelOpt()->SyncFull();
}

std::vector<uint8_t> RawBytes(TIEBitmap& b) {
    std::vector<uint8_t> raw(size_t(b.CalcRAWSize()));
    b.SaveRAWToBufferOrStream(raw.data(), nullptr, false);
    return raw;
}

// A PNG file on the clipboard (the format named "PNG"), decoded by the PNG reader.
bool ClipboardPng(TIEBitmap& Picture) {
    const uint32_t format = IEGetClipboardFormatByName("PNG");
    if (format == 0) return false;
    const std::vector<uint8_t> png = platform::ClipboardData(platform::ClipboardFormatName(format));
    if (png.empty()) return false;
    const auto io = TRovodErIO::CreateFromBitmap(&Picture);
    io->LoadFromBuffer(png.data(), int64_t(png.size()), ieftPNG);
    return !io->GetAborting();
}

// The picture on the clipboard: the raw form when there is one (Internal), else a PNG file, else
// the picture another program gave in another form. False when there is none.
bool ClipboardPicture(TIEBitmap& Picture, bool& Internal) {
    Internal = false;
    if (platform::ClipboardHasFormat(TRovodErProc::kRawClipboardFormat)) {
        const std::vector<uint8_t> raw = platform::ClipboardData(TRovodErProc::kRawClipboardFormat);
        if (!raw.empty() && Picture.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr))
            return Internal = true;
    }
    if (ClipboardPng(Picture)) return true;
    platform::TClipboardImage image;
    if (!platform::ClipboardGetImage(image)) return false;
    FromClipboardImage(image, Picture);
    return true;
}

struct TSel {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEMask* mask = nullptr;
    bool selected = false;
    bool Masked() const { return mask != nullptr && !mask->IsEmpty(); }
};

TSel Selection(TRovodErProc& proc) {
    TSel s;
    const TIEPoint* poly = nullptr;
    int32_t count = 0;
    s.selected = proc.GetReSel(s.x1, s.y1, s.x2, s.y2, poly, count, s.mask);
    return s;
}

// Unselected pixels of the mask's box in the background colour, selected ones from Image.
void MaskedPart(TIEBitmap& Image, TIEMask& Mask, TRGB Background, TIEBitmap& Part) {
    Part.Allocate(Mask.X2() - Mask.X1() + 1, Mask.Y2() - Mask.Y1() + 1, Image.GetPixelFormat());
    if (Image.GetPixelFormat() == TIEPixelFormat::ie8p) Image.CopyPaletteTo(&Part);
    IEFillRectRGB(&Part, 0, 0, Part.GetWidth(), Part.GetHeight(), Background, nullptr, nullptr);
    Mask.CopyIEBitmap(&Part, &Image, true, false, false);
}

// Image's alpha channel (8 bits, created when missing) from the mask, whose pixel (X, Y) is image
// pixel (0, 0): an 8-bit mask gives its values, a 1-bit one 255 where set. (A 1-bit mask copied as
// it is would leave a 1-bit alpha channel, which the alpha users do not read.)
void MaskToAlpha(TIEMask& Mask, int32_t X, int32_t Y, TIEBitmap& Image) {
    TIEBitmap* alpha = Image.GetAlphaChannel();
    const bool eightBit = Mask.GetBitsPerPixel() == 8;
    for (int32_t y = 0; y < Image.GetHeight(); ++y)
        for (int32_t x = 0; x < Image.GetWidth(); ++x) {
            const int32_t v = Mask.GetPixel(x + X, y + Y);
            alpha->SetPixels_ie8(x, y, uint8_t(eightBit ? v : (v != 0 ? 255 : 0)));
        }
    alpha->SyncFull();
}

// The picture scaled to Width x Height by the nearest pixel, alpha channel too, then brought to
// Format (the image's) so that it can be copied into the image.
void ScaledPicture(TIEBitmap& Picture, int32_t Width, int32_t Height, TIEPixelFormat Format, TIEBitmap& Scaled) {
    Scaled.Allocate(Width, Height, Picture.GetPixelFormat());
    Picture.CopyPaletteTo(&Scaled);
    IEResampleNoFilter(&Picture, &Scaled, nullptr, nullptr);
    if (TIEBitmap* alpha = Picture.AlphaChannelOpt()) {
        TIEBitmap* scaledAlpha = Scaled.GetAlphaChannel();
        IEResampleNoFilter(alpha, scaledAlpha, nullptr, nullptr);
        scaledAlpha->SyncFull();
    }
    if (Scaled.GetPixelFormat() != Format) Scaled.SetPixelFormat(Format);
}

// Scaled, whose top-left pixel lands on the mask's corner, into Image through Mask. Selected
// pixels of the mask's box that Scaled does not cover (a picture fitted keeping its aspect)
// keep their values. WithAlpha: the alpha channel goes along.
void PasteThroughMask(TIEBitmap& Scaled, TIEMask& Mask, bool WithAlpha, TIEBitmap& Image) {
    const int32_t w = Mask.X2() - Mask.X1() + 1, h = Mask.Y2() - Mask.Y1() + 1;
    TIEBitmap box(w, h, Image.GetPixelFormat());
    Image.CopyPaletteTo(&box);
    Image.CopyRectTo(&box, Mask.X1(), Mask.Y1(), 0, 0, w, h);
    Scaled.CopyRectTo(&box, 0, 0, 0, 0, std::min(w, Scaled.GetWidth()), std::min(h, Scaled.GetHeight()));
    TIEBitmap* alpha = Scaled.AlphaChannelOpt();
    if (!WithAlpha || alpha == nullptr) {
        Mask.CopyIEBitmap(&Image, &box, false, true, false);
        return;
    }
    TIEBitmap* boxAlpha = box.GetAlphaChannel();
    if (TIEBitmap* imageAlpha = Image.AlphaChannelOpt()) imageAlpha->CopyRectTo(boxAlpha, Mask.X1(), Mask.Y1(), 0, 0, w, h);
    alpha->CopyRectTo(boxAlpha, 0, 0, 0, 0, std::min(w, Scaled.GetWidth()), std::min(h, Scaled.GetHeight()));
    boxAlpha->SyncFull();
    box.CopyWithMask2(&Image, &Mask);
}

} // namespace

bool TRovodErProc::CopyToClipboard(bool UseInternalFormat) {
    if (!CheckBitmapFormat({})) return false;
    TIEBitmap* image = GetAttachedIEBitmap();
    const platform::TClipboardImage picture = ToClipboardImage(*image, GetDpiX(), GetDpiY());
    platform::TClipboardData extra;
    if (UseInternalFormat) extra.emplace_back(kRawClipboardFormat, RawBytes(*image));
    return platform::ClipboardSetContent(&picture, extra);
}

void TRovodErProc::PasteFromClipboard() {
    if (!CheckBitmapFormat({})) return;
    TIEBitmap picture;
    bool internal = false;
    if (!ClipboardPicture(picture, internal)) return;
    if (GetAutoUndo()) SaveUndoCaptioned("PasteFromClipboard", TIEUndoSource::ieuImage);
    GetAttachedIEBitmap()->Assign(&picture);
    Update();
}

bool TRovodErProc::IsClipboardAvailable() {
    if (!CheckBitmapFormat({})) return false;
    return platform::ClipboardHasFormat(kRawClipboardFormat) || platform::ClipboardHasImage();
}

void TRovodErProc::PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha) {
    if (!CheckBitmapFormat({})) return;
    TIEBitmap picture;
    bool internal = false;
    if (!ClipboardPicture(picture, internal)) return;
    char caption[64];
    std::snprintf(caption, sizeof caption, "PointPasteFromClip %d, %d", x1, y1);
    if (GetAutoUndo()) SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
    TIEBitmap* image = GetAttachedIEBitmap();
    if (picture.GetPixelFormat() != image->GetPixelFormat()) picture.SetPixelFormat(image->GetPixelFormat());
    // Through a mask of the picture's box, joined with its alpha when asked.
    TIEMask mask;
    mask.AllocateBits(image->GetWidth(), image->GetHeight(), 8);
    mask.SetRectangle(x1, y1, x1 + picture.GetWidth() - 1, y1 + picture.GetHeight() - 1, 255);
    if (!mask.IsEmpty()) {
        if (MergeAlpha && picture.HasAlphaChannel()) {
            TIEBitmap* alpha = picture.AlphaChannelOpt();
            for (int32_t y = 0; y < picture.GetHeight(); ++y)
                for (int32_t x = 0; x < picture.GetWidth(); ++x)
                    if (x + x1 >= 0 && y + y1 >= 0 && x + x1 < image->GetWidth() && y + y1 < image->GetHeight())
                        mask.SetPixel(x + x1, y + y1, alpha->GetPixels_ie8(x, y));
        }
        // CopyWithMask2 takes the picture as the mask's box.
        const int32_t w = mask.X2() - mask.X1() + 1, h = mask.Y2() - mask.Y1() + 1;
        TIEBitmap box(w, h, picture.GetPixelFormat());
        if (picture.GetPixelFormat() == TIEPixelFormat::ie8p) picture.CopyPaletteTo(&box);
        picture.CopyRectTo(&box, mask.X1() - x1, mask.Y1() - y1, 0, 0, w, h);
        if (TIEBitmap* alpha = picture.AlphaChannelOpt()) {
            TIEBitmap* boxAlpha = box.GetAlphaChannel();
            alpha->CopyRectTo(boxAlpha, mask.X1() - x1, mask.Y1() - y1, 0, 0, w, h);
            boxAlpha->SyncFull();
        }
        box.CopyWithMask2(image, &mask);
    }
    Update();
}

// Both selection pastes: the picture scaled to Width x Height (no more than the selection's box)
// goes to the box's corner, the raw form through the mask (its alpha joining the mask with
// MergeAlpha), another program's picture over the box (Stretch) or through the mask.
void TRovodErProc::SelPaste(bool MergeAlpha, bool MaintainAspectRatio, bool Stretch) {
    if (!CheckBitmapFormat({})) return;
    const TSel s = Selection(*this);
    if (!s.selected) {
        PasteFromClipboard();
        return;
    }
    TIEBitmap picture;
    bool internal = false;
    if (!ClipboardPicture(picture, internal)) return;
    int32_t w = s.x2 - s.x1, h = s.y2 - s.y1;
    if (MaintainAspectRatio) {
        const TSize fitted = IEFitSize(picture.GetWidth(), picture.GetHeight(), w, h, true, false);
        w = fitted.cx, h = fitted.cy;
    }
    if (!Stretch && (picture.GetWidth() == 0 || picture.GetHeight() == 0 || w <= 0 || h <= 0)) return;
    if (GetAutoUndo()) SaveUndoCaptioned(Stretch ? "SelPasteFromClipStretch" : "SelPasteFromClip", TIEUndoSource::ieuImage);
    TIEBitmap* image = GetAttachedIEBitmap();
    TIEBitmap scaled;
    if (w > 0 && h > 0) ScaledPicture(picture, w, h, image->GetPixelFormat(), scaled);
    if (scaled.GetWidth() > 0 && scaled.GetHeight() > 0) {
        if (s.Masked() && (internal || !Stretch)) {
            TIEBitmap* alpha = scaled.AlphaChannelOpt();
            if (internal && MergeAlpha && alpha != nullptr) s.mask->CombineWithAlpha(alpha, s.mask->X1(), s.mask->Y1(), true);
            if (!s.mask->IsEmpty()) PasteThroughMask(scaled, *s.mask, internal, *image);
        } else {
            scaled.CopyRectTo(image, 0, 0, s.x1, s.y1, w, h);
        }
    }
    Update();
}

void TRovodErProc::SelPasteFromClipStretch(bool MergeAlpha) { SelPaste(MergeAlpha, false, true); }

void TRovodErProc::SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio) {
    SelPaste(MergeAlpha, MaintainAspectRatio, false);
}

bool TRovodErProc::SelCopyToClip(bool UseInternalFormat) {
    if (!CheckBitmapFormat({})) return false;
    const TSel s = Selection(*this);
    if (!s.selected) return CopyToClipboard(UseInternalFormat);
    TIEBitmap* image = GetAttachedIEBitmap();
    TIEBitmap part;
    platform::TClipboardData extra;
    if (s.Masked()) {
        MaskedPart(*image, *s.mask, IETColorToRGB(GetBackground()), part);
        if (UseInternalFormat) {
            TIEBitmap withAlpha;
            image->CopyWithMask1(&withAlpha, s.mask);
            extra.emplace_back(kRawClipboardFormat, RawBytes(withAlpha));
        }
    } else {
        part.Allocate(s.x2 - s.x1, s.y2 - s.y1, image->GetPixelFormat());
        if (image->GetPixelFormat() == TIEPixelFormat::ie8p) image->CopyPaletteTo(&part);
        image->CopyRectTo(&part, s.x1, s.y1, 0, 0, s.x2 - s.x1, s.y2 - s.y1);
        if (UseInternalFormat) extra.emplace_back(kRawClipboardFormat, RawBytes(part));
    }
    const platform::TClipboardImage picture = ToClipboardImage(part, GetDpiX(), GetDpiY());
    return platform::ClipboardSetContent(&picture, extra);
}

bool TRovodErProc::SelCutToClip(bool UseInternalFormat) {
    if (!CheckBitmapFormat({})) return false;
    const TSel s = Selection(*this);
    if (!s.selected) return false;
    if (GetAutoUndo()) SaveUndoCaptioned("SelCutToClip", TIEUndoSource::ieuImage);
    if (!SelCopyToClip(UseInternalFormat)) return false;
    TIEBitmap* image = GetAttachedIEBitmap();
    const TRGB background = IETColorToRGB(GetBackground());
    if (s.Masked()) {
        TIEBitmap part;
        part.Allocate(s.mask->X2() - s.mask->X1() + 1, s.mask->Y2() - s.mask->Y1() + 1, image->GetPixelFormat());
        IEFillRectRGB(&part, 0, 0, part.GetWidth(), part.GetHeight(), background, nullptr, nullptr);
        s.mask->CopyIEBitmap(image, &part, false, true, false);
    } else {
        IEFillRectRGB(image, s.x1, s.y1, s.x2, s.y2, background, nullptr, nullptr);
    }
    Update();
    return true;
}

void TRovodErProc::Clear() {
    if (!CheckBitmapFormat({})) return;
    if (GetAutoUndo()) SaveUndoCaptioned("Clear", TIEUndoSource::ieuImage);
    TIEBitmap* image = GetAttachedIEBitmap();
    IEFillRectRGB(image, 0, 0, image->GetWidth(), image->GetHeight(), IETColorToRGB(GetBackground()), nullptr, nullptr);
    Update();
    NotifyFinishWork();
}

void TRovodErProc::ClearSel() {
    if (!CheckBitmapFormat({})) return;
    if (GetAutoUndo()) SaveUndoCaptioned("ClearSel", TIEUndoSource::ieuImage);
    const TSel s = Selection(*this);
    if (s.Masked()) {
        TIEBitmap* image = GetAttachedIEBitmap();
        TIEBitmap part;
        part.Allocate(s.mask->X2() - s.mask->X1() + 1, s.mask->Y2() - s.mask->Y1() + 1, image->GetPixelFormat());
        IEFillRectRGB(&part, 0, 0, part.GetWidth(), part.GetHeight(), IETColorToRGB(GetBackground()), nullptr, nullptr);
        s.mask->CopyIEBitmap(image, &part, false, true, false);
        Update();
    }
    NotifyFinishWork();
}

void TRovodErProc::CropSel(bool TransparencyOnly) {
    if (!CheckBitmapFormat({})) return;
    if (GetAutoUndo()) SaveUndoCaptioned("CropSel", TIEUndoSource::ieuImage);
    const TSel s = Selection(*this);
    if (s.Masked()) {
        TIEBitmap* image = GetAttachedIEBitmap();
        if (TransparencyOnly) {
            MaskToAlpha(*s.mask, 0, 0, *image);
        } else {
            TIEBitmap part;
            MaskedPart(*image, *s.mask, IETColorToRGB(GetBackground()), part);
            MaskToAlpha(*s.mask, s.mask->X1(), s.mask->Y1(), part);
            if (part.AlphaChannelOpt()->GetFull()) part.RemoveAlphaChannel(false);
            image->Assign(&part);
        }
        Update();
    }
    NotifyFinishWork();
}

} // namespace imaging
