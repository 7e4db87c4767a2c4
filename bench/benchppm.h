#pragma once
// Binary PPM (P6) and PGM (P5) pictures with maxval 255: the form in which the benchmarks, the tests
// and the benchmark driver take and give their pictures while the library has no codec of its own
// for them.
//
// The driver is timed as a whole process beside other tools, so its own reading and writing must
// cost little beside the work it times. A file is read band of rows by band of rows, each band with
// one large read straight into the bitmap's rows and then turned from the file's red-green-blue into
// the bitmap's blue-green-red in place while it is still in the cache; a result is written band by
// band, each turned back into a buffer of its own and written at its offset. The bands run on
// BenchThreads() threads, the count the compared tools get.
#include "bench/benchthreads.h"
#include "imaging/container/iebitmap.h"
#include "imaging/processing/ierowbands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

// False when the stream does not hold such a picture or ends early. Reads from a pipe as well; the
// header may hold no comments.
inline bool ReadPPM(FILE* f, imaging::TIEBitmap& b);

// A binary PPM file (comments allowed in the header) into b as ie24RGB.
inline bool ReadPPM(const char* path, imaging::TIEBitmap& b);

// The grey picture of a binary PGM of the given size into Alpha (allocated).
inline bool ReadPGM(const char* path, imaging::TIEBitmap& alpha, int32_t w, int32_t h);

// Writes a binary PPM of w x h pixels whose row y is Row(y) (blue, green, red order, as TRGB holds
// it), asking for the rows in order on the calling thread; false when the file cannot be written.
inline bool WritePPM(const char* path, int32_t w, int32_t h, const std::function<const imaging::TRGB*(int32_t)>& Row);

// A bitmap as a binary PPM.
inline bool WritePPM(const char* path, imaging::TIEBitmap& b);

