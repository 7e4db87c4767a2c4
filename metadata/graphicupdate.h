#pragma once
// Updating a graphic in place with new metadata: the chooser inspects the graphic and names the method
// that writes the updated copy. For a stream the copy is made in memory (or, for a large graphic, in an
// anonymous temporary file) and only then written back over the graphic; for a file it is written
// into a temporary file beside it, which replaces the file atomically.
#include "metadata/metadatablock.h"
#include "metadata/streampersist.h"
#include "platform/rtl/atomicstream.h"
#include "platform/rtl/streams.h"

#include <functional>
#include <string>

namespace metadata {

using platform::TStream;

using TSaveToGraphicMethod = std::function<void(TStream& input, TStream& output)>;
// Looks at the graphic (positioned at 0) and returns the method that writes it updated, or an empty
// function when it cannot.
using TGetGraphicSaveMethod = std::function<TSaveToGraphicMethod(TStream& input)>;

// Graphics below this size are rewritten through memory, larger ones through a temporary file.
inline constexpr int64_t kInMemoryGraphicLimit = 16777215;

// The method for the graphic's format: a JPEG, PSD or TIFF header at its position (it never moves);
// none for anything else.
TSaveToGraphicMethod SaveMethodByFormat(TStream& graphic, TSaveToGraphicMethod jpeg, TSaveToGraphicMethod psd,
                                        TSaveToGraphicMethod tiff);

// The first IPTC or XMP block of a JPEG (Photoshop APP13 / APP1 segments), PSD (resources) or TIFF
// (tag of the first directory) graphic; none when there is none. `recognized` tells whether the
// graphic is one of the three. A TIFF tag's block may read the stream: use it while the stream lives.
enum class TMetadataBlockKind : uint8_t { mbIPTC, mbXMP };
IMetadataBlockPtr FindMetadataBlockInGraphic(TStream& stream, TMetadataBlockKind kind, bool& recognized);

// Loads `target` (IPTC data or an XMP packet) from that block, or clears it when the graphic has none;
// answers whether the graphic was recognised.
template <class T>
bool LoadMetadataFromGraphic(T& target, TStream& stream, TMetadataBlockKind kind) {
    bool recognized;
    IMetadataBlockPtr block = FindMetadataBlockInGraphic(stream, kind, recognized);
    if (!block) {
        target.Clear();
        return recognized;
    }
    TStream& data = block->Data();
    data.SetPosition(0);
    target.LoadFromStream(data);
    return true;
}

// EUnsupportedGraphicFormat when no method is named; the graphic is then left as it was.
void DoSaveToGraphic(TStream& graphic, const TGetGraphicSaveMethod& getSaveMethod);
void DoSaveToGraphic(const std::string& fileName, const TGetGraphicSaveMethod& getSaveMethod);
// The file's updated copy written into the batch now; the file itself is replaced by the batch's Commit
// (files saved together flush to the disk together: much faster than one by one).
void DoSaveToGraphic(const std::string& fileName, const TGetGraphicSaveMethod& getSaveMethod,
                     platform::TAtomicFileBatch& batch);
void DoSaveToGraphic(IStreamPersist& graphic, const TGetGraphicSaveMethod& getSaveMethod);

// The write-back of a metadata object into a JPEG, PSD or TIFF graphic: the object supplies the three
// format paths, the graphic is updated through DoSaveToGraphic (a file is replaced atomically).
class TGraphicMetadataWriter {
public:
    virtual ~TGraphicMetadataWriter() = default;
    void SaveToGraphic(const std::string& fileName);
    // Into `batch`: the file is replaced when the batch is committed.
    void SaveToGraphic(const std::string& fileName, platform::TAtomicFileBatch& batch);
    void SaveToGraphic(TStream& graphic);
    void SaveToGraphic(IStreamPersist& graphic);

protected:
    virtual void DoSaveToJPEG(TStream& inStream, TStream& outStream) = 0;
    virtual void DoSaveToPSD(TStream& inStream, TStream& outStream) = 0;
    virtual void DoSaveToTIFF(TStream& inStream, TStream& outStream) = 0;

private:
    TSaveToGraphicMethod GetSaveMethod(TStream& graphic);
};

} // namespace metadata
