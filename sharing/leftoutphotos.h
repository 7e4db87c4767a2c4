#pragma once
// What a sharing dialog tells the user of the photos it could not prepare and so did not send: each
// file by its path, with why, so that the user knows which ones to look at or send again.
#include "app/viewer/preparedphotos.h"

#include <QString>

namespace sharing {

// "These photos were left out:" and one line per photo left out; empty when none was.
QString LeftOutPhotosText(const app::TPreparedPhotos& Prepared);

// The line of one photo left out: its path and why.
QString LeftOutPhotoLine(const app::TPreparedPhotos::TLeftOut& Photo);

} // namespace sharing
