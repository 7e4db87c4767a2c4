#pragma once
// The files a mask such as "/photos/trip/*.jpg" names, for the clients that upload a whole folder.
#include <QString>
#include <QStringList>

namespace sharing {

// The files (never folders) of the mask's folder whose names match its last part: "*" and "?" are
// wildcards, letter case is ignored, "*.*" and "*" take every file. Full paths, sorted by name.
QStringList FilesMatching(const QString& Mask);

} // namespace sharing
