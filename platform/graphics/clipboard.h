#pragma once
// Pictures on the desktop's clipboard (QClipboard): one picture that every program can paste (Qt
// offers it as PNG and the desktop's other image types) plus data of our own under private MIME
// names. Needs the application's QGuiApplication; without one every call fails or finds nothing.
// Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A picture as it crosses the clipboard: 8-bit red, green, blue, alpha per pixel (not
// premultiplied), rows top-down without padding. Dots per inch 0 leaves the resolution unset.
// Monochrome: the picture offered had one bit per pixel; its pixels are then pure black or white
// (each colour of its two taken to the nearer).
struct TClipboardImage {
    int32_t Width = 0, Height = 0;
    bool HasAlpha = false;
    bool Monochrome = false;
    int32_t DpiX = 0, DpiY = 0;
    std::vector<uint8_t> Rgba;
};

using TClipboardData = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Replaces the clipboard's content with Picture (when given) and each (MIME name, bytes) of Extra.
bool ClipboardSetContent(const TClipboardImage* Picture, const TClipboardData& Extra);
bool ClipboardHasFormat(const std::string& Mime);
// True when the clipboard holds a picture another program can give (an image MIME type).
bool ClipboardHasImage();
// The bytes under Mime; empty when absent.
std::vector<uint8_t> ClipboardData(const std::string& Mime);
// The clipboard's picture; false when there is none or it cannot be decoded.
bool ClipboardGetImage(TClipboardImage& Picture);

// Whether the clipboard can be reached (there is a QGuiApplication).
bool ClipboardAvailable();
// The MIME names of the clipboard's content, in the order it offers them.
std::vector<std::string> ClipboardFormats();
// A number for a MIME name, the same for as long as the process runs (any thread); numbers start
// at 0xC000, where the system's registered clipboard formats start. ClipboardFormatName gives the
// name back (empty for a number never handed out).
uint32_t ClipboardFormatId(const std::string& Mime);
std::string ClipboardFormatName(uint32_t Id);

} // namespace platform
