#pragma once
// A file written as a stream that replaces its target only when the writer says it is complete.
// The bytes go to a fresh temporary file in the target's folder; Commit flushes it to disk and
// renames it over the target. A stream freed without Commit removes the temporary file, so a writer
// that fails halfway leaves the old file (or no file) behind, never a truncated one.
//
// TAtomicFileBatch replaces many files the same way, each one atomically, in much less time than
// committing them one by one: every new file is written first with its write-back started at once,
// then all are flushed together, renamed, and each folder is synced once.
#include "platform/rtl/streams.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // Sends the bytes written up to `bytes` on to the disk and waits for those of the call before: a
    // large file written in parts then reaches the disk at the pace it is written (on a slow card as
    // well), and Commit waits only for the last part. A pace, not a promise: Commit still makes the
    // file durable and reports what failed.
    void WriteOut(int64_t bytes);

    const std::string& FileName() const { return fFileName; }
    bool Committed() const { return fCommitted; }

private:
    friend class TAtomicFileBatch;
    // The three steps of Commit, apart so that a batch can run each over all of its files.
    void StartWriteBack();  // asks the system to begin writing the bytes out; waits for nothing
    void MakeDurable();     // the bytes and the mode on the disk, the handle closed
    void MoveIntoPlace();   // the rename; durable once the folder is synced

    std::string fFileName;
    std::string fTempName;  // empty once renamed or discarded
    unsigned fMode = 0;
    bool fCommitted = false;
    int64_t fOnDisk = 0;      // WriteOut waited for the bytes before this
    int64_t fWritingOut = 0;  // and started the write-back of those up to this
};

// Several files replaced together. Until Commit no target changes; a batch freed uncommitted
// removes its temporary files.
class TAtomicFileBatch {
public:
    TAtomicFileBatch() = default;
    TAtomicFileBatch(const TAtomicFileBatch&) = delete;
    TAtomicFileBatch& operator=(const TAtomicFileBatch&) = delete;
    ~TAtomicFileBatch() { Discard(); }

    // Writes the new contents of `fileName` (permissions as for TAtomicFileStream) through `write`
    // into a temporary file now and starts its write-back. When `write` or the file's creation
    // throws, the temporary file is removed and the exception passed on; the batch keeps the others.
    void Add(const std::string& fileName, const std::function<void(TStream&)>& write, int permissions = -1);
    size_t Count() const { return fFiles.size(); }

    // Flushes every temporary file to the disk (together); when any of them fails, all are removed
    // and EWriteError is raised with no target changed. Then renames each over its target and syncs
    // every folder once. A failing rename leaves its target as it was, the others are still replaced,
    // and the first such error is raised at the end. The batch is empty afterwards either way.
    void Commit();
    // Removes every temporary file; no target changes.
    void Discard();

private:
    std::vector<std::unique_ptr<TAtomicFileStream>> fFiles;
};

// Makes the names made, renamed or removed in the folder durable (fsync of the folder itself);
// false when the folder cannot be opened or the system refuses.
bool SyncFolder(const std::string& folder);

} // namespace platform
