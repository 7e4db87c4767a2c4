// Feeds arbitrary bytes to the IPTC reader, then reads every data set as text, writes the data back
// and reads the written form again: it must give the same data sets. Only the library's documented
// exceptions may come out; anything else, a crash or a hang is a finding.
#include "metadata/iptcdata.h"
#include "platform/rtl/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace metadata;

namespace {

std::vector<std::vector<uint8_t>> DataSets(TIPTCData& data) {
    std::vector<std::vector<uint8_t>> result;
    for (int record = 1; record <= 9; ++record) {
        TIPTCSection& section = data.Sections(static_cast<TIPTCSectionID>(record));
        for (int i = 0; i < section.Count(); ++i) {
            if (record == 1 && section[i]->ID() == 90) continue;  // the encoding marker a save may add
            result.push_back(section[i]->Data());
            section[i]->AsString();
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    try {
        platform::TMemoryStream stream(std::vector<uint8_t>(bytes, bytes + size));
        TIPTCData data;
        data.LoadFromStream(stream);
        const auto before = DataSets(data);
        data.Keywords();
        data.DateTimeCreated();
        data.ApplicationSection().GetRepeatablePairs(80, 85);
        platform::TMemoryStream saved;
        data.SaveToStream(saved);
        saved.SetPosition(0);
        TIPTCData back;
        back.LoadFromStream(saved);
        if (DataSets(back) != before) std::abort();
    } catch (const platform::Exception&) {
    }
    return 0;
}
