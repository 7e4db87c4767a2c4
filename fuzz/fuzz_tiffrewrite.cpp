// Feeds arbitrary bytes to the TIFF rewrite of a metadata save (the IPTC block written into the first
// directory), then reads the new file's chain and every directory its pointers lead to. The new file
// must be a TIFF whose pointers all lead to directories, and it may hold no more than the input's
// entries, values and image data could (each at most twice over) and the new block. Only the library's documented exceptions may come out; anything
// else, a crash or a hang is a finding.
#include "metadata/iptcdata.h"
#include "metadata/tiffparser.h"
#include "metadata/tiffrewriter.h"
#include "platform/rtl/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

using namespace metadata;

namespace {

// Image data and sizes, copied as numbers whatever their type.
bool IsImageDataOrSize(TTiffTagID id) {
    for (TTiffTagID other : {256, 257, 273, 279, 324, 325, 513, 514, 40962, 40963})
        if (id == other) return true;
    return false;
}

// Every pointer of type 13 leads to a directory that reads without damage.
void CheckPointers(TStream& stream, ITiffParser& parser, IFoundTiffDirectory& directory, std::set<int64_t>& seen) {
    if (!seen.insert(directory.Offset()).second) return;
    for (const TTiffTagInfo& info : directory.TagInfo()) {
        if (info.DataType != TTiffDataType::tdSubDirectory || IsImageDataOrSize(info.ID)) continue;
        for (uint32_t offset : GetTagLongWords(parser, info)) {
            IFoundTiffDirectoryPtr sub = ParseTiffDirectory(stream, parser.Endianness(), parser.BasePosition(), offset, 0);
            if (!sub->LoadErrors().Empty()) std::abort();
            CheckPointers(stream, parser, *sub, seen);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    platform::TMemoryStream in(std::vector<uint8_t>(bytes, bytes + size)), out;
    TIPTCData iptc;
    iptc.SetCity("Lyon");
    try {
        TSimpleTiffRewriteCallbackImpl callback(iptc, 33723);
        RewriteTiff(in, out, &callback);
    } catch (const platform::Exception&) {
        return 0;
    }
    if (out.GetSize() > 6 * static_cast<int64_t>(size) + 256 * 1024) std::abort();
    out.SetPosition(0);
    ITiffParserPtr parser = ParseTiff(out);
    TTiffParserEnumerator chain = parser->GetEnumerator();
    std::set<int64_t> seen;
    while (chain.MoveNext()) CheckPointers(out, *parser, *chain.Current(), seen);
    return 0;
}
