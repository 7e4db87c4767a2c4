#pragma once
// A stream that feeds what is written to it into a message digest (the image's hash is computed by
// writing its rows here). Algorithms are named by the identifiers the callers already use.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/streams.h"

namespace imaging {

// Hash algorithm identifiers.
inline constexpr uint32_t CALG_MD5 = 0x8003;
inline constexpr uint32_t CALG_SHA1 = 0x8004;
inline constexpr uint32_t CALG_SHA_256 = 0x800C;
inline constexpr uint32_t CALG_SHA_384 = 0x800D;
inline constexpr uint32_t CALG_SHA_512 = 0x800E;

class TIEHashStream : public platform::TStream {
public:
    // An unbuffered stream hashes each Write at once; a buffered one collects everything in memory
    // and hashes it when the hash is asked for. An unknown algorithm raises "Unable to create Crypto Hash".
    TIEHashStream(uint32_t Algorithm, bool Buffered);
    ~TIEHashStream() override;
    TIEHashStream(const TIEHashStream&) = delete;
    TIEHashStream& operator=(const TIEHashStream&) = delete;

    int64_t Write(const void* Buffer, int64_t Count) override;
    // Buffered only; an unbuffered stream raises.
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;

    // The digest in lower-case hexadecimal. The digest is final once asked for: later writes raise
    // "Unable to add hash data", and asking again returns the same text.
    std::string GetHash();

    // Buffered only: the collected bytes to or from a stream or a file.
    void SaveToStream(platform::TStream& Stream);
    void SaveToFile(const std::string& FileName);
    void LoadFromStream(platform::TStream& Stream);
    void LoadFromFile(const std::string& FileName);

private:
    void HashData(const void* data, int64_t count);
    void RequireBuffered(const char* operation) const;

    std::unique_ptr<platform::TMemoryStream> m_MemStream;  // only when buffered
    struct Digest;
    std::unique_ptr<Digest> m_Digest;
};

} // namespace imaging