namespace benchppm {

// Red and blue of Count pixels exchanged in place: the file's order to the bitmap's.
inline void SwapRedBlue(uint8_t* p, size_t Count) {
    for (uint8_t* end = p + 3 * Count; p != end; p += 3) std::swap(p[0], p[2]);
}

// Count pixels from the bitmap's blue-green-red to the file's red-green-blue.
inline void CopySwapRedBlue(const uint8_t* From, uint8_t* To, size_t Count) {
    for (const uint8_t* end = From + 3 * Count; From != end; From += 3, To += 3) {
        To[0] = From[2];
        To[1] = From[1];
        To[2] = From[0];
    }
}

// The size of a binary PNM picture and where its pixels start.
struct THeader {
    int32_t Width = 0, Height = 0;
    size_t PixelsAt = 0;
};

inline bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header at the start of Bytes: "P" and Magic ('6' or '5'), width, height and maxval 255, with
// white space and "#" comments between them, and one white-space byte before the pixels. False when
// Bytes do not start with such a header.
inline bool ParseHeader(const uint8_t* Bytes, size_t Size, char Magic, THeader& Header) {
    if (Size < 2 || Bytes[0] != 'P' || Bytes[1] != static_cast<uint8_t>(Magic)) return false;
    size_t i = 2;
    int64_t field[3] = {};
    for (int64_t& value : field) {
        while (i < Size && (IsSpace(Bytes[i]) || Bytes[i] == '#')) {
            if (Bytes[i] == '#')
                while (i < Size && Bytes[i] != '\n') ++i;
            else
                ++i;
        }
        const size_t first = i;
        while (i < Size && Bytes[i] >= '0' && Bytes[i] <= '9' && i - first < 9) value = value * 10 + (Bytes[i++] - '0');
        if (i == first || (i < Size && Bytes[i] >= '0' && Bytes[i] <= '9')) return false;
    }
    if (i >= Size || !IsSpace(Bytes[i]) || field[0] < 1 || field[1] < 1 || field[2] != 255) return false;
    Header = {static_cast<int32_t>(field[0]), static_cast<int32_t>(field[1]), i + 1};
    return true;
}

// Rows handled by one read or write: about 256 KB, so that a band's rows are still in the cache when
// their channels are turned.
inline int32_t BlockRows(size_t RowBytes) {
    return static_cast<int32_t>(std::clamp<size_t>((size_t{256} << 10) / std::max<size_t>(RowBytes, 1), 1, IOV_MAX));
}

// Threads for Rows: one when the bitmap hands out only one row at a time.
inline int32_t Workers(const imaging::TIETargetRows& Rows, int32_t Height) {
    return Rows.Shared() ? std::clamp(std::min(BenchThreads(), Height / 64), 1, Height) : 1;
}

// Reads all of Pieces at Offset of File (several calls when the system gives less).
inline bool ReadFully(int File, std::vector<iovec>& Pieces, off_t Offset) {
    size_t at = 0;
    while (at < Pieces.size()) {
        const ssize_t got = ::preadv(File, Pieces.data() + at, static_cast<int>(std::min<size_t>(Pieces.size() - at, IOV_MAX)), Offset);
        if (got <= 0) return false;
        Offset += got;
        for (size_t left = static_cast<size_t>(got); left > 0;) {
            const size_t part = std::min(left, Pieces[at].iov_len);
            Pieces[at].iov_base = static_cast<uint8_t*>(Pieces[at].iov_base) + part;
            Pieces[at].iov_len -= part;
            left -= part;
            if (Pieces[at].iov_len == 0) ++at;
        }
    }
    return true;
}

inline bool WriteFully(int File, const uint8_t* Bytes, size_t Size, off_t Offset) {
    while (Size > 0) {
        const ssize_t put = ::pwrite(File, Bytes, Size, Offset);
        if (put <= 0) return false;
        Bytes += put;
        Size -= static_cast<size_t>(put);
        Offset += put;
    }
    return true;
}

// The pixels of a PNM file (open as File, FileSize bytes, with Header) into b, which has the header's
// size and Channels bytes per pixel (3: the channels turned to the bitmap's order).
inline bool ReadPixels(int File, int64_t FileSize, const THeader& Header, imaging::TIEBitmap& b, int Channels) {
    const size_t rowBytes = static_cast<size_t>(Header.Width) * Channels;
    if (FileSize - static_cast<int64_t>(Header.PixelsAt) < static_cast<int64_t>(rowBytes) * Header.Height) return false;
    imaging::TIETargetRows rows(b);
    const int32_t block = rows.Shared() ? BlockRows(rowBytes) : 1;
    std::atomic<bool> ok{true};
    imaging::IERunRowBands(Header.Height, Workers(rows, Header.Height), [&](int32_t First, int32_t Last) {
        std::vector<iovec> pieces;
        std::vector<uint8_t*> targets;
        for (int32_t y = First; y < Last && ok; y += block) {
            pieces.clear();
            targets.clear();
            for (int32_t r = y; r < std::min(y + block, Last); ++r) {
                targets.push_back(rows.Row(r));
                pieces.push_back({targets.back(), rowBytes});
            }
            if (!ReadFully(File, pieces, static_cast<off_t>(Header.PixelsAt + rowBytes * y))) {
                ok = false;
                return;
            }
            if (Channels == 3)
                for (uint8_t* row : targets) SwapRedBlue(row, static_cast<size_t>(Header.Width));
        }
    }, {});
    return ok;
}

// Reads a PNM file as Read(file, size, header) does with its pixels; Magic as ParseHeader takes it.
// Names of no regular file (a pipe) go to Other with the file as a stream.
inline bool ReadPNMFile(const char* Path, char Magic, const std::function<bool(int, int64_t, const THeader&)>& Read,
                        const std::function<bool(FILE*)>& Other) {
    const int file = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        FILE* stream = ::fdopen(file, "rb");
        if (stream == nullptr) {
            ::close(file);
            return false;
        }
        const bool ok = Other(stream);
        std::fclose(stream);
        return ok;
    }
    uint8_t start[4096];
    const ssize_t got = ::pread(file, start, sizeof start, 0);
    THeader header;
    const bool ok = got > 0 && ParseHeader(start, static_cast<size_t>(got), Magic, header) && Read(file, st.st_size, header);
    ::close(file);
    return ok;
}

