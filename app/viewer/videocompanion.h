#pragma once
// A camera saves a movie beside a small ".thm" picture of the same name; the viewer shows that
// picture with a play button which opens the movie. Only files that are movies by their extension
// are ever opened, so a same-named script, program or desktop entry is never started.
#include <QString>

namespace app {

// Whether the file is a movie's ".thm" picture (extension in any letter case).
bool IsVideoThumbnail(const QString& FileName);

// The movie beside a ".thm" picture: the first file of its folder (in name order) with the same
// name, a movie extension, and no permission to be executed; empty when there is none.
QString FindCompanionVideo(const QString& ThumbnailFile);

} // namespace app
