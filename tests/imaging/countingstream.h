#pragma once
// A memory stream that counts the bytes read from it: tests of readers that must find each picture
// of a file once, whatever the pictures before it.
#include "platform/rtl/streams.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging_test {

class TCountingStream : public platform::TMemoryStream {
public:
    explicit TCountingStream(const std::vector<uint8_t>& Data) : platform::TMemoryStream(Data) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = platform::TMemoryStream::Read(Buffer, Count);
        Bytes += std::max<int64_t>(n, 0);
        return n;
    }
    int64_t Bytes = 0;
};

} // namespace imaging_test
