#pragma once
// What the scaled copy of a file of several pictures refuses. The copy reads, scales and writes one
// picture at a time, so its memory does not grow with the pictures, and it reports each picture
// (copyprogress.h) and answers a stop within one: a long document or recording is copied whatever
// its length, however long that takes. What is refused is a file that lies about its pictures:
// more pictures than its bytes can hold, pages or entries that share their data, one code stream
// repeated over and over, data packed tighter than any picture is packed. Each refusal raises
// platform::Exception saying what is wrong in the user's words; the caller names the file.
#include "platform/rtl/geometry.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace imaging {
class TIOParamsVals;
}

namespace app {

// A picture as its file stores it, known before it is decoded.
struct TStoredPicture {
    platform::TSize Size{0, 0};
    int32_t Bits = 0;  // bits a pixel as stored (a GIF frame: one index a byte)
};

// The pictures of a classic TIFF (its pages) or a GIF (its frames, at their own size), read from
// their directories and descriptors alone; none for another file or one that cannot be walked.
std::vector<TStoredPicture> StoredPictures(const QString& FileName, int32_t FileType);

// The bits a pixel of the picture just read takes as its file stores it: its samples at their
// depth, a DICOM frame's at the bits allocated to each (a frame of 8-bit samples holding one
// significant bit still takes a byte a sample in its data). 24 when the reader says nothing.
int32_t StoredBits(const imaging::TIOParamsVals& Read);

// The charges against one file's bounds, picture by picture.
class TCopyBudget {
public:
    explicit TCopyBudget(int64_t FileBytes);

    // Raises when the file holds more pictures than its bytes can: every picture takes some bytes of
    // its own (a frame or page header, its codes).
    void CheckCount(int32_t Pictures) const;
    // One more picture of Stored pixels at Bits a pixel as the file keeps them (Bits 0: already
    // charged). Raises once the pictures charged so far unpack to more than the file's bytes hold.
    void Charge(platform::TSize Stored, int32_t Bits);

private:
    int64_t fFileBytes;
    int64_t fPacked = 0;  // the least bytes the pictures charged so far take, packed as tightly as pictures are
};

// The bytes of packed pixels any file may hold beyond what its size pays for (256 KiB: some hundred
// blank bilevel pages of A4, or 64 MiB of flat grey). Tests lower it to see the refusal on small
// files; returns the bound it replaces.
int64_t SetSparePackedBytes(int64_t Bytes);

// Raises when a DCX file lists one page several times: each entry would read the same data again.
void CheckDCXEntriesApart(const QString& FileName);

} // namespace app
