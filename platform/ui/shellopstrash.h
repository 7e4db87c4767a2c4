#pragma once
// The desktop's trash, as the file managers keep it (freedesktop.org trash layout): a trashed
// entry lies in "<trash>/files/<name>", and "<trash>/info/<name>.trashinfo" records the path it
// came from (its bytes percent-encoded) and when it was trashed, so a file manager can put it back.
#include <QString>

namespace platform {

// Moves a file, folder or symbolic link (the link, not what it leads to) into the trash of its
// file system: the home trash ($XDG_DATA_HOME/Trash) when both are on one file system, else
// "<top>/.Trash/<uid>" (in a sticky ".Trash" an administrator made) or "<top>/.Trash-<uid>" at the
// top of the file system that holds it. A name already in that trash gets a number. A name too long
// for its record's name ("<name>.trashinfo") is trashed under a shortened one that keeps its
// extension; the record keeps the whole path, so that putting it back brings its own name back.
// False when the entry was not moved; no record is left behind then, and reason (when given) says
// why, in the user's language, with what to do.
bool MoveToTrash(const QString& path, QString* reason = nullptr);

} // namespace platform
