#pragma once
// A read-only stream over memory the caller keeps, for decoding images held in buffers.
#include "platform/rtl/streams.h"

#include <cstdint>

namespace imaging {

class TIEMemStream : public platform::TStream {
public:
    TIEMemStream(const void* Ptr, int64_t Size) : fMemory(static_cast<const uint8_t*>(Ptr)), fSize(Size < 0 ? 0 : Size) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;  // writes nothing, returns 0
    int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
    int64_t GetSize() override { return fSize; }
    void SetSize(int64_t NewSize) override;  // does nothing

private:
    const uint8_t* fMemory;
    int64_t fSize;
    int64_t fPosition = 0;
};

} // namespace imaging
