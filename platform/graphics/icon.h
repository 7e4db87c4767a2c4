#pragma once
// An icon of the desktop: a Qt icon (at several sizes, or drawn from a theme's vector picture) or a
// single Qt picture, and the icon the desktop's theme shows for a file. Icons that live in a QIcon
// are drawn through QPixmap: they need the application's QGuiApplication and the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QIcon;
class QImage;

namespace platform {

class TIcon {
public:
    TIcon();  // no icon
    explicit TIcon(const QIcon& Icon);
    explicit TIcon(const QImage& Picture);
    ~TIcon();
    TIcon(const TIcon&);
    TIcon& operator=(const TIcon&);

    bool IsNull() const;
    // The icon's picture at its largest size up to 256 pixels a side: rows top-down without padding,
    // blue, green, red, alpha per pixel (not premultiplied). False for no icon (or a QIcon without a
    // QGuiApplication).
    bool Pixels(int32_t& Width, int32_t& Height, std::vector<uint8_t>& Bgra) const;

private:
    struct TImpl;
    std::shared_ptr<const TImpl> fImpl;
};

// The desktop theme's icon for the type of the file (its MIME type from name and content; a folder's
// for a folder), else the theme's generic icon of that kind, else its icon for unknown files; no icon
// when the theme has none of them. FileName is a path in the file-name encoding
// (platform/rtl/filenamecodec.h).
TIcon FileIcon(const std::string& FileName);

} // namespace platform
