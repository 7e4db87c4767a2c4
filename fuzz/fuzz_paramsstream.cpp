// Parameter streams come from snapshot files: whatever their bytes, loading reads the record or
// raises EIEException, never crashes or allocates beyond the stream; a record read whole writes and
// reads back.
#include "imaging/io/params/ioparams.h"
#include "imaging/io/params/ioparamsstream.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIOParamsVals p;
    platform::TMemoryStream s(std::vector<uint8_t>(data, data + size));
    try {
        p.LoadFromStream(s);
    } catch (const imaging::EIEException&) {
        return 0;
    }
    platform::TMemoryStream again;
    p.SaveToStream(again);
    again.SetPosition(0);
    imaging::TIOParamsVals q;
    q.LoadFromStream(again);  // an exception here fails the run
    return 0;
}
