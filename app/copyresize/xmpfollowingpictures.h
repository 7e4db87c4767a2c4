#pragma once
// What an XMP packet says of the pictures and data that follow a photo's own picture in its file: the
// gain map of a high-dynamic-range photo (its gain-map properties), the container directory that
// gives the length of each item appended to the file, and the video of a motion photo (where it
// starts, its version, the frame it was taken at). A scaled copy holds the first picture only: a reader
// following these would look past the copy's end for data that is not there, so they stay behind.
#include "metadata/xmppacket.h"

namespace app {

// Takes those properties out of Packet; every other property stays. True when it held any.
bool DropFollowingPictures(metadata::TXMPPacket& Packet);

} // namespace app
