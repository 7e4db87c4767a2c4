#include "imaging/codecs/jpeg2000/jp2boxes.h"

#include "imaging/container/iebits.h"
#include "platform/rtl/streams.h"

namespace imaging::j2000 {

bool ReadJP2Box(platform::TStream& Stream, int64_t At, int64_t Limit, TJP2Box& Box) {
    uint8_t h[16];
    if (At < 0 || At + 8 > Limit || Stream.Seek(At, platform::TSeekOrigin::soBeginning) != At || Stream.Read(h, 8) != 8)
        return false;
    uint64_t length = IEGetDWord(h, false);
    Box.Type = IEGetDWord(h + 4, false);
    Box.Start = At;
    Box.Data = At + 8;
    if (length == 1) {  // a 64-bit length follows the type
        if (At + 16 > Limit || Stream.Read(h + 8, 8) != 8) return false;
        length = uint64_t{IEGetDWord(h + 8, false)} << 32 | IEGetDWord(h + 12, false);
        Box.Data = At + 16;
    }
    if (length == 0) length = static_cast<uint64_t>(Limit - At);  // to the end
    if (length < static_cast<uint64_t>(Box.Data - At) || length > static_cast<uint64_t>(Limit - At)) return false;
    Box.End = At + static_cast<int64_t>(length);
    return true;
}

std::vector<uint8_t> JP2BoxContents(platform::TStream& Stream, const TJP2Box& Box) {
    std::vector<uint8_t> data(static_cast<size_t>(Box.End - Box.Data));
    Stream.SetPosition(Box.Data);
    if (!data.empty() && Stream.Read(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size()))
        data.clear();
    return data;
}

std::vector<TJP2Box> ReadJP2Boxes(platform::TStream& Stream, int64_t From, int64_t Limit, int64_t MostBoxes) {
    std::vector<TJP2Box> boxes;
    if (MostBoxes <= 0) return boxes;
    WalkJP2Boxes(Stream, From, Limit, [&](const TJP2Box& Box) {
        boxes.push_back(Box);
        return static_cast<int64_t>(boxes.size()) < MostBoxes;
    });
    return boxes;
}

void WalkJP2Boxes(platform::TStream& Stream, int64_t From, int64_t Limit, const std::function<bool(const TJP2Box&)>& Visit) {
    TJP2Box box;
    for (int64_t at = From; ReadJP2Box(Stream, at, Limit, box) && Visit(box); at = box.End) {
    }
}

} // namespace imaging::j2000
