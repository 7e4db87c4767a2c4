#pragma once
// Free helpers for paths, folders, files, fitting pictures into boxes and small texts. None of them
// keeps state between calls; apart from the temporary file stream (tempfilestream.h) nothing here
// raises: failures come back as -1, 0, an empty text or the caller's default.
#include <QString>

#include "Common/geometry.h"

namespace common {

// Text "(left, top, right, bottom)" (brackets optional, also "[...]" or "{...}") as the settings
// keep it. Fields that are missing or do not read as integers keep the value of Default.
TRect StrToRect(const QString& S, const TRect& Default);

} // namespace common
