#pragma once
// Icons of the desktop (platform::TIcon: a Qt icon or picture) as icon files and bitmaps, and the
// icon the desktop shows for a file. Main thread (icons are drawn through the GUI application).
#include <string>

namespace platform {
class TIcon;
class TStream;
}

namespace imaging {

class TIEBitmap;

// Writes Icon at Stream's position as an icon file of one 32-bit entry (its largest picture up to
// 256 pixels a side, with its alpha; the transparency rows mark the fully transparent pixels).
// Nothing is written for no icon.
void IEIconToStream(platform::TStream& Stream, const platform::TIcon& Icon);

// Icon into Bitmap, its transparency into the alpha channel. No icon leaves Bitmap as it was. With
// Check256, EIEException "Not valid 256x256 Icon" comes through from ReadICOStream.
void IEIconToBitmap(const platform::TIcon& Icon, TIEBitmap& Bitmap, bool Check256);

// The desktop's icon for the file (platform::FileIcon) into Bitmap.
void IEFileIconToBitmap(const std::string& FileName, TIEBitmap& Bitmap);

} // namespace imaging
