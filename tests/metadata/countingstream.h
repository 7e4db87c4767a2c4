#pragma once
// A stream over bytes in memory that counts the reads made of it and the bytes they took: tests
// bound how often a walk reads its stream (a system call each on a file) without timing it.
#include "platform/rtl/streams.h"

#include <cstdint>
#include <vector>

namespace metadata::testing {

class TCountingStream : public platform::TStream {
public:
    explicit TCountingStream(std::vector<uint8_t> bytes) : fSource(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override {
        ++reads;
        const int64_t n = fSource.Read(buffer, count);
        bytesRead += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override { return fSource.Seek(offset, origin); }
    int64_t GetSize() override { return fSource.GetSize(); }

    int64_t reads = 0, bytesRead = 0;

private:
    platform::TMemoryStream fSource;
};

} // namespace metadata::testing
