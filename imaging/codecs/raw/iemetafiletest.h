#pragma once
// The content tests of Windows metafiles (WMF, with or without the placeable header) and enhanced
// metafiles (EMF), for the metafile codec's registry rows.
namespace platform {
class TStream;
}

namespace imaging {

// An optional 22-byte placeable header (key 0x9AC6CDD7), then a metafile header of type 1, header
// size 9 and no parameters. The position is kept.
bool IsWMF(platform::TStream& Stream);
// A first record of type 1 with the signature " EMF" at offset 40. The position is kept.
bool IsEMF(platform::TStream& Stream);

} // namespace imaging
