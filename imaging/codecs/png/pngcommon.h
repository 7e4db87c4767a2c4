#pragma once
// What the PNG reader and writer share: the libpng callbacks that turn errors into a longjmp back to
// the codec, and the owner that releases a libpng structure pair whatever happened.
#include <png.h>

namespace imaging {

// libpng's error callback: jumps back to the setjmp of the running phase; nothing is printed.
[[noreturn]] inline void PngErrorLongjmp(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void PngWarningIgnore(png_structp, png_const_charp) {}

// Releases the structure pair that Png and Info point to when it goes out of scope. It lives in the
// frame that calls the phases, never in a frame a longjmp skips.
class TPngStructs {
public:
    enum class Kind { Read, Write };
    TPngStructs(png_structp& Png, png_infop& Info, Kind k) : fPng(Png), fInfo(Info), fKind(k) {}
    ~TPngStructs() {
        if (fPng == nullptr) return;
        if (fKind == Kind::Read)
            png_destroy_read_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr, nullptr);
        else
            png_destroy_write_struct(&fPng, fInfo != nullptr ? &fInfo : nullptr);
    }
    TPngStructs(const TPngStructs&) = delete;
    TPngStructs& operator=(const TPngStructs&) = delete;

private:
    png_structp& fPng;
    png_infop& fInfo;
    Kind fKind;
};

} // namespace imaging
