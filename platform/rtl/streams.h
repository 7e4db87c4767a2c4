#pragma once
// The byte streams the libraries read and write through: an abstract TStream, a stream over a
// POSIX file descriptor, a file stream that opens by path, and a growable memory stream.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Move up to `count` bytes; the result is how many were moved (0 at the end or on error).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // The new position, or -1 when the stream cannot seek there.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // All or nothing: raise EReadError "Stream read error" / EWriteError "Stream write error".
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies `count` bytes from the source's position; count 0 copies the whole source from its start.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a file descriptor; owns (closes) it only when asked to.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle, bool ownsHandle = false) : fHandle(handle), fOwnsHandle(ownsHandle) {}
    ~THandleStream() override;
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    int Handle() const { return fHandle; }
    // Forces the written data to the disk (fsync); raises EWriteError when that fails.
    void Sync();

protected:
    THandleStream() = default;
    int fHandle = -1;
    bool fOwnsHandle = false;
};

enum class TFileMode {
    fmCreate,         // create or truncate, read and write
    fmOpenRead,
    fmOpenWrite,
    fmOpenReadWrite,
};

// Opens by UTF-8 path. Failures raise EFCreateError / EFOpenError with the system's reason.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, TFileMode mode, unsigned permissions = 0666);
    const std::string& FileName() const { return fFileName; }

private:
    std::string fFileName;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : fData(std::move(data)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(fData.size()); }
    void SetSize(int64_t newSize) override;

    uint8_t* Memory() { return fData.data(); }
    const uint8_t* Memory() const { return fData.data(); }
    const std::vector<uint8_t>& Data() const { return fData; }
    // The contents handed over without a copy; the stream is empty afterwards.
    std::vector<uint8_t> TakeData() {
        fPosition = 0;
        return std::exchange(fData, {});
    }
    void Clear();
    // Room for at least `bytes` without moving the contents again; when it must move them, it takes
    // at least twice the room it had, so that repeated calls cost what doubling costs.
    void Reserve(int64_t bytes);

    void LoadFromStream(TStream& source);  // replaces the contents with the whole source
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& target) const;
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<uint8_t> fData;
    int64_t fPosition = 0;
};

} // namespace platform
