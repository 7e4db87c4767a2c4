#pragma once
// How TIEBitmap::Read and Write reach the input/output component. The component sits above the
// container, so the container names no header of it: the input/output start-up (IEIOInitialize)
// installs its load and save functions here, and the bitmap calls whatever is installed.
#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Each function loads into or saves Bitmap through a component bound to it, copying Params in
// (and, for loads, back out) when given; the result is the component's success (its abort flag
// clear). Stream and file errors propagate.
struct TIEBitmapFileAccess {
    bool (*ReadFile)(TIEBitmap& Bitmap, const std::string& FileName, TIOParamsVals* Params);
    bool (*ReadStream)(TIEBitmap& Bitmap, platform::TStream& Stream, TIOParamsVals* Params);
    bool (*ReadBuffer)(TIEBitmap& Bitmap, const void* Buffer, int32_t BufferSize, int32_t Format,
                       TIOParamsVals* Params);
    bool (*WriteFile)(TIEBitmap& Bitmap, const std::string& FileName, TIOParamsVals* Params);
    bool (*WriteStream)(TIEBitmap& Bitmap, platform::TStream& Stream, int32_t FileType, TIOParamsVals* Params);
};

// Installs Access (which must live for the rest of the process); nullptr removes it.
void IESetBitmapFileAccess(const TIEBitmapFileAccess* Access);
// What is installed, or nullptr before the library's start-up.
const TIEBitmapFileAccess* IEBitmapFileAccess();

} // namespace imaging
