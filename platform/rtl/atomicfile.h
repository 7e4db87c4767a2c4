#pragma once
// Rewriting a user's file without ever leaving it truncated: the new contents go to a fresh
// temporary file in the same folder, which is flushed to disk and then renamed over the original.
// A crash at any moment leaves either the old file or the new one.
#include <string>
#include <string_view>

namespace platform {

// Raises EFCreateError (temporary file cannot be made) or EWriteError (write, fsync or rename
// failed); on failure the original file is untouched and the temporary file is removed.
// The file gets `permissions` (the process umask does not apply).
void ReplaceFileAtomically(const std::string& fileName, std::string_view contents, unsigned permissions = 0600);

} // namespace platform