// Writes a binary PPM of w x h pixels with Row(y) giving row y in the bitmap's order, in bands on
// Workers threads (Row is called from each).
inline bool WriteRows(const char* Path, int32_t w, int32_t h, int32_t Workers, const std::function<const uint8_t*(int32_t)>& Row) {
    const int file = ::open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) return false;
    char header[64];
    const int headerSize = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    std::atomic<bool> ok = WriteFully(file, reinterpret_cast<const uint8_t*>(header), static_cast<size_t>(headerSize), 0);
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const int32_t block = BlockRows(rowBytes);
    imaging::IERunRowBands(h, Workers, [&](int32_t First, int32_t Last) {
        std::vector<uint8_t> out(rowBytes * static_cast<size_t>(std::min(block, Last - First)));
        for (int32_t y = First; y < Last && ok; y += block) {
            const int32_t n = std::min(block, Last - y);
            for (int32_t r = 0; r < n; ++r) CopySwapRedBlue(Row(y + r), out.data() + rowBytes * r, static_cast<size_t>(w));
            if (!WriteFully(file, out.data(), rowBytes * n, static_cast<off_t>(headerSize + rowBytes * y))) ok = false;
        }
    }, {});
    return ::close(file) == 0 && ok;
}

} // namespace benchppm

inline bool ReadPPM(FILE* f, imaging::TIEBitmap& b) {
    int w = 0, h = 0, maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 1 || h < 1) return false;
    std::fgetc(f);
    if (!b.Allocate(w, h, imaging::TIEPixelFormat::ie24RGB)) return false;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
        if (std::fread(row, 1, rowBytes, f) != rowBytes) return false;
        benchppm::SwapRedBlue(row, static_cast<size_t>(w));
    }
    return true;
}

inline bool ReadPPM(const char* path, imaging::TIEBitmap& b) {
    return benchppm::ReadPNMFile(
        path, '6',
        [&b](int file, int64_t size, const benchppm::THeader& header) {
            return b.Allocate(header.Width, header.Height, imaging::TIEPixelFormat::ie24RGB) &&
                   benchppm::ReadPixels(file, size, header, b, 3);
        },
        [&b](FILE* stream) { return ReadPPM(stream, b); });
}

inline bool ReadPGM(const char* path, imaging::TIEBitmap& alpha, int32_t w, int32_t h) {
    return benchppm::ReadPNMFile(
        path, '5',
        [&](int file, int64_t size, const benchppm::THeader& header) {
            return header.Width == w && header.Height == h && benchppm::ReadPixels(file, size, header, alpha, 1);
        },
        [](FILE*) { return false; });
}

inline bool WritePPM(const char* path, int32_t w, int32_t h, const std::function<const imaging::TRGB*(int32_t)>& Row) {
    return benchppm::WriteRows(path, w, h, 1, [&Row](int32_t y) { return reinterpret_cast<const uint8_t*>(Row(y)); });
}

inline bool WritePPM(const char* path, imaging::TIEBitmap& b) {
    // A picture of another format (a grey one from the viewer's cache) is written as its colour copy:
    // its rows are shorter than a colour row.
    if (b.GetPixelFormat() != imaging::TIEPixelFormat::ie24RGB) {
        imaging::TIEBitmap colour(&b);
        colour.ConvertToPixelFormat(imaging::TIEPixelFormat::ie24RGB);
        return WritePPM(path, colour);
    }
    imaging::TIETargetRows rows(b);
    return benchppm::WriteRows(path, b.GetWidth(), b.GetHeight(), benchppm::Workers(rows, b.GetHeight()),
                               [&rows](int32_t y) { return rows.Row(y); });
}
