#pragma once
// The viewer moves on to the folder beside the current one when it runs past either end of a
// folder: the sub-folders of the parent, in the order people expect names, are its neighbours.
#include <QString>

namespace app {

// The sub-folder of Folder's parent that comes after (Next) or before Folder, with a trailing "/";
// empty at either end, for a folder without parent (the root), or when the parent cannot be read.
// Hidden folders are not neighbours.
QString SiblingFolder(const QString& Folder, bool Next);

} // namespace app
