// Stepping through the pages of a multi-page file, and replacing one page of a TIFF held in a stream.
#include "imaging/io/ieio.h"

#include "imaging/io/params/ioparams.h"
#include "platform/rtl/streams.h"

#include <algorithm>

namespace imaging {

int32_t TRovodErIO::Seek(TIEIOSeekDestination Destination, const std::string& FileName) {
    TIOParamsVals& params = Params();
    const int32_t index = params.ImageIndex(), last = params.ImageCount() - 1;
    int32_t target = 0;
    switch (Destination) {
        case TIEIOSeekDestination::ieioSeekFirst: target = 0; break;
        case TIEIOSeekDestination::ieioSeekPrior: target = index - 1; break;
        case TIEIOSeekDestination::ieioSeekNext: target = std::min(last, index + 1); break;
        case TIEIOSeekDestination::ieioSeekLast: target = last; break;
    }
    // Before anything was loaded the count is 0: page -1 does not exist, the first page does.
    target = std::max(target, 0);
    const std::string file = FileName.empty() ? params.FileName : FileName;
    if (!FileName.empty() || target != index) {
        params.SetImageIndex(target);
        LoadFromFile(file, -1);
    }
    return target;
}

// Removing the page first and inserting afterwards would lose it whenever the insertion fails, so both
// happen on a copy that replaces the stream's contents only once complete. In AsyncMode the whole
// replacement is one background operation (not only its second half).
int32_t TRovodErIO::ReplaceStreamTIFF(platform::TStream& Stream) {
    if (StartAsync([this, &Stream] { ReplaceStreamTIFF(Stream); })) return -1;
    TFinishWorkOnExit finish(*this);
    fAborting = true;
    if (!MakeConsistentBitmap({})) return 0;
    const int64_t position = Stream.GetPosition();
    platform::TMemoryStream copy;
    Stream.SetPosition(0);
    copy.CopyFrom(Stream, Stream.GetSize());
    const int32_t count = EditTIFFCopy(copy, true);
    if (!fAborting) {
        // Written over, then cut to its new length: the stream is never left empty on the way.
        Stream.SetPosition(0);
        Stream.WriteBuffer(copy.Data().data(), copy.GetSize());
        Stream.SetSize(copy.GetSize());
    }
    Stream.SetPosition(std::min(position, Stream.GetSize()));
    return count;
}

} // namespace imaging
