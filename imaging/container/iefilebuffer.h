#pragma once
// Byte stores for images too large for memory and for the pages of the virtual image list: a store
// lives in a temporary file that has no name in any folder, so nobody else can open, replace or
// redirect it, and the system frees it when the store is closed or the process ends, crash included.
// Ranges are "mapped" as heap copies and written back when released.
#include "imaging/container/iebase.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// A read/write stream on a temporary file of this process alone (mode 0600).
class TIETemporaryFileStream : public platform::THandleStream {
public:
    // Creates FileName, which must not exist yet (an existing file or link there is never opened),
    // and removes the name at once. Raises platform::EInOutError "Unable to create " + FileName.
    explicit TIETemporaryFileStream(const std::string& FileName);

    // A file that never has a name, in Folder; where the file system cannot make one, a file of a
    // fresh unpredictable name (Prefix, see IERandomFileName) whose name is removed at once.
    // Raises platform::EInOutError "Unable to create " + Folder.
    static std::unique_ptr<TIETemporaryFileStream> CreateInFolder(const std::string& Folder, std::string_view Prefix);

    // Growing reserves the disk space, so that a full disk is reported here (EWriteError) and not
    // by a later write.
    void SetSize(int64_t NewSize) override;

private:
    explicit TIETemporaryFileStream(int handle);
};

class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    // A store of InSize bytes: a temporary file in the library's temporary folder (IEGetTempPath)
    // with UseDisk, else memory. An allocated store is released first. False when the store cannot
    // be created or sized (the caller then keeps the image in memory); never raises.
    bool AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk);
    void ReAllocateFile(int64_t NewSize);
    // Releases the store and every mapped range (their contents are not written back: the store is
    // gone). The recorded name is kept.
    void DeAllocate();
    bool IsAllocated() const { return fSimFile != nullptr; }

    // A heap copy of InSize bytes from InPos: read from the store with iedRead (bytes beyond the
    // store's end read as 0), written back by UnMap with iedWrite.
    void* Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
    // Writes the range back when it was mapped for writing and frees it. A pointer not mapped raises
    // platform::EListError; a failing write raises the stream's error after the range is freed.
    void UnMap(void* ptr);
    // UnMap of every range, the most recent first (only while a store exists).
    void UnMapAll();

    // Copies InSize bytes from InPos to the same place of Dest, through one 1 MiB buffer; only when
    // both stores exist. Mapped ranges of both are written back first.
    void CopyTo(TIEFileBuffer& Dest, int64_t InPos, int64_t InSize);
    // Copies InSize bytes from InPos (InSize 0: the whole store from its start), never more than the
    // store holds after InPos, to Dest at its position; only when the store exists.
    void CopyTo(platform::TStream& Dest, int64_t InPos, int64_t InSize);

    // Descriptor's name for the store: folder + Descriptor + "-" + 8 hexadecimal digits + ".tmp".
    const std::string& FileName() const { return fFileName; }

private:
    struct TMapRecord {
        int64_t position = 0;
        int64_t size = 0;
        std::unique_ptr<uint8_t[]> buffer;
        TIEDataAccess access;
    };

    std::unique_ptr<platform::TStream> fSimFile;
    std::string fFileName;
    std::vector<TMapRecord> fMapped;
};

// Bytes of physical memory: the total, or what is available for new allocations when Available.
int64_t IEGetPhysicalMemory(bool Available);

} // namespace imaging
