// The processing dialogs' stored values come from a file: whatever its bytes, loading reads the
// record or raises the stream's error, never crashes or allocates beyond the stream; a record read
// whole writes and reads back the same.
#include "imaging/processing/iedialogparams.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::TIPDialogParams p;
    platform::TMemoryStream s(std::vector<uint8_t>(data, data + size));
    try {
        p.LoadFromStream(s);
    } catch (const platform::Exception&) {
        return 0;
    }
    platform::TMemoryStream again;
    p.SaveToStream(again);
    again.SetPosition(0);
    imaging::TIPDialogParams q;
    q.LoadFromStream(again);  // an exception here fails the run
    // Doubles that are NaN compare unequal to themselves: compare the written bytes instead.
    platform::TMemoryStream third;
    q.SaveToStream(third);
    if (third.Data() != again.Data()) std::abort();
    return 0;
}
