#pragma once
// The project data module of this program: the image extensions it shows and the thumbnail cell
// ratio 1.5.
#include "app/project/dmproject.h"

namespace app {

class TImageProjectData : public TProjectData {
public:
    explicit TImageProjectData(std::shared_ptr<common::TTimerClock> Clock = nullptr);

    // The 55 extensions, in the order the program lists them ("pxm" twice).
    static QString ImageExtensions();
};

} // namespace app
