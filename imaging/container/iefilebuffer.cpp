/*
 * Keeps image bytes in a stream, either a nameless temporary file or memory, and lends out ranges
 * of it as heap copies. AllocateFile creates and sizes the stream, Map copies a range out and
 * records it, and UnMap writes it back if it was mapped for writing. Changes made through a mapped
 * pointer reach the stream only then, so both CopyTo forms release the mapped ranges first, which
 * ends the life of pointers handed out earlier. A separate function reports physical memory.
 */
#include "imaging/container/iefilebuffer.h"

#include "imaging/container/iefiles.h"
#include "imaging/container/iestreamroutines.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/rtlerrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace imaging {

using platform::TSeekOrigin;

// ---------------------------------------------------------------------------------------------

TIETemporaryFileStream::TIETemporaryFileStream(int handle) : THandleStream(handle, true) {}

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& FileName) {
    fOwnsHandle = true;
    // With O_EXCL an existing file or link makes this fail with EEXIST, the one code on which
    // CreateInFolder tries another name.
    fHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fHandle < 0) throw platform::EInOutError("Unable to create " + FileName, errno);
    ::unlink(FileName.c_str());  // from now on only this handle reaches the file
}

std::unique_ptr<TIETemporaryFileStream> TIETemporaryFileStream::CreateInFolder(const std::string& Folder,
                                                                              std::string_view Prefix) {
    // O_EXCL: the file can never be given a name later either.
    const int fd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    // The handle constructor is private and std::make_unique cannot reach it, hence the plain new.
    if (fd >= 0) return std::unique_ptr<TIETemporaryFileStream>(new TIETemporaryFileStream(fd));
    const int error = errno;
    // These three errors can mean that the kernel or file system offers no O_TMPFILE, so a named
    // file is tried instead. Others, such as a missing folder or denied access, would not be cured
    // by a name and are raised now.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
        throw platform::EInOutError("Unable to create " + Folder, error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            return std::make_unique<TIETemporaryFileStream>(IERandomFileName(Prefix, Folder));
        } catch (const platform::EInOutError& e) {
            // Only a name already taken is worth another draw. After 100 taken names the loop ends
            // and EEXIST is raised below.
            if (e.ErrorCode != EEXIST) throw;
        }
    }
    throw platform::EInOutError("Unable to create " + Folder, EEXIST);
}

void TIETemporaryFileStream::SetSize(int64_t NewSize) {
    const int64_t size = GetSize();
    // Only the added part is reserved: growing from 100 to 250 bytes asks for 150 bytes from
    // offset 100. Where fallocate is not supported, growth goes on without a reservation;
    // shrinking skips this step.
    if (NewSize > size && ::fallocate(fHandle, 0, size, NewSize - size) != 0) {
        const int error = errno;
        if (error != EOPNOTSUPP) throw platform::EWriteError("Stream write error: " + platform::SystemErrorMessage(error));
    }
    THandleStream::SetSize(NewSize);
}

// ---------------------------------------------------------------------------------------------

TIEFileBuffer::~TIEFileBuffer() { DeAllocate(); }

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
    DeAllocate();
    try {
        const std::string folder = IEGetTempPath();
        // This name is only recorded. CreateInFolder draws its own digits if it needs a name at
        // all, so FileName() does not lead to the store's file.
        fFileName = IERandomFileName(Descriptor, folder);
        std::unique_ptr<platform::TStream> stream;
        if (UseDisk) stream = TIETemporaryFileStream::CreateInFolder(folder, Descriptor);
        else stream = std::make_unique<platform::TMemoryStream>();
        stream->SetSize(InSize);
        // The member takes the stream over only once it has its size, so a failure in any step
        // above leaves the buffer unallocated.
        fSimFile = std::move(stream);
        return true;
    } catch (...) {
        return false;
    }
}

void TIEFileBuffer::ReAllocateFile(int64_t NewSize) {
    if (fSimFile) fSimFile->SetSize(NewSize);
}

