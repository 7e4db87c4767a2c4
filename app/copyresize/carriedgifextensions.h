#pragma once
// The application extensions of a GIF photo that its scaled GIF copy keeps: the XMP packet ("XMP
// DataXMP": the packet's own bytes, then the magic trailer over which readers of sub-blocks pass) and
// the colour profile ("ICCRGBG1012": the profile over sub-blocks). The GIF writer makes neither. Each
// goes in once, after the copy's logical screen, colour table and looping block, before its first
// picture, and only a whole block that holds what its name says: a packet ending on the trailer, a
// profile whose header gives its length. A GIF copy of another format's photo gets the same blocks,
// made for its packet and profile.
//
// The source is walked once and let go: a profile can be as large as the file (tens of megabytes),
// and its block is read again only into the copy itself (or into Profile), never held on the way.
#include "imaging/codecs/gif/gifblocks.h"
#include "platform/rtl/streams.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class TCarriedGifExtensions {
public:
    // The first block of each kind in Source (a whole file, read from its start); none when it is no
    // GIF. Raises platform::Exception when they pass the bounds of carriedbudget.h. Source is read
    // again for the blocks' bytes: it outlives this object. Those reads raise platform::Exception
    // when a block is no longer whole there (the file changed meanwhile).
    explicit TCarriedGifExtensions(platform::TStream& Source);

    bool Empty() const { return fXmp.Start < 0 && fProfile.Start < 0; }
    bool HasProfile() const { return fProfile.Start >= 0; }
    // The XMP packet's bytes; none when the file has no whole packet.
    std::optional<std::string> Xmp() const;
    // The colour profile's bytes (its sub-blocks joined); empty when there is none.
    std::string Profile() const;

    // Puts the blocks into Copy, a GIF file, each kind only when the copy has none yet, in the
    // source's order. Xmp, when given, takes the place of the source's packet.
    void InsertInto(platform::TMemoryStream& Copy, const std::string* Xmp) const;

    // Puts into Copy, a GIF file, blocks holding Xmp and Profile (either may be empty), each only
    // when the copy has no block of its kind yet.
    static void InsertNew(platform::TMemoryStream& Copy, std::string_view Xmp, std::string_view Profile);

private:
    // Appends the source's Block (fXmp or fProfile) to Out, as it was walked.
    void AppendBlock(std::vector<uint8_t>& Out, imaging::TGIFBlockSpan Block) const;

    platform::TStream& fSource;
    imaging::TGIFBlockSpan fXmp, fProfile;  // whole blocks in fSource (Start -1: none carried)
    bool fXmpFirst = true;
};

} // namespace app
