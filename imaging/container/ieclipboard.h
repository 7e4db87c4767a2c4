#pragma once
// The clipboard's formats as the library names them: the MIME types the desktop's clipboard
// offers, each with a number that stays the same while the process runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

struct TIEClipboardFormat {
    std::string Name;  // the MIME type ("image/png")
    uint32_t Id = 0;
};

// True when the clipboard can be reached; tries 10 times, 20 ms apart.
bool IEOpenClipboard();

// The formats now on the clipboard, in the order it offers them.
std::vector<TIEClipboardFormat> IEClipboardFormatNames();

// The number of the first format on the clipboard whose MIME type is Name, or, for a Name without
// "/", is "image/" followed by it (so "PNG" finds "image/png"); letter case ignored. 0 when none.
uint32_t IEGetClipboardFormatByName(std::string_view Name);

} // namespace imaging
