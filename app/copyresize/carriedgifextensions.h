#pragma once
// The application extensions of a GIF photo that its scaled GIF copy keeps: the XMP packet ("XMP
// DataXMP": the packet's own bytes, then the magic trailer over which readers of sub-blocks pass) and
// the colour profile ("ICCRGBG1012": the profile over sub-blocks). The GIF writer makes neither. Each
// goes in once, after the copy's logical screen, colour table and looping block, before its first
// picture, and only a whole block that holds what its name says: a packet ending on the trailer, a
// profile whose header gives its length.
#include "platform/rtl/streams.h"

#include <optional>
#include <string>

namespace app {

class TCarriedGifExtensions {
public:
    // The first block of each kind in Source (a whole file, read from its start); none when it is no
    // GIF. Raises platform::Exception when they pass the bounds of carriedbudget.h.
    explicit TCarriedGifExtensions(platform::TStream& Source);

    bool Empty() const { return fXmpBlock.empty() && fProfileBlock.empty(); }
    // The XMP packet's bytes; none when the file has no whole packet.
    std::optional<std::string> Xmp() const;
    // The colour profile's bytes (its sub-blocks joined); empty when there is none.
    const std::string& Profile() const { return fProfile; }

    // Puts the blocks into Copy, a GIF file, each kind only when the copy has none yet, in the
    // source's order. Xmp, when given, takes the place of the source's packet.
    void InsertInto(platform::TMemoryStream& Copy, const std::string* Xmp) const;

private:
    std::string fXmpBlock, fProfileBlock;  // whole, as in the source
    bool fXmpFirst = true;
    std::string fProfile;
};

} // namespace app
