#include "app/copyresize/xmpfollowingpictures.h"

#include <string>
#include <vector>

namespace app {

namespace {

// Namespaces that describe nothing but the pictures after the first: each goes whole.
constexpr const char* kFollowingOnly[] = {
    "http://ns.adobe.com/hdr-gain-map/1.0/",             // the gain map
    "http://ns.google.com/photos/1.0/container/",        // the directory of appended items
    "http://ns.google.com/photos/1.0/container/item/",   // the directory's items
};

// The camera namespace also holds properties of the photo itself; of it only those of the video go.
constexpr const char* kCameraURI = "http://ns.google.com/photos/1.0/camera/";
const std::vector<std::string> kVideoProperties = {
    "MotionPhoto", "MotionPhotoVersion", "MotionPhotoPresentationTimestampUs",
    "MicroVideo",  "MicroVideoVersion",  "MicroVideoOffset",
    "MicroVideoPresentationTimestampUs"};

} // namespace

bool DropFollowingPictures(metadata::TXMPPacket& Packet) {
    bool dropped = false;
    for (const char* uri : kFollowingOnly) dropped = Packet.RemoveSchema(uri) || dropped;
    metadata::TXMPSchema* camera = nullptr;
    if (Packet.FindSchema(kCameraURI, camera) && camera->RemoveProperties(kVideoProperties)) {
        dropped = true;
        if (camera->PropertyCount() == 0) Packet.RemoveSchema(kCameraURI);
    }
    return dropped;
}

} // namespace app
