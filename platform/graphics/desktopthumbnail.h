#pragma once
// The desktop's shared thumbnail cache (the freedesktop.org thumbnail scheme the file managers
// use): $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails, with folders normal (128 pixels),
// large (256), x-large (512) and xx-large (1024) of PNG files named after the MD5 of the file's URI.
// A cached picture counts only when its "Thumb::URI" names the file and its "Thumb::MTime" equals
// the file's modification time.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Width * 4 bytes per row (blue, green, red, alpha), rows top-down.
struct TDesktopThumbnail {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bgra;
};

// The cached thumbnail of FileName (the bytes the system knows it by) for a box of DesiredWidth x
// DesiredHeight: from the smallest size folder that covers the box (else the largest there is),
// scaled down to fit the box when larger. False when the cache holds no valid thumbnail (also
// when memory runs out: it never raises). Of a cached file's text chunks only the two recorded
// texts are read, each within 64 KiB.
bool LoadDesktopThumbnail(const std::string& FileName, int32_t DesiredWidth, int32_t DesiredHeight,
                          TDesktopThumbnail& Thumbnail);

// The cache's file name for a URI in a size folder ("normal", "large", "x-large", "xx-large").
std::string DesktopThumbnailPath(const std::string& Uri, const std::string& SizeFolder);
// The URI the desktop records for a file: "file://" and the absolute path's bytes, percent-encoded
// except for letters, digits and -._~!$&'()*+,=:@/.
std::string DesktopFileUri(const std::string& AbsolutePath);

} // namespace platform
