#pragma once
// A JPEG whose header is a flood of empty comment segments (4 bytes each) up to about Size bytes,
// ended by EOI: its markers take long to walk. Head comes before the comments: by default the
// start-of-image marker and a JFIF header.
#include <cstdint>
#include <fstream>
#include <string>

inline const std::string kJfifHead("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);

inline bool WriteCommentFloodJpeg(const std::string& Path, int64_t Size, const std::string& Head = kJfifHead) {
    std::string segments;
    for (int i = 0; i < (1 << 18); ++i) segments.append("\xFF\xFE\x00\x02", 4);  // 1 MB
    std::ofstream out(Path, std::ios::binary);
    out.write(Head.data(), static_cast<std::streamsize>(Head.size()));
    for (int64_t written = 2; written < Size; written += static_cast<int64_t>(segments.size()))
        out.write(segments.data(), static_cast<std::streamsize>(segments.size()));
    out.write("\xFF\xD9", 2);
    return out.good();
}
