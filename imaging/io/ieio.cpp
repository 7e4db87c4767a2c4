#include "imaging/io/ieio.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iesettings.h"
#include "imaging/processing/ieresample.h"
#include "imaging/processing/ieresample_nokernel.h"
#include "platform/rtl/arith.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace imaging {

namespace {

// The target's size for the resolutions to agree, keeping the longer side's pixel count; the
// quotient is computed in floating point and truncated toward zero.
struct TAdjustedSize {
    int32_t Width, Height;
};
TAdjustedSize AdjustedSize(int32_t Width, int32_t Height, int32_t DpiX, int32_t DpiY) {
    if (Height < Width) return {Width, platform::Trunc32(static_cast<double>(Height) / DpiY * DpiX)};
    return {platform::Trunc32(static_cast<double>(Width) / DpiX * DpiY), Height};
}

// Bitmap resampled to Size: by picking pixels, or, filtered, into a 24-bit image with the library's
// default resampling filter (the filtered form first converts to ie24RGB). The alpha channel is
// always picked, never filtered.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* Bitmap, TAdjustedSize Size, bool Filtered) {
    std::unique_ptr<TIEBitmap> result;
    if (Filtered) {
        TIEBitmap converted;
        TIEBitmap* colours = Bitmap;
        if (Bitmap->GetPixelFormat() != TIEPixelFormat::ie24RGB) {
            converted.AssignImage(Bitmap);  // the pixels without the alpha channel
            converted.ConvertToPixelFormat(TIEPixelFormat::ie24RGB);
            colours = &converted;
        }
        result = std::make_unique<TIEBitmap>(Size.Width, Size.Height, TIEPixelFormat::ie24RGB);
        IEResampleTo(colours, result.get(), GlobalSettingsInstance()->DefaultResampleFilter, nullptr, nullptr);
    } else {
        result = std::make_unique<TIEBitmap>(Size.Width, Size.Height, Bitmap->GetPixelFormat());
        IEResampleNoFilter(Bitmap, result.get(), nullptr, nullptr);
    }
    if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) {
        IEResampleNoFilter(alpha, result->GetAlphaChannel(), nullptr, nullptr);
        result->GetAlphaChannel()->SetFull(alpha->GetFull());
    }
    return result;
}

} // namespace

TRovodErIO::TRovodErIO() {
    fIEBitmap = new TIEBitmap();
    fIEBitmapCreated = true;
    fParams = std::make_unique<TIOParamsVals>(this);
}

TRovodErIO::~TRovodErIO() {
    ResumeThreads();  // a suspended operation would otherwise never end
    WaitThreads(false);
    // Open documents are finished now: closing one writes the document information held in the
    // parameter record, which goes a few lines below.
    fDocuments.reset();
    DetachControls();
    fParams.reset();
    FreeOwnBitmap();
}

std::unique_ptr<TRovodErIO> TRovodErIO::CreateFromBitmap(TIEBitmap* Bitmap) {
    auto io = std::make_unique<TRovodErIO>();
    io->SetAttachedIEBitmap(Bitmap);
    return io;
}

std::unique_ptr<TRovodErIO> TRovodErIO::CreateFromBitmap(platform::TBitmap* Bitmap) {
    auto io = std::make_unique<TRovodErIO>();
    io->SetAttachedBitmap(Bitmap);
    return io;
}

// ---- The target ----------------------------------------------------------------------------------

void TRovodErIO::FreeOwnBitmap() {
    if (fIEBitmapCreated) delete fIEBitmap;
    fIEBitmap = nullptr;
    fIEBitmapCreated = false;
}

void TRovodErIO::UseIEBitmap(TIEBitmap* Value) {
    fBitmap = nullptr;
    // Given its own image back, the component keeps it, and keeps freeing it.
    if (Value == fIEBitmap) return;
    FreeOwnBitmap();
    fIEBitmap = Value;
    fIEBitmapCreated = false;
}

void TRovodErIO::UseOwnBitmap() {
    FreeOwnBitmap();
    fBitmap = nullptr;
    fIEBitmap = new TIEBitmap();
    fIEBitmapCreated = true;
}

void TRovodErIO::SetIEBitmap(TIEBitmap* Value) { UseIEBitmap(Value); }

// A nullptr is ignored while a control is attached, so that the component keeps following it.
void TRovodErIO::SetAttachedIEBitmap(TIEBitmap* Value) {
    if (Value == nullptr && (fRovodErView != nullptr || fTImage != nullptr)) return;
    DetachControls();
    UseIEBitmap(Value);
}

platform::TBitmap* TRovodErIO::GetBitmap() {
    if (fIEBitmap != nullptr && fIEBitmap->GetLocation() == TIELocation::ieTBitmap) return fIEBitmap->GetVclBitmap();
    return fBitmap;
}

void TRovodErIO::SetBitmap(platform::TBitmap* Value) {
    const bool wrapping = fBitmap != nullptr;
    fBitmap = Value;
    if (Value == nullptr && !wrapping) return;  // nothing was wrapped: the target stays
    // The wrapping image is always a new one of our own: a caller's TIEBitmap never becomes a view
    // of a system bitmap, and none keeps pointing into a system bitmap it no longer wraps.
    FreeOwnBitmap();
    fIEBitmap = new TIEBitmap();
    fIEBitmapCreated = true;
    if (Value != nullptr) fIEBitmap->EncapsulateTBitmap(Value, true);
}

void TRovodErIO::SetAttachedBitmap(platform::TBitmap* Value) {
    if (Value == nullptr && (fRovodErView != nullptr || fTImage != nullptr)) return;
    DetachControls();
    SetBitmap(Value);
}