void TIEFileBuffer::DeAllocate() {
    if (!fSimFile) return;
    fMapped.clear();
    fSimFile.reset();
}

void* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
    if (InSize < 0) throw EIEException("Cannot map a negative number of bytes");
    // The buffer starts with indeterminate bytes. A range mapped without iedRead must therefore be
    // filled completely before UnMap writes it back.
    TMapRecord record{InPos, InSize, std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(InSize)), DataAccess};
    if (fSimFile && DataAccess.Contains(TIEDataAccessItem::iedRead)) {
        int64_t got = 0;
        if (fSimFile->Seek(InPos, TSeekOrigin::soBeginning) == InPos) got = fSimFile->Read(record.buffer.get(), InSize);
        // Whatever was not read becomes zero: 20 bytes mapped at position 90 of a 100-byte store
        // are 10 stored bytes and 10 zeros. If the seek does not land on InPos, the whole range is
        // zero.
        std::fill(record.buffer.get() + got, record.buffer.get() + InSize, uint8_t{0});
    }
    // Moving the record hands over the buffer without relocating it, so pointers returned earlier
    // stay valid when the vector grows.
    fMapped.push_back(std::move(record));
    return fMapped.back().buffer.get();
}

void TIEFileBuffer::UnMap(void* ptr) {
    const auto it = std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TMapRecord& r) { return r.buffer.get() == ptr; });
    if (it == fMapped.end()) throw platform::EListError::IndexOutOfBounds(-1);
    TMapRecord record = std::move(*it);  // freed on every way out of here
    fMapped.erase(it);
    // Where written ranges overlap, the one released last wins. UnMapAll goes from newest to
    // oldest, so there the oldest mapping's bytes remain.
    if (fSimFile && record.access.Contains(TIEDataAccessItem::iedWrite)) {
        if (fSimFile->Seek(record.position, TSeekOrigin::soBeginning) != record.position)
            throw platform::EWriteError("Stream write error");
        fSimFile->WriteBuffer(record.buffer.get(), record.size);
    }
}

void TIEFileBuffer::UnMapAll() {
    if (!fSimFile) return;
    while (!fMapped.empty()) UnMap(fMapped.back().buffer.get());
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t InPos, int64_t InSize) {
    if (!fSimFile || !Dest.fSimFile) return;
    UnMapAll();
    Dest.UnMapAll();
    fSimFile->SetPosition(InPos);
    Dest.fSimFile->SetPosition(InPos);
    constexpr int64_t kChunk = 1 << 20;
    // The buffer is no larger than the copy needs, and a zero or negative InSize gives an empty
    // one and no loop pass. A copy of 2.5 MiB runs as 1, 1 and 0.5 MiB.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(InSize, 0, kChunk)));
    for (int64_t left = InSize; left > 0;) {
        const int64_t n = std::min(left, kChunk);
        fSimFile->ReadBuffer(buffer.data(), n);
        Dest.fSimFile->WriteBuffer(buffer.data(), n);
        left -= n;
    }
}

void TIEFileBuffer::CopyTo(platform::TStream& Dest, int64_t InPos, int64_t InSize) {
    if (!fSimFile) return;
    UnMapAll();
    fSimFile->SetPosition(InPos);
    IEStreamCopy(Dest, *fSimFile, InSize);
}

// ---------------------------------------------------------------------------------------------

int64_t IEGetPhysicalMemory(bool Available) {
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t total = ::sysconf(_SC_PHYS_PAGES) * page;
    if (!Available) return total;
    // What the kernel can hand out without swapping, page cache included.
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        long long kib = 0;
        // The value counts units of 1024 bytes, so 2048 becomes 2097152. It is capped at the total
        // so that the available amount never exceeds it.
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kib) == 1) return std::min<int64_t>(total, kib * 1024);
    }
    // Reached when /proc/meminfo cannot be opened or has no such line; the count of free pages
    // then stands in.
    return std::min<int64_t>(total, ::sysconf(_SC_AVPHYS_PAGES) * page);
}

} // namespace imaging
