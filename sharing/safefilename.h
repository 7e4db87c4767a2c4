#pragma once
// Local file names made from text a service sends (photo titles): a service must never decide
// where on the disk a download goes.
#include <QString>

namespace sharing {

// Title as one plain file name: the text after its last "/" or "\", without control characters,
// leading dots and blanks, trailing blanks; Fallback when nothing is left ("..", "").
QString SafeFileName(const QString& Title, const QString& Fallback = QStringLiteral("photo"));

} // namespace sharing
