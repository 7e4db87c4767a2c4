#pragma once
// libpng's writer into memory, for files made directly with the chunks and layout a test needs.
#include <png.h>

#include <cstdint>
#include <vector>

struct TPngMaker {
    TPngMaker() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info = png_create_info_struct(png);
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep d, size_t n) {
                auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                v->insert(v->end(), d, d + n);
            },
            nullptr);
    }
    ~TPngMaker() { png_destroy_write_struct(&png, &info); }
    TPngMaker(const TPngMaker&) = delete;
    TPngMaker& operator=(const TPngMaker&) = delete;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> out;
};
