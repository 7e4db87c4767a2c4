#pragma once
// Base64 of streams (the standard alphabet with "=" padding), as the image I/O saves and loads
// images as text.
#include <cstdint>

namespace platform {
class TStream;
}

namespace imaging {

// Encodes Source from its position to its end; after every ceil(LineLength / 4) groups of four
// characters (one group when LineLength <= 0) and after the last group a CR LF follows. An empty
// source gives no output.
void IEEncodeBase64Stream(platform::TStream& Source, platform::TStream& Dest, int32_t LineLength);

// Decodes Source from its position to its end. Backspace, LF, CR and space are skipped; any other
// character outside the alphabet counts as 0, so the decoder accepts any byte and never raises on
// bad text. A last group cut short is completed with its last character.
void IEDecodeBase64Stream(platform::TStream& Source, platform::TStream& Dest);

} // namespace imaging
