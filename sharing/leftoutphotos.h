#pragma once
// What a sharing dialog tells the user of the photos it could not prepare and so did not send: each
// file by its path, with why, so that the user knows which ones to look at or send again.
#include <QString>

namespace app {
class TPreparedPhotos;
}

namespace sharing {

// "These photos were left out:" and one line per photo left out; empty when none was.
QString LeftOutPhotosText(const app::TPreparedPhotos& Prepared);

} // namespace sharing
