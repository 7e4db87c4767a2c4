#pragma once
// A file written as a stream that replaces its target only when the writer says it is complete.
// The bytes go to a fresh temporary file in the target's folder; Commit flushes it to disk and
// renames it over the target. A stream freed without Commit removes the temporary file, so a writer
// that fails halfway leaves the old file (or no file) behind, never a truncated one.
#include "platform/rtl/streams.h"

#include <string>

namespace platform {

class TAtomicFileStream : public THandleStream {
public:
    // Raises EFCreateError "Cannot create file "%s". %s" when no temporary file can be made in the
    // target's folder. The finished file gets `permissions` (the umask does not apply); without them
    // it takes the mode of the file it replaces, or 0666 less the process umask for a new file.
    explicit TAtomicFileStream(const std::string& fileName, int permissions = -1);
    ~TAtomicFileStream() override;  // discards the temporary file unless committed

    // Makes the written bytes the target's contents. Raises EWriteError when flushing or renaming
    // fails; the temporary file is removed then and the target left as it was.
    void Commit();
    // Drops what was written; the target is left as it was. Also done by the destructor.
    void Discard();

    const std::string& FileName() const { return fFileName; }
    bool Committed() const { return fCommitted; }

private:
    std::string fFileName;
    std::string fTempName;
    unsigned fMode = 0;
    bool fCommitted = false;
};

} // namespace platform