void TRovodErIO::SetDefaultDitherMethod(TIEDitherMethod Value) {
    if (fIEBitmap != nullptr) fIEBitmap->SetDefaultDitherMethod(Value);
    fDefaultDitherMethod = Value;
}

// ---- Parameters ----------------------------------------------------------------------------------

void TRovodErIO::AssignParams(const TRovodErIO* Source) {
    if (Source != nullptr && Source != this) fParams->Assign(Source->Params());
}

void TRovodErIO::AssignParams(const TIOParamsVals* Source) {
    if (Source != nullptr && Source != fParams.get()) fParams->Assign(*Source);
}

bool TRovodErIO::GetNativePixelFormat() const { return fParams->IsNativePixelFormat; }

void TRovodErIO::SetNativePixelFormat(bool Value) { fParams->IsNativePixelFormat = Value; }

// ---- The call protocol -----------------------------------------------------------------------------


void TRovodErIO::DoProgress(void* Sender, int32_t per) {
    if (AsyncProgress(Sender, per)) return;
    if (OnProgress) OnProgress(Sender, per);
}

void TRovodErIO::DoFinishWork() {
    DoProgress(this, 100);
    if (AsyncFinishWork()) return;
    if (OnFinishWork) OnFinishWork(this);
}


TProgressRec TRovodErIO::ProgressRec() {
    TProgressRec rec;
    rec.fOnProgress = [this](void* Sender, int32_t per) { DoProgress(Sender, per); };
    rec.Sender = this;
    rec.Aborting = &fAborting;
    return rec;
}

TProgressRec TRovodErIO::SilentProgressRec() {
    TProgressRec rec;
    rec.Aborting = &fAborting;
    return rec;
}

TRovodErIO::TFinishWorkOnExit::TFinishWorkOnExit(TRovodErIO& IO) : fIO(IO), fUncaught(std::uncaught_exceptions()) {}

TRovodErIO::TFinishWorkOnExit::~TFinishWorkOnExit() noexcept(false) {
    if (std::uncaught_exceptions() == fUncaught) {
        fIO.DoFinishWork();
        return;
    }
    try {
        fIO.DoFinishWork();
    } catch (...) {
        // The exception already on its way is the one the caller gets.
    }
}

bool TRovodErIO::MakeConsistentBitmap(TIEPixelFormatSet AllowedFormats) {
    if (fIEBitmap == nullptr) return false;
    // The system bitmap may have changed size or format since it was wrapped.
    if (fBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    return fIEBitmap->CheckFormat(AllowedFormats, true);
}

void TRovodErIO::CheckDPI() {
    const TIERovodErGlobalSettings* settings = GlobalSettingsInstance();
    // The default stands in for a resolution the file did not state: it states none either.
    const bool stated = fParams->DpiStated() && fParams->DpiX() >= 2 && fParams->DpiY() >= 2;
    // Values of 1 on one axis are most often a pixel aspect (1:4, 2:1): the default takes the place
    // of the 1 and the other axis follows, so that the ratio a writer states again stays the file's.
    const int64_t x = fParams->DpiX(), y = fParams->DpiY(), factor = std::max(settings->DefaultDPIX, 2);
    if (x != y && std::min(x, y) == 1 && std::max(x, y) * factor <= INT32_MAX) {
        fParams->SetDpiX(int32_t(x * factor));
        fParams->SetDpiY(int32_t(y * factor));
        fParams->SetDpiUnstated();
        return;
    }
    if (fParams->DpiX() < 2) fParams->SetDpiX(settings->DefaultDPIX);
    if (fParams->DpiY() < 2) fParams->SetDpiY(settings->DefaultDPIY);
    if (!stated) fParams->SetDpiUnstated();
}

void TRovodErIO::AdjustDPI() {
    if (!MakeConsistentBitmap({})) return;
    TIOParamsVals& p = *fParams;
    const int32_t dpiX = p.DpiX(), dpiY = p.DpiY();
    if (dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return;
    if (fIEBitmap->GetWidth() <= 0 || fIEBitmap->GetHeight() <= 0 || p.Width <= 0 || p.Height <= 0) return;
    const TAdjustedSize size = AdjustedSize(p.Width, p.Height, dpiX, dpiY);
    std::unique_ptr<TIEBitmap> resized = Resampled(fIEBitmap, size, fFilteredAdjustDPI);
    // The Exif resolution stays what the file said.
    if (p.Height < p.Width) {
        p.StoreDpi(dpiX, dpiX);
        p.Height = size.Height;
    } else {
        p.StoreDpi(dpiY, dpiY);
        p.Width = size.Width;
    }
    fIEBitmap->Assign(resized.get());
}

std::unique_ptr<TIEBitmap> IEAdjustDPIBitmap(TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Filtered) {
    const int32_t dpiX = IOParams.DpiX(), dpiY = IOParams.DpiY();
    if (Bitmap == nullptr || Bitmap->IsEmpty() || dpiX == dpiY || dpiX <= 0 || dpiY <= 0) return nullptr;
    const TAdjustedSize size = AdjustedSize(Bitmap->GetWidth(), Bitmap->GetHeight(), dpiX, dpiY);
    std::unique_ptr<TIEBitmap> resized = Resampled(Bitmap, size, Filtered);
    if (Bitmap->GetHeight() < Bitmap->GetWidth())
        IOParams.SetDpiY(dpiX);
    else
        IOParams.SetDpiX(dpiY);
    return resized;
}

} // namespace imaging
