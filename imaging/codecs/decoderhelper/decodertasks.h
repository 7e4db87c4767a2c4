#pragma once
// The helpers' tasks (helperprotocol.h). Each runs once in a process that ends right after: nothing
// the libraries allocate is released. Data is a private, writable copy of the file's bytes.
#include "imaging/codecs/decoderhelper/helperprotocol.h"

#include <cstddef>
#include <cstdint>

namespace imaging::decoderhelper {

// Runs the task of Request when it is one of this helper's (each helper program links one of the
// task files, which defines it): the helper's exit code, 0 when the task succeeded and its reply
// was written, 1 when the library failed, 2 for a request it does not serve. Output is the
// request's output, nullptr when it has none.
int RunTask(const TRequest& Request, uint8_t* Data, size_t Size, uint8_t* Output);

bool HDPhotoHeader(uint8_t* Data, size_t Size, THDPhotoHeader& Reply);
bool HDPhotoPixels(uint8_t* Data, size_t Size, const TRequest& Request, uint8_t* Output);
bool WMFSize(uint8_t* Data, size_t Size, int32_t Dpi, TWMFSize& Reply);
// Draws over Canvas, Width x Height of 0x00RRGGBB: what the drawing leaves keeps its value.
bool WMFDraw(uint8_t* Data, size_t Size, int32_t Width, int32_t Height, uint32_t* Canvas);

} // namespace imaging::decoderhelper
