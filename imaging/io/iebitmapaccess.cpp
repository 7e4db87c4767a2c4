// TIEBitmap::Read and Write: one component bound to the bitmap per call. Loads find the format by
// the content (then the name); file saves by the name.
#include "imaging/io/iebitmapaccess.h"

#include "imaging/container/iebitmap.h"
#include "imaging/container/iebitmapfiles.h"
#include "imaging/io/ieio.h"
#include "imaging/io/params/ioparams.h"

#include <memory>

namespace imaging {

namespace {

using F = TIEPixelFormat;

// The component on Bitmap with the caller's parameters, when given.
std::unique_ptr<TRovodErIO> Component(TIEBitmap& Bitmap, const TIOParamsVals* Params) {
    std::unique_ptr<TRovodErIO> io = TRovodErIO::CreateFromBitmap(&Bitmap);
    if (Params != nullptr) io->Params().Assign(*Params);
    return io;
}

bool Loaded(TRovodErIO& IO, TIOParamsVals* Params) {
    if (Params != nullptr) Params->Assign(IO.Params());
    return !IO.GetAborting();
}

bool ReadFile(TIEBitmap& Bitmap, const std::string& FileName, TIOParamsVals* Params) {
    std::unique_ptr<TRovodErIO> io = Component(Bitmap, Params);
    const bool found = io->LoadFromFileAuto(FileName);
    return Loaded(*io, Params) && found;
}

bool ReadStream(TIEBitmap& Bitmap, platform::TStream& Stream, TIOParamsVals* Params) {
    std::unique_ptr<TRovodErIO> io = Component(Bitmap, Params);
    const bool found = io->LoadFromStream(Stream);
    return Loaded(*io, Params) && found;
}

bool ReadBuffer(TIEBitmap& Bitmap, const void* Buffer, int32_t BufferSize, int32_t Format, TIOParamsVals* Params) {
    std::unique_ptr<TRovodErIO> io = Component(Bitmap, Params);
    io->LoadFromBuffer(Buffer, BufferSize, Format);
    return Loaded(*io, Params);
}

// Without the caller's parameters the sample layout follows the pixel format, so that a grey
// picture is written as grey (the defaults describe 24-bit colour).
void SampleLayoutOf(TIEBitmap& Bitmap, TIOParamsVals& Params) {
    switch (Bitmap.GetPixelFormat()) {
        case F::ie1g: Params.BitsPerSample = 1, Params.SamplesPerPixel = 1; break;
        case F::ie8p: Params.BitsPerSample = 8, Params.SamplesPerPixel = 1; break;
        case F::ie8g:
            Params.BitsPerSample = 8, Params.SamplesPerPixel = 1;
            Params.JPEG_ColorSpace = TIOJPEGColorspace::ioJPEG_GRAYLEV;
            break;
        case F::ie16g: Params.BitsPerSample = 16, Params.SamplesPerPixel = 1; break;
        case F::ie24RGB: Params.BitsPerSample = 8, Params.SamplesPerPixel = 3; break;
        default: break;
    }
}

bool WriteFile(TIEBitmap& Bitmap, const std::string& FileName, TIOParamsVals* Params) {
    if (FileName.empty()) return false;  // the component writes nothing and reports nothing
    std::unique_ptr<TRovodErIO> io = Component(Bitmap, Params);
    if (Params == nullptr) SampleLayoutOf(Bitmap, io->Params());
    io->SaveToFile(FileName, -1);
    return !io->GetAborting();
}

bool WriteStream(TIEBitmap& Bitmap, platform::TStream& Stream, int32_t FileType, TIOParamsVals* Params) {
    std::unique_ptr<TRovodErIO> io = Component(Bitmap, Params);
    io->SaveToStream(Stream, FileType);
    return !io->GetAborting();
}

constexpr TIEBitmapFileAccess kAccess{ReadFile, ReadStream, ReadBuffer, WriteFile, WriteStream};

} // namespace

void IEInstallBitmapFileAccess() { IESetBitmapFileAccess(&kAccess); }

} // namespace imaging
