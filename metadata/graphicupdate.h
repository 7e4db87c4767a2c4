#pragma once
// Updating a graphic in place with new metadata: the chooser inspects the graphic and names the method
// that writes the updated copy; the copy is made in memory (or, for a large graphic, in an anonymous
// temporary file) and only then written back over the graphic.
#include "metadata/streampersist.h"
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

// EUnsupportedGraphicFormat when no method is named; the graphic is then left as it was.
void DoSaveToGraphic(TStream& graphic, const TGetGraphicSaveMethod& getSaveMethod);
void DoSaveToGraphic(const std::string& fileName, const TGetGraphicSaveMethod& getSaveMethod);
void DoSaveToGraphic(IStreamPersist& graphic, const TGetGraphicSaveMethod& getSaveMethod);

} // namespace metadata
